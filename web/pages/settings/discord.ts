/** Discord webhook addresses and the test message (the release announcement itself lives with publishing). */
import { isDesktopApp } from "../../app/bridge";
import { sendDiscordTest as sendDiscordTestMessage } from "../../app/commands";
import { toError } from "../../app/errors";

export const DISCORD_WEBHOOK_PREFIXES = [
  "https://discord.com/api/webhooks/",
  "https://discordapp.com/api/webhooks/",
];

export function isDiscordWebhookUrl(text: string): boolean {
  const trimmed = text.trim();
  return DISCORD_WEBHOOK_PREFIXES.some(
    (prefix) => trimmed.length > prefix.length && trimmed.startsWith(prefix),
  );
}

export async function sendDiscordTest(address: string): Promise<void> {
  if (!isDesktopApp())
    throw new Error("Discord announcements are only available in the desktop app.");
  if (!isDiscordWebhookUrl(address)) throw new Error("That is not a Discord webhook address.");
  try {
    await sendDiscordTestMessage(address.trim());
  } catch (failure) {
    throw toError("The test message could not be sent.", failure);
  }
}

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

/** The game build as the card shows it: its first three dot-separated parts. */
export function shortBuild(build: string): string {
  return build.split(".").slice(0, 3).join(".");
}
