/**
 * The clone wizard's steps, each laid out from useCloneWizard: the scan asked for while no
 * character is known, the two characters, what travels, the plan, and the jobs.
 */
import { FolderSearch } from "lucide-react";
import { errorMessage } from "../../app/errors";
import { Button } from "../../components/Button";
import { CharacterPicker } from "../../components/CharacterPicker";
import { AppStateNotice, InlineAlert } from "../../components/controls";
import {
  InstallationPanel,
  SettingsCategoryPicker,
  WizardPanel,
} from "../../components/wizard/Wizard";
import { CloseWowGate } from "../../components/wizard/RunningGame";
import { CloneExplainer } from "./CloneExplainer";
import { CloneJobRow } from "./CloneJobRow";
import { profilesStayBehindText, switchOverText } from "./cloneModel";
import {
  accountSwitchText,
  changedFilesLine,
  planTiles,
  runDescription,
  unavailableReason,
} from "./cloneTexts";
import type { CloneWizard } from "./useCloneWizard";

type StepProps = { wizard: CloneWizard };

export function CloneStepContent({ wizard }: StepProps) {
  const { view } = wizard;
  if (view.needsScan) return <NoCharacters wizard={wizard} />;
  if (view.shownStep === "source") return <SourceStep wizard={wizard} />;
  if (view.shownStep === "contents") return <ContentsStep wizard={wizard} />;
  if (view.shownStep === "review") return <ReviewStep wizard={wizard} />;
  return <RunStep wizard={wizard} />;
}

function NoCharacters({ wizard }: StepProps) {
  const { wtf } = wizard;
  return (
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
        <InlineAlert>{errorMessage(wtf.scanError, "Scanning the WTF folder failed.")}</InlineAlert>
      ) : null}
    </WizardPanel>
  );
}

function SourceStep({ wizard }: StepProps) {
  const { state, view, installation, gamePath, wtf, accounts, clone, actions } = wizard;
  return (
    <>
      <InstallationPanel
        title="This installation"
        description="Both characters live here. Nothing leaves this folder."
        installations={installation.installations}
        selectedGamePath={gamePath}
        pending={wtf.isScanning}
        lastScannedAt={wtf.lastScannedAt}
        onSelect={actions.selectInstallation}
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
            value={state.source}
            onChange={actions.source}
          />
        </WizardPanel>
        <WizardPanel
          title="Copy onto"
          description="The character that should get that UI. Its own settings are replaced."
        >
          <CharacterPicker
            label="Target character"
            accounts={accounts}
            value={state.target}
            onChange={actions.target}
          />
        </WizardPanel>
      </div>
      {view.sameCharacter ? (
        <InlineAlert tone="warning">
          Both sides are the same character. Pick a different character to copy onto.
        </InlineAlert>
      ) : null}
      {clone.distinct ? null : <CloneExplainer />}
    </>
  );
}

function ContentsStep({ wizard }: StepProps) {
  const { state, view, actions } = wizard;
  return (
    <>
      <SettingsCategoryPicker
        selected={state.selected}
        onChange={actions.categories}
        available={view.available}
        hint="Everything is copied unless you switch it off. AddOn settings always travel — they are what a UI is made of."
        unavailableReason={unavailableReason(view.crossesAccounts, view.sourceName)}
      />
      {view.crossesAccounts ? (
        <WizardPanel
          title="These characters are on different accounts"
          description={accountSwitchText(
            view.sourceName,
            state.target?.accountName ?? "that account",
          )}
        >
          <label className="switch-row">
            <input
              type="checkbox"
              role="switch"
              checked={state.includeAccountSettings}
              onChange={(event) => actions.accountSettings(event.target.checked)}
            />
            <span>Also copy the settings shared by the whole account</span>
          </label>
        </WizardPanel>
      ) : null}
    </>
  );
}

function ReviewStep({ wizard }: StepProps) {
  const { view, clone, gate } = wizard;
  const { shownPlan, sourceName, targetName } = view;
  const changed = shownPlan !== null ? changedFilesLine(shownPlan, targetName) : null;
  return (
    <>
      {clone.plan.isError ? (
        <InlineAlert>
          {errorMessage(clone.plan.error, "The clone could not be planned.")}
        </InlineAlert>
      ) : null}
      <CloseWowGate gate={gate} mode="write" passLabel="Clone anyway" />
      <WizardPanel title="What this will do">
        {view.planning ? (
          <AppStateNotice loading message="Looking at both characters…" />
        ) : shownPlan === null ? (
          <AppStateNotice message="No plan yet." />
        ) : (
          <div className="figure-tiles">
            {planTiles(shownPlan, sourceName, targetName).map((tile) => (
              <div key={tile.label} className={`figure-tile ${tile.warn ? "figure-warn" : ""}`}>
                <span className="figure-value">{tile.value}</span>
                <span className="figure-label">{tile.label}</span>
                <span className="figure-detail">{tile.detail}</span>
              </div>
            ))}
          </div>
        )}
        {changed !== null ? <p className="muted-line">{changed}</p> : null}
        {shownPlan?.profilesStayBehind ? (
          <InlineAlert tone="warning">{profilesStayBehindText(targetName)}</InlineAlert>
        ) : null}
        <details className="fold">
          <summary>
            Backed up first · AddOns stay as they are · <em>close WoW before you start</em>
          </summary>
          <p>{switchOverText(sourceName, targetName)}</p>
          <p>
            Everything this replaces is backed up before the first file is written, and nothing
            else. The AddOns themselves are never touched, because both characters already have them
            installed.
          </p>
          <p>WoW saves its settings when you log out. If it is running, it will overwrite this.</p>
        </details>
      </WizardPanel>
    </>
  );
}

function RunStep({ wizard }: StepProps) {
  const { view, clone, jobs, actions } = wizard;
  return (
    <>
      {clone.start.isError ? (
        <InlineAlert>
          {errorMessage(clone.start.error, "The clone could not be started.")}
        </InlineAlert>
      ) : null}
      <WizardPanel title="Clones" description={runDescription(view.runningCount)}>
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
                onStop={actions.stop}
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
    </>
  );
}
