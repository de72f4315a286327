/**
 * The export wizard's state and what it reads: the installation in use, its two scans, its export
 * jobs and the running game. The scans it lacks, the work done ahead of the contents step, the
 * size estimate and the activity log's lines for ended jobs run here; the page only lays the
 * steps out and calls the actions.
 */
import { useEffect, useEffectEvent, useReducer, useRef, useState, type Dispatch } from "react";
import type { ExportJob, ExportSelection } from "../../app/commands";
import { scrollToTop } from "../../app/mainContent";
import { useInstallationState } from "../../hooks/installations";
import { useAddonScan } from "../../hooks/useAddonScan";
import { useCloseWowGate } from "../../hooks/useCloseWowGate";
import { useExports } from "../../hooks/useExports";
import { announceEnded, exportAnnouncement } from "../../hooks/useJobAnnouncements";
import { useWtfScan } from "../../hooks/useWtfScan";
import { nextStep, previousStep, type WizardStepId } from "../../components/wizard/steps";
import {
  addonGroupsOfScan,
  buildExportSelection,
  contentsFigures,
  hasSomething,
  isGroupSelected,
  packageFileName,
  profileNameFor,
  scopeLabel,
  scopedRowsOf,
  settingsAddonCount,
  settingsGroupsOf,
  settingsRowsOf,
  versionLabel,
} from "./exportModel";
import {
  exportReducer,
  initialExportState,
  type ExportAction,
  type ExportState,
} from "./exportState";
import {
  canEnter,
  endedEntryOf,
  errorsOf,
  isReading,
  readsNow,
  shownJobOf,
  type ScanProgress,
} from "./exportWizardModel";

/** The name each job was started with, for as long as the web view lives. */
const startedNames = new Map<string, string>();
/** Whose settings each job packs ("All accounts, realms, and characters", one character…). */
const startedScopes = new Map<string, string>();

function useExportSources() {
  const installation = useInstallationState();
  const gamePath = installation.selectedGamePath;
  const current = installation.installations.find((i) => i.gamePath === gamePath) ?? null;
  const addonScan = useAddonScan(gamePath);
  const wtf = useWtfScan(gamePath);
  const exports = useExports(gamePath);
  const gate = useCloseWowGate();
  return { installation, gamePath, current, addonScan, wtf, exports, gate };
}
type Sources = ReturnType<typeof useExportSources>;

function scanProgressOf(src: Sources): ScanProgress {
  const { gamePath, addonScan, wtf } = src;
  return {
    scanning: addonScan.isScanning || wtf.isScanning,
    loading: addonScan.cacheLoading || wtf.cacheLoading,
    addonsNeedScan: gamePath !== null && !addonScan.cacheLoading && !addonScan.hasCachedScan,
    addonsFailed: addonScan.scanError !== null,
    addonsCached: addonScan.hasCachedScan,
    wtfNeedsScan: gamePath !== null && !wtf.cacheLoading && !wtf.hasCachedScan,
    wtfFailed: wtf.scanError !== null,
  };
}

/** What the wizard works out from its state and what it read, on each render. */
function exportFacts(src: Sources, state: ExportState) {
  const { gamePath, addonScan, wtf, exports } = src;
  const progress = scanProgressOf(src);
  const jobs = exports.exportJobs.data;
  const scan = wtf.metadata;
  const addons = addonScan.addons;
  const addonGroups = addonGroupsOfScan(addons);
  const rows = settingsRowsOf(scan, gamePath ?? "");
  const profileName = profileNameFor(state.typed, src.current);
  const shownStep: WizardStepId = state.step ?? "source";
  const shownJob = shownJobOf(jobs, state.jobId, exports.exportProfile.data ?? null);
  const shownName = (shownJob && startedNames.get(shownJob.jobId)) ?? profileName;
  const completedResult =
    shownStep === "run" && shownJob?.state === "completed" ? shownJob.result : null;
  const errors = errorsOf(
    [
      addonScan.scanError,
      wtf.scanError,
      exports.exportProfile.error,
      exports.exportJobs.error,
      exports.cancelExportJob.error,
      exports.openExportsFolder.error,
      exports.exportSizeEstimate.error,
      src.installation.selection.error,
    ],
    shownJob,
  );
  return {
    progress,
    scanning: progress.scanning,
    loading: progress.loading,
    reading: isReading(progress),
    jobs,
    jobsRead: exports.exportJobs.isSuccess || exports.exportJobs.isError,
    scan,
    addons,
    addonGroups,
    rows,
    // An installation's thousands of settings files: their groups and their order are worked out
    // once per scan and scope, not on every render (each poll of the job list is one). The
    // selection itself is written out only when it is sent.
    inScopeRows: scopedRowsOf(rows, state.scope),
    settingsGroupCount: settingsGroupsOf(rows, addonGroups).length,
    selectedGroupCount: addonGroups.filter((g) => isGroupSelected(g, state.folders)).length,
    withSettings: settingsAddonCount(rows, addonGroups, state),
    version: versionLabel(src.current?.type),
    profileName,
    fileName: packageFileName(profileName),
    shownStep,
    shownJob,
    shownName,
    completedResult,
    errors,
  };
}
type Facts = ReturnType<typeof exportFacts>;

const selectionOf = (state: ExportState, facts: Facts): ExportSelection =>
  buildExportSelection(state, facts.addonGroups, facts.rows, facts.profileName);

/**
 * A scan of each kind for an installation the interface has not read yet, once per installation
 * while the page is open: a failed scan shows through its error and is not tried again by itself.
 */
function useMissingScans(src: Sources, progress: ScanProgress) {
  const started = useRef(new Set<string>());
  const { gamePath } = src;
  const { scan: startAddonScan } = src.addonScan;
  const { scan: scanWtf } = src.wtf;
  const { addonsNeedScan, wtfNeedsScan } = progress;
  useEffect(() => {
    if (gamePath === null) return;
    if (addonsNeedScan && !started.current.has(`addons:${gamePath}`)) {
      started.current.add(`addons:${gamePath}`);
      startAddonScan().catch(() => undefined);
    }
    if (wtfNeedsScan && !started.current.has(`wtf:${gamePath}`)) {
      started.current.add(`wtf:${gamePath}`);
      scanWtf();
    }
  }, [gamePath, addonsNeedScan, wtfNeedsScan, startAddonScan, scanWtf]);
}

/**
 * The contents step's groups, detail lines and counts, and the sorted paths of the selection,
 * are worked out while the first step is on screen with the installation read, after its frame:
 * Continue then only draws them, and the first estimate finds the paths in order.
 */
function useWorkAhead(src: Sources, state: ExportState, facts: Facts) {
  const { shownStep, rows, addonGroups, profileName } = facts;
  const readHere = src.gamePath !== null && state.resetFor === src.gamePath;
  useEffect(() => {
    if (shownStep !== "source" || !readHere) return;
    let timer: number | undefined;
    const frame = requestAnimationFrame(() => {
      timer = window.setTimeout(() => {
        contentsFigures(rows, addonGroups, state.scope, state.files, state.includeShared);
        buildExportSelection(state, addonGroups, rows, profileName);
      }, 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      window.clearTimeout(timer);
    };
  }, [shownStep, readHere, rows, addonGroups, state, profileName]);
}

/**
 * The size of the selection is asked for once the review step is drawn: writing out thousands of
 * settings paths for the core would otherwise hold that frame back. Until then it measures.
 */
function useSizeEstimate(src: Sources) {
  const [estimateFor, setEstimateFor] = useState<ExportSelection | null>(null);
  const { mutate: estimateSize } = src.exports.exportSizeEstimate;
  useEffect(() => {
    if (estimateFor === null) return;
    let timer: number | undefined;
    const frame = requestAnimationFrame(() => {
      timer = window.setTimeout(() => {
        setEstimateFor(null);
        estimateSize(estimateFor);
      }, 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      window.clearTimeout(timer);
    };
  }, [estimateFor, estimateSize]);
  return { waiting: estimateFor !== null, ask: setEstimateFor };
}

/**
 * Each job that ends goes into the activity log and the notifications once, with what this page
 * knows of it. Only a new job list is news; the names are read as they are at that moment.
 */
function useEndAnnouncements(facts: Facts) {
  const announce = useEffectEvent((jobs: readonly ExportJob[]) => {
    announceEnded(jobs, (job, at) => {
      const announcement = exportAnnouncement(job, at);
      const entry = endedEntryOf(job, announcement.entry, {
        name: startedNames.get(job.jobId),
        scope: startedScopes.get(job.jobId),
        fallbackName: facts.profileName,
        // The selection names one AddOn per selected group.
        addonsNamed: facts.selectedGroupCount,
      });
      return { entry, notice: announcement.notice };
    });
  });
  const { jobs } = facts;
  useEffect(() => announce(jobs), [jobs]);
}

/** What the wizard's buttons do. */
function exportActions(
  src: Sources,
  state: ExportState,
  facts: Facts,
  dispatch: Dispatch<ExportAction>,
  estimate: ReturnType<typeof useSizeEstimate>,
) {
  const { exports, installation } = src;
  const go = (step: WizardStepId) => dispatch({ type: "go", step });
  const startBuild = () => {
    if (!hasSomething(state) || facts.profileName.trim() === "") return;
    exports.exportProfile.reset();
    dispatch({ type: "start" });
    const selection = selectionOf(state, facts);
    exports.exportProfile.mutate(selection, {
      onSuccess: (job) => {
        startedNames.set(job.jobId, selection.profileName);
        startedScopes.set(job.jobId, scopeLabel(state.scope));
        dispatch({ type: "started", jobId: job.jobId });
      },
    });
  };
  return {
    selectInstallation: (path: string) => installation.selection.mutate(path),
    rescan: () => {
      src.addonScan.scan().catch(() => undefined);
      src.wtf.scan();
    },
    back: (from: WizardStepId) => go(previousStep(from)),
    leaveSource: () => go(nextStep("source")),
    leaveContents: () => {
      exports.exportSizeEstimate.reset();
      estimate.ask(selectionOf(state, facts));
      go(nextStep("contents"));
    },
    startBuild,
    openFolder: (exportPath: string) => exports.openExportsFolder.mutate(exportPath),
    buildAnother: () => {
      exports.exportProfile.reset();
      exports.exportSizeEstimate.reset();
      dispatch({ type: "another" });
    },
    cancel: () => {
      if (state.jobId !== null) exports.cancelExportJob.mutate(state.jobId);
    },
  };
}

/** The export wizard: its state, what it reads, what it works out and what its buttons do. */
export function useExportWizard() {
  const src = useExportSources();
  const [state, dispatch] = useReducer(exportReducer, null, initialExportState);
  const { gamePath } = src;
  const facts = exportFacts(src, state);
  // Entering: on the running job when there is one, else at the start.
  const entry = {
    entered: state.step !== null,
    installationPending: src.installation.state.isPending,
    gamePath,
    jobsRead: facts.jobsRead,
  };
  if (canEnter(entry)) {
    dispatch({ type: "enter", runningJobId: src.exports.runningJob?.jobId ?? null });
  }
  const { shownStep } = facts;
  useEffect(() => scrollToTop(), [shownStep]);
  useMissingScans(src, facts.progress);
  // Once per installation, as soon as it has been read: everything selected. Taken while
  // rendering, so the first frame with the installation read already shows it.
  const read = { gamePath, resetFor: state.resetFor, scanIn: facts.scan !== null };
  if (gamePath !== null && readsNow({ ...facts.progress, ...read })) {
    const folders = facts.addons.map((a) => a.directoryName);
    dispatch({ type: "read", gamePath, folders, rows: facts.rows });
  }
  useWorkAhead(src, state, facts);
  const estimate = useSizeEstimate(src);
  useEndAnnouncements(facts);
  const actions = exportActions(src, state, facts, dispatch, estimate);
  return { state, dispatch, src, facts, estimating: estimate.waiting, actions };
}
export type ExportWizard = ReturnType<typeof useExportWizard>;
