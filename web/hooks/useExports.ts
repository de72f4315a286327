/**
 * An installation's export jobs and packages, and what can be done with them. The job list is the
 * one the frame reads too (one query, one 750 ms poll while an export runs), so a job started here
 * goes on being followed on every other page.
 */
import { useEffect, useRef } from "react";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import {
  exportCommands,
  type ExportJob,
  type ExportSelection,
  type JobState,
} from "../app/commands";
import { requireInstallation } from "../app/errors";
import { notify } from "../app/notifications";
import { queryKeys } from "../app/queryKeys";
import { JOB_POLL_MS, hasRunningJob } from "./useJobLists";

/**
 * The percent a row shows. The core reports 100 once the last entry is written, while it still
 * validates and renames the package; until the job has completed the row stays at 99 at most, so
 * a full bar always means a package on disk.
 */
export function shownExportPercent(job: { state: JobState; progressPercent: number }): number {
  if (job.state === "completed") return 100;
  const percent = Number.isFinite(job.progressPercent) ? Math.round(job.progressPercent) : 0;
  return Math.max(0, Math.min(99, percent));
}

const firstIn = (jobs: readonly ExportJob[], state: JobState): ExportJob | null =>
  jobs.find((job) => job.state === state) ?? null;

const NO_JOBS: ExportJob[] = [];

export function useExports(gamePath: string | null) {
  const client = useQueryClient();
  const exportJobs = useQuery({
    queryKey: queryKeys.wowExportJobs(gamePath),
    queryFn: () => exportCommands.listWowExportJobs(gamePath ?? ""),
    enabled: gamePath !== null,
    staleTime: 0,
    retry: false,
    refetchInterval: (query) => (hasRunningJob(query.state.data) ? JOB_POLL_MS.export : false),
  });
  const exports = useQuery({
    queryKey: queryKeys.wowExports(gamePath),
    queryFn: () => exportCommands.listWowExports(gamePath ?? ""),
    enabled: gamePath !== null,
    staleTime: 30_000,
    retry: false,
  });

  const refetchJobs = () =>
    void client.refetchQueries({ queryKey: queryKeys.wowExportJobs(gamePath) });
  const refetchExports = () =>
    void client.refetchQueries({ queryKey: queryKeys.wowExports(gamePath) });

  const exportProfile = useMutation({
    mutationFn: (selection: ExportSelection) =>
      exportCommands.startWowExport(
        requireInstallation(gamePath, "exporting a profile"),
        selection,
      ),
    onSuccess: refetchJobs,
  });
  const cancelExportJob = useMutation({
    mutationFn: (jobId: string) => exportCommands.cancelWowExportJob(jobId),
    onSuccess: refetchJobs,
  });
  const exportSizeEstimate = useMutation({
    mutationFn: (selection: ExportSelection) =>
      exportCommands.estimateWowExportSize(
        requireInstallation(gamePath, "calculating export data size"),
        selection,
      ),
  });
  const openExportsFolder = useMutation({
    mutationFn: (exportPath: string | null) =>
      exportCommands.openWowExportsFolder(
        requireInstallation(gamePath, "opening the export folder"),
        exportPath,
      ),
  });
  const deleteExport = useMutation({
    mutationFn: (exportPath: string) =>
      exportCommands.deleteWowExport(
        requireInstallation(gamePath, "deleting an export package"),
        exportPath,
      ),
    onSuccess: (deleted) => {
      notify.success("Profile deleted", deleted.fileName);
      refetchExports();
    },
  });

  const jobs = gamePath === null ? NO_JOBS : (exportJobs.data ?? NO_JOBS);
  const runningJob = firstIn(jobs, "running");
  const latestCompletedJob = firstIn(jobs, "completed");
  const latestFailedJob = firstIn(jobs, "failed");

  // A package a job has just written shows up in the list without any page asking for it.
  const builtPath = latestCompletedJob?.result?.exportPath ?? null;
  const seenPath = useRef<string | null>(null);
  useEffect(() => {
    if (builtPath === null || builtPath === seenPath.current) return;
    seenPath.current = builtPath;
    void client.refetchQueries({ queryKey: queryKeys.wowExports(gamePath) });
  }, [builtPath, client, gamePath]);

  return {
    exportJobs: { ...exportJobs, data: jobs },
    exports,
    exportProfile,
    cancelExportJob,
    exportSizeEstimate,
    openExportsFolder,
    deleteExport,
    runningJob,
    latestCompletedJob,
    latestFailedJob,
    isExportingProfile: runningJob !== null || exportProfile.isPending,
    isCancellingExport: cancelExportJob.isPending,
    isOpeningExportsFolder: openExportsFolder.isPending,
    isDeletingExport: deleteExport.isPending,
  };
}
