/**
 * Every call the account, settings, deep-link and Battle.net modules make to
 * the shell, in one place (so they move together once the typed command module
 * takes over the bridge).
 */
import { BridgeEvents, FrameworkCommands, invokeCommand, isDesktopApp, listen } from "../bridge";

/** The links that started the program (none outside the desktop application). */
export async function launchLinks(): Promise<string[]> {
  if (!isDesktopApp()) return [];
  const value = await invokeCommand(FrameworkCommands.deepLinkGetCurrent, {});
  if (typeof value === "string") return [value];
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : [];
}

/** Later hand-overs: each event carries a list of links. */
export function onDeepLinks(handler: (links: string[]) => void): () => void {
  return listen<unknown>(BridgeEvents.deepLinkNewUrl, (payload) => {
    const links = typeof payload === "string" ? [payload] : Array.isArray(payload) ? payload : [];
    handler(links.filter((v): v is string => typeof v === "string"));
  });
}

export function onBlizzardSigninFinished(handler: (payload: unknown) => void): () => void {
  return listen<unknown>(BridgeEvents.blizzardSigninFinished, handler);
}

export type SigninCommand = "open_blizzard_signin" | "show_blizzard_signin" | "close_blizzard_signin";

export function invokeSigninCommand(name: SigninCommand, args: Record<string, unknown> = {}): Promise<unknown> {
  return invokeCommand(name, args);
}

export function invokeSendDiscordTest(webhookUrl: string): Promise<unknown> {
  return invokeCommand("send_discord_test", { webhookUrl });
}

export function invokeUpdater(name: "check" | "install", args: Record<string, unknown> = {}): Promise<unknown> {
  return invokeCommand(name === "check" ? FrameworkCommands.updaterCheck : FrameworkCommands.updaterDownloadAndInstall, args);
}

export function invokeRestart(): Promise<unknown> {
  return invokeCommand(FrameworkCommands.processRestart, {});
}

let curseForgeKey: Promise<string | null> | null = null;

/**
 * The CurseForge API key of this machine, a setting the shell reads at run
 * time; null outside the desktop application or when none is set, and then the
 * catalog features stay off.
 */
export function readCurseForgeApiKey(): Promise<string | null> {
  if (!isDesktopApp()) return Promise.resolve(null);
  curseForgeKey ??= invokeCommand("app.curseforge_api_key", {}).then(
    (value) => (typeof value === "string" && value.trim() !== "" ? value.trim() : null),
    () => null,
  );
  return curseForgeKey;
}

/** For tests: forget the cached key. */
export function resetCurseForgeApiKey(): void {
  curseForgeKey = null;
}
