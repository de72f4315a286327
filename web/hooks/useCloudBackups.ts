/**
 * The signed-in user's cloud restore points: the list, and sending, fetching and removing one,
 * with the progress of the one transfer under way. The archives travel through the core's
 * upload and download jobs; the rows are written here once a file has arrived.
 */
import { useState } from "react";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import {
  cancelPackageDownloadJob,
  cancelPackageUploadJob,
  listPackageDownloadJobs,
  listPackageUploadJobs,
  startPackageDownload,
  startPackageUpload,
  type BackupSummary,
  type JobState,
} from "../app/commands";
import { deleteUploadedObject, storageRequestFields } from "../app/commands/packageTransfers";
import { queryKeys } from "../app/queryKeys";
import { useAuthContext } from "../app/session";
import {
  cloudRestorePointPath,
  insertCloudRestorePoint,
  isCloudConfigured,
  listCloudRestorePoints,
  removeCloudRestorePoint,
  restorePointDownloadLink,
  type CloudRestorePoint,
  type CloudRestorePointAddon,
} from "../app/sharing/cloudRestorePoints";

/** How often a transfer's job is read again. */
export const CLOUD_TRANSFER_POLL_MS = 500;

export type CloudTransferProgress = {
  action: "uploading" | "downloading";
  fileName: string;
  percent: number;
  cancel: () => void;
};

export type CloudUpload = {
  backup: BackupSummary;
  gamePath?: string | null;
  gameVersion: string;
  gameBuild: string | null;
  addons: readonly CloudRestorePointAddon[];
  isAutomatic?: boolean;
};

type TransferJob = {
  jobId: string;
  state: JobState;
  progressPercent: number;
  errorMessage: string | null;
};

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

type Wording = { vanished: string; cancelled: string; failed: string };

/** Follows a transfer job until it ends; answers the finished record, or throws the job's words. */
async function waitForJob<J extends TransferJob & { result: unknown }>(
  started: J,
  list: () => Promise<J[]>,
  report: (percent: number) => void,
  words: Wording,
): Promise<J & { result: NonNullable<J["result"]> }> {
  let job = started;
  report(job.progressPercent);
  while (job.state === "running") {
    await sleep(CLOUD_TRANSFER_POLL_MS);
    const found = (await list()).find((j) => j.jobId === started.jobId);
    if (!found) throw new Error(words.vanished);
    job = found;
    report(job.progressPercent);
  }
  if (job.state === "cancelled") throw new Error(words.cancelled);
  if (job.state !== "completed" || job.result === null || job.result === undefined)
    throw new Error(job.errorMessage ?? words.failed);
  return job as J & { result: NonNullable<J["result"]> };
}

export function useCloudBackups(selectedGamePath: string | null) {
  const client = useQueryClient();
  const auth = useAuthContext();
  const userId = auth.user?.id ?? null;
  const available = isCloudConfigured() && userId !== null;
  const [progress, setProgress] = useState<CloudTransferProgress | null>(null);
  const key = queryKeys.cloudBackups(userId);

  const query = useQuery({
    queryKey: key,
    queryFn: () => listCloudRestorePoints(),
    enabled: available,
    retry: false,
  });
  const keepList = (list: CloudRestorePoint[]) => client.setQueryData(key, list);

  const upload = useMutation({
    mutationFn: async (request: CloudUpload) => {
      const gamePath = request.gamePath ?? selectedGamePath;
      if (gamePath === null || userId === null)
        throw new Error("Sign in and select an installation before uploading a restore point.");
      const { backup } = request;
      const objectPath = cloudRestorePointPath(userId, Date.now(), backup.fileName);
      const started = await startPackageUpload(gamePath, backup.backupPath, {
        ...storageRequestFields("backup", auth.session?.access_token ?? ""),
        objectPath,
      });
      const report = (percent: number) =>
        setProgress({
          action: "uploading",
          fileName: backup.fileName,
          percent,
          cancel: () => void cancelPackageUploadJob(started.jobId).catch(() => {}),
        });
      const done = await waitForJob(started, () => listPackageUploadJobs(gamePath), report, {
        vanished: "The upload stopped without saying why.",
        cancelled: "The upload was stopped. Nothing was added to the cloud.",
        failed: "Uploading the restore point failed.",
      });
      try {
        await insertCloudRestorePoint({
          userId,
          storagePath: done.result.objectPath,
          sizeBytes: Number(done.result.sizeBytes),
          sha256: done.result.sha256,
          backup,
          gameVersion: request.gameVersion,
          gameBuild: request.gameBuild,
          addons: request.addons,
          isAutomatic: request.isAutomatic ?? false,
        });
      } catch (failure) {
        // Without its row nobody could see or remove the archive again: take it back out.
        await deleteUploadedObject(
          done.result.objectPath,
          auth.session?.access_token ?? "",
          "backup",
        ).catch(() => {});
        throw failure;
      }
      keepList(await listCloudRestorePoints());
    },
    onSettled: () => setProgress(null),
  });

  const download = useMutation({
    mutationFn: async (row: CloudRestorePoint): Promise<string> => {
      const gamePath = selectedGamePath;
      if (gamePath === null)
        throw new Error("Select an installation before downloading a restore point.");
      const url = await restorePointDownloadLink(row.storagePath);
      const started = await startPackageDownload(gamePath, {
        target: "backup",
        url,
        profileName: row.fileName,
        version: "",
        fileName: row.fileName,
        sha256: row.sha256,
      });
      const report = (percent: number) =>
        setProgress({
          action: "downloading",
          fileName: row.fileName,
          percent,
          cancel: () => void cancelPackageDownloadJob(started.jobId).catch(() => {}),
        });
      const done = await waitForJob(started, () => listPackageDownloadJobs(gamePath), report, {
        vanished: "The download stopped without saying why.",
        cancelled: "The download was stopped. Nothing was written.",
        failed: "Downloading the restore point failed.",
      });
      return done.result.packagePath;
    },
    onSettled: () => setProgress(null),
  });

  const remove = useMutation({
    mutationFn: async (row: CloudRestorePoint) => {
      await removeCloudRestorePoint(row.id, row.storagePath);
      keepList(await listCloudRestorePoints());
    },
  });

  return {
    available,
    list: (available ? query.data : undefined) ?? [],
    query,
    upload: upload.mutateAsync,
    uploadError: upload.error,
    download: download.mutateAsync,
    downloadError: download.error,
    remove: remove.mutateAsync,
    removeError: remove.error,
    refresh: () => client.invalidateQueries({ queryKey: key }),
    progress,
    isBusy: upload.isPending || download.isPending || remove.isPending,
  };
}
