/**
 * Import UI: choose a package, see what it brings and pick the parts, review what changes, then
 * run the import as a job and follow it to its end, with undo from the restore point it took.
 * The job lives in the core; while one runs the page shows it, also when opened again later.
 */
import { useCallback, useEffect, useLayoutEffect, useReducer, useRef, type ReactNode } from "react";
import { useMutation } from "@tanstack/react-query";
import {
  analyzeOndriImport,
  appWindow,
  pickOndriProfileFile,
  type CharacterTarget,
  type ImportJob,
  type ImportProfileMapping,
  type ImportSelection,
} from "../app/commands";
import { activityTime } from "../app/activityLog";
import { errorMessage, requireInstallation } from "../app/errors";
import { navigationStore } from "../app/navigation";
import { notify } from "../app/notifications";
import { scrollToTop } from "../app/mainContent";
import { usePageTitle } from "../app/pageTitle";
import { FailureAlert } from "../components/controls";
import { WizardFooter, WizardShell } from "../components/wizard/Wizard";
import { nextStep, previousStep, wizardSteps, type WizardStepId } from "../components/wizard/steps";
import { useInstallationState } from "../hooks/installations";
import { useCloseWowGate } from "../hooks/useCloseWowGate";
import { useFileDrop } from "../hooks/useFileDrop";
import { useImportWorkflow } from "../hooks/useImportWorkflow";
import { readPendingImportListing } from "../hooks/useInstalledUis";
import { announceEnded, importAnnouncement, type Announcement } from "../hooks/useJobAnnouncements";
import { useBackupList } from "../hooks/useJobLists";
import { restoredText, useRestoreBackup } from "../hooks/useRestoreBackup";
import { useWtfScan } from "../hooks/useWtfScan";
import { isPackageFile } from "./home/homeData";
import { ContentsStep } from "./import/ContentsStep";
import { ReviewStep } from "./import/ReviewStep";
import { RunDone, RunProgress } from "./import/RunStep";
import { SourceStep } from "./import/SourceStep";
import {
  componentCount,
  contentsHint,
  fileNameOf,
  flavourMismatch,
  reviewHint,
  runFooterHint,
  targetLabel,
} from "./import/importModel";
import { importReducer, initialImportState } from "./import/importState";
import "./import/import.css";

const TITLE = "Import UI";
const STEPS = wizardSteps({
  source: "Choose a package",
  contents: "Pick the parts",
  review: "See what changes",
  run: "Apply the UI",
});

type AnalyzeRequest = {
  packagePath: string;
  mapping: ImportProfileMapping | null;
  target: CharacterTarget | null;
};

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
function folderOf(path: string | null): string | null {
  if (path === null) return null;
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return cut > 0 ? path.slice(0, cut) : null;
}

type PlanRequest = { key: string; packagePath: string; selection: ImportSelection };

/** What a review's analysis was made for: the package and everything of the selection. */
const planKey = (path: string, selection: ImportSelection): string =>
  JSON.stringify([
    path,
    selection.addons,
    selection.savedVariables,
    selection.settings,
    [...(selection.excludedCategories ?? [])].sort(),
    selection.profileMapping ?? null,
    selection.targetCharacter ?? null,
  ]);

const key = (target: CharacterTarget | null): string =>
  target === null
    ? ""
    : JSON.stringify([target.accountName, target.realmName, target.characterName]);

const hasCharacter = (target: CharacterTarget | null | undefined): boolean =>
  (target?.characterName.trim() ?? "") !== "";

export default function ImportUiPage() {
  usePageTitle(TITLE);
  const installation = useInstallationState();
  const gamePath = installation.selectedGamePath;
  const wtf = useWtfScan(gamePath);
  const writeGate = useCloseWowGate();
  const undoGate = useCloseWowGate();
  const workflow = useImportWorkflow(gamePath);
  const restore = useRestoreBackup(gamePath);
  const backupList = useBackupList(gamePath);
  const backupsFolder = folderOf(backupList.data?.[0]?.backupPath ?? null);

  const [state, dispatch] = useReducer(importReducer, null, () => {
    const { pendingImportPath, pendingImportListing } = navigationStore.getState();
    const listing = pendingImportPath !== null ? pendingImportListing : null;
    return initialImportState(pendingImportPath, readPendingImportListing(listing));
  });
  const { listing, step, packagePath, analysis, analysedTarget, jobId } = state;
  const { resolution, selection, dropNotice, startedPlan } = state;
  const go = (next: WizardStepId) => dispatch({ type: "go", step: next });
  const packageRef = useRef(packagePath);
  const selectionRef = useRef(selection);
  useLayoutEffect(() => {
    packageRef.current = packagePath;
    selectionRef.current = selection;
  });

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

  const analyze = useCallback(
    (request: AnalyzeRequest, onFailure?: () => void) => {
      analyzer.mutate(request, {
        onSuccess: (answer) =>
          dispatch({
            type: "analysed",
            packagePath: request.packagePath,
            analysis: answer,
            target: request.target,
          }),
        onError: () => onFailure?.(),
      });
    },
    // `mutate` keeps its identity; the installation is read when the call is made.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [analyzer.mutate],
  );

  /** A package chosen by the picker or dropped: analysed afresh, with no mapping and no target. */
  const takePackage = useCallback(
    (path: string) => {
      workflow.start.reset();
      dispatch({ type: "take", packagePath: path });
      packageRef.current = path;
      analyze({ packagePath: path, mapping: null, target: null });
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [analyze],
  );

  // A package handed over by Home or a download is taken once; a later visit starts empty.
  useEffect(() => {
    const state = navigationStore.getState();
    if (state.pendingImportPath !== null) state.setPendingImportPath(null);
    if (state.pendingImportListing !== null) state.setPendingImportListing(null);
  }, []);

  // The package is analysed once the installation is known (a handed-over package on opening),
  // and again when another installation is chosen: it compares against other files there.
  const analysedFor = useRef<string | null | undefined>(undefined);
  useEffect(() => {
    if (analysedFor.current === gamePath) return;
    analysedFor.current = gamePath;
    const path = packageRef.current;
    if (gamePath !== null && path !== null)
      analyze({ packagePath: path, mapping: null, target: null });
  }, [gamePath, analyze]);

  // Targets and mappings are chosen among the installation's characters: read them once.
  const { scan: runWtfScan, isScanning, cacheLoading, hasCachedScan } = wtf;
  const scannedFor = useRef<string | null>(null);
  useEffect(() => {
    if (gamePath === null || cacheLoading || scannedFor.current === gamePath) return;
    scannedFor.current = gamePath;
    if (!hasCachedScan && !isScanning) runWtfScan();
  }, [gamePath, cacheLoading, hasCachedScan, isScanning, runWtfScan]);

  const jobs = workflow.jobs.data ?? [];
  const runningJob = jobs.find((job) => job.state === "running") ?? null;
  if (runningJob !== null && (jobId === null || step !== "run"))
    dispatch({ type: "running", jobId: runningJob.jobId });
  const shownStep: WizardStepId = runningJob !== null ? "run" : step;

  const followed: ImportJob | null =
    jobs.find((job) => job.jobId === jobId) ??
    (workflow.start.data?.jobId === jobId ? (workflow.start.data ?? null) : null);
  const followedRuns = followed?.state === "running";
  const interrupted =
    workflow.start.isError || followed?.state === "failed" || followed?.state === "cancelled";
  type DoneJob = ImportJob & { result: NonNullable<ImportJob["result"]> };
  const done: DoneJob | null =
    followed?.state === "completed" && followed.result !== null ? (followed as DoneJob) : null;

  useEffect(() => {
    scrollToTop();
  }, [shownStep]);

  // Each ended import is written to the history and announced once, named after its package.
  const listed = workflow.jobs.data;
  useEffect(() => {
    announceEnded(listed, (job, at) =>
      pageImportAnnouncement(
        job,
        packageRef.current,
        at,
        targetLabel(selectionRef.current.targetCharacter, job.result?.profileMapping ?? null),
      ),
    );
  }, [listed]);

  const { isDragging } = useFileDrop({
    enabled: gamePath !== null && shownStep !== "run",
    accepts: isPackageFile,
    onDrop: (accepted) => {
      const first = accepted[0];
      dispatch({ type: "dropNotice", shown: first === undefined });
      if (first !== undefined) takePackage(first);
    },
  });

  const staleForTarget =
    (analysis?.requiresTargetCharacter ?? false) &&
    hasCharacter(selection.targetCharacter) &&
    key(analysedTarget) !== key(selection.targetCharacter ?? null);
  const awaitingTarget =
    (analysis?.requiresTargetCharacter ?? false) && !hasCharacter(selection.targetCharacter);
  const label = targetLabel(selection.targetCharacter, done?.result.profileMapping ?? null);
  const currentPlanKey = packagePath === null ? null : planKey(packagePath, selection);
  const plan =
    planner.data !== undefined && planner.variables?.key === currentPlanKey ? planner.data : null;
  const plan_ = planner.mutate;
  const needsPlan =
    shownStep === "review" &&
    currentPlanKey !== null &&
    packagePath !== null &&
    analysis !== null &&
    plan === null &&
    !planner.isPending &&
    !(planner.isError && planner.variables?.key === currentPlanKey);
  useEffect(() => {
    if (needsPlan && currentPlanKey !== null && packagePath !== null)
      plan_({ key: currentPlanKey, packagePath, selection });
    // The request is read when it is needed; the flag says when.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [needsPlan]);
  const accounts = wtf.metadata?.characterProfiles.accounts ?? [];

  const pick = () => {
    picker.reset();
    picker.mutate(undefined, {
      onSuccess: (path) => {
        if (path !== null) takePackage(path);
      },
    });
  };

  const reanalyze = () => {
    if (packagePath === null) {
      dispatch({ type: "go", step: "source" });
      return;
    }
    analyze({
      packagePath,
      mapping: selection.profileMapping ?? null,
      target: selection.targetCharacter ?? null,
    });
  };

  const startImport = () => {
    if (packagePath === null) return;
    workflow.start.reset();
    dispatch({ type: "start", plan });
    workflow.start.mutate(
      { packagePath, conflictResolution: resolution, selection, listing },
      { onSuccess: (job) => dispatch({ type: "started", jobId: job.jobId }) },
    );
  };

  const reset = () => {
    picker.reset();
    analyzer.reset();
    planner.reset();
    workflow.start.reset();
    dispatch({ type: "reset" });
    restore.reset();
  };

  const undo = () => {
    const backupPath = done?.result.backup.backupPath ?? "";
    if (backupPath.trim() === "") {
      notify.error(
        "Nothing to undo",
        "This import did not record the restore point it took, so it cannot be reversed from here. The Backups page lists every restore point on this PC.",
      );
      return;
    }
    restore.mutate({ backupPath, addedBy: "the import" });
  };

  const mismatch = analyzer.error
    ? flavourMismatch(
        errorMessage(analyzer.error, "Analyzing the profile package failed."),
        installation.installations,
      )
    : null;

  const errors: string[] = [];
  const add = (failure: unknown, fallback: string) => {
    if (failure) errors.push(errorMessage(failure, fallback));
  };
  add(picker.error, "Opening the profile picker failed.");
  // Another game version is said first, with the way out, above everything else.
  if (mismatch === null) add(analyzer.error, "Analyzing the profile package failed.");
  add(planner.error, "Analyzing the profile package failed.");
  add(workflow.start.error, "Starting the profile import failed.");
  add(workflow.jobs.error, "Loading profile import progress failed.");
  add(workflow.cancel.error, "Cancelling the profile import failed.");
  // After the import these two are said beside their buttons.
  if (done === null) {
    add(workflow.openBackups.error, "Opening backups folder failed.");
    add(workflow.launch.error, "Launching World of Warcraft failed.");
  }
  add(wtf.scanError, "Scanning the WTF folder failed.");
  if (followed?.state === "failed" && followed.errorMessage) errors.push(followed.errorMessage);

  const errorList =
    errors.length > 0 ? (
      <div className="import-errors" role="alert">
        {errors.map((text, index) => (
          <FailureAlert key={`${index}-${text}`} failure={text} fallback={text} />
        ))}
      </div>
    ) : null;

  const frame = (content: ReactNode, footer: ReactNode) => (
    <WizardShell
      title={TITLE}
      description="Bring a UI package into an installation: see what it changes first, with a restore point before anything is written."
      steps={STEPS}
      step={shownStep}
      complete={shownStep === "run" && done !== null}
      reading={
        (shownStep === "contents" && analyzer.isPending) ||
        (shownStep === "review" && planner.isPending)
      }
      blockedMessage={
        gamePath === null
          ? "Select or detect a World of Warcraft installation in Settings before importing."
          : null
      }
      footer={footer}
    >
      {content}
      {errorList}
    </WizardShell>
  );

  if (shownStep === "source") {
    return frame(
      <SourceStep
        installations={installation.installations}
        gamePath={gamePath}
        scanning={wtf.isScanning}
        lastScannedAt={wtf.lastScannedAt}
        packagePath={packagePath}
        picking={picker.isPending}
        dragging={isDragging}
        dropNotice={dropNotice}
        onSelectInstallation={(path) => {
          dispatch({ type: "installation" });
          installation.selection.mutate(path);
        }}
        onRefresh={wtf.scan}
        onPick={pick}
        onOpenShared={(slug) => navigationStore.getState().openPublishedProfile(slug)}
      />,
      <WizardFooter
        hint={
          packagePath ?? "Choose a .ondri package to see what it brings before anything is written."
        }
        continueLabel="Continue"
        canContinue={packagePath !== null && analysis !== null}
        onContinue={() => go(nextStep("source"))}
      />,
    );
  }

  if (shownStep === "contents") {
    return frame(
      <ContentsStep
        analysis={analysis}
        summary={staleForTarget ? null : analysis}
        analyzing={analyzer.isPending}
        analysisFailed={analyzer.isError}
        mismatch={mismatch}
        installations={installation.installations}
        gamePath={gamePath}
        onSelectInstallation={(path) => {
          dispatch({ type: "installation" });
          installation.selection.mutate(path);
        }}
        accounts={accounts}
        selection={selection}
        resolution={resolution}
        awaitingTarget={awaitingTarget}
        onTarget={(target) => {
          dispatch({ type: "target", target });
          if (packagePath !== null && target !== null)
            analyze({ packagePath, mapping: selection.profileMapping ?? null, target });
        }}
        onSelection={(chosen) => dispatch({ type: "selection", selection: chosen })}
        onMapping={(mapping) => {
          const previous = selection.profileMapping ?? null;
          dispatch({ type: "mapping", mapping });
          if (packagePath === null) return;
          analyze({ packagePath, mapping, target: selection.targetCharacter ?? null }, () =>
            dispatch({ type: "mapping", mapping: previous }),
          );
        }}
        onResolution={(chosen) => dispatch({ type: "resolution", resolution: chosen })}
        onAnalyze={reanalyze}
      />,
      <WizardFooter
        hint={contentsHint(analysis, awaitingTarget, selection, analyzer.isError)}
        onBack={() => go(previousStep("contents"))}
        continueLabel="Continue"
        canContinue={
          analysis !== null && !awaitingTarget && !staleForTarget && componentCount(selection) > 0
        }
        onContinue={() => go(nextStep("contents"))}
      />,
    );
  }

  if (shownStep === "review" && analysis !== null && plan !== null) {
    return frame(
      <ReviewStep
        analysis={plan}
        selection={selection}
        resolution={resolution}
        gate={writeGate}
        backupsFolder={backupsFolder}
      />,
      <WizardFooter
        hint={reviewHint(plan, resolution)}
        onBack={() => go(previousStep("review"))}
        continueLabel="Back up and import"
        canContinue={
          !analyzer.isPending &&
          !planner.isPending &&
          !writeGate.blocked &&
          !workflow.start.isPending
        }
        onContinue={startImport}
      />,
    );
  }

  if (shownStep === "review" && analysis !== null) {
    return frame(
      null,
      <WizardFooter
        hint={planner.isPending ? "Comparing with this installation…" : "Analysis failed"}
        busyMessage={planner.isPending ? "Comparing with this installation…" : undefined}
        onBack={() => go(previousStep("review"))}
        continueLabel="Back up and import"
        canContinue={false}
        onContinue={() => {}}
      />,
    );
  }

  if (shownStep === "review") {
    // The analysis went away (another installation was chosen): start over from the package.
    return frame(
      null,
      <WizardFooter
        hint="Reading the package…"
        onBack={() => go("contents")}
        continueLabel="Back up and import"
        canContinue={false}
        onContinue={() => {}}
      />,
    );
  }

  const undoneText =
    done !== null && restore.data && restore.variables?.backupPath === done.result.backup.backupPath
      ? restoredText(restore.data)
      : null;
  const landed = done === null || (undoneText === null && done.result.importedFiles > 0);

  return frame(
    done !== null ? (
      <RunDone
        job={done}
        analysis={startedPlan}
        selection={selection}
        targetLabel={label}
        gate={undoGate}
        launching={workflow.launch.isPending}
        undoing={restore.isPending}
        undone={undoneText}
        profileName={listing?.name ?? null}
        actionError={
          workflow.launch.error
            ? errorMessage(workflow.launch.error, "Launching World of Warcraft failed.")
            : workflow.openBackups.error
              ? errorMessage(workflow.openBackups.error, "Opening backups folder failed.")
              : null
        }
        onLaunch={() => {
          workflow.openBackups.reset();
          workflow.launch.mutate();
        }}
        onOpenBackups={() => {
          workflow.launch.reset();
          workflow.openBackups.mutate();
        }}
        onUndo={undo}
      />
    ) : (
      <RunProgress
        job={followed}
        interrupted={interrupted}
        packagePath={packagePath}
        analysis={analysis}
        cancelling={workflow.cancel.isPending}
        retryPending={workflow.start.isPending}
        canRetry={packagePath !== null && analysis !== null}
        onCancel={() => {
          if (followed) workflow.cancel.mutate(followed.jobId);
        }}
        onRetry={startImport}
        onMinimize={() => void appWindow.minimize().catch(() => {})}
      />
    ),
    <WizardFooter
      hint={runFooterHint(followedRuns, label, landed)}
      continueLabel="Import another UI"
      canContinue={!followedRuns && !workflow.start.isPending}
      onContinue={reset}
    />,
  );
}
