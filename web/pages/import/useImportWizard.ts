/**
 * The import wizard: its state (importState.ts), what it reads (the installation, its characters,
 * the core's import jobs, the restore points), what it works out from both (importFacts.ts), the
 * calls its controls make and the passes that run by themselves: the analysis of a handed-over
 * package once the installation is known, the characters' scan, the review's analysis, and the
 * history entry of each ended import.
 */
import { useEffect, useEffectEvent, useReducer, useRef, type Dispatch } from "react";
import { useMutation } from "@tanstack/react-query";
import {
  analyzeOndriImport,
  appWindow,
  pickOndriProfileFile,
  type CharacterTarget,
  type ImportConflictResolution,
  type ImportJob,
  type ImportProfileMapping,
  type ImportSelection,
} from "../../app/commands";
import { errorMessage, requireInstallation } from "../../app/errors";
import { navigationStore } from "../../app/navigation";
import { notify } from "../../app/notifications";
import { scrollToTop } from "../../app/mainContent";
import type { WizardStepId } from "../../components/wizard/steps";
import { useInstallationState } from "../../hooks/installations";
import { useCloseWowGate } from "../../hooks/useCloseWowGate";
import { useFileDrop } from "../../hooks/useFileDrop";
import { useImportWorkflow } from "../../hooks/useImportWorkflow";
import { readPendingImportListing } from "../../hooks/useInstalledUis";
import { announceEnded } from "../../hooks/useJobAnnouncements";
import { useBackupList } from "../../hooks/useJobLists";
import { useRestoreBackup } from "../../hooks/useRestoreBackup";
import { useWtfScan } from "../../hooks/useWtfScan";
import { isPackageFile } from "../home/homeData";
import {
  folderOf,
  importErrors,
  importFacts,
  pageImportAnnouncement,
  runActionError,
  runningToFollow,
  undoneTextOf,
  type ImportFacts,
} from "./importFacts";
import { flavourMismatch, targetLabel } from "./importModel";
import {
  importReducer,
  initialImportState,
  type ImportAction,
  type ImportState,
} from "./importState";

type AnalyzeRequest = {
  packagePath: string;
  mapping: ImportProfileMapping | null;
  target: CharacterTarget | null;
};

type PlanRequest = { key: string; packagePath: string; selection: ImportSelection };

type Analyze = (request: AnalyzeRequest, onFailure?: () => void) => void;

const ANALYSIS_FAILED = "Analyzing the profile package failed.";

/** Everything the wizard reads and the calls it makes, for the installation in use. */
function useImportSources() {
  const installation = useInstallationState();
  const gamePath = installation.selectedGamePath;
  const wtf = useWtfScan(gamePath);
  const writeGate = useCloseWowGate();
  const undoGate = useCloseWowGate();
  const workflow = useImportWorkflow(gamePath);
  const restore = useRestoreBackup(gamePath);
  const backupList = useBackupList(gamePath);
  const analyzer = useMutation({
    mutationFn: ({ packagePath: path, mapping, target }: AnalyzeRequest) =>
      analyzeOndriImport(
        requireInstallation(gamePath, "analyzing an import"),
        path,
        mapping,
        target,
      ),
  });
  const picker = useMutation({ mutationFn: pickOndriProfileFile });
  // The review's analysis is made with the selection, so that it counts what the import writes.
  const planner = useMutation({
    mutationFn: ({ key: _key, packagePath: path, selection: chosen }: PlanRequest) =>
      analyzeOndriImport(
        requireInstallation(gamePath, "analyzing an import"),
        path,
        chosen.profileMapping ?? null,
        chosen.targetCharacter ?? null,
        chosen,
      ),
  });
  return {
    installation,
    gamePath,
    wtf,
    writeGate,
    undoGate,
    workflow,
    restore,
    backupsFolder: folderOf(backupList.data?.[0]?.backupPath ?? null),
    analyzer,
    picker,
    planner,
  };
}
type Sources = ReturnType<typeof useImportSources>;

/** The failures the page says, and the analysis's own when it was made for another game. */
function failuresOf(src: Sources, facts: ImportFacts) {
  const { analyzer, workflow } = src;
  const mismatch = analyzer.error
    ? flavourMismatch(errorMessage(analyzer.error, ANALYSIS_FAILED), src.installation.installations)
    : null;
  const errors = importErrors({
    picker: src.picker.error,
    analyzer: analyzer.error,
    mismatch: mismatch !== null,
    planner: src.planner.error,
    start: workflow.start.error,
    jobs: workflow.jobs.error,
    cancel: workflow.cancel.error,
    openBackups: workflow.openBackups.error,
    launch: workflow.launch.error,
    scan: src.wtf.scanError,
    followed: facts.followed,
    done: facts.done !== null,
  });
  const actionError = runActionError(workflow.launch.error, workflow.openBackups.error);
  return { mismatch, errors, actionError };
}

/** Runs `run` once for each value `key` takes, the first time `ready` holds while it has it. */
function useOncePer(key: string | null, ready: boolean, run: () => void) {
  const ranFor = useRef<string | null | undefined>(undefined);
  const act = useEffectEvent(run);
  useEffect(() => {
    if (!ready || ranFor.current === key) return;
    ranFor.current = key;
    act();
  }, [key, ready]);
}

/** The passes that run by themselves, each once its inputs are ready. */
function useImportPasses(src: Sources, state: ImportState, facts: ImportFacts, analyze: Analyze) {
  const { gamePath, wtf, workflow } = src;
  // A package handed over by Home or a download is taken once; a later visit starts empty.
  useEffect(() => {
    const pending = navigationStore.getState();
    if (pending.pendingImportPath !== null) pending.setPendingImportPath(null);
    if (pending.pendingImportListing !== null) pending.setPendingImportListing(null);
  }, []);

  // The package is analysed once the installation is known (a handed-over package on opening),
  // and again when another installation is chosen: it compares against other files there.
  useOncePer(gamePath, true, () => {
    if (gamePath !== null && state.packagePath !== null)
      analyze({ packagePath: state.packagePath, mapping: null, target: null });
  });

  // Targets and mappings are chosen among the installation's characters: read them once.
  useOncePer(gamePath, gamePath !== null && !wtf.cacheLoading, () => {
    if (!wtf.hasCachedScan && !wtf.isScanning) wtf.scan();
  });

  useEffect(() => {
    scrollToTop();
  }, [facts.shownStep]);

  // Each ended import is written to the history and announced once, named after its package.
  const announce = useEffectEvent((listed: ImportJob[] | undefined) => {
    announceEnded(listed, (job, at) =>
      pageImportAnnouncement(
        job,
        state.packagePath,
        at,
        targetLabel(state.selection.targetCharacter, job.result?.profileMapping ?? null),
      ),
    );
  });
  const listed = workflow.jobs.data;
  useEffect(() => {
    announce(listed);
  }, [listed]);
}

/** The review asks for the analysis of its selection when it lacks it. */
function usePlanPass(src: Sources, state: ImportState, facts: ImportFacts) {
  const { needsPlan } = facts;
  const requestPlan = useEffectEvent(() => {
    const { currentPlanKey } = facts;
    if (currentPlanKey !== null && state.packagePath !== null)
      src.planner.mutate({
        key: currentPlanKey,
        packagePath: state.packagePath,
        selection: state.selection,
      });
  });
  useEffect(() => {
    if (needsPlan) requestPlan();
  }, [needsPlan]);
}

/** The choices of the first two steps: the package, the installation, the character, the parts. */
function choiceActions(
  src: Sources,
  state: ImportState,
  dispatch: Dispatch<ImportAction>,
  analyze: Analyze,
) {
  const { packagePath, selection } = state;
  /** A package chosen by the picker or dropped: analysed afresh, with no mapping and no target. */
  const take = (path: string) => {
    src.workflow.start.reset();
    dispatch({ type: "take", packagePath: path });
    analyze({ packagePath: path, mapping: null, target: null });
  };
  return {
    take,
    pick: () => {
      src.picker.reset();
      src.picker.mutate(undefined, {
        onSuccess: (path) => {
          if (path !== null) take(path);
        },
      });
    },
    reanalyze: () => {
      if (packagePath === null) {
        dispatch({ type: "go", step: "source" });
        return;
      }
      analyze({
        packagePath,
        mapping: selection.profileMapping ?? null,
        target: selection.targetCharacter ?? null,
      });
    },
    selectInstallation: (path: string) => {
      dispatch({ type: "installation" });
      src.installation.selection.mutate(path);
    },
    openShared: (slug: string) => navigationStore.getState().openPublishedProfile(slug),
    target: (target: CharacterTarget | null) => {
      dispatch({ type: "target", target });
      if (packagePath !== null && target !== null)
        analyze({ packagePath, mapping: selection.profileMapping ?? null, target });
    },
    mapping: (mapping: ImportProfileMapping | null) => {
      const previous = selection.profileMapping ?? null;
      dispatch({ type: "mapping", mapping });
      if (packagePath === null) return;
      analyze({ packagePath, mapping, target: selection.targetCharacter ?? null }, () =>
        dispatch({ type: "mapping", mapping: previous }),
      );
    },
    selection: (chosen: ImportSelection) => dispatch({ type: "selection", selection: chosen }),
    resolution: (chosen: ImportConflictResolution) =>
      dispatch({ type: "resolution", resolution: chosen }),
  };
}

/** The import itself: start it, follow, cancel or undo it, and what comes after it. */
function runActions(
  src: Sources,
  state: ImportState,
  facts: ImportFacts,
  dispatch: Dispatch<ImportAction>,
) {
  const { workflow, restore } = src;
  return {
    startImport: () => {
      const { packagePath } = state;
      if (packagePath === null) return;
      workflow.start.reset();
      dispatch({ type: "start", plan: facts.plan });
      workflow.start.mutate(
        {
          packagePath,
          conflictResolution: state.resolution,
          selection: state.selection,
          listing: state.listing,
        },
        { onSuccess: (job) => dispatch({ type: "started", jobId: job.jobId }) },
      );
    },
    reset: () => {
      src.picker.reset();
      src.analyzer.reset();
      src.planner.reset();
      workflow.start.reset();
      dispatch({ type: "reset" });
      restore.reset();
    },
    undo: () => {
      const backupPath = facts.done?.result.backup.backupPath ?? "";
      if (backupPath.trim() === "") {
        notify.error(
          "Nothing to undo",
          "This import did not record the restore point it took, so it cannot be reversed from here. The Backups page lists every restore point on this PC.",
        );
        return;
      }
      restore.mutate({ backupPath, addedBy: "the import" });
    },
    launch: () => {
      workflow.openBackups.reset();
      workflow.launch.mutate();
    },
    openBackups: () => {
      workflow.launch.reset();
      workflow.openBackups.mutate();
    },
    cancel: () => {
      if (facts.followed) workflow.cancel.mutate(facts.followed.jobId);
    },
    minimize: () => void appWindow.minimize().catch(() => {}),
  };
}

/** The wizard: its state, what it reads, what it works out from both and what its controls do. */
export function useImportWizard() {
  const src = useImportSources();
  const [state, dispatch] = useReducer(importReducer, null, () => {
    const { pendingImportPath, pendingImportListing } = navigationStore.getState();
    const listing = pendingImportPath !== null ? pendingImportListing : null;
    return initialImportState(pendingImportPath, readPendingImportListing(listing));
  });
  const { workflow } = src;
  const jobs = workflow.jobs.data ?? [];
  // An import that runs is followed on the last step; taken while rendering, as the page shows it.
  const runningId = runningToFollow(state, jobs);
  if (runningId !== null) dispatch({ type: "running", jobId: runningId });
  const facts = importFacts(state, {
    jobs,
    started: workflow.start.data,
    startFailed: workflow.start.isError,
    plan: {
      data: src.planner.data,
      key: src.planner.variables?.key,
      pending: src.planner.isPending,
      failed: src.planner.isError,
    },
  });

  const analyze: Analyze = (request, onFailure) => {
    src.analyzer.mutate(request, {
      onSuccess: (answer) =>
        dispatch({
          type: "analysed",
          packagePath: request.packagePath,
          analysis: answer,
          target: request.target,
        }),
      onError: () => onFailure?.(),
    });
  };
  useImportPasses(src, state, facts, analyze);
  // What the controls do; the state changes are the reducer's.
  const actions = {
    go: (next: WizardStepId) => dispatch({ type: "go", step: next }),
    ...choiceActions(src, state, dispatch, analyze),
    ...runActions(src, state, facts, dispatch),
  };
  const { isDragging } = useFileDrop({
    enabled: src.gamePath !== null && facts.shownStep !== "run",
    accepts: isPackageFile,
    onDrop: (accepted) => {
      const first = accepted[0];
      dispatch({ type: "dropNotice", shown: first === undefined });
      if (first !== undefined) actions.take(first);
    },
  });
  usePlanPass(src, state, facts);
  const failures = failuresOf(src, facts);
  const undone = undoneTextOf(facts.done, src.restore.data, src.restore.variables?.backupPath);
  return { state, src, facts, failures, actions, isDragging, undone };
}
export type ImportWizard = ReturnType<typeof useImportWizard>;
