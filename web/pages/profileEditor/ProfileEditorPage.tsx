/**
 * Make or edit one UI of the library: describe it, say which AddOns and settings of one
 * installation it is made of and whose setup it is, then save it, build a package file from it or
 * publish it. Nothing here writes into the game folder: the package goes to the exports folder.
 *
 * The state and what is worked out from it are the model's (profileEditorModel.ts); what is read
 * is useProfileEditor's; what the buttons do is editorJobs'. This file lays the steps out.
 */
import type { CharacterTarget } from "../../app/commands/shared";
import { formatBytes } from "../../app/format/formatters";
import { flavorLabel, flavorOfVersion } from "../../app/format/gameVersions";
import { usePageTitle } from "../../app/pageTitle";
import { WowInstallationPicker } from "../../components/WowInstallationPicker";
import { WizardPanel, WizardShell } from "../../components/wizard/Wizard";
import { CardPreview } from "./CardPreview";
import { DetailsStep } from "./DetailsStep";
import { EditorFooter } from "./EditorFooter";
import { editorJobs, type EditorJobs } from "./editorJobs";
import {
  NAME_WARNING,
  STEPS,
  blockedMessage,
  builtFromOf,
  characterHintOf,
  driftTextOf,
  editorDescription,
  enabledPanelOf,
  packageWarningOf,
  previewPicturesOf,
  reviewFactsOf,
  switchedOffOf,
} from "./profileEditorModel";
import { ReviewStep, VersionChooser } from "./ReviewStep";
import { AddonsStep, SettingsStep } from "./SelectionSteps";
import { publishButtons } from "./rules";
import { useProfileEditor, type ProfileEditor } from "./useProfileEditor";
import "./profileEditor.css";

export { hasUnsavedChanges } from "./rules";
export type { EditorStep } from "./profileEditorModel";

type StepProps = { editor: ProfileEditor; jobs: EditorJobs };

export default function ProfileEditorPage() {
  const editor = useProfileEditor();
  const { state, src, facts } = editor;
  const title = src.activeId !== null ? "Edit UI" : "New UI";
  usePageTitle(title);
  const jobs = editorJobs(editor);
  const withPreview = state.step === "details" || state.step === "review";
  return (
    <WizardShell
      title={title}
      description={editorDescription(src.activeId !== null)}
      steps={STEPS}
      step={state.step}
      blockedMessage={blockedMessage(src.library.profiles, src.activeId, src.record)}
      footer={<Footer editor={editor} jobs={jobs} />}
    >
      {state.nameWarning && facts.details.name.trim() === "" ? (
        <p role="alert" className="profile-editor-warning profile-editor-name-warning">
          {NAME_WARNING}
        </p>
      ) : null}
      <div className={`profile-editor-layout${withPreview ? " has-preview" : ""}`}>
        <div className="profile-editor-main">
          <StepContent editor={editor} jobs={jobs} />
        </div>
        {withPreview ? <Preview editor={editor} /> : null}
      </div>
      {state.chooser ? (
        <VersionChooser
          version={facts.countFrom}
          onChoose={(v) => void jobs.publish(v)}
          onClose={() => editor.dispatch({ type: "chooser", open: false })}
        />
      ) : null}
    </WizardShell>
  );
}

function StepContent({ editor, jobs }: StepProps) {
  const step = editor.state.step;
  if (step === "details") return <Details editor={editor} jobs={jobs} />;
  if (editor.src.gamePath === null && (step === "addons" || step === "settings"))
    return <NoInstallation />;
  if (step === "addons") return <Addons editor={editor} jobs={jobs} />;
  if (step === "settings") return <Settings editor={editor} jobs={jobs} />;
  return <Review editor={editor} jobs={jobs} />;
}

function NoInstallation() {
  return (
    <WizardPanel title="No installation">
      <p className="muted-line">
        Select a World of Warcraft installation on the Dashboard before choosing what this UI is
        made of.
      </p>
    </WizardPanel>
  );
}

function Details({ editor, jobs }: StepProps) {
  const { state, facts, pictures } = editor;
  const { details, listing } = facts;
  return (
    <DetailsStep
      details={listing !== null ? { ...details, version: facts.countFrom } : details}
      published={listing !== null}
      gameVersion={facts.gameVersion}
      onChange={jobs.change}
      builtFrom={<BuiltFrom editor={editor} />}
      pictures={{
        carried: pictures.carried,
        copyCarried: pictures.canCopy ? () => void jobs.copyCarried() : null,
        copying: state.copying,
      }}
    />
  );
}

function BuiltFrom({ editor }: { editor: ProfileEditor }) {
  const { src, dispatch } = editor;
  const { installations, selectedGamePath } = src.installation;
  const built = builtFromOf(src.record, installations, selectedGamePath);
  if (built.kind === "none") return null;
  if (built.kind === "stored")
    return (
      <WizardPanel title="Built from">
        <p className="muted-line">{built.text}</p>
      </WizardPanel>
    );
  return (
    <WizardPanel
      title="Built from"
      description="Its AddOns, its settings and its characters are what this UI is made of."
    >
      <WowInstallationPicker
        installations={installations}
        selectedGamePath={src.gamePath}
        onSelect={(path) => dispatch({ type: "choosePath", path })}
      />
    </WizardPanel>
  );
}

const scanningOf = (editor: ProfileEditor) =>
  editor.src.addonScan.isScanning || editor.src.wtf.isScanning;

function Addons({ editor, jobs }: StepProps) {
  const { state, src, facts } = editor;
  const { character, addons } = state.selection;
  const enabled = enabledPanelOf(
    character,
    { loading: src.enabledRead.isLoading, data: src.enabledRead.data },
    facts.enabledList,
    src.addonGroups,
    facts.defaultFolders,
    addons,
  );
  return (
    <AddonsStep
      accounts={facts.accounts}
      character={character}
      onCharacter={(c: CharacterTarget | null) => jobs.select({ type: "character", character: c })}
      characterHint={characterHintOf(
        state.characterMissing,
        character,
        facts.travelling.files.size,
      )}
      characterMissing={state.characterMissing}
      packageWarning={packageWarningOf(
        character,
        facts.seeded,
        facts.newestPackage,
        facts.packageCharacters,
      )}
      enabled={enabled}
      onTickOnly={jobs.tickOnly}
      groups={src.addonGroups}
      identities={src.identities}
      icons={src.icons}
      selected={addons}
      onToggle={(chosenGroups, on) =>
        jobs.select({
          type: "toggleAddons",
          groups: facts.groups,
          folders: chosenGroups.flatMap((g) => g.members.map((m) => m.directoryName)),
          on,
        })
      }
      scanning={scanningOf(editor)}
      onScanAgain={() => void src.addonScan.scan().catch(() => undefined)}
    />
  );
}

function Settings({ editor, jobs }: StepProps) {
  const { state, src, facts } = editor;
  const sel = state.selection;
  const { pathsOf } = facts;
  const switchedOff = switchedOffOf(
    sel.character,
    facts.enabledList,
    facts.groups.settings,
    sel.settings,
    facts.relative,
  );
  return (
    <SettingsStep
      switchedOff={switchedOff}
      onUntickSwitchedOff={() =>
        jobs.select({ type: "removeSettings", paths: switchedOff?.stillTicked ?? [] })
      }
      groups={facts.displayGroups}
      identities={src.identities}
      isGameGroup={(g) => g.key === "game"}
      pathsOf={pathsOf}
      selected={sel.settings}
      onToggle={(chosenGroups, on) =>
        jobs.select({ type: "toggleSettings", paths: chosenGroups.flatMap(pathsOf), on })
      }
      include={sel.include}
      onInclude={(on) => jobs.select({ type: "include", on })}
      categories={sel.categories}
      onCategories={(categories) => jobs.select({ type: "categories", categories })}
      scanning={scanningOf(editor)}
      onScanAgain={() => src.wtf.scan()}
    />
  );
}

function Review({ editor, jobs }: StepProps) {
  const { state, dispatch, src, facts } = editor;
  const sel = state.selection;
  const { details, listing } = facts;
  const publication = src.publication;
  const driftText = driftTextOf(
    sel,
    facts.seeded,
    facts.enabledSettled,
    facts.groups,
    facts.enabledList,
  );
  const reviewFacts = reviewFactsOf({
    details,
    selectedAddons: facts.selectedGroups.length,
    addons: src.addonGroups.length,
    selectedSettings: facts.selectedSettingsGroups.length,
    settings: facts.displayGroups.length,
    include: sel.include,
    settingsBytes: facts.settingsBytes,
    gameVersion: facts.gameVersion,
    character: sel.character,
    travelling: facts.travelling,
  });
  return (
    <ReviewStep
      facts={reviewFacts}
      drift={
        driftText === null
          ? null
          : {
              text: driftText,
              busy: sel.updating !== null,
              onUpdate: () => void jobs.bringUpToDate(),
            }
      }
      publishing={{
        configured: facts.configured,
        signedIn: facts.signedIn,
        loading: publication.listingLoading,
        failed: publication.listingError !== null,
        listing,
        visibility: facts.visibility,
        onVisibility: (value) => dispatch({ type: "visibility", value, for: listing?.id ?? null }),
        problems: facts.problems,
        progress: publication.progress,
        reason: facts.advice.reason,
        takingDown: publication.unpublish.isPending,
        onTakeDown: () => void jobs.takeDown(),
        done: state.done,
        name: details.name,
        version: details.version,
        onBack: jobs.leave,
      }}
    />
  );
}

function Preview({ editor }: { editor: ProfileEditor }) {
  const { src, facts, pictures } = editor;
  const auth = src.auth;
  const flavour = flavorOfVersion(facts.gameVersion);
  const accountName = auth.profile?.display_name?.trim() || auth.user?.email || "You";
  return (
    <CardPreview
      details={facts.details}
      pictures={previewPicturesOf(facts.details.screenshotPaths, pictures.previews)}
      gameVersion={facts.gameVersion}
      gameBuild={facts.gameBuild}
      author={{ name: accountName, avatarUrl: auth.profile?.avatar_url ?? null }}
      madeOf={{
        addons: facts.selectedGroups.length,
        settings: facts.selectedSettingsGroups.length,
        data: formatBytes(facts.settingsBytes),
        flavour: flavour ? flavorLabel(flavour) : null,
      }}
    />
  );
}

function Footer({ editor, jobs }: StepProps) {
  const { state, dispatch, src, facts } = editor;
  const { library, publication } = src;
  const step = state.step;
  const running = state.working !== null || publication.isBusy || publication.building;
  const busy = running || library.isSaving;
  return (
    <EditorFooter
      first={step === STEPS[0]!.id}
      review={step === "review"}
      onBack={() => dispatch({ type: "back" })}
      onNext={() => dispatch({ type: "next", nameEmpty: facts.details.name.trim() === "" })}
      unsaved={facts.unsaved}
      leaveDisabled={busy}
      onLeave={jobs.leave}
      saveLabel={src.record === null ? "Save as draft" : !facts.listing ? "Save" : null}
      saving={state.working === "saving"}
      saveDisabled={busy}
      onSave={() => void jobs.save()}
      building={state.working === "building"}
      buildDisabled={busy}
      onBuild={() => void jobs.saveAsFile()}
      publish={
        facts.listing?.moderationState === "removed"
          ? null
          : publishButtons(facts.listing !== null, facts.advice)
      }
      publishing={state.working === "publishing" || state.working === "updating"}
      publishDisabled={busy || !facts.configured}
      onPublish={jobs.onPublishAction}
    />
  );
}
