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
import { flavorLabel } from "../../hooks/installations";
import { DISCORD_WEBHOOK_PREFIXES, isDiscordWebhookUrl, sendDiscordTest } from "../../app/commands";
import { mentionParts, shortBuild } from "./discord";

type NoticeApi = { clear(): void; success(message: string): void; error(message: string): void };

const EXAMPLE = {
  title: "Clean Mythic+ Frames",
  version: "1.2.0",
  tag: "Mythic+",
  panels: 3,
  changelog: "Moved the raid frames, smaller cooldown bar.",
  build: "12.0.7.68887",
  addons: "48",
  tags: ["Mythic+", "Minimal", "Priest"],
};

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
          <p className="settings-note settings-note-error">{`This is not a webhook address. A webhook address begins with ${DISCORD_WEBHOOK_PREFIXES[0]}.`}</p>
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
        <DiscordPreview announce={announce} />
      </SettingsRow>
    </SettingsCard>
  );
}

function DiscordPreview({ announce }: { announce: DiscordAnnounceSettings }) {
  const { profile } = useAuthContext();
  const line = announce.message.trim();
  const author = profile?.display_name?.trim() || null;
  return (
    <div className="discord-preview" aria-label="Discord preview">
      <span className="discord-avatar">O</span>
      <div className="discord-message">
        <div className="discord-sender">
          <strong>Ondri</strong>
          <span className="discord-badge">APP</span>
          <span className="discord-time">now</span>
        </div>
        {line !== "" ? (
          <p className="discord-line">
            {mentionParts(line, announce.allowMentions).map((part, i) =>
              part.mention ? (
                <span key={i} className="discord-mention">
                  {part.text}
                </span>
              ) : (
                <span key={i}>{part.text}</span>
              ),
            )}
          </p>
        ) : null}
        <div className="discord-embed">
          <span className="discord-title">{`${EXAMPLE.title} ${EXAMPLE.version}`}</span>
          <p className="discord-summary">{`${EXAMPLE.tag} setup with ${EXAMPLE.panels} panels and a quiet centre.`}</p>
          {announce.showChangelog ? (
            <div className="discord-field">
              <strong>What changed</strong>
              <span>{EXAMPLE.changelog}</span>
            </div>
          ) : null}
          {announce.showGame || announce.showAddonCount ? (
            <div className="discord-fields">
              {announce.showGame ? (
                <div className="discord-field">
                  <strong>Game</strong>
                  <span>{`${flavorLabel("retail")} · ${shortBuild(EXAMPLE.build)}`}</span>
                </div>
              ) : null}
              {announce.showAddonCount ? (
                <div className="discord-field">
                  <strong>AddOns needed</strong>
                  <span>{EXAMPLE.addons}</span>
                </div>
              ) : null}
            </div>
          ) : null}
          {announce.showTags ? (
            <div className="discord-field">
              <strong>For</strong>
              <span>{EXAMPLE.tags.join(" · ")}</span>
            </div>
          ) : null}
          {announce.showPicture ? (
            <div className="discord-picture" aria-label="Listing banner" />
          ) : null}
          <div className="discord-footer">
            {profile?.avatar_url && author ? <img src={profile.avatar_url} alt="" /> : null}
            <span>{author ? `by ${author} · Shared with Ondri` : "Shared with Ondri"}</span>
          </div>
        </div>
      </div>
    </div>
  );
}
