/** The shell's own services: window buttons, the key-value store, the link opener, the version. */
import { FrameworkCommands, invokeCommand, isDesktopApp, type FrameworkCommand } from "../bridge";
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
