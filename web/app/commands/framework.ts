/**
 * The shell's own services: window buttons, the key-value store, the link opener, the version,
 * deep links, the updater, restart, the sign-in window's event and run-time settings.
 */
import {
  BridgeEvents,
  FrameworkCommands,
  type Channel,
  invokeCommand,
  isDesktopApp,
  listen,
  type FrameworkCommand,
} from "../bridge";
import { toError } from "../errors";

/** Window buttons do nothing in an ordinary browser. */
async function windowCall(command: FrameworkCommand): Promise<void> {
  if (!isDesktopApp()) return;
  try {
    await invokeCommand(command, {});
  } catch {
    // A window operation that fails leaves the window as it was; there is nothing to tell.
  }
}

export const appWindow = {
  minimize: () => windowCall(FrameworkCommands.windowMinimize),
  toggleMaximize: () => windowCall(FrameworkCommands.windowToggleMaximize),
  close: () => windowCall(FrameworkCommands.windowClose),
  startDragging: () => windowCall(FrameworkCommands.windowStartDragging),
};

export const SETTINGS_STORE_FILE = "ondri-settings.json";

export const kvStore = {
  async get(path: string, key: string): Promise<unknown> {
    if (!isDesktopApp()) return null;
    try {
      return (await invokeCommand(FrameworkCommands.storeGet, { path, key })) ?? null;
    } catch (error) {
      throw toError(`Reading ${key} from ${path} failed with an unknown error.`, error);
    }
  },
  async set(path: string, key: string, value: unknown): Promise<void> {
    if (!isDesktopApp())
      throw new Error("Saving settings is only available in the Ondri desktop application.");
    try {
      await invokeCommand(FrameworkCommands.storeSet, { path, key, value });
      await invokeCommand(FrameworkCommands.storeSave, { path });
    } catch (error) {
      throw toError(`Saving ${key} to ${path} failed with an unknown error.`, error);
    }
  },
};

export async function openUrl(url: string): Promise<void> {
  if (!isDesktopApp()) {
    window.open(url, "_blank", "noopener,noreferrer");
    return;
  }
  await invokeCommand(FrameworkCommands.openerOpenUrl, { url });
}

export async function appVersion(): Promise<string | null> {
  if (!isDesktopApp()) return null;
  try {
    const value = await invokeCommand(FrameworkCommands.appVersion, {});
    return typeof value === "string" ? value : null;
  } catch {
    return null;
  }
}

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

/** A newer release the update feed offers. */
export type AppUpdate = { version: string; date: string | null; body: string | null };

/** The installer's progress: "Started" (with the length when known), "Progress", "Finished". */
export type UpdaterEvent = {
  event?: string;
  data?: { contentLength?: number; chunkLength?: number };
};

const UPDATES_ONLY = "Updates are only available in the desktop app.";

function readUpdate(value: unknown): AppUpdate | null {
  if (value === null || typeof value !== "object") return null;
  const v = value as Record<string, unknown>;
  if (typeof v.version !== "string") return null;
  return {
    version: v.version,
    date: typeof v.date === "string" ? v.date : null,
    body: typeof v.body === "string" ? v.body : null,
  };
}

/** The newer release, or null when this one is the newest. */
export async function checkForUpdate(): Promise<AppUpdate | null> {
  if (!isDesktopApp()) throw new Error(UPDATES_ONLY);
  return readUpdate(await invokeCommand(FrameworkCommands.updaterCheck, {}));
}

/** Downloads and installs the newer release; resolves once it is installed. */
export async function downloadAndInstallUpdate(onEvent: Channel<UpdaterEvent>): Promise<void> {
  if (!isDesktopApp()) throw new Error(UPDATES_ONLY);
  await invokeCommand(FrameworkCommands.updaterDownloadAndInstall, { onEvent });
}

/** Starts the program again (after an installed update). */
export async function restartProgram(): Promise<void> {
  if (!isDesktopApp()) throw new Error(UPDATES_ONLY);
  await invokeCommand(FrameworkCommands.processRestart, {});
}

let curseForgeKey: Promise<string | null> | null = null;

/**
 * The CurseForge API key of this machine, a setting the shell reads at run
 * time; null outside the desktop application or when none is set, and then the
 * catalog features stay off.
 */
export function readCurseForgeApiKey(): Promise<string | null> {
  if (!isDesktopApp()) return Promise.resolve(null);
  curseForgeKey ??= invokeCommand(FrameworkCommands.curseforgeApiKey, {}).then(
    (value) => (typeof value === "string" && value.trim() !== "" ? value.trim() : null),
    () => null,
  );
  return curseForgeKey;
}

/** For tests: forget the cached key. */
export function resetCurseForgeApiKey(): void {
  curseForgeKey = null;
}
