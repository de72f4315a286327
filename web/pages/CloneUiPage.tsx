/**
 * Clone UI: give one character of the selected installation the interface of another. Pick the
 * two characters, choose what travels, see the plan, then start a clone job and follow it. The
 * job lives in the core; a running clone pins the page to its last step, also when the page is
 * opened again later.
 *
 * The choices are cloneState's reducer; what is shown is worked out in cloneModel; what is read
 * and what the buttons do is useCloneWizard's. This file lays the steps out.
 */
import { usePageTitle } from "../app/pageTitle";
import { WizardShell } from "../components/wizard/Wizard";
import { wizardSteps } from "../components/wizard/steps";
import { CloneFooter } from "./clone/CloneFooter";
import { CloneStepContent } from "./clone/CloneSteps";
import { useCloneWizard } from "./clone/useCloneWizard";

const TITLE = "Clone UI";
const STEPS = wizardSteps({
  source: "Two characters",
  contents: "Pick the parts",
  review: "See what changes",
  run: "Copy the settings",
});

export default function CloneUiPage() {
  usePageTitle(TITLE);
  const wizard = useCloneWizard();
  const { view } = wizard;
  return (
    <WizardShell
      title={TITLE}
      description="Give one of your other characters exactly the same UI: same AddOn settings, same layout, no file to build or send."
      steps={STEPS}
      step={view.shownStep}
      complete={view.complete}
      reading={view.reading}
      blockedMessage={view.blockedMessage}
      footer={<CloneFooter wizard={wizard} />}
    >
      <CloneStepContent wizard={wizard} />
    </WizardShell>
  );
}
