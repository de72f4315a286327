/** Backups and restore points: writing, listing, restoring, deleting and backup jobs. */
import {
  arrayOf,
  isBoolean,
  isCount,
  isDecimalText,
  isString,
  nullable,
  record,
  type Infer,
} from "../shape";
import { commandTable, requireInstallation, requireText } from "./call";
import {
  isBackupEntry,
  isBackupsFolder,
  jobMembers,
  type BackupEntry,
  type BackupsFolder,
} from "./shared";

/** The scopes a backup can be asked for, widest first. */
export const BACKUP_SCOPES = ["full", "wtf", "account", "realm", "character"] as const;
export type BackupScope = (typeof BACKUP_SCOPES)[number];

export const isBackupJob = record({
  ...jobMembers,
  // The scope's label ("Full", "Account", ...).
  scope: isString,
  result: nullable(isBackupEntry),
  processedBytes: isCount,
  totalBytes: isCount,
  outputSizeBytes: isCount,
});
export type BackupJob = Infer<typeof isBackupJob>;

export const isBackupSummary = record({
  backupPath: isString,
  fileName: isString,
  createdAtUnix: nullable(isDecimalText),
  sizeBytes: isCount,
  includes: arrayOf(isString),
  fileCount: isCount,
  reason: nullable(isString),
  addons: arrayOf(isString),
  gameSettingsFileCount: isCount,
  characterCount: isCount,
  restoresFiles: isBoolean,
});
export type BackupSummary = Infer<typeof isBackupSummary>;

export const isRestoreResult = record({
  backupPath: isString,
  restoredAtUnix: isDecimalText,
  restoredPaths: arrayOf(isString),
  restoredFileCount: isCount,
  removedFileCount: isCount,
  keptLinks: arrayOf(isString),
});
export type RestoreResult = Infer<typeof isRestoreResult>;

export const isBackupDeletion = record({ backupPath: isString, deletedAtUnix: isDecimalText });
export type BackupDeletion = Infer<typeof isBackupDeletion>;

export type BackupRequest = {
  scope: BackupScope;
  accountName?: string | null;
  realmName?: string | null;
  characterName?: string | null;
  includeInterface?: boolean | null;
};

const BACKUPS_ONLY = "Backups are only available in the Ondri desktop application.";

const backupsAvailable = (gamePath: string): string => requireInstallation(BACKUPS_ONLY, gamePath);

const filled = (text: string | null | undefined): boolean => (text ?? "").trim() !== "";

/** The names a scope needs, checked before anything is sent. */
function validateBackupRequest(request: BackupRequest): void {
  const { scope } = request;
  if (!(BACKUP_SCOPES as readonly string[]).includes(scope)) {
    throw new Error("Invalid backup scope.");
  }
  const depth = BACKUP_SCOPES.indexOf(scope);
  if (depth >= 2 && !filled(request.accountName)) {
    throw new Error("Account backup scope requires an account name.");
  }
  if (depth >= 3 && !filled(request.realmName)) {
    throw new Error("Realm backup scope requires a realm name.");
  }
  if (depth >= 4 && !filled(request.characterName)) {
    throw new Error("Character backup scope requires a character name.");
  }
}

const backups = commandTable(
  {
    create_wow_backup: [isBackupEntry, "backup create command", "Creating backup"],
    start_wow_backup: [isBackupJob, "backup start command", "Starting backup"],
    list_wow_backups: [arrayOf(isBackupSummary), "backup list command", "Listing backups"],
    restore_wow_backup: [isRestoreResult, "backup restore command", "Restoring backup"],
    delete_wow_backup: [isBackupDeletion, "backup delete command", "Deleting backup"],
    list_wow_backup_jobs: [arrayOf(isBackupJob), "backup job list command", "Listing backup jobs"],
    cancel_wow_backup_job: [isBackupJob, "backup cancel command", "Stopping backup"],
    open_wow_backups_folder: [
      isBackupsFolder,
      "open backups folder command",
      "Opening backups folder",
    ],
  },
  { unknown: true },
);

/** A full backup of the installation, answered once the archive is written. */
export async function createWowBackup(gamePath: string): Promise<BackupEntry> {
  return backups.create_wow_backup({ gamePath: backupsAvailable(gamePath) });
}

export async function startWowBackup(gamePath: string, request: BackupRequest): Promise<BackupJob> {
  const path = backupsAvailable(gamePath);
  validateBackupRequest(request);
  return backups.start_wow_backup({
    gamePath: path,
    scope: request.scope,
    accountName: request.accountName ?? null,
    realmName: request.realmName ?? null,
    characterName: request.characterName ?? null,
    includeInterface: request.includeInterface ?? null,
  });
}

export async function listWowBackups(gamePath: string): Promise<BackupSummary[]> {
  return backups.list_wow_backups({ gamePath: backupsAvailable(gamePath) });
}

export async function restoreWowBackup(
  gamePath: string,
  backupPath: string,
): Promise<RestoreResult> {
  const path = backupsAvailable(gamePath);
  const archive = requireText(backupPath, "A backup archive path is required to restore.");
  return backups.restore_wow_backup({ gamePath: path, backupPath: archive });
}

export async function deleteWowBackup(
  gamePath: string,
  backupPath: string,
): Promise<BackupDeletion> {
  const path = backupsAvailable(gamePath);
  const archive = requireText(backupPath, "A backup archive path is required to delete.");
  return backups.delete_wow_backup({ gamePath: path, backupPath: archive });
}

export async function listWowBackupJobs(gamePath: string): Promise<BackupJob[]> {
  return backups.list_wow_backup_jobs({ gamePath: backupsAvailable(gamePath) });
}

export async function cancelWowBackupJob(jobId: string): Promise<BackupJob> {
  const id = requireText(jobId, "A backup job id is required to stop a running backup.");
  return backups.cancel_wow_backup_job({ jobId: id });
}

export async function openWowBackupsFolder(gamePath: string): Promise<BackupsFolder> {
  return backups.open_wow_backups_folder({ gamePath: backupsAvailable(gamePath) });
}
