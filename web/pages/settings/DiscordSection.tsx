import { useState } from "react";
import { MessageSquare } from "lucide-react";
import { errorMessage } from "../../app/errors";
import { useAuthContext } from "../../app/session";
import {
  DISCORD_MESSAGE_LIMIT,
  type AppSettings,
  type DiscordAnnounceSettings,
} from "../../app/settings";
import { Button } from "../../components/Button";
import { SecretField, SettingsCard, SettingsRow, Toggle } from "../../components/settingsCards";
import { DISCORD_WEBHOOK_PREFIXES, isDiscordWebhookUrl, sendDiscordTest } from "../../app/commands";
import { DiscordCardPreview } from "./DiscordCardPreview";

type NoticeApi = { clear(): void; success(message: string): void; error(message: string): void };

const CARD_BOXES: { key: keyof DiscordAnnounceSettings; label: string }[] = [
  { key: "showChangelog", label: "What changed" },
  { key: "showGame", label: "Game and patch" },
  { key: "showAddonCount", label: "AddOns needed" },
  { key: "showTags", label: "Tags" },
  { key: "showPicture", label: "Picture" },
];

export function DiscordSection({
  settings,
  change,
  notices,
}: {
  settings: AppSettings;
  change: (next: AppSettings) => void;
  notices: NoticeApi;
}) {
  const { profile } = useAuthContext();
  const [testing, setTesting] = useState(false);
  const url = settings.discordWebhookUrl;
  const valid = isDiscordWebhookUrl(url);
  const invalid = url.trim() !== "" && !valid;
  const announce = settings.discordAnnounce;
  const setAnnounce = (patch: Partial<DiscordAnnounceSettings>) =>
    change({ ...settings, discordAnnounce: { ...announce, ...patch } });

  const test = async () => {
    notices.clear();
    setTesting(true);
    try {
      await sendDiscordTest(url);
      notices.success("Test message sent. Check the channel.");
    } catch (failure) {
      notices.error(errorMessage(failure, "The test message could not be sent."));
    } finally {
      setTesting(false);
    }
  };

  return (
    <SettingsCard
      icon={MessageSquare}
      title="Discord"
      description="Tell a channel when you publish a new release."
    >
      <SettingsRow
        title="Webhook URL"
        description="In Discord: channel settings → Integrations → Webhooks → New Webhook → Copy Webhook URL."
      >
        <SecretField
          value={url}
          onChange={(v) => change({ ...settings, discordWebhookUrl: v })}
          what="webhook URL"
          label="Webhook URL"
          placeholder={`${DISCORD_WEBHOOK_PREFIXES[0]}...`}
          autoComplete="off"
          spellCheck={false}
          invalid={invalid}
        />
        {invalid ? (
          <p className="settings-note settings-note-error">{`That is not a webhook address. It starts with ${DISCORD_WEBHOOK_PREFIXES[0]}.`}</p>
        ) : null}
        <div className="settings-actions">
          <Button
            label={testing ? "Sending…" : "Send test message"}
            size="sm"
            disabled={!valid}
            loading={testing}
            onClick={() => void test()}
          />
          <span className="settings-note">
            A wrong address and a channel nobody watches look the same from here.
          </span>
        </div>
      </SettingsRow>
      <SettingsRow
        title="Announce new releases"
        titleId="setting-discord-announce"
        disabled={!valid}
        description={
          valid
            ? "When you publish a UI, Ondri posts its card to that channel."
            : "Add a webhook URL above, then this can be switched on."
        }
        control={
          <Toggle
            labelledBy="setting-discord-announce"
            disabled={!valid}
            checked={settings.discordWebhookEnabled}
            onChange={(v) => change({ ...settings, discordWebhookEnabled: v })}
          />
        }
      />
      <SettingsRow
        title="Your own line"
        description="Written above the card. Leave it empty for just the card."
      >
        <input
          className="text-input"
          aria-label="Your own line"
          value={announce.message}
          maxLength={DISCORD_MESSAGE_LIMIT}
          placeholder="New version is up!"
          onChange={(e) => setAnnounce({ message: e.target.value })}
        />
        <label className="checkbox-line">
          <input
            type="checkbox"
            checked={announce.allowMentions}
            onChange={(e) => setAnnounce({ allowMentions: e.target.checked })}
          />
          <span>Let this line ping the channel (@everyone, @here, roles).</span>
        </label>
        <p className="settings-note">
          Never a single person, and never anything inside the card — Discord does not ping from an
          embed at all.
        </p>
      </SettingsRow>
      <SettingsRow
        title="What the card shows"
        description="The facts a reader decides on. Downloads and likes are left out on purpose: a release minutes old has none of either."
      >
        <div className="settings-boxes">
          {CARD_BOXES.map((box) => (
            <label key={box.key} className="checkbox-line">
              <input
                type="checkbox"
                checked={announce[box.key] as boolean}
                onChange={(e) => setAnnounce({ [box.key]: e.target.checked })}
              />
              <span>{box.label}</span>
            </label>
          ))}
        </div>
      </SettingsRow>
      <SettingsRow
        title="Preview"
        description="An example release, drawn the way Discord will draw it."
      >
        <DiscordCardPreview
          announce={announce}
          authorName={profile?.display_name ?? null}
          authorAvatarUrl={profile?.avatar_url ?? null}
        />
      </SettingsRow>
    </SettingsCard>
  );
}
