/**
 * The program's settings record: stored as JSON in local storage, held in
 * memory with change listeners, and copied to the account's `user_settings`
 * row (all but `blizzardAutoSignin`, which stays with the machine).
 */
import { useSyncExternalStore } from "react";
import { BackendFailure, type BackendClient } from "./backend/client";
import { LIMITS } from "./backend/limits";
import { notify } from "./notifications";
import { storePlayerData } from "./storage";

export const SETTINGS_KEY = "ondri.settings.v1";
export const DISCORD_MESSAGE_LIMIT = LIMITS.announce_message;

export type DiscordAnnounceSettings = {
  message: string;
  allowMentions: boolean;
  showPicture: boolean;
  showGame: boolean;
  showAddonCount: boolean;
  showTags: boolean;
  showChangelog: boolean;
};

export type AppSettings = {
  cloudSyncEnabled: boolean;
  cloudSyncAutoUploadBackups: boolean;
  discordWebhookEnabled: boolean;
  discordWebhookUrl: string;
  discordAnnounce: DiscordAnnounceSettings;
  blizzardAutoSignin: boolean;
};

export type CloudSettings = Omit<AppSettings, "blizzardAutoSignin">;

export const defaultDiscordAnnounce: DiscordAnnounceSettings = {
  message: "",
  allowMentions: false,
  showPicture: true,
  showGame: true,
  showAddonCount: true,
  showTags: true,
  showChangelog: true,
};

export const defaultAppSettings: AppSettings = {
  cloudSyncEnabled: true,
  cloudSyncAutoUploadBackups: false,
  discordWebhookEnabled: false,
  discordWebhookUrl: "",
  discordAnnounce: defaultDiscordAnnounce,
  blizzardAutoSignin: true,
};

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);
const unlessFalse = (value: unknown) => value !== false;
const onlyTrue = (value: unknown) => value === true;

export function normalizeDiscordAnnounce(value: unknown): DiscordAnnounceSettings {
  if (!isRecord(value)) return { ...defaultDiscordAnnounce };
  return {
    message: typeof value.message === "string" ? value.message.slice(0, DISCORD_MESSAGE_LIMIT) : "",
    allowMentions: onlyTrue(value.allowMentions),
    showPicture: unlessFalse(value.showPicture),
    showGame: unlessFalse(value.showGame),
    showAddonCount: unlessFalse(value.showAddonCount),
    showTags: unlessFalse(value.showTags),
    showChangelog: unlessFalse(value.showChangelog),
  };
}

export function normalizeAppSettings(value: unknown): AppSettings {
  if (!isRecord(value))
    return { ...defaultAppSettings, discordAnnounce: { ...defaultDiscordAnnounce } };
  return {
    cloudSyncEnabled: unlessFalse(value.cloudSyncEnabled),
    cloudSyncAutoUploadBackups: onlyTrue(value.cloudSyncAutoUploadBackups),
    discordWebhookEnabled: onlyTrue(value.discordWebhookEnabled),
    discordWebhookUrl: typeof value.discordWebhookUrl === "string" ? value.discordWebhookUrl : "",
    discordAnnounce: normalizeDiscordAnnounce(value.discordAnnounce),
    blizzardAutoSignin: unlessFalse(value.blizzardAutoSignin),
  };
}

export function readAppSettings(): AppSettings {
  if (typeof window === "undefined") return normalizeAppSettings(null);
  let text: string | null;
  try {
    text = window.localStorage.getItem(SETTINGS_KEY);
  } catch {
    return normalizeAppSettings(null);
  }
  if (text === null) return normalizeAppSettings(null);
  try {
    return normalizeAppSettings(JSON.parse(text));
  } catch {
    return normalizeAppSettings(null);
  }
}

let memory: AppSettings | null = null;
const listeners: (() => void)[] = [];

export function currentAppSettings(): AppSettings {
  memory ??= readAppSettings();
  return memory;
}

/**
 * Replaces the settings; when they cannot be stored the change holds for this run only, and an
 * error notification says so.
 */
export function writeAppSettings(settings: AppSettings): void {
  memory = settings;
  try {
    storePlayerData(SETTINGS_KEY, JSON.stringify(settings), "Your settings");
  } catch (error) {
    notify.error(
      "Settings not saved",
      `${(error as Error).message} The change holds until Ondri closes.`,
    );
  }
  for (const listener of [...listeners]) listener();
}

export function subscribeAppSettings(listener: () => void): () => void {
  listeners.push(listener);
  return () => {
    const at = listeners.indexOf(listener);
    if (at !== -1) listeners.splice(at, 1);
  };
}

/** For tests: forget the in-memory copy. */
export function resetAppSettingsMemory(): void {
  memory = null;
}

export function useAppSettings() {
  const settings = useSyncExternalStore(
    subscribeAppSettings,
    currentAppSettings,
    currentAppSettings,
  );
  return {
    settings,
    update: writeAppSettings,
    setFlag<K extends keyof AppSettings>(key: K, value: AppSettings[K]) {
      writeAppSettings({ ...currentAppSettings(), [key]: value });
    },
  };
}

// ---------------------------------------------------------------------------
// The account copy.

const SETTINGS_COLUMNS =
  "user_id, cloud_sync_enabled, cloud_sync_auto_upload_backups, discord_webhook_enabled, discord_webhook_url, discord_announce";

export async function loadCloudSettings(
  client: BackendClient,
  userId: string,
): Promise<CloudSettings | null> {
  if (userId.trim() === "") throw new Error("A valid user id is required to load settings.");
  const { data, error } = await client
    .from("user_settings")
    .select(SETTINGS_COLUMNS)
    .eq("user_id", userId)
    .maybeSingle();
  if (error) throw new BackendFailure(error);
  if (!data) return null;
  const row = data;
  const booleans = [
    "cloud_sync_enabled",
    "cloud_sync_auto_upload_backups",
    "discord_webhook_enabled",
  ];
  const url = row.discord_webhook_url;
  if (
    booleans.some((k) => typeof row[k] !== "boolean") ||
    (url !== null && typeof url !== "string")
  ) {
    throw new Error("The user settings response has an invalid shape.");
  }
  return {
    cloudSyncEnabled: row.cloud_sync_enabled as boolean,
    cloudSyncAutoUploadBackups: row.cloud_sync_auto_upload_backups as boolean,
    discordWebhookEnabled: row.discord_webhook_enabled as boolean,
    discordWebhookUrl: typeof url === "string" ? url : "",
    discordAnnounce: normalizeDiscordAnnounce(row.discord_announce),
  };
}

export async function saveCloudSettings(
  client: BackendClient,
  userId: string,
  settings: CloudSettings,
): Promise<void> {
  if (userId.trim() === "") throw new Error("A valid user id is required to save settings.");
  const { error } = await client.from("user_settings").upsert(
    {
      user_id: userId,
      cloud_sync_enabled: settings.cloudSyncEnabled,
      cloud_sync_auto_upload_backups: settings.cloudSyncAutoUploadBackups,
      discord_webhook_enabled: settings.discordWebhookEnabled,
      discord_webhook_url: settings.discordWebhookUrl,
      discord_announce: settings.discordAnnounce,
    },
    { onConflict: "user_id" },
  );
  if (error) throw new BackendFailure(error);
}

/** The local record with the account copy's five keys laid over it. */
export function mergeCloudSettings(local: AppSettings, cloud: CloudSettings): AppSettings {
  return { ...local, ...cloud, blizzardAutoSignin: local.blizzardAutoSignin };
}

export const SETTINGS_SAVE_DELAY_MS = 500;

export type SettingsSaver = {
  /** Saves `settings` for the account once the changes have paused; a newer record replaces a waiting one. */
  schedule(userId: string, settings: AppSettings): void;
  /** Sends a waiting record now (when the page goes); resolves when nothing is in flight. */
  flush(): Promise<void>;
  /** Forgets a waiting record (the account signed out). */
  cancel(): void;
};

const openSavers = new Set<SettingsSaver>();

/** Makes a saver's waiting record one that sign-out and closing send first; undone by the answer. */
export function registerSettingsSaver(saver: SettingsSaver): () => void {
  openSavers.add(saver);
  return () => void openSavers.delete(saver);
}

export const SETTINGS_FLUSH_LIMIT_MS = 5000;

/**
 * Sends every waiting settings record now, while the session that may write it is still there:
 * before a sign-out, before the window closes. Waits at most `limitMs`, so a backend that does not
 * answer never keeps the player from leaving.
 */
export async function flushSettingsSaves(limitMs = SETTINGS_FLUSH_LIMIT_MS): Promise<void> {
  if (openSavers.size === 0) return;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const limit = new Promise<void>((resolve) => {
    timer = setTimeout(resolve, limitMs);
  });
  const all = Promise.all([...openSavers].map((saver) => saver.flush().catch(() => undefined)));
  await Promise.race([all, limit]);
  if (timer !== null) clearTimeout(timer);
}

/**
 * The account copy's writer: changes are gathered for `delayMs` after the last
 * one, and at most one save is in flight; what changed meanwhile goes out after
 * it, as one save of the latest record. So a save that finishes late can never
 * leave an earlier value (a half-typed webhook address) in the account.
 */
export function createSettingsSaver(
  save: (userId: string, settings: AppSettings) => Promise<void>,
  onFailure: (failure: unknown) => void,
  delayMs = SETTINGS_SAVE_DELAY_MS,
): SettingsSaver {
  let waiting: { userId: string; settings: AppSettings } | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let inFlight: Promise<void> | null = null;

  const pump = () => {
    if (inFlight || timer !== null || !waiting) return;
    const next = waiting;
    waiting = null;
    inFlight = save(next.userId, next.settings)
      .catch(onFailure)
      .finally(() => {
        inFlight = null;
        pump();
      });
  };

  return {
    schedule(userId, settings) {
      waiting = { userId, settings };
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(() => {
        timer = null;
        pump();
      }, delayMs);
    },
    async flush() {
      if (timer !== null) {
        clearTimeout(timer);
        timer = null;
      }
      pump();
      while (inFlight) await inFlight;
    },
    cancel() {
      if (timer !== null) clearTimeout(timer);
      timer = null;
      waiting = null;
    },
  };
}
