/**
 * Move to another PC: pack the selected installation's interface into one package in its exports
 * folder, in four steps: the installation, the parts, the name, the build. The build is an export
 * job in the core; opening the page while one runs shows that job.
 */
import { useCallback, useEffect, useReducer, useRef, useState, type ReactNode } from "react";
import type { ExportJob, ExportSelection } from "../app/commands";
import { errorMessage } from "../app/errors";
import { scrollToTop } from "../app/mainContent";
import { usePageTitle } from "../app/pageTitle";
import { countText, formatBytes } from "../app/format/formatters";
import { FailureAlert } from "../components/controls";
import { CloseWowGate, RunningGameNotice } from "../components/wizard/RunningGame";
import { InstallationPanel, WizardFooter, WizardShell } from "../components/wizard/Wizard";
import { nextStep, previousStep, wizardSteps, type WizardStepId } from "../components/wizard/steps";
import { useInstallationState } from "../hooks/installations";
import { useAddonScan } from "../hooks/useAddonScan";
import { useCloseWowGate } from "../hooks/useCloseWowGate";
import { useExports } from "../hooks/useExports";
import { announceEnded, exportAnnouncement } from "../hooks/useJobAnnouncements";
import { useWtfScan } from "../hooks/useWtfScan";
import { ContentsStep } from "./export/ContentsStep";
import {
  buildExportSelection,
  contentsFigures,
  contentsHint,
  gameSettingsFileCount,
  addonGroupsOfScan,
  hasSomething,
  isGroupSelected,
  nameProblem,
  olderScan,
  packageFileName,
  profileNameFor,
  reviewHint,
  scanStatus,
  scopeLabel,
  scopedRowsOf,
  selectedFileStats,
  settingsAddonCount,
  settingsRowsOf,
  settingsGroupsOf,
  versionLabel,
} from "./export/exportModel";
import { exportReducer, initialExportState } from "./export/exportState";
import { ReviewStep, estimateTile } from "./export/ReviewStep";
import { FailedView, ProgressView, ReadyView } from "./export/RunStep";
import "./export/export.css";

const TITLE = "Move to another PC";
const STEPS = wizardSteps({
  source: "This installation",
  contents: "Pick the parts",
  review: "Name it and check it",
  run: "Build the package",
});

/** The name each job was started with, for as long as the web view lives. */
const startedNames = new Map<string, string>();
/** Whose settings each job packs ("All accounts, realms, and characters", one character…). */
const startedScopes = new Map<string, string>();

export default function ExportUiPage() {
  usePageTitle(TITLE);
  const installation = useInstallationState();
  const gamePath = installation.selectedGamePath;
  const current = installation.installations.find((i) => i.gamePath === gamePath) ?? null;
  const addonScan = useAddonScan(gamePath);
  const wtf = useWtfScan(gamePath);
  const exports = useExports(gamePath);
  const gate = useCloseWowGate();

  const [state, dispatch] = useReducer(exportReducer, null, initialExportState);
  const { step, folders, files, includeShared, includeSettings, categories, scope } = state;
  const { typed, jobId, resetFor } = state;
  const scansStarted = useRef(new Set<string>());

  const jobs = exports.exportJobs.data;
  const jobsRead = exports.exportJobs.isSuccess || exports.exportJobs.isError;

  // Entering: on the running job when there is one, else at the start.
  if (step === null && !installation.state.isPending && (gamePath === null || jobsRead)) {
    dispatch({ type: "enter", runningJobId: exports.runningJob?.jobId ?? null });
  }
  const shownStep: WizardStepId = step ?? "source";
  useEffect(() => scrollToTop(), [shownStep]);

  // A scan of each kind for an installation the interface has not read yet.
  // A failed scan shows through scanError; its rejected promise needs no handling here.
  const { scan: startAddonScan } = addonScan;
  const scanAddons = useCallback(() => {
    startAddonScan().catch(() => undefined);
  }, [startAddonScan]);
  const { scan: scanWtf } = wtf;
  const addonsNeedScan = gamePath !== null && !addonScan.cacheLoading && !addonScan.hasCachedScan;
  const wtfNeedsScan = gamePath !== null && !wtf.cacheLoading && !wtf.hasCachedScan;
  useEffect(() => {
    if (gamePath === null) return;
    if (addonsNeedScan && !scansStarted.current.has(`addons:${gamePath}`)) {
      scansStarted.current.add(`addons:${gamePath}`);
      scanAddons();
    }
    if (wtfNeedsScan && !scansStarted.current.has(`wtf:${gamePath}`)) {
      scansStarted.current.add(`wtf:${gamePath}`);
      scanWtf();
    }
  }, [gamePath, addonsNeedScan, wtfNeedsScan, scanAddons, scanWtf]);

  const scan = wtf.metadata;
  const addons = addonScan.addons;
  const addonGroups = addonGroupsOfScan(addons);
  const rows = settingsRowsOf(scan, gamePath ?? "");
  const scanning = addonScan.isScanning || wtf.isScanning;
  const loading = addonScan.cacheLoading || wtf.cacheLoading;
  const addonsSettled = addonScan.hasCachedScan || addonScan.scanError !== null || !addonsNeedScan;
  // Until both scans are in (or one has failed), the first step is still reading.
  const reading =
    scanning ||
    loading ||
    (addonsNeedScan && addonScan.scanError === null) ||
    (wtfNeedsScan && wtf.scanError === null);

  // Once per installation, as soon as it has been read: everything selected.
  if (
    gamePath !== null &&
    resetFor !== gamePath &&
    scan !== null &&
    !scanning &&
    !loading &&
    addonsSettled
  ) {
    dispatch({
      type: "read",
      gamePath,
      folders: addons.map((a) => a.directoryName),
      rows,
    });
  }

  const choices = state;
  const profileName = profileNameFor(typed, current);
  const fileName = packageFileName(profileName);
  // An installation's thousands of settings files: their groups and their order are worked out
  // once per scan and scope, not on every render (each poll of the job list is one). The selection
  // itself is written out only when it is sent.
  const selectionNow = () => buildExportSelection(choices, addonGroups, rows, profileName);
  const inScopeRows = scopedRowsOf(rows, scope);
  const settingsGroupCount = settingsGroupsOf(rows, addonGroups).length;
  const selectedGroupCount = addonGroups.filter((g) => isGroupSelected(g, folders)).length;
  const withSettings = settingsAddonCount(rows, addonGroups, choices);
  const label = versionLabel(current?.type);

  const go = (next: WizardStepId) => dispatch({ type: "go", step: next });

  // The contents step's groups, detail lines and counts, and the sorted paths of the selection,
  // are worked out while the first step is on screen with the installation read, after its frame:
  // Continue then only draws them, and the first estimate finds the paths in order.
  const readHere = gamePath !== null && resetFor === gamePath;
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

  // The size of the selection is asked for once the review step is drawn: writing out thousands
  // of settings paths for the core would otherwise hold that frame back. Until then it measures.
  const [estimateFor, setEstimateFor] = useState<ExportSelection | null>(null);
  const { mutate: estimateSize } = exports.exportSizeEstimate;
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

  const startBuild = () => {
    if (!hasSomething(choices) || profileName.trim() === "") return;
    exports.exportProfile.reset();
    dispatch({ type: "start" });
    const selection = selectionNow();
    exports.exportProfile.mutate(selection, {
      onSuccess: (job) => {
        startedNames.set(job.jobId, selection.profileName);
        startedScopes.set(job.jobId, scopeLabel(scope));
        dispatch({ type: "started", jobId: job.jobId });
      },
    });
  };

  // The job on screen: the listed one, or the start's answer until the list has it.
  const started = exports.exportProfile.data ?? null;
  const shownJob: ExportJob | null =
    (jobId !== null ? jobs.find((job) => job.jobId === jobId) : undefined) ??
    (started !== null && started.jobId === jobId ? started : null);
  const shownName = (shownJob && startedNames.get(shownJob.jobId)) ?? profileName;

  // Each job that ends goes into the activity log and the notifications once, with what this
  // page knows of it.
  // The selection names one AddOn per selected group.
  const addonsNamed = selectedGroupCount;
  useEffect(() => {
    announceEnded(jobs, (job, at) => {
      const announcement = exportAnnouncement(job, at);
      const result = job.result;
      const entry = {
        ...announcement.entry,
        title: result?.fileName ?? startedNames.get(job.jobId) ?? profileName,
        detail: result
          ? [
              startedScopes.get(job.jobId),
              formatBytes(result.sizeBytes),
              `${countText(addonsNamed, "AddOn", "AddOns")} named`,
              countText(result.metadata.savedVariablesFiles, "settings file", "settings files"),
            ]
              .filter(Boolean)
              .join(" · ")
          : announcement.entry.detail,
      };
      return { entry, notice: announcement.notice };
    });
    // Only a new job list is news; the names are read as they are at that moment.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [jobs]);

  const errors = [
    addonScan.scanError,
    wtf.scanError,
    exports.exportProfile.error,
    exports.exportJobs.error,
    exports.cancelExportJob.error,
    exports.openExportsFolder.error,
    exports.exportSizeEstimate.error,
    installation.selection.error,
  ]
    .map((failure) => (failure ? errorMessage(failure, "") : ""))
    .concat(shownJob?.state === "failed" && shownJob.errorMessage ? [shownJob.errorMessage] : [])
    .filter((message) => message !== "");

  const completedResult =
    shownStep === "run" && shownJob?.state === "completed" ? shownJob.result : null;

  const frame = (content: ReactNode, footer: ReactNode) => (
    <WizardShell
      title={TITLE}
      description={
        scope.accountName === null
          ? "Packs this whole installation — every character's settings — into one .ondri file to open on your second machine. Your AddOns get installed there by their own updater; this carries the setup, not the AddOns."
          : `Packs the settings of ${scopeLabel(scope)} into one .ondri file to open on your second machine. Your AddOns get installed there by their own updater; this carries the setup, not the AddOns.`
      }
      steps={STEPS}
      step={shownStep}
      complete={completedResult !== null}
      reading={shownStep === "source" && (reading || installation.selection.isPending)}
      blockedMessage={
        gamePath === null
          ? "Select or detect a World of Warcraft installation in Settings before packaging one."
          : null
      }
      footer={footer}
    >
      {content}
      {errors.length > 0 ? (
        <div className="export-errors">
          {errors.map((message, index) => (
            <FailureAlert key={`${index}-${message}`} failure={message} fallback={message} />
          ))}
        </div>
      ) : null}
    </WizardShell>
  );

  if (shownStep === "source") {
    const switching = installation.selection.isPending;
    const canContinue = scan !== null && !scanning && !loading && !switching;
    return frame(
      <InstallationPanel
        title="This installation"
        description="The installation that will be packaged. It is only read, never changed."
        installations={installation.installations}
        selectedGamePath={gamePath}
        pending={scanning || switching}
        scanStatus={scanStatus(switching, addonScan.isScanning, wtf.isScanning)}
        lastScannedAt={olderScan(addonScan.lastScannedAt, wtf.lastScannedAt)}
        onSelect={(path) => installation.selection.mutate(path)}
        onRefresh={() => {
          scanAddons();
          scanWtf();
        }}
      />,
      <WizardFooter
        hint={
          scanning
            ? "Reading this installation…"
            : `${countText(addonGroups.length, "AddOn", "AddOns")} · ${settingsGroupCount} with settings`
        }
        continueLabel="Continue"
        canContinue={canContinue}
        onContinue={() => go(nextStep("source"))}
      />,
    );
  }

  if (shownStep === "contents") {
    const figures = contentsFigures(rows, addonGroups, scope, files, includeShared);
    return frame(
      <ContentsStep
        addonGroups={addonGroups}
        folders={folders}
        onToggleGroup={(group) => dispatch({ type: "toggleGroup", group, rows })}
        onToggleAllGroups={() =>
          dispatch({
            type: "toggleAllGroups",
            groups: addonGroups,
            folders: addons.map((a) => a.directoryName),
            rows,
          })
        }
        accounts={scan?.characterProfiles.accounts ?? []}
        scope={scope}
        onScope={(next) => dispatch({ type: "scope", scope: next, rows })}
        scopeCount={figures.scopeCount}
        globalCount={figures.globalCount}
        globalBytes={figures.globalBytes}
        includeShared={includeShared}
        onIncludeShared={(on) => dispatch({ type: "shared", on, rows })}
        accountWideCount={figures.accountWideCount}
        accountWideBytes={figures.accountWideBytes}
        includeAccountWide={state.includeAccountWide}
        onIncludeAccountWide={(on) => dispatch({ type: "accountWide", on, rows })}
        settings={figures.settings}
        files={files}
        onToggleSettingsGroup={(group) => dispatch({ type: "toggleSettingsGroup", group })}
        onToggleAllSettings={() => dispatch({ type: "toggleAllSettings", rows: inScopeRows })}
        includeSettings={includeSettings}
        onIncludeSettings={(on) => dispatch({ type: "includeSettings", on })}
        categories={categories}
        onCategories={(next) => dispatch({ type: "categories", categories: next })}
      />,
      <WizardFooter
        hint={contentsHint(choices, selectedGroupCount, withSettings)}
        onBack={() => go(previousStep("contents"))}
        continueLabel="Continue"
        canContinue={hasSomething(choices)}
        onContinue={() => {
          exports.exportSizeEstimate.reset();
          setEstimateFor(selectionNow());
          go(nextStep("contents"));
        }}
      />,
    );
  }

  if (shownStep === "review") {
    const stats = selectedFileStats(rows, files);
    const gameFiles = gameSettingsFileCount(scan, choices);
    const canCreate = nameProblem(profileName) === null;
    return frame(
      <ReviewStep
        name={profileName}
        onName={(name) => dispatch({ type: "name", typed: name })}
        onSubmit={() => {
          if (canCreate) startBuild();
        }}
        tiles={[
          {
            value: String(selectedGroupCount),
            label: "AddOns named",
            detail:
              selectedGroupCount === 0 ? "none listed" : `${folders.size} folders · not copied`,
          },
          {
            value: String(withSettings),
            label: "AddOn settings",
            detail: `${countText(stats.count, "file", "files")} · ${formatBytes(stats.bytes)}`,
          },
          {
            value: String(gameFiles),
            label: "Game settings",
            detail: includeSettings ? "files" : "left out",
          },
          estimateTile(
            exports.exportSizeEstimate.isPending || estimateFor !== null,
            exports.exportSizeEstimate.data,
          ),
        ]}
        notice={
          gate.isRunning ? (
            <CloseWowGate gate={{ ...gate, blocked: false }} mode="build" passLabel="" />
          ) : (
            <RunningGameNotice mode="build" />
          )
        }
        rows={[
          ["Name", profileName.trim()],
          ["Installation", label ? `World of Warcraft ${label}` : "World of Warcraft"],
          ["Game version", label ?? "Unknown"],
          ["Characters", scopeLabel(scope)],
          ["Output", fileName],
        ]}
      />,
      <WizardFooter
        hint={reviewHint(profileName)}
        onBack={() => go(previousStep("review"))}
        continueLabel="Create the package"
        canContinue={canCreate}
        onContinue={startBuild}
      />,
    );
  }

  // The build.
  const starting = exports.exportProfile.isPending;
  let content: ReactNode;
  if (completedResult) {
    content = (
      <ReadyView
        result={completedResult}
        profileName={shownName}
        addonsNamed={addonsNamed}
        opening={exports.isOpeningExportsFolder}
        onOpenFolder={() => exports.openExportsFolder.mutate(completedResult.exportPath)}
        onBuildAnother={() => {
          exports.exportProfile.reset();
          exports.exportSizeEstimate.reset();
          dispatch({ type: "another" });
        }}
      />
    );
  } else if (
    exports.exportProfile.isError ||
    shownJob?.state === "failed" ||
    shownJob?.state === "cancelled"
  ) {
    content = (
      <FailedView
        cancelled={shownJob?.state === "cancelled"}
        message={exports.exportProfile.isError ? null : (shownJob?.errorMessage ?? null)}
        retrying={starting}
        onRetry={startBuild}
      />
    );
  } else {
    content = (
      <ProgressView
        job={shownJob}
        starting={starting}
        fileName={packageFileName(shownName)}
        cancelDisabled={
          shownJob === null ||
          jobId === null ||
          exports.isCancellingExport ||
          shownJob.cancelRequested
        }
        onCancel={() => {
          if (jobId !== null) exports.cancelExportJob.mutate(jobId);
        }}
      />
    );
  }
  return frame(content, null);
}
