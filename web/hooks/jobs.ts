/** Wrappers of the job-list and cancel commands of imports, exports, backups and clones. */
import { invokeCommand, isDesktopApp } from "../app/bridge";
import { toCloneError, toError } from "../app/errors";
import {
  arrayOf,
  checkShape,
  isBoolean,
  isByteCount,
  isDecimalText,
  isNumber,
  isRecord,
  isString,
  nullable,
  oneOf,
  record,
  type Guard,
} from "../app/shape";

export const JOB_STATES = ["running", "completed", "failed", "cancelled"] as const;
export type JobState = (typeof JOB_STATES)[number];
const isJobState = oneOf(JOB_STATES);

export type BackupEntry = {
  backupPath: string;
  fileName: string;
  createdAtUnix: string;
  sizeBytes: number | string;
  includedPaths: string[];
};
export const isBackupEntry: Guard<BackupEntry> = record<BackupEntry>({
  backupPath: isString,
  fileName: isString,
  createdAtUnix: isDecimalText,
  sizeBytes: isByteCount,
  includedPaths: arrayOf(isString),
});

export type BackupJob = {
  jobId: string;
  gamePath: string;
  scope: string;
  state: JobState;
  startedAtUnix: string;
  finishedAtUnix: string | null;
  result: BackupEntry | null;
  errorMessage: string | null;
  progressPercent: number;
};
export const isBackupJob: Guard<BackupJob> = record<BackupJob>({
  jobId: isString,
  gamePath: isString,
  scope: isString,
  state: isJobState,
  startedAtUnix: isDecimalText,
  finishedAtUnix: nullable(isDecimalText),
  result: nullable(isBackupEntry),
  errorMessage: nullable(isString),
  progressPercent: isNumber,
});

export type ExportFileInfo = {
  exportPath: string;
  fileName: string;
  createdAtUnix: string;
  sizeBytes: number | string;
};
export const isExportFileInfo: Guard<ExportFileInfo> = record<ExportFileInfo>({
  exportPath: isString,
  fileName: isString,
  createdAtUnix: isDecimalText,
  sizeBytes: isByteCount,
});

export type ExportJob = {
  jobId: string;
  gamePath: string;
  state: JobState;
  progressPercent: number;
  startedAtUnix: string;
  finishedAtUnix: string | null;
  result: ExportFileInfo | null;
  errorMessage: string | null;
  cancelRequested: boolean;
};
export const isExportJob: Guard<ExportJob> = record<ExportJob>({
  jobId: isString,
  gamePath: isString,
  state: isJobState,
  progressPercent: isNumber,
  startedAtUnix: isDecimalText,
  finishedAtUnix: nullable(isDecimalText),
  result: nullable(isExportFileInfo),
  errorMessage: nullable(isString),
  cancelRequested: isBoolean,
});

export type ImportJob = {
  jobId: string;
  gamePath: string;
  state: JobState;
  progressPercent: number;
  cancelRequested: boolean;
  result: Record<string, unknown> | null;
  errorMessage: string | null;
};
export const isImportJob: Guard<ImportJob> = record<ImportJob>({
  jobId: isString,
  gamePath: isString,
  state: isJobState,
  progressPercent: isNumber,
  cancelRequested: isBoolean,
  result: nullable(isRecord),
  errorMessage: nullable(isString),
});

export type CloneJob = {
  jobId: string;
  gamePath: string;
  state: JobState;
  progressPercent: number;
  cancelRequested: boolean;
  errorMessage: string | null;
};
export const isCloneJob: Guard<CloneJob> = record<CloneJob>({
  jobId: isString,
  gamePath: isString,
  state: isJobState,
  progressPercent: isNumber,
  cancelRequested: isBoolean,
  errorMessage: nullable(isString),
});

function requirePath(gamePath: string): string {
  const trimmed = gamePath.trim();
  if (trimmed === "") throw new Error("A WoW installation path is required.");
  return trimmed;
}

function requireId(jobId: string, message: string): string {
  const trimmed = jobId.trim();
  if (trimmed === "") throw new Error(message);
  return trimmed;
}

type Call<T> = {
  desktopOnly: string;
  command: string;
  args: Record<string, unknown>;
  guard: Guard<T>;
  subject: string;
  fallback: string;
  normalise?: (fallback: string, failure: unknown) => Error;
};

async function call<T>({
  desktopOnly,
  command,
  args,
  guard,
  subject,
  fallback,
  normalise = toError,
}: Call<T>): Promise<T> {
  if (!isDesktopApp()) throw new Error(desktopOnly);
  try {
    return checkShape(await invokeCommand(command, args), guard, subject);
  } catch (error) {
    throw normalise(fallback, error);
  }
}

const IMPORT_ONLY = "Import is only available in the Ondri desktop application.";
const EXPORT_ONLY = "Export is only available in the Ondri desktop application.";
const BACKUP_ONLY = "Backups are only available in the Ondri desktop application.";
const CLONE_ONLY = "Cloning a character is only available in the Ondri desktop application.";

export async function listImportJobs(gamePath: string): Promise<ImportJob[]> {
  if (!isDesktopApp()) throw new Error(IMPORT_ONLY);
  const path = requirePath(gamePath);
  return call({
    desktopOnly: IMPORT_ONLY,
    command: "list_ondri_import_jobs",
    args: { gamePath: path },
    guard: arrayOf(isImportJob),
    subject: "import job list",
    fallback: "Loading profile import progress failed.",
  });
}

export async function cancelImportJob(jobId: string): Promise<ImportJob> {
  if (!isDesktopApp()) throw new Error(IMPORT_ONLY);
  const id = requireId(jobId, "An import job id is required.");
  return call({
    desktopOnly: IMPORT_ONLY,
    command: "cancel_ondri_import_job",
    args: { jobId: id },
    guard: isImportJob,
    subject: "import cancel",
    fallback: "Cancelling the profile import failed.",
  });
}

export async function listExportJobs(gamePath: string): Promise<ExportJob[]> {
  if (!isDesktopApp()) throw new Error(EXPORT_ONLY);
  const path = requirePath(gamePath);
  return call({
    desktopOnly: EXPORT_ONLY,
    command: "list_wow_export_jobs",
    args: { gamePath: path },
    guard: arrayOf(isExportJob),
    subject: "export job list",
    fallback: "Listing export jobs failed with an unknown error.",
  });
}

export async function cancelExportJob(jobId: string): Promise<ExportJob> {
  if (!isDesktopApp()) throw new Error(EXPORT_ONLY);
  const id = requireId(jobId, "An export job id is required to stop a running export.");
  return call({
    desktopOnly: EXPORT_ONLY,
    command: "cancel_wow_export_job",
    args: { jobId: id },
    guard: isExportJob,
    subject: "export cancel",
    fallback: "Stopping export failed with an unknown error.",
  });
}

export async function listBackupJobs(gamePath: string): Promise<BackupJob[]> {
  if (!isDesktopApp()) throw new Error(BACKUP_ONLY);
  const path = requirePath(gamePath);
  return call({
    desktopOnly: BACKUP_ONLY,
    command: "list_wow_backup_jobs",
    args: { gamePath: path },
    guard: arrayOf(isBackupJob),
    subject: "backup job list",
    fallback: "Listing backup jobs failed with an unknown error.",
  });
}

export async function cancelBackupJob(jobId: string): Promise<BackupJob> {
  if (!isDesktopApp()) throw new Error(BACKUP_ONLY);
  const id = requireId(jobId, "A backup job id is required to stop a running backup.");
  return call({
    desktopOnly: BACKUP_ONLY,
    command: "cancel_wow_backup_job",
    args: { jobId: id },
    guard: isBackupJob,
    subject: "backup cancel",
    fallback: "Stopping backup failed with an unknown error.",
  });
}

export async function listCloneJobs(gamePath: string): Promise<CloneJob[]> {
  if (!isDesktopApp()) throw new Error(CLONE_ONLY);
  const path = requirePath(gamePath);
  return call({
    desktopOnly: CLONE_ONLY,
    command: "list_character_clone_jobs",
    args: { gamePath: path },
    guard: arrayOf(isCloneJob),
    subject: "clone job list",
    fallback: "Listing clone jobs failed with an unknown error.",
    normalise: toCloneError,
  });
}

export async function cancelCloneJob(jobId: string): Promise<CloneJob> {
  if (!isDesktopApp()) throw new Error(CLONE_ONLY);
  const id = requireId(jobId, "A clone job id is required.");
  return call({
    desktopOnly: CLONE_ONLY,
    command: "cancel_character_clone_job",
    args: { jobId: id },
    guard: isCloneJob,
    subject: "clone cancel",
    fallback: "Stopping the clone failed with an unknown error.",
    normalise: toCloneError,
  });
}

export type BackupSummary = {
  backupPath: string;
  fileName: string;
  createdAtUnix: string | null;
  sizeBytes: number | string;
};
export const isBackupSummary: Guard<BackupSummary> = record<BackupSummary>({
  backupPath: isString,
  fileName: isString,
  createdAtUnix: nullable(isDecimalText),
  sizeBytes: isByteCount,
});

export async function listBackups(gamePath: string): Promise<BackupSummary[]> {
  if (!isDesktopApp()) throw new Error(BACKUP_ONLY);
  const path = requirePath(gamePath);
  return call({
    desktopOnly: BACKUP_ONLY,
    command: "list_wow_backups",
    args: { gamePath: path },
    guard: arrayOf(isBackupSummary),
    subject: "backup list",
    fallback: "Listing backups failed with an unknown error.",
  });
}

/** Any job list: running while one of its jobs is. */
export const hasRunningJob = (jobs: readonly { state: JobState }[] | undefined): boolean =>
  jobs?.some((job) => job.state === "running") ?? false;
