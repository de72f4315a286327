/**
 * One hook per job list. The pages and the frame's running-jobs list read the same hook, so each
 * list has one query and one polling interval however many components show it.
 */
import { useQuery } from "@tanstack/react-query";
import {
  listCharacterCloneJobs,
  listOndriImportJobs,
  listWowBackupJobs,
  listWowBackups,
  listWowExportJobs,
  type BackupJob,
  type JobState,
} from "../app/commands";
import { queryKeys } from "../app/queryKeys";

/** How often a list is read again while one of its jobs runs. */
export const JOB_POLL_MS = { import: 350, export: 750, backup: 1000, clone: 700 } as const;

/** Any job list: running while one of its jobs is. */
export const hasRunningJob = (jobs: readonly { state: JobState }[] | undefined): boolean =>
  jobs?.some((job) => job.state === "running") ?? false;

function useJobList<T extends { state: JobState }>(
  queryKey: readonly unknown[],
  gamePath: string | null,
  read: (gamePath: string) => Promise<T[]>,
  intervalMs: number,
) {
  return useQuery({
    queryKey,
    queryFn: () => read(gamePath ?? ""),
    enabled: gamePath !== null,
    retry: false,
    refetchInterval: (query) => (hasRunningJob(query.state.data) ? intervalMs : false),
  });
}

export const useImportJobs = (gamePath: string | null) =>
  useJobList(queryKeys.wowImportJobs(gamePath), gamePath, listOndriImportJobs, JOB_POLL_MS.import);

export const useExportJobs = (gamePath: string | null) =>
  useJobList(queryKeys.wowExportJobs(gamePath), gamePath, listWowExportJobs, JOB_POLL_MS.export);

export const useBackupJobs = (gamePath: string | null) =>
  useJobList(queryKeys.wowBackupJobs(gamePath), gamePath, listWowBackupJobs, JOB_POLL_MS.backup);

export const useCloneJobs = (gamePath: string | null) =>
  useJobList(
    queryKeys.characterCloneJobs(gamePath),
    gamePath,
    listCharacterCloneJobs,
    JOB_POLL_MS.clone,
  );

export function useBackupList(gamePath: string | null) {
  return useQuery({
    queryKey: queryKeys.wowBackups(gamePath),
    queryFn: () => listWowBackups(gamePath ?? ""),
    enabled: gamePath !== null,
    staleTime: 30_000,
  });
}

export function latestCompletedBackup(jobs: readonly BackupJob[] | undefined): BackupJob | null {
  return jobs?.find((job) => job.state === "completed" && job.result !== null) ?? null;
}

/** The newest `createdAtUnix` among an installation's backups, or null when it has none. */
export function latestBackupSeconds(
  list: readonly { createdAtUnix: string | null }[] | undefined,
): number | null {
  let newest: number | null = null;
  for (const entry of list ?? []) {
    if (entry.createdAtUnix === null) continue;
    const seconds = Number(entry.createdAtUnix);
    if (Number.isFinite(seconds) && (newest === null || seconds > newest)) newest = seconds;
  }
  return newest;
}
