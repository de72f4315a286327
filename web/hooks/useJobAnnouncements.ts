/**
 * What happens once when a job ends: its line in the activity log and its notification. The frame
 * runs this for the selected installation whatever page is shown, so a job that ends while its
 * page is closed is still recorded and announced, once per program run (`announceOnce`).
 */
import { useEffect } from "react";
import { useQueryClient, type QueryClient } from "@tanstack/react-query";
import {
  activityTime,
  recordActivity,
  type ActivityEntry,
  type ActivityKind,
} from "../app/activityLog";
import type { CharacterCloneJob, ExportJob, ImportJob, JobState } from "../app/commands";
import { announceOnce, notificationStore, type NotificationTone } from "../app/notifications";
import { queryKeys } from "../app/queryKeys";
import { withoutFileNames } from "../app/playerText";
import { countText, formatBytes, formatInteger, withRealm } from "../app/format/formatters";
import {
  latestCompletedBackup,
  useBackupJobs,
  useCloneJobs,
  useExportJobs,
  useImportJobs,
} from "./useJobLists";

export type JobNotice = { tone: NotificationTone; title: string; description: string | null };
export type Announcement = { entry: ActivityEntry; notice: JobNotice | null };

type FinishedJob = {
  jobId: string;
  gamePath: string;
  state: JobState;
  errorMessage: string | null;
};

/** The members every entry takes from its job. */
function entryOf(job: FinishedJob, kind: ActivityKind, at: string) {
  return {
    id: job.jobId,
    kind,
    // A job that is not running has ended in one of the three outcomes.
    outcome: job.state === "running" ? "failed" : job.state,
    at,
    gamePath: job.gamePath,
    errorMessage: job.errorMessage,
  } as const;
}

/** The last component of a path of either platform's spelling. */
export function fileNameOf(path: string): string {
  return path.split(/[\\/]/).filter(Boolean).at(-1) ?? path;
}

export function cloneAnnouncement(job: CharacterCloneJob, at: string): Announcement {
  const source = job.source.characterName;
  const target = job.target.characterName;
  const result = job.result;
  const entry: ActivityEntry = {
    ...entryOf(job, "clone", at),
    title: `${withRealm(job.source)} → ${withRealm(job.target)}`,
    detail: result
      ? `${countText(result.copiedFiles, "file", "files")} · ${formatBytes(result.copiedBytes)} · ${countText(result.profileKeyFiles, "AddOn", "AddOns")} switched`
      : `${job.target.realmName} · ${job.target.accountName}`,
    backupPath: result?.backup.backupPath ?? null,
    backupFileName: result?.backup.fileName ?? null,
    packagePath: null,
  };
  let notice: JobNotice | null = null;
  if (job.state === "completed" && result) {
    notice = {
      tone: "success",
      title: `${target} now has ${source}'s UI`,
      description: `${countText(result.copiedFiles, "file", "files")} · ${countText(result.profileKeyFiles, "AddOn", "AddOns")} switched · undo it from History`,
    };
  } else if (job.state === "failed") {
    notice = {
      tone: "error",
      title: `Cloning onto ${target} failed`,
      description: job.errorMessage ?? "The clone did not finish.",
    };
  } else if (job.state === "cancelled") {
    notice = {
      tone: "info",
      title: `Cloning onto ${target} was stopped`,
      description: job.errorMessage,
    };
  }
  return { entry, notice };
}

/** The size, then the AddOn folders the package carries (when it carries any) and its settings. */
function exportDetail(result: NonNullable<ExportJob["result"]>): string {
  const { addonDirectories, savedVariablesFiles } = result.metadata;
  return [
    formatBytes(result.sizeBytes),
    ...(addonDirectories > 0 ? [countText(addonDirectories, "AddOn folder", "AddOn folders")] : []),
    countText(savedVariablesFiles, "settings file", "settings files"),
  ].join(" · ");
}

export function exportAnnouncement(job: ExportJob, at: string): Announcement {
  const result = job.result;
  const entry: ActivityEntry = {
    ...entryOf(job, "export", at),
    title: result ? result.fileName : "Package",
    detail: result ? exportDetail(result) : "No package was written.",
    backupPath: null,
    backupFileName: null,
    packagePath: result?.exportPath ?? null,
  };
  let notice: JobNotice | null = null;
  if (job.state === "completed" && result)
    notice = {
      tone: "success",
      title: "Package built",
      description: `${result.fileName} — ${formatBytes(result.sizeBytes)}`,
    };
  else if (job.state === "failed")
    notice = {
      tone: "error",
      title: "Package not built",
      description: job.errorMessage ?? "The build did not finish.",
    };
  else if (job.state === "cancelled")
    notice = { tone: "info", title: "Build stopped", description: "No package was written." };
  return { entry, notice };
}

export function importAnnouncement(job: ImportJob, at: string): Announcement {
  const result = job.result;
  const title = result ? fileNameOf(result.packagePath) : "Import";
  const entry: ActivityEntry = {
    ...entryOf(job, "import", at),
    title,
    detail: result
      ? `${countText(result.importedFiles, "file", "files")} imported · ${formatInteger(result.skippedFiles)} skipped`
      : "No files were written.",
    backupPath: result?.backup.backupPath ?? null,
    backupFileName: result?.backup.fileName ?? null,
    packagePath: result?.packagePath ?? null,
  };
  let notice: JobNotice | null = null;
  if (job.state === "completed" && result && result.importedFiles === 0)
    // Every file was already there or kept: saying "imported" would be untrue.
    notice = {
      tone: "info",
      title: "Nothing changed",
      description:
        result.skippedFiles > 0
          ? `${title} · you kept your own ${countText(result.skippedFiles, "file", "files")}; no file was written.`
          : `${title} · this PC already had everything in it; no file was written.`,
    };
  else if (job.state === "completed" && result)
    notice = {
      tone: "success",
      title: "UI imported",
      description: `${title} · ${entry.detail} · undo it from History`,
    };
  else if (job.state === "failed")
    notice = {
      tone: "error",
      title: "Import failed",
      description: job.errorMessage ?? "The import did not finish.",
    };
  else if (job.state === "cancelled")
    notice = {
      tone: "info",
      title: "Import stopped",
      description: job.errorMessage ?? "The import was stopped.",
    };
  return { entry, notice };
}

/** Records and announces each ended job not seen before; true when there was one. */
export function announceEnded<J extends FinishedJob>(
  jobs: readonly J[] | undefined,
  announcement: (job: J, at: string) => Announcement,
): boolean {
  let any = false;
  for (const job of jobs ?? []) {
    if (job.state === "running" || !announceOnce(job.jobId)) continue;
    const { entry, notice } = announcement(job, activityTime());
    recordActivity(entry);
    if (notice) notificationStore.getState().notify(notice);
    any = true;
  }
  return any;
}

/** After a clone the plan is out of date, and the installation has one more restore point. */
export function refreshAfterClone(client: QueryClient): void {
  void client.invalidateQueries({ queryKey: ["character-clone-plan"] });
  void client.invalidateQueries({ queryKey: queryKeys.wowBackupsAll() });
}

const capitalised = (text: string): string => text.charAt(0).toUpperCase() + text.slice(1);

export function useJobAnnouncements(gamePath: string | null): void {
  const client = useQueryClient();
  const backups = useBackupJobs(gamePath);
  const exports = useExportJobs(gamePath);
  const imports = useImportJobs(gamePath);
  const clones = useCloneJobs(gamePath);

  useEffect(() => {
    const job = latestCompletedBackup(backups.data);
    if (job?.result && announceOnce(job.jobId)) {
      notificationStore.getState().notify({
        tone: "success",
        title: "Backup completed",
        // Named by when it was taken: its file name says nothing to a player.
        description: capitalised(
          `${withoutFileNames(job.result.fileName)} — ${formatBytes(job.result.sizeBytes)}`,
        ),
      });
    }
  }, [backups.data]);

  useEffect(() => {
    announceEnded(exports.data, exportAnnouncement);
  }, [exports.data]);

  useEffect(() => {
    announceEnded(imports.data, importAnnouncement);
  }, [imports.data]);

  useEffect(() => {
    if (announceEnded(clones.data, cloneAnnouncement)) refreshAfterClone(client);
  }, [clones.data, client]);
}
