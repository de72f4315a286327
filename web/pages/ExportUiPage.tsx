/**
 * Move to another PC: pack the selected installation's interface into one package in its exports
 * folder, in four steps: the installation, the parts, the name, the build. The build is an export
 * job in the core; opening the page while one runs shows that job.
 *
 * The choices are exportState's reducer; what is worked out from them is exportModel's and
 * exportWizardModel's; what is read, and what the buttons do, is useExportWizard's. This file lays
 * the steps out.
 */
import { usePageTitle } from "../app/pageTitle";
import { FailureAlert } from "../components/controls";
import { CloseWowGate, RunningGameNotice } from "../components/wizard/RunningGame";
import { InstallationPanel, WizardFooter, WizardShell } from "../components/wizard/Wizard";
import { ContentsStep } from "./export/ContentsStep";
import {
  contentsFigures,
  contentsHint,
  gameSettingsFileCount,
  hasSomething,
  nameProblem,
  olderScan,
  packageFileName,
  reviewHint,
  scanStatus,
  selectedFileStats,
} from "./export/exportModel";
import {
  NO_INSTALLATION,
  STEPS,
  TITLE,
  cancelDisabledOf,
  reviewRows,
  reviewTiles,
  runViewOf,
  sourceHint,
  wizardDescription,
} from "./export/exportWizardModel";
import { ReviewStep, estimateTile } from "./export/ReviewStep";
import { FailedView, ProgressView, ReadyView } from "./export/RunStep";
import { useExportWizard, type ExportWizard } from "./export/useExportWizard";
import "./export/export.css";

type StepProps = { wizard: ExportWizard };

export default function ExportUiPage() {
  usePageTitle(TITLE);
  const wizard = useExportWizard();
  const { state, src, facts } = wizard;
  const { shownStep } = facts;
  return (
    <WizardShell
      title={TITLE}
      description={wizardDescription(state.scope)}
      steps={STEPS}
      step={shownStep}
      complete={facts.completedResult !== null}
      reading={shownStep === "source" && (facts.reading || src.installation.selection.isPending)}
      blockedMessage={src.gamePath === null ? NO_INSTALLATION : null}
      footer={shownStep === "run" ? null : <Footer wizard={wizard} />}
    >
      <StepContent wizard={wizard} />
      <Errors messages={facts.errors} />
    </WizardShell>
  );
}

function StepContent({ wizard }: StepProps) {
  const step = wizard.facts.shownStep;
  if (step === "source") return <Source wizard={wizard} />;
  if (step === "contents") return <Contents wizard={wizard} />;
  if (step === "review") return <Review wizard={wizard} />;
  return <Run wizard={wizard} />;
}

function Errors({ messages }: { messages: string[] }) {
  if (messages.length === 0) return null;
  return (
    <div className="export-errors">
      {messages.map((message, index) => (
        <FailureAlert key={`${index}-${message}`} failure={message} fallback={message} />
      ))}
    </div>
  );
}

function Source({ wizard }: StepProps) {
  const { src, facts, actions } = wizard;
  const { installation, addonScan, wtf } = src;
  const switching = installation.selection.isPending;
  return (
    <InstallationPanel
      title="This installation"
      description="The installation that will be packaged. It is only read, never changed."
      installations={installation.installations}
      selectedGamePath={src.gamePath}
      pending={facts.scanning || switching}
      scanStatus={scanStatus(switching, addonScan.isScanning, wtf.isScanning)}
      lastScannedAt={olderScan(addonScan.lastScannedAt, wtf.lastScannedAt)}
      onSelect={actions.selectInstallation}
      onRefresh={actions.rescan}
    />
  );
}

function Contents({ wizard }: StepProps) {
  const { state, dispatch, facts } = wizard;
  const { rows, addonGroups } = facts;
  const { scope, files, includeShared } = state;
  const figures = contentsFigures(rows, addonGroups, scope, files, includeShared);
  return (
    <ContentsStep
      addonGroups={addonGroups}
      folders={state.folders}
      onToggleGroup={(group) => dispatch({ type: "toggleGroup", group, rows })}
      onToggleAllGroups={() =>
        dispatch({
          type: "toggleAllGroups",
          groups: addonGroups,
          folders: facts.addons.map((a) => a.directoryName),
          rows,
        })
      }
      accounts={facts.scan?.characterProfiles.accounts ?? []}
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
      onToggleAllSettings={() => dispatch({ type: "toggleAllSettings", rows: facts.inScopeRows })}
      includeSettings={state.includeSettings}
      onIncludeSettings={(on) => dispatch({ type: "includeSettings", on })}
      categories={state.categories}
      onCategories={(next) => dispatch({ type: "categories", categories: next })}
    />
  );
}

function Review({ wizard }: StepProps) {
  const { state, dispatch, src, facts, actions } = wizard;
  const { exportSizeEstimate } = src.exports;
  const { gate } = src;
  const { profileName } = facts;
  const tiles = reviewTiles({
    groups: facts.selectedGroupCount,
    folders: state.folders.size,
    withSettings: facts.withSettings,
    files: selectedFileStats(facts.rows, state.files),
    gameFiles: gameSettingsFileCount(facts.scan, state),
    includeSettings: state.includeSettings,
  });
  const measuring = exportSizeEstimate.isPending || wizard.estimating;
  return (
    <ReviewStep
      name={profileName}
      onName={(name) => dispatch({ type: "name", typed: name })}
      onSubmit={() => {
        if (nameProblem(profileName) === null) actions.startBuild();
      }}
      tiles={[...tiles, estimateTile(measuring, exportSizeEstimate.data)]}
      notice={
        gate.isRunning ? (
          <CloseWowGate gate={{ ...gate, blocked: false }} mode="build" passLabel="" />
        ) : (
          <RunningGameNotice mode="build" />
        )
      }
      rows={reviewRows(profileName, facts.version, state.scope, facts.fileName)}
    />
  );
}

function Run({ wizard }: StepProps) {
  const { state, src, facts, actions } = wizard;
  const { exports } = src;
  const { shownJob, completedResult } = facts;
  const starting = exports.exportProfile.isPending;
  const startFailed = exports.exportProfile.isError;
  const view = runViewOf({ completed: completedResult !== null, startFailed, job: shownJob });
  if (view === "ready" && completedResult)
    return (
      <ReadyView
        result={completedResult}
        profileName={facts.shownName}
        addonsNamed={facts.selectedGroupCount}
        opening={exports.isOpeningExportsFolder}
        onOpenFolder={() => actions.openFolder(completedResult.exportPath)}
        onBuildAnother={actions.buildAnother}
      />
    );
  if (view === "failed")
    return (
      <FailedView
        cancelled={shownJob?.state === "cancelled"}
        message={startFailed ? null : (shownJob?.errorMessage ?? null)}
        retrying={starting}
        onRetry={actions.startBuild}
      />
    );
  return (
    <ProgressView
      job={shownJob}
      starting={starting}
      fileName={packageFileName(facts.shownName)}
      cancelDisabled={cancelDisabledOf(shownJob, state.jobId, exports.isCancellingExport)}
      onCancel={actions.cancel}
    />
  );
}

/** One footer for the first three steps, so its buttons stay where they are from step to step. */
function Footer({ wizard }: StepProps) {
  const { state, facts, actions } = wizard;
  const step = facts.shownStep;
  if (step === "source") {
    const switching = wizard.src.installation.selection.isPending;
    return (
      <WizardFooter
        hint={sourceHint(facts.scanning, facts.addonGroups.length, facts.settingsGroupCount)}
        continueLabel="Continue"
        canContinue={facts.scan !== null && !facts.scanning && !facts.loading && !switching}
        onContinue={actions.leaveSource}
      />
    );
  }
  if (step === "contents")
    return (
      <WizardFooter
        hint={contentsHint(state, facts.selectedGroupCount, facts.withSettings)}
        onBack={() => actions.back("contents")}
        continueLabel="Continue"
        canContinue={hasSomething(state)}
        onContinue={actions.leaveContents}
      />
    );
  return (
    <WizardFooter
      hint={reviewHint(facts.profileName)}
      onBack={() => actions.back("review")}
      continueLabel="Create the package"
      canContinue={nameProblem(facts.profileName) === null}
      onContinue={actions.startBuild}
    />
  );
}
