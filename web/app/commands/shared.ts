/** Records and enumerations that several of the core's modules answer with or read. */
import {
  arrayOf,
  isCount,
  isDecimalText,
  isString,
  nullable,
  oneOf,
  record,
  type Infer,
} from "../shape";

export const JOB_STATES = ["running", "completed", "failed", "cancelled"] as const;
export type JobState = (typeof JOB_STATES)[number];
export const isJobState = oneOf(JOB_STATES);

/** The members every job record has; each engine's job adds its own (`record({...jobMembers})`). */
export const jobMembers = {
  jobId: isString,
  gamePath: isString,
  state: isJobState,
  progressPercent: isCount,
  startedAtUnix: isDecimalText,
  finishedAtUnix: nullable(isDecimalText),
  errorMessage: nullable(isString),
};

export const WOW_FLAVORS = ["retail", "classic", "classicEra", "anniversary", "ptr"] as const;
export type WowFlavor = (typeof WOW_FLAVORS)[number];

export const SETTINGS_CATEGORIES = [
  "layout",
  "keybindings",
  "macros",
  "chat",
  "gameSettings",
  "enabledAddons",
] as const;
export type SettingsCategory = (typeof SETTINGS_CATEGORIES)[number];
export const isSettingsCategory = oneOf(SETTINGS_CATEGORIES);

/** Whether a transfer moves a profile package or a restore point. */
export const PACKAGE_TARGETS = ["package", "backup"] as const;
export type PackageTarget = (typeof PACKAGE_TARGETS)[number];

/** One character folder: WTF/Account/<account>/<realm>/<character>. */
export const isCharacterTarget = record({
  accountName: isString,
  realmName: isString,
  characterName: isString,
});
export type CharacterTarget = Infer<typeof isCharacterTarget>;

/** A backup archive just written, also the restore point an import or clone takes first. */
export const isBackupEntry = record({
  backupPath: isString,
  fileName: isString,
  createdAtUnix: isDecimalText,
  sizeBytes: isCount,
  includedPaths: arrayOf(isString),
});
export type BackupEntry = Infer<typeof isBackupEntry>;

/** The folder shown in the file manager. */
export const isBackupsFolder = record({ folderPath: isString });
export type BackupsFolder = Infer<typeof isBackupsFolder>;

/** An AddOn that a package expects but does not carry (part of an export selection). */
export type SharedAddonReference = {
  folder: string;
  name: string;
  provider: string;
  projectId: string;
  version: string;
  websiteUrl?: string;
  iconUrl?: string;
};
