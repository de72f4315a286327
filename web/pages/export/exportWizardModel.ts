/**
 * What the Move to another PC page works out from its state and what it read, on each render:
 * when to enter and when the installation counts as read, the job on screen and which build view
 * shows it, the failures under the wizard, and the steps' texts. Nothing here reads or calls
 * anything; useExportWizard gathers the inputs.
 */
import type { ExportJob } from "../../app/commands";
import { errorMessage } from "../../app/errors";
import { countText, formatBytes } from "../../app/format/formatters";
import { wizardSteps } from "../../components/wizard/steps";
import { scopeLabel, type ExportScopeChoice } from "./exportModel";
import type { Tile } from "./ReviewStep";

export const TITLE = "Move to another PC";
export const STEPS = wizardSteps({
  source: "This installation",
  contents: "Pick the parts",
  review: "Name it and check it",
  run: "Build the package",
});

export const NO_INSTALLATION =
  "Select or detect a World of Warcraft installation in Settings before packaging one.";

const CARRIES =
  "Your AddOns get installed there by their own updater; this carries the setup, not the AddOns.";

export function wizardDescription(scope: ExportScopeChoice): string {
  return scope.accountName === null
    ? `Packs this whole installation — every character's settings — into one .ondri file to open on your second machine. ${CARRIES}`
    : `Packs the settings of ${scopeLabel(scope)} into one .ondri file to open on your second machine. ${CARRIES}`;
}

/** The page may pick its step once the installations are known and, with one, its export jobs. */
export const canEnter = (p: {
  entered: boolean;
  installationPending: boolean;
  gamePath: string | null;
  jobsRead: boolean;
}): boolean => !p.entered && !p.installationPending && (p.gamePath === null || p.jobsRead);

/** How far the two scans of the installation are. */
export type ScanProgress = {
  scanning: boolean;
  loading: boolean;
  addonsNeedScan: boolean;
  addonsFailed: boolean;
  addonsCached: boolean;
  wtfNeedsScan: boolean;
  wtfFailed: boolean;
};

/** Until both scans are in (or one has failed), the first step is still reading. */
export const isReading = (s: ScanProgress): boolean =>
  s.scanning ||
  s.loading ||
  (s.addonsNeedScan && !s.addonsFailed) ||
  (s.wtfNeedsScan && !s.wtfFailed);

/**
 * Whether the installation has just been read for the first time on this page, so that
 * everything in it is selected: once per installation, with its WTF scan in and the AddOn scan
 * in, failed or not needed.
 */
export const readsNow = (
  s: ScanProgress & { gamePath: string | null; resetFor: string | null; scanIn: boolean },
): boolean =>
  s.gamePath !== null &&
  s.resetFor !== s.gamePath &&
  s.scanIn &&
  !s.scanning &&
  !s.loading &&
  (s.addonsCached || s.addonsFailed || !s.addonsNeedScan);

/** The job on screen: the listed one, or the start's answer until the list has it. */
export function shownJobOf(
  jobs: readonly ExportJob[],
  jobId: string | null,
  started: ExportJob | null,
): ExportJob | null {
  const listed = jobId !== null ? jobs.find((job) => job.jobId === jobId) : undefined;
  return listed ?? (started !== null && started.jobId === jobId ? started : null);
}

export type RunView = "ready" | "failed" | "progress";

/** Which of the build's three views shows the job. */
export function runViewOf(p: {
  completed: boolean;
  startFailed: boolean;
  job: ExportJob | null;
}): RunView {
  if (p.completed) return "ready";
  if (p.startFailed || p.job?.state === "failed" || p.job?.state === "cancelled") return "failed";
  return "progress";
}

export const cancelDisabledOf = (
  job: ExportJob | null,
  jobId: string | null,
  cancelling: boolean,
): boolean => job === null || jobId === null || cancelling || job.cancelRequested;

/** The sources' failures and a failed job's own sentence, each one line under the wizard. */
export function errorsOf(failures: readonly unknown[], job: ExportJob | null): string[] {
  return failures
    .map((failure) => (failure ? errorMessage(failure, "") : ""))
    .concat(job?.state === "failed" && job.errorMessage ? [job.errorMessage] : [])
    .filter((message) => message !== "");
}

export const sourceHint = (scanning: boolean, groups: number, settingsGroups: number): string =>
  scanning
    ? "Reading this installation…"
    : `${countText(groups, "AddOn", "AddOns")} · ${settingsGroups} with settings`;

/** The review's tiles before the estimate. */
export function reviewTiles(p: {
  groups: number;
  folders: number;
  withSettings: number;
  files: { count: number; bytes: number };
  gameFiles: number;
  includeSettings: boolean;
}): Tile[] {
  return [
    {
      value: String(p.groups),
      label: "AddOns named",
      detail: p.groups === 0 ? "none listed" : `${p.folders} folders · not copied`,
    },
    {
      value: String(p.withSettings),
      label: "AddOn settings",
      detail: `${countText(p.files.count, "file", "files")} · ${formatBytes(p.files.bytes)}`,
    },
    {
      value: String(p.gameFiles),
      label: "Game settings",
      detail: p.includeSettings ? "files" : "left out",
    },
  ];
}

export function reviewRows(
  name: string,
  version: string | null,
  scope: ExportScopeChoice,
  fileName: string,
): [string, string][] {
  return [
    ["Name", name.trim()],
    ["Installation", version ? `World of Warcraft ${version}` : "World of Warcraft"],
    ["Game version", version ?? "Unknown"],
    ["Characters", scopeLabel(scope)],
    ["Output", fileName],
  ];
}

/**
 * The activity log's line for an ended job, with what this page knows of it: the name and scope
 * it was started with, and the AddOns the selection names.
 */
export function endedEntryOf<E extends { title: string; detail: string }>(
  job: ExportJob,
  entry: E,
  known: {
    name: string | undefined;
    scope: string | undefined;
    fallbackName: string;
    addonsNamed: number;
  },
): E {
  const result = job.result;
  return {
    ...entry,
    title: result?.fileName ?? known.name ?? known.fallbackName,
    detail: result
      ? [
          known.scope,
          formatBytes(result.sizeBytes),
          `${countText(known.addonsNamed, "AddOn", "AddOns")} named`,
          countText(result.metadata.savedVariablesFiles, "settings file", "settings files"),
        ]
          .filter(Boolean)
          .join(" · ")
      : entry.detail,
  };
}
