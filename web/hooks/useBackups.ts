/**
 * One installation's backups and backup jobs in the data cache, and the steps that change them.
 * The frame keeps it running for the selected installation, so a finished backup reaches every
 * list even while the backups page is closed.
 */
import { useEffect, useRef } from "react";
import { useMutation, useQueryClient } from "@tanstack/react-query";
import {
  cancelWowBackupJob,
  deleteWowBackup,
  openWowBackupsFolder,
  startWowBackup,
  type BackupJob,
  type BackupRequest,
} from "../app/commands";
import { errorMessage, requireInstallation } from "../app/errors";
import { notify } from "../app/notifications";
import { queryKeys } from "../app/queryKeys";
import { latestCompletedBackup, useBackupJobs, useBackupList } from "./useJobLists";
import { useRestoreBackup } from "./useRestoreBackup";

export type BackupTarget = { gamePath?: string | null; backupPath: string };

export function useBackups(gamePath: string | null) {
  const client = useQueryClient();
  const backups = useBackupList(gamePath);
  const backupJobs = useBackupJobs(gamePath);
  const jobs = backupJobs.data;
  const runningJob: BackupJob | null = jobs?.find((job) => job.state === "running") ?? null;
  const latestCompletedJob = latestCompletedBackup(jobs);
  const refreshLists = () => client.invalidateQueries({ queryKey: queryKeys.wowBackupsAll() });
  const refreshJobs = () =>
    client.invalidateQueries({ queryKey: queryKeys.wowBackupJobs(gamePath) });

  const create = useMutation({
    mutationFn: (request: BackupRequest) =>
      startWowBackup(requireInstallation(gamePath, "creating a backup"), request),
    onSuccess: () => void refreshJobs(),
  });
  const restore = useRestoreBackup(gamePath);
  const remove = useMutation({
    mutationFn: ({ gamePath: path, backupPath }: BackupTarget) =>
      deleteWowBackup(requireInstallation(path ?? gamePath, "deleting a backup"), backupPath),
    onSuccess: () => {
      notify.success("Restore point deleted");
      void refreshLists();
    },
    onError: (error) =>
      notify.error("Delete failed", errorMessage(error, "The restore point could not be deleted.")),
  });
  const cancel = useMutation({
    mutationFn: (jobId: string) => cancelWowBackupJob(jobId),
    onSuccess: () => void refreshJobs(),
  });
  const open = useMutation({
    mutationFn: () =>
      openWowBackupsFolder(requireInstallation(gamePath, "opening the backups folder")),
  });

  // A backup that finished since the last look: every list shows it now.
  const seen = useRef<string | null>(null);
  const finishedAt = latestCompletedJob?.result?.createdAtUnix ?? null;
  useEffect(() => {
    if (finishedAt === null || finishedAt === seen.current) return;
    seen.current = finishedAt;
    void client.invalidateQueries({ queryKey: queryKeys.wowBackupsAll() });
  }, [finishedAt, client]);

  return {
    backups,
    backupJobs,
    runningJob,
    latestCompletedJob,
    createBackup: create.mutateAsync,
    isCreatingBackup: runningJob !== null || create.isPending,
    createError: create.error,
    restoreBackup: restore.mutateAsync,
    isRestoringBackup: restore.isPending,
    restoreError: restore.error,
    deleteBackup: remove.mutateAsync,
    isDeletingBackup: remove.isPending,
    deleteError: remove.error,
    cancelBackupJob: cancel.mutateAsync,
    isCancellingBackup: cancel.isPending,
    cancelError: cancel.error,
    openBackupsFolder: open.mutateAsync,
    isOpeningBackupsFolder: open.isPending,
    openError: open.error,
  };
}
