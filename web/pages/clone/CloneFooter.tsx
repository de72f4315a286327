/** The clone wizard's footer on each step: the hint, and the way on. */
import { WizardFooter } from "../../components/wizard/Wizard";
import { nextStep, previousStep } from "../../components/wizard/steps";
import { confirmQuestion, reviewHint, runHint, sourceHint } from "./cloneTexts";
import type { CloneWizard } from "./useCloneWizard";

type FooterProps = { wizard: CloneWizard };

export function CloneFooter({ wizard }: FooterProps) {
  const { view, state, clone, actions } = wizard;
  if (view.needsScan) return null;
  if (view.shownStep === "source")
    return (
      <WizardFooter
        hint={sourceHint(state.source, state.target, clone.distinct)}
        continueLabel="Continue"
        canContinue={clone.distinct}
        onContinue={() => actions.go(nextStep("source"))}
      />
    );
  if (view.shownStep === "contents")
    return (
      <WizardFooter
        hint="AddOn settings always travel — they are what a UI is made of."
        onBack={() => actions.go(previousStep("contents"))}
        continueLabel="Continue"
        canContinue
        onContinue={() => actions.go(nextStep("contents"))}
      />
    );
  if (view.shownStep === "review") return <ReviewFooter wizard={wizard} />;
  return (
    <WizardFooter
      hint={runHint(clone.running, wizard.gate.isRunning, view.targetLabel)}
      continueLabel="Clone another character"
      canContinue={!clone.running}
      onContinue={actions.another}
    />
  );
}

function ReviewFooter({ wizard }: FooterProps) {
  const { view, state, plan, clone, actions } = wizard;
  const confirm = confirmQuestion(plan, view.targetName);
  return (
    <WizardFooter
      hint={reviewHint(view.shownPlan, view.sourceLabel, view.targetLabel)}
      busyMessage={clone.start.isPending ? "Starting…" : null}
      onBack={() => actions.go(previousStep("review"))}
      continueLabel="Start cloning"
      canContinue={view.canStart}
      onContinue={actions.confirm}
      confirm={{
        active: state.confirming,
        question: confirm.question,
        tone: confirm.tone,
        confirmLabel: "Back up and start",
        request: actions.confirm,
        onConfirm: actions.start,
        onCancel: actions.cancelConfirm,
      }}
    />
  );
}
