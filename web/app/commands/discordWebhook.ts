/** Release notices and the connection test sent to a Discord channel's webhook. */
import { commandTable, isNull, requireDesktop } from "./call";

export const DISCORD_WEBHOOK_PREFIXES = [
  "https://discord.com/api/webhooks/",
  "https://discordapp.com/api/webhooks/",
] as const;

/** The trimmed text begins with a webhook address prefix and goes on past it. */
export function isDiscordWebhookUrl(text: string): boolean {
  const address = text.trim();
  return DISCORD_WEBHOOK_PREFIXES.some(
    (prefix) => address.length > prefix.length && address.startsWith(prefix),
  );
}

export type DiscordRelease = {
  name: string;
  version: string;
  summary: string;
  url: string;
  imageUrl?: string | null;
  authorName?: string | null;
  authorIconUrl?: string | null;
  message?: string;
  allowMentions?: boolean;
  gameLabel?: string | null;
  tags?: string[] | null;
  addonCount?: number | null;
  changelog?: string | null;
};

const discord = commandTable({
  send_discord_release: {
    guard: isNull,
    noun: "Discord announcement",
    fallback: "The Discord announcement could not be sent.",
  },
  send_discord_test: {
    guard: isNull,
    noun: "Discord test",
    fallback: "The test message could not be sent.",
  },
});

function webhook(address: string): string {
  requireDesktop("Discord announcements are only available in the desktop app.");
  if (!isDiscordWebhookUrl(address)) throw new Error("That is not a Discord webhook address.");
  return address.trim();
}

export async function sendDiscordRelease(address: string, release: DiscordRelease): Promise<void> {
  const webhookUrl = webhook(address);
  await discord.send_discord_release({ webhookUrl, release });
}

export async function sendDiscordTest(address: string): Promise<void> {
  const webhookUrl = webhook(address);
  await discord.send_discord_test({ webhookUrl });
}
