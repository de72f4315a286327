/**
 * Import UI: choose a package, see what it brings and pick the parts, review what changes, then
 * run the import as a job and follow it to its end, with undo from the restore point it took.
 * The job lives in the core; while one runs the page shows it, also when opened again later.
 *
 * The state is importState's, what is worked out from it importFacts', what is read and what the
 * controls do useImportWizard's. This file lays the steps out.
 */
import type { ComponentProps } from "react";
import { usePageTitle } from "../app/pageTitle";
import { FailureAlert } from "../components/controls";
import { WizardFooter, WizardShell } from "../components/wizard/Wizard";
import { nextStep, previousStep, wizardSteps } from "../components/wizard/steps";
import { ContentsStep } from "./import/ContentsStep";
import { ReviewStep } from "./import/ReviewStep";
import { RunDone, RunProgress } from "./import/RunStep";
import { SourceStep } from "./import/SourceStep";
import { componentCount, contentsHint, reviewHint, runFooterHint } from "./import/importModel";
import { useImportWizard, type ImportWizard } from "./import/useImportWizard";
import "./import/import.css";

export { pageImportAnnouncement } from "./import/importFacts";

const TITLE = "Import UI";
const STEPS = wizardSteps({
  source: "Choose a package",
  contents: "Pick the parts",
  review: "See what changes",
  run: "Apply the UI",
});

type WizardProps = { wizard: ImportWizard };
type FooterProps = ComponentProps<typeof WizardFooter>;

export default function ImportUiPage() {
  usePageTitle(TITLE);
  const wizard = useImportWizard();
  const { src, facts } = wizard;
  const step = facts.shownStep;
  return (
    <WizardShell
      title={TITLE}
      description="Bring a UI package into an installation: see what it changes first, with a restore point before anything is written."
      steps={STEPS}
      step={step}
      complete={step === "run" && facts.done !== null}
      reading={
        (step === "contents" && src.analyzer.isPending) ||
        (step === "review" && src.planner.isPending)
      }
      blockedMessage={
        src.gamePath === null
          ? "Select or detect a World of Warcraft installation in Settings before importing."
          : null
      }
      footer={<WizardFooter {...footerOf(wizard)} />}
    >
      <StepContent wizard={wizard} />
      <ErrorList errors={wizard.failures.errors} />
    </WizardShell>
  );
}

function StepContent({ wizard }: WizardProps) {
  const { facts } = wizard;
  const step = facts.shownStep;
  if (step === "source") return <Source wizard={wizard} />;
  if (step === "contents") return <Contents wizard={wizard} />;
  if (step === "review") return <Review wizard={wizard} />;
  return facts.done !== null ? <Done wizard={wizard} /> : <Progress wizard={wizard} />;
}

function ErrorList({ errors }: { errors: string[] }) {
  if (errors.length === 0) return null;
  return (
    <div className="import-errors" role="alert">
      {errors.map((text, index) => (
        <FailureAlert key={`${index}-${text}`} failure={text} fallback={text} />
      ))}
    </div>
  );
}

function Source({ wizard }: WizardProps) {
  const { src, state, actions } = wizard;
  return (
    <SourceStep
      installations={src.installation.installations}
      gamePath={src.gamePath}
      scanning={src.wtf.isScanning}
      lastScannedAt={src.wtf.lastScannedAt}
      packagePath={state.packagePath}
      picking={src.picker.isPending}
      dragging={wizard.isDragging}
      dropNotice={state.dropNotice}
      onSelectInstallation={actions.selectInstallation}
      onRefresh={src.wtf.scan}
      onPick={actions.pick}
      onOpenShared={actions.openShared}
    />
  );
}

function Contents({ wizard }: WizardProps) {
  const { src, state, facts, actions } = wizard;
  return (
    <ContentsStep
      analysis={state.analysis}
      summary={facts.staleForTarget ? null : state.analysis}
      analyzing={src.analyzer.isPending}
      analysisFailed={src.analyzer.isError}
      mismatch={wizard.failures.mismatch}
      installations={src.installation.installations}
      gamePath={src.gamePath}
      onSelectInstallation={actions.selectInstallation}
      accounts={src.wtf.metadata?.characterProfiles.accounts ?? []}
      selection={state.selection}
      resolution={state.resolution}
      awaitingTarget={facts.awaitingTarget}
      onTarget={actions.target}
      onSelection={actions.selection}
      onMapping={actions.mapping}
      onResolution={actions.resolution}
      onAnalyze={actions.reanalyze}
    />
  );
}

function Review({ wizard }: WizardProps) {
  const { src, state, facts } = wizard;
  if (state.analysis === null || facts.plan === null) return null;
  return (
    <ReviewStep
      analysis={facts.plan}
      selection={state.selection}
      resolution={state.resolution}
      gate={src.writeGate}
      backupsFolder={src.backupsFolder}
    />
  );
}

function Done({ wizard }: WizardProps) {
  const { src, state, facts, actions } = wizard;
  if (facts.done === null) return null;
  return (
    <RunDone
      job={facts.done}
      analysis={state.startedPlan}
      selection={state.selection}
      targetLabel={facts.label}
      gate={src.undoGate}
      launching={src.workflow.launch.isPending}
      undoing={src.restore.isPending}
      undone={wizard.undone}
      profileName={state.listing?.name ?? null}
      actionError={wizard.failures.actionError}
      onLaunch={actions.launch}
      onOpenBackups={actions.openBackups}
      onUndo={actions.undo}
    />
  );
}

function Progress({ wizard }: WizardProps) {
  const { src, state, facts, actions } = wizard;
  return (
    <RunProgress
      job={facts.followed}
      interrupted={facts.interrupted}
      packagePath={state.packagePath}
      analysis={state.analysis}
      cancelling={src.workflow.cancel.isPending}
      retryPending={src.workflow.start.isPending}
      canRetry={state.packagePath !== null && state.analysis !== null}
      onCancel={actions.cancel}
      onRetry={actions.startImport}
      onMinimize={actions.minimize}
    />
  );
}

const BACK_UP = "Back up and import";
const COMPARING = "Comparing with this installation…";

/** The footer of the step on screen: its hint, its way back and what continues. */
function footerOf(wizard: ImportWizard): FooterProps {
  const { src, state, facts, actions, undone } = wizard;
  const { packagePath, analysis, selection } = state;
  const { go } = actions;
  switch (facts.shownStep) {
    case "source":
      return {
        hint:
          packagePath ??
          "Choose a .ondri package to see what it brings before anything is written.",
        continueLabel: "Continue",
        canContinue: packagePath !== null && analysis !== null,
        onContinue: () => go(nextStep("source")),
      };
    case "contents":
      return {
        hint: contentsHint(analysis, facts.awaitingTarget, selection, src.analyzer.isError),
        onBack: () => go(previousStep("contents")),
        continueLabel: "Continue",
        canContinue:
          analysis !== null &&
          !facts.awaitingTarget &&
          !facts.staleForTarget &&
          componentCount(selection) > 0,
        onContinue: () => go(nextStep("contents")),
      };
    case "review":
      return reviewFooter(wizard);
    default: {
      const landed =
        facts.done === null || (undone === null && facts.done.result.importedFiles > 0);
      return {
        hint: runFooterHint(facts.followedRuns, facts.label, landed),
        continueLabel: "Import another UI",
        canContinue: !facts.followedRuns && !src.workflow.start.isPending,
        onContinue: actions.reset,
      };
    }
  }
}

/** The review's footer: the import starts once the analysis of the selection is read. */
function reviewFooter({ src, state, facts, actions }: ImportWizard): FooterProps {
  const onBack = () => actions.go(previousStep("review"));
  if (state.analysis !== null && facts.plan !== null)
    return {
      hint: reviewHint(facts.plan, state.resolution),
      onBack,
      continueLabel: BACK_UP,
      canContinue:
        !src.analyzer.isPending &&
        !src.planner.isPending &&
        !src.writeGate.blocked &&
        !src.workflow.start.isPending,
      onContinue: actions.startImport,
    };
  if (state.analysis !== null)
    return {
      hint: src.planner.isPending ? COMPARING : "Analysis failed",
      busyMessage: src.planner.isPending ? COMPARING : undefined,
      onBack,
      continueLabel: BACK_UP,
      canContinue: false,
      onContinue: () => {},
    };
  // The analysis went away (another installation was chosen): start over from the package.
  return {
    hint: "Reading the package…",
    onBack: () => actions.go("contents"),
    continueLabel: BACK_UP,
    canContinue: false,
    onContinue: () => {},
  };
}
