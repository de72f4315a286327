/**
 * The shell's own services: window buttons, the key-value store, the link opener, the version,
 * deep links, the updater, restart, the sign-in window's event and run-time settings.
 */
import {
  BridgeEvents,
  Channel,
  FrameworkCommands,
  invokeCommand,
  isDesktopApp,
  listen,
  type FrameworkCommand,
} from "../bridge";
import { toError } from "../errors";
import { isBoolean, isRecord, isString, nullable, optional, record, type Infer } from "../shape";

/** Window buttons do nothing in an ordinary browser. */
async function windowCall(
  command: FrameworkCommand,
  args: Record<string, unknown> = {},
): Promise<void> {
  if (!isDesktopApp()) return;
  try {
    await invokeCommand(command, args);
  } catch {
    // A window operation that fails leaves the window as it was; there is nothing to tell.
  }
}

export const appWindow = {
  minimize: () => windowCall(FrameworkCommands.windowMinimize),
  toggleMaximize: () => windowCall(FrameworkCommands.windowToggleMaximize),
  close: () => windowCall(FrameworkCommands.windowClose),
  startDragging: () => windowCall(FrameworkCommands.windowStartDragging),
  /** Resizes by an edge or corner with the pointer that is pressed there now. */
  startResizeDragging: (edge: ResizeEdge) =>
    windowCall(FrameworkCommands.windowStartResizeDragging, { edge }),
  /** False outside the desktop application, and when the shell cannot say. */
  async isMaximized(): Promise<boolean> {
    if (!isDesktopApp()) return false;
    try {
      return (await invokeCommand(FrameworkCommands.windowIsMaximized, {})) === true;
    } catch {
      return false;
    }
  },
};

export const RESIZE_EDGES = [
  "north",
  "northEast",
  "east",
  "southEast",
  "south",
  "southWest",
  "west",
  "northWest",
] as const;
export type ResizeEdge = (typeof RESIZE_EDGES)[number];

/**
 * A short fingerprint of a folder tree to `depth` levels (0: all of it), or null when the folder
 * is not there: equal stamps mean a scan would read the same files. Null outside the desktop
 * application, and a failure is thrown.
 */
export async function folderStamp(path: string, depth: number): Promise<string | null> {
  if (!isDesktopApp()) return null;
  let value: unknown;
  try {
    value = await invokeCommand(FrameworkCommands.fsFolderStamp, { path, depth });
  } catch (error) {
    throw toError(`Reading ${path} failed with an unknown error.`, error);
  }
  if (value !== null && typeof value !== "string")
    throw new Error("The folder stamp returned an invalid response.");
  return value;
}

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

/** A newer release on the update feed, as the updater service describes it. */
export const isUpdaterRelease = record({
  version: isString,
  date: optional(nullable(isString)),
  body: optional(nullable(isString)),
  /** This copy was installed by the system's package manager, which installs the release. */
  packageManaged: optional(isBoolean),
});
export type UpdaterRelease = Infer<typeof isUpdaterRelease>;

/** One step of a download: its start (with the size when known), each chunk, its end. */
export type UpdaterEvent =
  | { event: "Started"; data: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

function isUpdaterEvent(value: unknown): value is UpdaterEvent {
  if (!isRecord(value)) return false;
  const data = value.data;
  if (value.event === "Finished") return true;
  if (value.event === "Started")
    return (
      isRecord(data) &&
      (data.contentLength === undefined ||
        data.contentLength === null ||
        typeof data.contentLength === "number")
    );
  return value.event === "Progress" && isRecord(data) && typeof data.chunkLength === "number";
}

const UPDATES_ONLY = "Updates are only available in the desktop app.";

/**
 * The updater service. Its failures keep their own text ("updater: network request failed: …"),
 * which the update notice reads to tell an unreachable feed from a real fault.
 */
export const updater = {
  async check(): Promise<UpdaterRelease | null> {
    if (!isDesktopApp()) throw new Error(UPDATES_ONLY);
    let answer: unknown;
    try {
      answer = await invokeCommand(FrameworkCommands.updaterCheck, {});
    } catch (error) {
      throw toError("Checking for updates failed with an unknown error.", error);
    }
    if (answer === null) return null;
    if (!isUpdaterRelease(answer))
      throw new Error("The update check returned an invalid response.");
    return answer;
  },
  async downloadAndInstall(onEvent: (event: UpdaterEvent) => void): Promise<void> {
    if (!isDesktopApp()) throw new Error(UPDATES_ONLY);
    const channel = new Channel<unknown>((message) => {
      if (isUpdaterEvent(message)) onEvent(message);
    });
    try {
      await invokeCommand(FrameworkCommands.updaterDownloadAndInstall, { onEvent: channel });
    } catch (error) {
      // A failure without words stays without: the bar and the Settings page each say it their way.
      throw toError("", error);
    }
  },
  /** Stops a running download; the install then fails with the updater's own words. */
  async stop(): Promise<void> {
    if (!isDesktopApp()) throw new Error(UPDATES_ONLY);
    try {
      await invokeCommand(FrameworkCommands.updaterStop, {});
    } catch (error) {
      throw toError("The update could not be stopped.", error);
    }
  },
};

/** Ends the program and starts it again; the page that asked does not live to see an answer. */
export async function restartProgram(): Promise<void> {
  if (!isDesktopApp()) throw new Error(UPDATES_ONLY);
  try {
    await invokeCommand(FrameworkCommands.processRestart, {});
  } catch (error) {
    throw toError("The program could not restart.", error);
  }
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
