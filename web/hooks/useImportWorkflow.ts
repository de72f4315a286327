import { useEffect } from "react";
import { useMutation, useQueryClient } from "@tanstack/react-query";
import {
  cancelOndriImportJob,
  openWowBackupsFolder,
  launchWorldOfWarcraft,
  startOndriImport,
  type ImportConflictResolution,
  type ImportJob,
  type ImportSelection,
} from "../app/commands";
import { requireInstallation } from "../app/errors";
import { queryKeys } from "../app/queryKeys";
import { scanAndKeepAddons, scanAndKeepWtf } from "../app/addons/scans";
import { pendingInstalls } from "./InstalledUiRecorder";
import type { PendingImportListing } from "./useInstalledUis";
import { useImportJobs } from "./useJobLists";

export type StartRequest = {
  packagePath: string;
  conflictResolution: ImportConflictResolution;
  selection: ImportSelection;
  /** The listing the package was installed from, when it came from one. */
  listing?: PendingImportListing | null;
};

/** Installations whose scans were refreshed after a job, by job id, for this program run. */
const refreshedAfter = new Set<string>();

/**
 * The import page's job list (one query with the frame's: 350 ms while a job runs, every second
 * after a failed read), the start, cancel, launch and backups-folder actions, and the refresh of
 * the installation's scans and restore points once an import has completed.
 */
export function useImportWorkflow(gamePath: string | null) {
  const client = useQueryClient();
  const jobs = useImportJobs(gamePath);
  const invalidate = () =>
    void client.invalidateQueries({ queryKey: queryKeys.wowImportJobs(gamePath) });

  const start = useMutation({
    mutationFn: ({ packagePath, conflictResolution, selection }: StartRequest) =>
      startOndriImport(
        requireInstallation(gamePath, "importing a profile"),
        packagePath,
        conflictResolution,
        selection,
      ),
    onSuccess: (job, { listing }) => {
      if (listing)
        pendingInstalls.setState((state) => ({
          byJob: { ...state.byJob, [job.jobId]: { listing, gamePath: job.gamePath } },
        }));
    },
    onSettled: invalidate,
  });
  const cancel = useMutation({
    mutationFn: (jobId: string) => cancelOndriImportJob(jobId),
    onSettled: invalidate,
  });
  const launch = useMutation({
    mutationFn: () =>
      launchWorldOfWarcraft(requireInstallation(gamePath, "launching World of Warcraft")),
  });
  const openBackups = useMutation({
    mutationFn: () =>
      openWowBackupsFolder(requireInstallation(gamePath, "opening the backups folder")),
  });

  const latest: ImportJob | null = jobs.data?.[0] ?? start.data ?? null;
  useEffect(() => {
    const job = latest;
    if (!job || job.state !== "completed" || job.result === null) return;
    if (refreshedAfter.has(job.jobId)) return;
    refreshedAfter.add(job.jobId);
    const path = job.gamePath;
    void scanAndKeepAddons(path).then(
      (addons) => client.setQueryData(queryKeys.wowAddonScan(path), addons),
      () => {},
    );
    void scanAndKeepWtf(path).then(
      (result) => client.setQueryData(queryKeys.wowWtfScan(path), result),
      () => {},
    );
    void client.invalidateQueries({ queryKey: queryKeys.wowBackups(path) });
  }, [latest, client]);

  return { jobs, start, cancel, launch, openBackups, latest };
}
