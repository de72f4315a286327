/**
 * Sends every newly finished restore point of the selected installation to the cloud, when the
 * user has asked for that: a finished backup, and the restore points clones and imports take.
 */
import { useEffect } from "react";
import type { BackupJob, BackupSummary, WowInstallation } from "../app/commands";
import { useAppSettings } from "../app/settings";
import { gameVersionOfPath } from "../app/format/gameVersions";
import { restorePointFileName } from "../app/sharing/cloudRestorePoints";
import type { AddonIdentityMap } from "../app/addons/addonIdentity";
import { restorePointAddons } from "../app/addons/restorePointAddons";
import { useCloudBackups } from "./useCloudBackups";
import { useCloneJobs, useImportJobs } from "./useJobLists";

/** Job ids already sent (or being sent) while the program runs. */
const handled = new Set<string>();

export function resetAutoCloudUploadMemory(): void {
  handled.clear();
}

export type AutoUploadCandidate = { jobId: string; fileName: string };

/** The restore points the jobs left, newest backup first. */
export function autoUploadCandidates(
  latestCompletedJob: BackupJob | null,
  clones: readonly { jobId: string; result: { backup: { fileName: string } } | null }[],
  imports: readonly { jobId: string; result: { backup: { fileName: string } } | null }[],
): AutoUploadCandidate[] {
  const found: AutoUploadCandidate[] = [];
  if (latestCompletedJob?.result)
    found.push({ jobId: latestCompletedJob.jobId, fileName: latestCompletedJob.result.fileName });
  for (const job of [...clones, ...imports])
    if (job.result) found.push({ jobId: job.jobId, fileName: job.result.backup.fileName });
  return found;
}

export function useAutoCloudUpload({
  gamePath,
  installations,
  latestCompletedJob,
  backups,
  identities = {},
}: {
  gamePath: string | null;
  installations: readonly WowInstallation[];
  latestCompletedJob: BackupJob | null;
  backups: readonly BackupSummary[] | undefined;
  identities?: AddonIdentityMap;
}): void {
  const { settings } = useAppSettings();
  const cloud = useCloudBackups(gamePath);
  const on = settings.cloudSyncAutoUploadBackups && cloud.available && gamePath !== null;
  const clones = useCloneJobs(on ? gamePath : null).data;
  const imports = useImportJobs(on ? gamePath : null).data;
  const cloudNames = cloud.list.map((row) => row.fileName);
  const listed = cloud.query.isSuccess;

  useEffect(() => {
    if (!on || gamePath === null || !listed) return;
    const installation = installations.find((i) => i.gamePath === gamePath);
    for (const candidate of autoUploadCandidates(latestCompletedJob, clones ?? [], imports ?? [])) {
      if (handled.has(candidate.jobId)) continue;
      const name = restorePointFileName(candidate.fileName);
      const backup = backups?.find((b) => restorePointFileName(b.fileName) === name);
      // Not listed yet, or already there: looked at again when the lists change.
      if (!backup || cloudNames.includes(name)) continue;
      handled.add(candidate.jobId);
      void cloud
        .upload({
          backup,
          gamePath,
          gameVersion: gameVersionOfPath(gamePath),
          gameBuild: installation?.version ?? null,
          addons: restorePointAddons(backup.addons, identities),
          isAutomatic: true,
        })
        .catch(() => {});
    }
  });
}
