/**
 * Clone UI: give one character of the selected installation the interface of another. Pick the
 * two characters, choose what travels, see the plan, then start a clone job and follow it. The
 * job lives in the core; a running clone pins the page to its last step, also when the page is
 * opened again later.
 */
import { useEffect, useReducer, type ReactNode } from "react";
import { FolderSearch } from "lucide-react";
import { isSameAccount, isSettingsCategory } from "../app/commands";
import { errorMessage } from "../app/errors";
import { navigationStore } from "../app/navigation";
import { usePageTitle } from "../app/pageTitle";
import { Button } from "../components/Button";
import { CharacterPicker } from "../components/CharacterPicker";
import { AppStateNotice, InlineAlert } from "../components/controls";
import {
  InstallationPanel,
  SettingsCategoryPicker,
  WizardFooter,
  WizardPanel,
  WizardShell,
} from "../components/wizard/Wizard";
import { CloseWowGate } from "../components/wizard/RunningGame";
import { nextStep, previousStep, wizardSteps, type WizardStepId } from "../components/wizard/steps";
import { useCharacterClone } from "../hooks/useCharacterClone";
import { useCloseWowGate } from "../hooks/useCloseWowGate";
import { useInstallationState } from "../hooks/installations";
import { useWtfScan } from "../hooks/useWtfScan";
import { CloneJobRow } from "./clone/CloneJobRow";
import { cloneReducer, excludedCategories, initialCloneState } from "./clone/cloneState";
import {
  FIRST_CHARACTER,
  SECOND_CHARACTER,
  accountSwitchText,
  confirmQuestion,
  nameOr,
  planFiles,
  planTiles,
  reviewHint,
  runDescription,
  runHint,
  sourceHint,
  withRealm,
  changedFilesLine,
  unavailableReason,
} from "./clone/cloneTexts";

const TITLE = "Clone UI";
const STEPS = wizardSteps({
  source: "Two characters",
  contents: "Pick the parts",
  review: "See what changes",
  run: "Copy the settings",
});

function CloneExplainer() {
  const items = [
    [
      "Your AddOn settings travel",
      "Every AddOn that saved something for the first character gets the same settings on the second.",
    ],
    [
      "So do bindings and layout",
      "Keybindings, macros, action bars and chat windows — the parts of the interface WoW keeps per character.",
    ],
    [
      "A backup is taken first",
      "Always, before a single file is written. You can put the old settings back from the Backups screen.",
    ],
  ];
  return (
    <WizardPanel
      title="What this will do"
      description="Once both characters are picked you see the exact number of files, and how many of them would be overwritten, before anything happens."
    >
      <ol className="explainer">
        {items.map(([title, text], index) => (
          <li key={title}>
            <span className="explainer-number">{index + 1}</span>
            <span>
              <strong>{title}</strong>
              <span className="explainer-text">{text}</span>
            </span>
          </li>
        ))}
      </ol>
      <p className="muted-line">
        No package is built and nothing is downloaded — the AddOns are already installed on this
        machine, so only the settings are copied. One import, clone or restore changes an
        installation at a time; another started meanwhile is refused.
      </p>
    </WizardPanel>
  );
}

export default function CloneUiPage() {
  usePageTitle(TITLE);
  const installation = useInstallationState();
  const gamePath = installation.selectedGamePath;
  const wtf = useWtfScan(gamePath);
  const gate = useCloseWowGate();

  const [state, dispatch] = useReducer(cloneReducer, null, () =>
    initialCloneState(navigationStore.getState().cloneSourceCharacter),
  );
  const { source, target, includeAccountSettings, selected, step, confirming } = state;

  // A character handed over by another page is taken once; a later visit starts empty.
  useEffect(() => {
    if (navigationStore.getState().cloneSourceCharacter !== null)
      navigationStore.getState().setCloneSourceCharacter(null);
  }, []);

  const clone = useCharacterClone(
    gamePath,
    source,
    target,
    includeAccountSettings,
    excludedCategories(state),
  );
  const jobs = clone.jobs.data ?? [];
  const runningCount = jobs.filter((job) => job.state === "running").length;
  const shownStep: WizardStepId = clone.running ? "run" : step;
  // Once a running clone has been seen, its outcome stays on screen after it ends.
  if (clone.running && step !== "run") dispatch({ type: "running" });
  const crossesAccounts =
    clone.distinct && source !== null && target !== null && !isSameAccount(source, target);
  const plan = clone.plan.data ?? null;
  const sourceName = nameOr(source, FIRST_CHARACTER);
  const targetName = nameOr(target, SECOND_CHARACTER);
  const accounts = wtf.metadata?.characterProfiles.accounts ?? [];
  const readingCharacters =
    gamePath !== null && accounts.length === 0 && (wtf.cacheLoading || wtf.isScanning);

  const go = (next: WizardStepId) => dispatch({ type: "go", step: next });

  const frame = (content: ReactNode, footer: ReactNode) => (
    <WizardShell
      title={TITLE}
      description="Give one of your other characters exactly the same UI: same AddOn settings, same layout, no file to build or send."
      steps={STEPS}
      step={shownStep}
      complete={shownStep === "run" && !clone.running && jobs.length > 0}
      reading={readingCharacters}
      blockedMessage={
        gamePath === null
          ? "Select a WoW installation in Settings first — cloning copies files inside one installation."
          : null
      }
      footer={footer}
    >
      {content}
    </WizardShell>
  );

  if (gamePath !== null && accounts.length === 0 && shownStep !== "run") {
    return frame(
      <WizardPanel
        title="No characters yet"
        description="Read this installation to find out which characters have settings worth copying."
      >
        <AppStateNotice
          loading={wtf.isScanning}
          message={
            wtf.isScanning
              ? "Reading the WTF folder…"
              : "No characters are known yet. Scan this installation to read which characters have settings."
          }
        />
        <div className="panel-actions">
          <Button
            label="Scan WTF folder"
            icon={FolderSearch}
            variant="primary"
            loading={wtf.isScanning}
            onClick={wtf.scan}
          />
        </div>
        {wtf.scanError ? (
          <InlineAlert>
            {errorMessage(wtf.scanError, "Scanning the WTF folder failed.")}
          </InlineAlert>
        ) : null}
      </WizardPanel>,
      null,
    );
  }

  if (shownStep === "source") {
    return frame(
      <>
        <InstallationPanel
          title="This installation"
          description="Both characters live here. Nothing leaves this folder."
          installations={installation.installations}
          selectedGamePath={gamePath}
          pending={wtf.isScanning}
          lastScannedAt={wtf.lastScannedAt}
          onSelect={(path) => {
            dispatch({ type: "installation" });
            installation.selection.mutate(path);
          }}
          onRefresh={wtf.scan}
        />
        <div className="clone-pickers">
          <WizardPanel
            title="Copy from"
            description="The character that already has the UI you want. Nothing here is changed."
          >
            <CharacterPicker
              label="Source character"
              accounts={accounts}
              value={source}
              onChange={(character) => dispatch({ type: "source", character })}
            />
          </WizardPanel>
          <WizardPanel
            title="Copy onto"
            description="The character that should get that UI. Its own settings are replaced."
          >
            <CharacterPicker
              label="Target character"
              accounts={accounts}
              value={target}
              onChange={(character) => dispatch({ type: "target", character })}
            />
          </WizardPanel>
        </div>
        {source !== null && target !== null && !clone.distinct ? (
          <InlineAlert tone="warning">
            Both sides are the same character. Pick a different character to copy onto.
          </InlineAlert>
        ) : null}
        {clone.distinct ? null : <CloneExplainer />}
      </>,
      <WizardFooter
        hint={sourceHint(source, target, clone.distinct)}
        continueLabel="Continue"
        canContinue={clone.distinct}
        onContinue={() => go(nextStep("source"))}
      />,
    );
  }

  if (shownStep === "contents") {
    const available = plan?.availableCategories
      ? plan.availableCategories.filter(isSettingsCategory)
      : null;
    return frame(
      <>
        <SettingsCategoryPicker
          selected={selected}
          onChange={(next) => dispatch({ type: "categories", selected: next })}
          available={available}
          hint="Everything is copied unless you switch it off. AddOn settings always travel — they are what a UI is made of."
          unavailableReason={unavailableReason(crossesAccounts, sourceName)}
        />
        {crossesAccounts ? (
          <WizardPanel
            title="These characters are on different accounts"
            description={accountSwitchText(sourceName, target?.accountName ?? "that account")}
          >
            <label className="switch-row">
              <input
                type="checkbox"
                role="switch"
                checked={includeAccountSettings}
                onChange={(event) =>
                  dispatch({ type: "accountSettings", on: event.target.checked })
                }
              />
              <span>Also copy the settings shared by the whole account</span>
            </label>
          </WizardPanel>
        ) : null}
      </>,
      <WizardFooter
        hint="AddOn settings always travel — they are what a UI is made of."
        onBack={() => go(previousStep("contents"))}
        continueLabel="Continue"
        canContinue
        onContinue={() => go(nextStep("contents"))}
      />,
    );
  }

  if (shownStep === "review") {
    const planning = clone.plan.isLoading || clone.plan.isPlaceholderData;
    const files = planFiles(planning ? null : plan);
    const confirm = confirmQuestion(plan, targetName);
    return frame(
      <>
        {clone.plan.isError ? (
          <InlineAlert>
            {errorMessage(clone.plan.error, "The clone could not be planned.")}
          </InlineAlert>
        ) : null}
        <CloseWowGate gate={gate} mode="write" passLabel="Clone anyway" />
        <WizardPanel title="What this will do">
          {planning ? (
            <AppStateNotice loading message="Looking at both characters…" />
          ) : plan === null ? (
            <AppStateNotice message="No plan yet." />
          ) : (
            <div className="figure-tiles">
              {planTiles(plan, sourceName, targetName).map((tile) => (
                <div key={tile.label} className={`figure-tile ${tile.warn ? "figure-warn" : ""}`}>
                  <span className="figure-value">{tile.value}</span>
                  <span className="figure-label">{tile.label}</span>
                  <span className="figure-detail">{tile.detail}</span>
                </div>
              ))}
            </div>
          )}
          {plan && !planning && changedFilesLine(plan, targetName) !== null ? (
            <p className="muted-line">{changedFilesLine(plan, targetName)}</p>
          ) : null}
          {plan?.profilesStayBehind && !planning ? (
            <InlineAlert tone="warning">
              {`${targetName} will keep its own look. The saved looks stay on the other account, so there is nothing for ${targetName} to switch to. Go back one step and turn on the account-wide switch to bring them along.`}
            </InlineAlert>
          ) : null}
          <details className="fold">
            <summary>
              Backed up first · AddOns stay as they are · <em>close WoW before you start</em>
            </summary>
            <p>
              {`Many AddOns save how they look once and then remember, per character, which of those saved looks to use. ${targetName} is switched over to the one ${sourceName} uses — without that step the files would arrive and nothing would change in the game.`}
            </p>
            <p>
              Everything this replaces is backed up before the first file is written, and nothing
              else. The AddOns themselves are never touched, because both characters already have
              them installed.
            </p>
            <p>
              WoW saves its settings when you log out. If it is running, it will overwrite this.
            </p>
          </details>
        </WizardPanel>
      </>,
      <WizardFooter
        hint={reviewHint(
          planning ? null : plan,
          source ? withRealm(source) : sourceName,
          target ? withRealm(target) : targetName,
        )}
        busyMessage={clone.start.isPending ? "Starting…" : null}
        onBack={() => go(previousStep("review"))}
        continueLabel="Start cloning"
        canContinue={files > 0 && !clone.start.isPending && !gate.blocked}
        onContinue={() => dispatch({ type: "confirm" })}
        confirm={{
          active: confirming,
          question: confirm.question,
          tone: confirm.tone,
          confirmLabel: "Back up and start",
          request: () => dispatch({ type: "confirm" }),
          onConfirm: () => {
            go("run");
            clone.start.mutate();
          },
          onCancel: () => dispatch({ type: "cancelConfirm" }),
        }}
      />,
    );
  }

  return frame(
    <>
      {clone.start.isError ? (
        <InlineAlert>
          {errorMessage(clone.start.error, "The clone could not be started.")}
        </InlineAlert>
      ) : null}
      <WizardPanel title="Clones" description={runDescription(runningCount)}>
        {jobs.length === 0 ? (
          <AppStateNotice
            loading={clone.start.isPending}
            message={clone.start.isPending ? "Starting…" : "Nothing has run yet."}
          />
        ) : (
          <ul className="clone-jobs">
            {jobs.map((job) => (
              <CloneJobRow
                key={job.jobId}
                job={job}
                stopPending={clone.cancel.isPending && clone.cancel.variables === job.jobId}
                onStop={(id) => clone.cancel.mutate(id)}
              />
            ))}
          </ul>
        )}
        {clone.cancel.isError ? (
          <InlineAlert>
            {errorMessage(clone.cancel.error, "Stopping the clone failed.")}
          </InlineAlert>
        ) : null}
      </WizardPanel>
    </>,
    <WizardFooter
      hint={runHint(clone.running, gate.isRunning, target ? withRealm(target) : targetName)}
      continueLabel="Clone another character"
      canContinue={!clone.running}
      onContinue={() => dispatch({ type: "another" })}
    />,
  );
}
