/**
 * What the import wizard works out from its state (importState.ts) and what it read: the step on
 * screen, the job it follows and how that ended, whether the shown analysis fits the chosen
 * character, the review's analysis, and the failures it says. Nothing here calls the core.
 */
import type {
  CharacterTarget,
  ImportAnalysis,
  ImportJob,
  ImportSelection,
  RestoreResult,
} from "../../app/commands";
import { activityTime } from "../../app/activityLog";
import { errorMessage } from "../../app/errors";
import type { WizardStepId } from "../../components/wizard/steps";
import { importAnnouncement, type Announcement } from "../../hooks/useJobAnnouncements";
import { restoredText } from "../../hooks/useRestoreBackup";
import { fileNameOf, targetLabel } from "./importModel";
import type { ImportState } from "./importState";

/**
 * The history entry and notice of an ended import, named after the package the page had open, and
 * with the character it landed on (`target`) when it was one.
 */
export function pageImportAnnouncement(
  job: ImportJob,
  currentPackage: string | null,
  at: string = activityTime(),
  target: string | null = null,
): Announcement {
  const announcement = importAnnouncement(job, at);
  const entry = { ...announcement.entry };
  if (job.result === null && currentPackage !== null) {
    entry.title = fileNameOf(currentPackage);
    entry.packagePath = currentPackage;
  }
  if (job.result !== null && target !== null) entry.detail = `${entry.detail} · onto ${target}`;
  return { ...announcement, entry };
}

/** The folder a file lies in, in the path's own spelling; null without a path. */
export function folderOf(path: string | null): string | null {
  if (path === null) return null;
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return cut > 0 ? path.slice(0, cut) : null;
}

/** What a review's analysis was made for: the package and everything of the selection. */
export const planKey = (path: string, selection: ImportSelection): string =>
  JSON.stringify([
    path,
    selection.addons,
    selection.savedVariables,
    selection.settings,
    [...(selection.excludedCategories ?? [])].sort(),
    selection.profileMapping ?? null,
    selection.targetCharacter ?? null,
  ]);

const targetKey = (target: CharacterTarget | null): string =>
  target === null
    ? ""
    : JSON.stringify([target.accountName, target.realmName, target.characterName]);

const hasCharacter = (target: CharacterTarget | null | undefined): boolean =>
  (target?.characterName.trim() ?? "") !== "";

export type DoneJob = ImportJob & { result: NonNullable<ImportJob["result"]> };

/** The review's analysis as it was last asked for. */
export type PlanRead = {
  data: ImportAnalysis | undefined;
  /** The `planKey` it was asked for. */
  key: string | undefined;
  pending: boolean;
  failed: boolean;
};

export type ImportReads = {
  /** The core's import jobs of the installation. */
  jobs: readonly ImportJob[];
  /** The job this page started, as the start answered. */
  started: ImportJob | undefined;
  startFailed: boolean;
  plan: PlanRead;
};

/**
 * The import a job list says runs, when the page does not follow it on the last step yet: the
 * page then follows it (also when opened again while it runs).
 */
export function runningToFollow(state: ImportState, jobs: readonly ImportJob[]): string | null {
  const running = jobs.find((job) => job.state === "running") ?? null;
  if (running === null || (state.jobId !== null && state.step === "run")) return null;
  return running.jobId;
}

/** What the page shows, worked out from the state and what it read on each render. */
export function importFacts(state: ImportState, reads: ImportReads) {
  const { jobs, plan: planRead } = reads;
  const { analysis, analysedTarget, selection, packagePath, jobId } = state;
  const running = jobs.some((job) => job.state === "running");
  const shownStep: WizardStepId = running ? "run" : state.step;
  const followed: ImportJob | null =
    jobs.find((job) => job.jobId === jobId) ??
    (reads.started?.jobId === jobId ? (reads.started ?? null) : null);
  const done: DoneJob | null =
    followed?.state === "completed" && followed.result !== null ? (followed as DoneJob) : null;
  const needsTarget = analysis?.requiresTargetCharacter ?? false;
  const currentPlanKey = packagePath === null ? null : planKey(packagePath, selection);
  const plan =
    planRead.data !== undefined && planRead.key === currentPlanKey ? planRead.data : null;
  return {
    shownStep,
    followed,
    followedRuns: followed?.state === "running",
    interrupted:
      reads.startFailed || followed?.state === "failed" || followed?.state === "cancelled",
    done,
    staleForTarget:
      needsTarget &&
      hasCharacter(selection.targetCharacter) &&
      targetKey(analysedTarget) !== targetKey(selection.targetCharacter ?? null),
    awaitingTarget: needsTarget && !hasCharacter(selection.targetCharacter),
    label: targetLabel(selection.targetCharacter, done?.result.profileMapping ?? null),
    currentPlanKey,
    plan,
    /** The review lacks the analysis of this selection and has not failed to get it. */
    needsPlan:
      shownStep === "review" &&
      currentPlanKey !== null &&
      analysis !== null &&
      plan === null &&
      !planRead.pending &&
      !(planRead.failed && planRead.key === currentPlanKey),
  };
}
export type ImportFacts = ReturnType<typeof importFacts>;

/** What went wrong, as the page last heard it from each of its calls. */
export type ImportFailures = {
  picker: unknown;
  analyzer: unknown;
  /** The analysis failed for another game version: said apart, with the way out. */
  mismatch: boolean;
  planner: unknown;
  start: unknown;
  jobs: unknown;
  cancel: unknown;
  openBackups: unknown;
  launch: unknown;
  scan: unknown;
  followed: ImportJob | null;
  done: boolean;
};

/** The failures said below the step, in the order they are said. */
export function importErrors(failures: ImportFailures): string[] {
  const errors: string[] = [];
  const add = (failure: unknown, fallback: string) => {
    if (failure) errors.push(errorMessage(failure, fallback));
  };
  add(failures.picker, "Opening the profile picker failed.");
  // Another game version is said first, with the way out, above everything else.
  if (!failures.mismatch) add(failures.analyzer, "Analyzing the profile package failed.");
  add(failures.planner, "Analyzing the profile package failed.");
  add(failures.start, "Starting the profile import failed.");
  add(failures.jobs, "Loading profile import progress failed.");
  add(failures.cancel, "Cancelling the profile import failed.");
  // After the import these two are said beside their buttons.
  if (!failures.done) {
    add(failures.openBackups, "Opening backups folder failed.");
    add(failures.launch, "Launching World of Warcraft failed.");
  }
  add(failures.scan, "Scanning the WTF folder failed.");
  const followed = failures.followed;
  if (followed?.state === "failed" && followed.errorMessage) errors.push(followed.errorMessage);
  return errors;
}

/** The failure said beside the completed import's buttons: the game's start first. */
export function runActionError(launch: unknown, openBackups: unknown): string | null {
  if (launch) return errorMessage(launch, "Launching World of Warcraft failed.");
  if (openBackups) return errorMessage(openBackups, "Opening backups folder failed.");
  return null;
}

/** What the undo of a completed import put back, once it was of this import's restore point. */
export function undoneTextOf(
  done: DoneJob | null,
  restored: RestoreResult | undefined,
  restoredPath: string | undefined,
): string | null {
  if (done === null || !restored || restoredPath !== done.result.backup.backupPath) return null;
  return restoredText(restored);
}
