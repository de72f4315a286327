import type { DiscordAnnounceSettings } from "../../app/settings";
import { mentionParts, releaseGameLabel } from "./discord";
import "./discordPreview.css";

/** The release the preview announces; the sample catalogue's first listing when there is one. */
export type PreviewRelease = {
  name: string;
  summary: string;
  tags: string[];
  gameVersion: string;
  gameBuild: string | null;
};

export const EXAMPLE_RELEASE: PreviewRelease = {
  name: "Clean Mythic+ Frames",
  summary: "A quiet layout with the panels where you left them.",
  tags: ["Mythic+", "Minimal"],
  gameVersion: "_retail_",
  gameBuild: null,
};

const EXAMPLE_VERSION = "1.2.0";
const EXAMPLE_ADDONS = 48;
const EXAMPLE_CHANGELOG = "Moved the raid frames, smaller cooldown bar.";
const PRODUCT = "Ondri";

/** The message the core would post for an example release, in Discord's dark colours. */
export function DiscordCardPreview({
  announce,
  authorName,
  authorAvatarUrl,
  release = EXAMPLE_RELEASE,
}: {
  announce: DiscordAnnounceSettings;
  authorName: string | null;
  authorAvatarUrl: string | null;
  release?: PreviewRelease;
}) {
  const line = announce.message.trim();
  const author = authorName?.trim() || null;
  return (
    <div className="discord-preview" role="figure" aria-label="Discord preview">
      <span className="discord-avatar" aria-hidden>
        {PRODUCT[0]}
      </span>
      <div className="discord-message">
        <div className="discord-sender">
          <strong>{PRODUCT}</strong>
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
          <span className="discord-title">{`${release.name} ${EXAMPLE_VERSION}`}</span>
          <p className="discord-summary">{release.summary}</p>
          {announce.showChangelog ? (
            <div className="discord-field">
              <strong>What changed</strong>
              <span>{EXAMPLE_CHANGELOG}</span>
            </div>
          ) : null}
          {announce.showGame || announce.showAddonCount ? (
            <div className="discord-fields">
              {announce.showGame ? (
                <div className="discord-field">
                  <strong>Game</strong>
                  <span>{releaseGameLabel(release.gameVersion, release.gameBuild)}</span>
                </div>
              ) : null}
              {announce.showAddonCount ? (
                <div className="discord-field">
                  <strong>AddOns needed</strong>
                  <span>{EXAMPLE_ADDONS}</span>
                </div>
              ) : null}
            </div>
          ) : null}
          {announce.showTags && release.tags.length > 0 ? (
            <div className="discord-field">
              <strong>For</strong>
              <span>{release.tags.join(" · ")}</span>
            </div>
          ) : null}
          {announce.showPicture ? (
            <div className="discord-picture" role="img" aria-label="Release picture" />
          ) : null}
          <div className="discord-footer">
            {author && authorAvatarUrl ? <img src={authorAvatarUrl} alt="" /> : null}
            <span>
              {author ? `by ${author} · Shared with ${PRODUCT}` : `Shared with ${PRODUCT}`}
            </span>
          </div>
        </div>
      </div>
    </div>
  );
}
