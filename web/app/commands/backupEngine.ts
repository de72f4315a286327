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
import { PATH_REQUIRED, requireDesktop, requireText, send } from "./call";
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

function backupsAvailable(gamePath: string): string {
  requireDesktop(BACKUPS_ONLY);
  return requireText(gamePath, PATH_REQUIRED);
}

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

/** A full backup of the installation, answered once the archive is written. */
export async function createWowBackup(gamePath: string): Promise<BackupEntry> {
  const path = backupsAvailable(gamePath);
  return send("create_wow_backup", { gamePath: path }, isBackupEntry, {
    invalid: "The backup create command returned an invalid response.",
    fallback: "Creating backup failed with an unknown error.",
  });
}

export async function startWowBackup(gamePath: string, request: BackupRequest): Promise<BackupJob> {
  const path = backupsAvailable(gamePath);
  validateBackupRequest(request);
  const args = {
    gamePath: path,
    scope: request.scope,
    accountName: request.accountName ?? null,
    realmName: request.realmName ?? null,
    characterName: request.characterName ?? null,
    includeInterface: request.includeInterface ?? null,
  };
  return send("start_wow_backup", args, isBackupJob, {
    invalid: "The backup start command returned an invalid response.",
    fallback: "Starting backup failed with an unknown error.",
  });
}

export async function listWowBackups(gamePath: string): Promise<BackupSummary[]> {
  const path = backupsAvailable(gamePath);
  return send("list_wow_backups", { gamePath: path }, arrayOf(isBackupSummary), {
    invalid: "The backup list command returned an invalid response.",
    fallback: "Listing backups failed with an unknown error.",
  });
}

export async function restoreWowBackup(
  gamePath: string,
  backupPath: string,
): Promise<RestoreResult> {
  const path = backupsAvailable(gamePath);
  const archive = requireText(backupPath, "A backup archive path is required to restore.");
  return send("restore_wow_backup", { gamePath: path, backupPath: archive }, isRestoreResult, {
    invalid: "The backup restore command returned an invalid response.",
    fallback: "Restoring backup failed with an unknown error.",
  });
}

export async function deleteWowBackup(
  gamePath: string,
  backupPath: string,
): Promise<BackupDeletion> {
  const path = backupsAvailable(gamePath);
  const archive = requireText(backupPath, "A backup archive path is required to delete.");
  return send("delete_wow_backup", { gamePath: path, backupPath: archive }, isBackupDeletion, {
    invalid: "The backup delete command returned an invalid response.",
    fallback: "Deleting backup failed with an unknown error.",
  });
}

export async function listWowBackupJobs(gamePath: string): Promise<BackupJob[]> {
  const path = backupsAvailable(gamePath);
  return send("list_wow_backup_jobs", { gamePath: path }, arrayOf(isBackupJob), {
    invalid: "The backup job list command returned an invalid response.",
    fallback: "Listing backup jobs failed with an unknown error.",
  });
}

export async function cancelWowBackupJob(jobId: string): Promise<BackupJob> {
  const id = requireText(jobId, "A backup job id is required to stop a running backup.");
  return send("cancel_wow_backup_job", { jobId: id }, isBackupJob, {
    invalid: "The backup cancel command returned an invalid response.",
    fallback: "Stopping backup failed with an unknown error.",
  });
}

export async function openWowBackupsFolder(gamePath: string): Promise<BackupsFolder> {
  const path = backupsAvailable(gamePath);
  return send("open_wow_backups_folder", { gamePath: path }, isBackupsFolder, {
    invalid: "The open backups folder command returned an invalid response.",
    fallback: "Opening backups folder failed with an unknown error.",
  });
}
