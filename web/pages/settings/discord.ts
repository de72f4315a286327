/** What a release announcement carries, and the helpers of its preview (the commands are in app/commands). */
import { isDiscordWebhookUrl, type DiscordRelease } from "../../app/commands";
import type { AppSettings, DiscordAnnounceSettings } from "../../app/settings";
import { gameVersionLabel, shortBuild } from "../../app/format/gameVersions";

/** The parts of the announcement's own line, mentions marked when they may ping. */
export function mentionParts(
  line: string,
  allowMentions: boolean,
): { text: string; mention: boolean }[] {
  if (!allowMentions) return [{ text: line, mention: false }];
  const parts: { text: string; mention: boolean }[] = [];
  let last = 0;
  for (const match of line.matchAll(/@everyone|@here|@[A-Za-z0-9_-]+/g)) {
    const at = match.index ?? 0;
    if (at > last) parts.push({ text: line.slice(last, at), mention: false });
    parts.push({ text: match[0], mention: true });
    last = at + match[0].length;
  }
  if (last < line.length) parts.push({ text: line.slice(last), mention: false });
  return parts;
}

/** "Retail · 11.1.5" for a version folder and its build; the label alone without a build. */
export function releaseGameLabel(gameVersion: string, gameBuild: string | null): string {
  const build = shortBuild(gameBuild);
  const label = gameVersionLabel(gameVersion);
  return build ? `${label} · ${build}` : label;
}

/** The facts of a published release the card can show. */
export type AnnouncedRelease = {
  thumbnailUrl: string | null;
  bannerUrl: string | null;
  gameVersion: string;
  gameBuild: string | null;
  addonCount: number;
  tags: string[];
  changelog: string | null;
};

export type AnnouncementFields = Required<
  Pick<
    DiscordRelease,
    "message" | "allowMentions" | "imageUrl" | "gameLabel" | "addonCount" | "tags" | "changelog"
  >
>;

/** What each switched-on option puts into the announcement; a switched-off one sends null. */
export function announcementFields(
  options: DiscordAnnounceSettings,
  release: AnnouncedRelease,
): AnnouncementFields {
  return {
    message: options.message,
    allowMentions: options.allowMentions,
    imageUrl: options.showPicture ? (release.thumbnailUrl ?? release.bannerUrl) : null,
    gameLabel: options.showGame ? releaseGameLabel(release.gameVersion, release.gameBuild) : null,
    addonCount: options.showAddonCount ? release.addonCount : null,
    tags: options.showTags ? [...release.tags] : null,
    changelog: options.showChangelog ? release.changelog : null,
  };
}

/** A release is announced only to a valid address the user switched on, and never a draft. */
export function shouldAnnounce(
  settings: Pick<AppSettings, "discordWebhookEnabled" | "discordWebhookUrl">,
  isDraft: boolean,
): boolean {
  return (
    settings.discordWebhookEnabled && isDiscordWebhookUrl(settings.discordWebhookUrl) && !isDraft
  );
}
