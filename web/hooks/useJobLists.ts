import { useEffect } from "react";
import { useQuery } from "@tanstack/react-query";
import { queryKeys } from "../app/queryKeys";
import { announceOnce, notify } from "../app/notifications";
import { formatBytes } from "../components/formatters";
import {
  hasRunningJob,
  listBackupJobs,
  listBackups,
  listCloneJobs,
  listExportJobs,
  listImportJobs,
  type BackupJob,
  type ExportJob,
} from "./jobs";

/** Reads a job list while an installation is selected, again every `intervalMs` while one of its jobs runs. */
function pollWhileRunning(intervalMs: number) {
  return (query: { state: { data: readonly { state: string }[] | undefined } }) =>
    hasRunningJob(query.state.data as { state: "running" }[] | undefined) ? intervalMs : false;
}

export function useBackupJobsQuery(gamePath: string | null, intervalMs = 1000) {
  return useQuery({
    queryKey: queryKeys.wowBackupJobs(gamePath),
    queryFn: () => listBackupJobs(gamePath ?? ""),
    enabled: gamePath !== null,
    retry: false,
    refetchInterval: pollWhileRunning(intervalMs),
  });
}

export function useExportJobsQuery(gamePath: string | null, intervalMs = 750) {
  return useQuery({
    queryKey: queryKeys.wowExportJobs(gamePath),
    queryFn: () => listExportJobs(gamePath ?? ""),
    enabled: gamePath !== null,
    retry: false,
    refetchInterval: pollWhileRunning(intervalMs),
  });
}

export function useImportJobsQuery(gamePath: string | null, intervalMs = 350) {
  return useQuery({
    queryKey: queryKeys.wowImportJobs(gamePath),
    queryFn: () => listImportJobs(gamePath ?? ""),
    enabled: gamePath !== null,
    retry: false,
    refetchInterval: pollWhileRunning(intervalMs),
  });
}

export function useCloneJobsQuery(gamePath: string | null, intervalMs = 700) {
  return useQuery({
    queryKey: queryKeys.characterCloneJobs(gamePath),
    queryFn: () => listCloneJobs(gamePath ?? ""),
    enabled: gamePath !== null,
    retry: false,
    refetchInterval: pollWhileRunning(intervalMs),
  });
}

export function useBackupList(gamePath: string | null) {
  return useQuery({
    queryKey: queryKeys.wowBackups(gamePath),
    queryFn: () => listBackups(gamePath ?? ""),
    enabled: gamePath !== null,
    staleTime: 30_000,
  });
}

export function latestCompletedBackup(jobs: readonly BackupJob[] | undefined): BackupJob | null {
  return jobs?.find((job) => job.state === "completed" && job.result !== null) ?? null;
}

export function latestCompletedExport(jobs: readonly ExportJob[] | undefined): ExportJob | null {
  return jobs?.find((job) => job.state === "completed" && job.result !== null) ?? null;
}

/** Announces the newest finished backup and package once per session, each time the lists are read. */
export function useJobAnnouncements(gamePath: string | null): void {
  const backups = useBackupJobsQuery(gamePath);
  const exports = useExportJobsQuery(gamePath);

  useEffect(() => {
    const job = latestCompletedBackup(backups.data);
    if (job?.result && announceOnce(job.jobId)) {
      notify.success(
        "Backup completed",
        `${job.result.fileName} — ${formatBytes(job.result.sizeBytes)}`,
      );
    }
  }, [backups.data, backups.dataUpdatedAt]);

  useEffect(() => {
    const job = latestCompletedExport(exports.data);
    if (job?.result && announceOnce(job.jobId)) {
      notify.success(
        "Package built",
        `${job.result.fileName} — ${formatBytes(job.result.sizeBytes)}`,
      );
    }
  }, [exports.data, exports.dataUpdatedAt]);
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
