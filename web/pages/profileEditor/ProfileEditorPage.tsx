/**
 * Make or edit one UI of the library: describe it, say which AddOns and settings of one
 * installation it is made of and whose setup it is, then save it, build a package file from it or
 * publish it. Nothing here writes into the game folder: the package goes to the exports folder.
 */
import { useEffect, useMemo, useState } from "react";
import { SETTINGS_CATEGORIES, type CharacterTarget } from "../../app/commands/shared";
import { errorMessage } from "../../app/errors";
import { navigationStore } from "../../app/navigation";
import { notify } from "../../app/notifications";
import { scrollToTop } from "../../app/mainContent";
import { usePageTitle } from "../../app/pageTitle";
import { useAuthContext } from "../../app/session";
import { Button } from "../../components/Button";
import { CharacterPicker } from "../../components/CharacterPicker";
import { formatBytes } from "../../app/format/formatters";
import { WizardPanel, WizardShell } from "../../components/wizard/Wizard";
import { useInstallationState } from "../../hooks/installations";
import {
  emptyProfileDetails,
  newSavedProfile,
  type ProfileDetails,
  type SavedProfile,
} from "../../hooks/profile";
import {
  buildProfileContent,
  contentForInstallation,
  isTravellingSettingsFile,
  relativeSettingsPath,
} from "../../hooks/profileContent";
import {
  backendConfigured,
  nextVersion,
  publishingProblems,
  type VersionLevel,
} from "../../hooks/profilePublish";
import { useAddonScan } from "../../hooks/useAddonScan";
import { useProfileLibrary } from "../../hooks/useProfileLibrary";
import { useProfilePublication } from "../../hooks/useProfilePublication";
import { useWtfScan } from "../../hooks/useWtfScan";
import {
  GAME_GROUP_LABEL,
  groupAddons,
  settingsFileRows,
  settingsGroups,
} from "../export/exportModel";
import { DetailsStep } from "./DetailsStep";
import {
  defaultSettingsSelection,
  editorExportSelection,
  publishAdvice,
  type SettingsGroup as RuleSettingsGroup,
  type SharedGroup,
} from "./rules";
import "./profileEditor.css";

export type EditorStep = "details" | "addons" | "settings" | "review";
const STEPS: { id: EditorStep; title: string; description: string }[] = [
  { id: "details", title: "Details", description: "Name and screenshots" },
  { id: "addons", title: "AddOns", description: "Whose UI, and what it uses" },
  { id: "settings", title: "Settings", description: "How it is set up" },
  { id: "review", title: "Review", description: "Save or share" },
];
const NAME_WARNING =
  "Give the profile a name. It is what you and anyone you share it with will see.";

const detailsOf = (p: SavedProfile): ProfileDetails => ({
  name: p.name,
  version: p.version,
  summary: p.summary,
  description: p.description,
  changelog: p.changelog,
  tags: [...p.tags],
  screenshotPaths: [...p.screenshotPaths],
  bannerPath: p.bannerPath,
  coverCrop: p.coverCrop,
  bannerCrop: p.bannerCrop,
  highlights: [...p.highlights],
});
const sameSet = (a: ReadonlySet<string>, b: readonly string[]) =>
  a.size === b.length && b.every((x) => a.has(x));

/** Whether leaving now would lose something the user wrote or chose. */
export function hasUnsavedChanges(
  record: SavedProfile | null,
  details: ProfileDetails,
  seeded: boolean,
  selection: { addons: ReadonlySet<string>; settings: ReadonlySet<string>; include: boolean },
): boolean {
  if (record === null)
    return (
      [details.name, details.summary, details.description, details.changelog].some(
        (t) => t.trim() !== "",
      ) ||
      details.tags.length > 0 ||
      details.screenshotPaths.length > 0 ||
      details.bannerPath !== null
    );
  const was = detailsOf(record);
  const changed = (["name", "version", "summary", "description", "changelog"] as const).some(
    (k) => was[k] !== details[k],
  );
  const lists =
    was.tags.join("\n") !== details.tags.join("\n") ||
    was.screenshotPaths.join("\n") !== details.screenshotPaths.join("\n") ||
    was.bannerPath !== details.bannerPath;
  if (changed || lists) return true;
  if (!seeded) return false;
  const content = record.content;
  if (content === null) return selection.addons.size > 0 || selection.settings.size > 0;
  return (
    content.includeSettings !== selection.include ||
    !sameSet(selection.addons, content.addonDirectories) ||
    !sameSet(selection.settings, content.savedVariablePaths)
  );
}

export default function ProfileEditorPage() {
  const activeId = navigationStore((s) => s.activeProfileId);
  const pendingStep = navigationStore((s) => s.pendingEditorStep);
  const library = useProfileLibrary();
  const auth = useAuthContext();
  const record = activeId === null ? null : (library.list.find((p) => p.id === activeId) ?? null);
  const title = activeId !== null ? "Edit UI" : "New UI";
  usePageTitle(title);

  const installation = useInstallationState();
  const gamePath = record?.content?.gamePath ?? installation.selectedGamePath;
  const addonScan = useAddonScan(gamePath);
  const wtf = useWtfScan(gamePath);
  const publication = useProfilePublication(record?.id ?? null);
  const listing = publication.listing;

  // My UIs can open the editor on a given step; that wish is taken once.
  const [step, setStep] = useState<EditorStep>(
    () => (navigationStore.getState().pendingEditorStep as EditorStep | null) ?? "details",
  );
  const [details, setDetails] = useState<ProfileDetails>(emptyProfileDetails);
  const [detailsFor, setDetailsFor] = useState<string | null | undefined>(undefined);
  const [seededFor, setSeededFor] = useState<string | null>(null);
  const [addons, setAddons] = useState<ReadonlySet<string>>(new Set());
  const [settings, setSettings] = useState<ReadonlySet<string>>(new Set());
  const [include, setInclude] = useState(true);
  const [character, setCharacter] = useState<CharacterTarget | null>(null);
  const [visibility, setVisibility] = useState<"unlisted" | "public">("unlisted");
  const [visibilityFor, setVisibilityFor] = useState<string | null>(null);
  const [nameWarning, setNameWarning] = useState(false);
  const [characterMissing, setCharacterMissing] = useState(false);
  const [done, setDone] = useState<"published" | "updated" | null>(null);
  const [chooser, setChooser] = useState(false);
  const [working, setWorking] = useState(false);

  useEffect(() => {
    if (pendingStep !== null) navigationStore.getState().setPendingEditorStep(null);
  }, [pendingStep]);
  useEffect(() => scrollToTop(), [step]);

  // Details from the record each time the target changes, once the library is read.
  const libraryRead = library.profiles.isSuccess;
  if (libraryRead && detailsFor !== activeId) {
    setDetailsFor(activeId);
    setDetails(record ? detailsOf(record) : emptyProfileDetails());
    setSeededFor(null);
  }
  if (listing && visibilityFor !== listing.id) {
    setVisibilityFor(listing.id);
    if (listing.visibility !== "draft") setVisibility(listing.visibility);
  }

  // Scans the installation has not had yet.
  const { scan: scanAddons } = addonScan;
  const { scan: scanWtf } = wtf;
  const needAddons = gamePath !== null && !addonScan.cacheLoading && !addonScan.hasCachedScan;
  const needWtf = gamePath !== null && !wtf.cacheLoading && !wtf.hasCachedScan;
  useEffect(() => {
    if (needAddons) scanAddons().catch(() => undefined);
  }, [needAddons, scanAddons]);
  useEffect(() => {
    if (needWtf) scanWtf();
  }, [needWtf, scanWtf]);

  const addonGroups = useMemo(() => groupAddons(addonScan.addons), [addonScan.addons]);
  const scan = wtf.metadata;
  const rows = settingsFileRows(gamePath ?? "", scan);
  const displayGroups = settingsGroups(rows, addonGroups);
  const ruleGroups: RuleSettingsGroup[] = displayGroups.map((g) => ({
    key: g.key,
    kind: g.label === GAME_GROUP_LABEL ? "game" : "addon",
    files: g.rows.map((r) => ({
      path: r.file.filePath,
      fileName: r.file.fileName,
      owner: r.file.owner,
    })),
  }));
  const relative = (path: string) => relativeSettingsPath(gamePath ?? "", path);

  // Seeding: once per UI and installation, when the scans and the library are ready.
  const seedKey = `${activeId ?? "new"}|${gamePath ?? ""}`;
  const ready =
    gamePath !== null && libraryRead && addonScan.hasCachedScan && wtf.metadata !== null;
  if (ready && detailsFor === activeId && seededFor !== seedKey) {
    setSeededFor(seedKey);
    const content = contentForInstallation(record, gamePath);
    const folders = content
      ? content.addonDirectories
      : addonGroups.flatMap((g) => g.members.map((m) => m.directoryName));
    setInclude(content?.includeSettings ?? true);
    setAddons(new Set(folders));
    setSettings(
      content
        ? new Set(content.savedVariablePaths)
        : defaultSettingsSelection(ruleGroups, folders, gamePath),
    );
    const scope = content?.scope;
    setCharacter(
      scope && scope.accountName && scope.realmName && scope.characterName
        ? {
            accountName: scope.accountName,
            realmName: scope.realmName,
            characterName: scope.characterName,
          }
        : null,
    );
  }
  const seeded = seededFor === seedKey;

  const selectedGroups = addonGroups.filter((g) => addons.has(g.primary.directoryName));
  const selectedSettingsGroups = displayGroups.filter((g) =>
    g.rows.some((r) => settings.has(relative(r.file.filePath))),
  );
  const travelling = (() => {
    const files = new Set<string>();
    const groups = new Set<string>();
    if (character === null) return { files, groups };
    for (const g of displayGroups)
      for (const r of g.rows)
        if (
          settings.has(relative(r.file.filePath)) &&
          isTravellingSettingsFile(r.file, character)
        ) {
          files.add(relative(r.file.filePath));
          groups.add(g.key);
        }
    return { files, groups };
  })();
  const settingsBytes = rows
    .filter((r) => settings.has(relative(r.file.filePath)))
    .reduce((sum, r) => sum + r.file.sizeBytes, 0);
  const gameVersion = (gamePath ?? "").split(/[\\/]/).filter(Boolean).pop()?.toLowerCase() ?? "";
  const hasContent = gamePath !== null ? !seeded || addons.size > 0 || settings.size > 0 : false;
  const signedIn = auth.user !== null;
  const problems = publishingProblems({
    ...details,
    screenshotCount: details.screenshotPaths.length,
    hasContent,
    hasShareCharacter: character !== null,
    signedIn,
  });
  const currentRelease =
    publication.releases.find((r) => r.id === listing?.currentVersionId) ?? null;
  const advice = publishAdvice(
    currentRelease,
    selectedGroups.length,
    selectedSettingsGroups.length,
  );
  const unsaved = hasUnsavedChanges(record, details, seeded, { addons, settings, include });

  const change = (next: ProfileDetails) => {
    setDetails(next);
    setDone(null);
  };
  const goTo = (next: EditorStep) => {
    setStep(next);
    setDone(null);
  };
  const leave = () => {
    navigationStore.getState().setActiveProfileId(null);
    navigationStore.getState().setCurrentPage("profiles");
  };

  /** The library record as the editor holds it; none (and back to Details) without a name. */
  const makeRecord = (version = details.version): SavedProfile | null => {
    if (details.name.trim() === "") {
      setNameWarning(true);
      goTo("details");
      return null;
    }
    const content = buildProfileContent(gamePath, seeded, record?.content ?? null, {
      addonDirectories: [...addons],
      savedVariablePaths: [...settings],
      includeSettings: include,
      character,
    });
    const edited = { ...details, version };
    if (record === null) return newSavedProfile(edited, content);
    return { ...record, ...edited, content, updatedAt: new Date().toISOString() };
  };

  const selectionFor = (profile: SavedProfile) =>
    editorExportSelection({
      details: profile,
      profileId: profile.id,
      groups: addonGroups.map((g): SharedGroup => ({
        key: g.key,
        primary: g.primary,
        members: g.members,
        name: g.name,
        projectId: g.projectId === null ? null : Number(g.projectId),
        version: g.primary.version,
        websiteUrl: g.websiteUrl || null,
        iconUrl: g.iconUrl || null,
      })),
      selectedAddons: addons,
      travellingSettings: travelling.files,
      travellingGroupCount: travelling.groups.size,
      includeSettings: include,
      categories: new Set(SETTINGS_CATEGORIES),
      shareCharacter: character,
      carryPicturesFrom: profile.exports.find((e) => e.exportPath !== "")?.exportPath ?? null,
    });

  const saveRecord = async (profile: SavedProfile) => {
    await library.save.mutateAsync(profile);
    navigationStore.getState().setActiveProfileId(profile.id);
  };

  const save = async () => {
    const profile = makeRecord();
    if (!profile) return;
    setWorking(true);
    try {
      await library.save.mutateAsync(profile);
      notify.success(
        record ? "Profile saved" : "Profile created",
        `${profile.name} holds ${selectedGroups.length} AddOns and ${selectedSettingsGroups.length} AddOn settings. Nothing was written into your WoW folder.`,
      );
      leave();
    } catch (failure) {
      notify.error(
        "Could not save the profile",
        errorMessage(failure, "Writing the profile failed."),
      );
    } finally {
      setWorking(false);
    }
  };

  const needsCharacter = () => {
    if (character !== null) return false;
    setCharacterMissing(true);
    goTo("addons");
    notify.error(
      "One thing is missing",
      "Say which character's setup this UI is. That is what gets packaged.",
    );
    return true;
  };

  const saveAsFile = async () => {
    const profile = makeRecord();
    if (!profile || needsCharacter()) return;
    if (gamePath === null) {
      notify.error(
        "No installation selected",
        "Choose a World of Warcraft installation in Settings first. The package is built from it.",
      );
      return;
    }
    setWorking(true);
    try {
      await saveRecord(profile);
      const built = await publication.buildFile.mutateAsync({
        profile,
        gamePath,
        selection: selectionFor(profile),
      });
      await library.recordExport.mutateAsync({
        id: profile.id,
        record: {
          exportPath: built.exportPath,
          fileName: built.fileName,
          version: profile.version.trim(),
          exportedAtUnix: built.createdAtUnix,
        },
      });
      notify.success(
        "Package saved",
        `${built.fileName} — ${formatBytes(built.sizeBytes)}. It is in this installation's export folder, ready to send.`,
      );
    } catch (failure) {
      notify.error("Could not build the package", errorMessage(failure, "The build failed."));
    } finally {
      setWorking(false);
    }
  };

  const publish = async (version: string) => {
    setChooser(false);
    const profile = makeRecord(version);
    if (!profile) return;
    change({ ...details, version });
    if (needsCharacter()) return;
    if (problems.length > 0) {
      goTo("details");
      notify.error("This UI cannot be published yet", problems[0]);
      return;
    }
    if (gamePath === null) {
      notify.error(
        "No installation selected",
        "Choose a World of Warcraft installation on the Dashboard first. The package is built from it.",
      );
      return;
    }
    setWorking(true);
    try {
      try {
        await saveRecord(profile);
      } catch (failure) {
        notify.error(
          "Could not save the profile",
          errorMessage(failure, "Writing the profile failed, so nothing was published."),
        );
        return;
      }
      const published = await publication.publish.mutateAsync({
        profile,
        visibility,
        gameVersion,
        gameBuild: null,
        addonCount: selectedGroups.length,
        settingsCount: selectedSettingsGroups.length,
        gamePath,
        selection: selectionFor(profile),
      });
      const emptied = { ...profile, changelog: "" };
      await library.save.mutateAsync(emptied).catch(() => undefined);
      setDetails((d) => ({ ...d, changelog: "" }));
      setDone("published");
      notify.success(
        "UI published",
        published.visibility === "public"
          ? `${profile.name} is on Explore as version ${version}. Its link name is ${published.slug}.`
          : `${profile.name} is published for anyone with its link name, ${published.slug}. It is not listed in Explore.`,
      );
    } catch (failure) {
      notify.error(
        "Could not publish this UI",
        errorMessage(failure, "Publishing failed. Nothing was put online."),
      );
    } finally {
      setWorking(false);
    }
  };

  const updateDetails = async () => {
    const profile = makeRecord();
    if (!profile || !listing) return;
    if (problems.length > 0) {
      goTo("details");
      notify.error("This UI cannot be published yet", problems[0]);
      return;
    }
    setWorking(true);
    try {
      try {
        await saveRecord(profile);
      } catch (failure) {
        notify.error("Could not save this profile", errorMessage(failure, "Saving failed."));
        return;
      }
      await publication.updateListing.mutateAsync({ listing, profile, gameVersion, visibility });
      setDone("updated");
      notify.success(
        "Your changes are online",
        "The wording, the tags and every picture people see now match this profile. A new package still needs a version update.",
      );
    } catch (failure) {
      notify.error(
        "Could not update the listing",
        errorMessage(failure, "Writing the listing failed."),
      );
    } finally {
      setWorking(false);
    }
  };

  const takeDown = async () => {
    if (!listing || !window.confirm("Take this UI off Explore?")) return;
    try {
      await publication.unpublish.mutateAsync(listing);
      notify.success(
        "UI removed",
        `${details.name} is no longer on Explore. Your profile and every package you built are untouched.`,
      );
    } catch (failure) {
      notify.error(
        "Could not remove this UI",
        errorMessage(failure, "Taking the listing down failed. It is still online."),
      );
    }
  };

  const description =
    activeId !== null
      ? "Change what this UI is and what it is made of. Packages you already built keep their own copy."
      : "Describe a UI, then say which AddOns and settings belong to it. Nothing is packaged yet.";

  let blocked: string | null = null;
  if (library.profiles.isPending && library.profiles.fetchStatus !== "idle")
    blocked = "Opening your UIs...";
  else if (library.profiles.isError)
    blocked = errorMessage(library.profiles.error, "Reading your saved UIs failed.");
  else if (activeId !== null && libraryRead && record === null)
    blocked = "That UI is no longer in your library. It may have been deleted.";

  const index = STEPS.findIndex((s) => s.id === step);
  const busy = working || library.isSaving || publication.busy || publication.building;
  const noInstallation = (
    <p className="profile-editor-note">
      Select a World of Warcraft installation on the Dashboard before choosing what this UI is made
      of.
    </p>
  );
  const scanning = addonScan.isScanning || wtf.isScanning;

  const footer = (
    <div className="wizard-footer profile-editor-footer">
      <Button label="Back" disabled={index === 0} onClick={() => goTo(STEPS[index - 1]!.id)} />
      <Button
        label={unsaved ? "Discard changes" : "Close without saving"}
        disabled={busy}
        onClick={() => {
          if (!unsaved || window.confirm("Leave without saving your changes?")) leave();
        }}
      />
      <span className="profile-editor-footer-gap" />
      {step === "review" ? (
        <>
          {record === null || !listing ? (
            <Button
              label={record === null ? "Save as draft" : "Save"}
              disabled={busy}
              onClick={() => void save()}
            />
          ) : null}
          <Button label="Save as file" disabled={busy} onClick={() => void saveAsFile()} />
          <Button
            variant="primary"
            label={
              !listing
                ? "Publish UI"
                : advice.kind === "updateDetails"
                  ? "Update details"
                  : "Publish new version"
            }
            disabled={busy || !backendConfigured()}
            onClick={() => {
              if (!listing) void publish(details.version);
              else if (advice.kind === "updateDetails") void updateDetails();
              else setChooser(true);
            }}
          />
          {listing ? (
            <Button
              label={
                advice.kind === "updateDetails" ? "Publish new version" : "Update details only"
              }
              disabled={busy || !backendConfigured()}
              onClick={() =>
                advice.kind === "updateDetails" ? setChooser(true) : void updateDetails()
              }
            />
          ) : null}
        </>
      ) : (
        <Button
          variant="primary"
          label="Next"
          onClick={() => {
            if (step === "details" && details.name.trim() === "") setNameWarning(true);
            else {
              setNameWarning(false);
              goTo(STEPS[index + 1]!.id);
            }
          }}
        />
      )}
    </div>
  );

  return (
    <WizardShell
      title={title}
      description={description}
      steps={STEPS}
      step={step}
      blockedMessage={blocked}
      footer={footer}
    >
      {blocked === null && activeId !== null && record === null ? null : null}
      {nameWarning && details.name.trim() === "" ? (
        <p role="alert" className="profile-editor-warning">
          {NAME_WARNING}
        </p>
      ) : null}
      {step === "details" ? (
        <DetailsStep details={details} published={listing !== null} onChange={change} />
      ) : null}
      {step === "addons" ? (
        gamePath === null ? (
          noInstallation
        ) : (
          <>
            <WizardPanel title="Whose setup is this?">
              <CharacterPicker
                accounts={wtf.metadata?.characterProfiles.accounts ?? []}
                value={character}
                label="Character"
                hint={
                  characterMissing && character === null
                    ? "Pick a character here, then press Publish UI again. Saving a draft works without it."
                    : character === null
                      ? "Needed to publish. Saving a draft works without it."
                      : `${travelling.files.size} of the settings files you ticked belong to this character or the whole account, and will travel.`
                }
                onChange={setCharacter}
              />
            </WizardPanel>
            <WizardPanel
              title="Choose AddOns"
              description="Everything an AddOn installs travels with it, so it works at the other end."
            >
              {scanning ? <p>Reading your installation...</p> : null}
              {addonGroups.length === 0 && !scanning ? (
                <p>No AddOns were found in this installation.</p>
              ) : (
                <ul className="profile-editor-list" aria-label="AddOns">
                  {addonGroups.map((g) => (
                    <li key={g.key}>
                      <label>
                        <input
                          type="checkbox"
                          checked={addons.has(g.primary.directoryName)}
                          onChange={(e) => {
                            const next = new Set(addons);
                            for (const m of g.members)
                              if (e.target.checked) next.add(m.directoryName);
                              else next.delete(m.directoryName);
                            setAddons(next);
                            setSettings(defaultSettingsSelection(ruleGroups, next, gamePath));
                          }}
                        />
                        {g.name}{" "}
                        <small>
                          {g.members.length > 1
                            ? `${g.primary.directoryName} · ${g.members.length} folders`
                            : g.primary.directoryName}
                        </small>
                      </label>
                    </li>
                  ))}
                </ul>
              )}
              <Button label="Scan again" onClick={() => void scanAddons().catch(() => undefined)} />
            </WizardPanel>
          </>
        )
      ) : null}
      {step === "settings" ? (
        gamePath === null ? (
          noInstallation
        ) : (
          <>
            <WizardPanel
              title="Choose AddOn settings"
              description="One row per AddOn, not per file -- this is how your UI is set up."
            >
              {displayGroups.length === 0 && !scanning ? (
                <p>No AddOn settings were found in this installation.</p>
              ) : (
                <ul className="profile-editor-list" aria-label="AddOn settings">
                  {displayGroups.map((g) => {
                    const paths = g.rows.map((r) => relative(r.file.filePath));
                    return (
                      <li key={g.key}>
                        <label>
                          <input
                            type="checkbox"
                            checked={paths.some((p) => settings.has(p))}
                            onChange={(e) => {
                              const next = new Set(settings);
                              for (const p of paths)
                                if (e.target.checked) next.add(p);
                                else next.delete(p);
                              setSettings(next);
                            }}
                          />
                          {g.label}{" "}
                          <small>
                            {formatBytes(g.rows.reduce((s, r) => s + r.file.sizeBytes, 0))}
                          </small>
                        </label>
                      </li>
                    );
                  })}
                </ul>
              )}
              <Button label="Scan again" onClick={() => scanWtf()} />
            </WizardPanel>
            <WizardPanel
              title="WoW's own settings"
              description="The parts that belong to no AddOn. Everything else in this step comes from the AddOns you picked."
            >
              <label>
                <input
                  type="checkbox"
                  checked={include}
                  onChange={(e) => setInclude(e.target.checked)}
                />{" "}
                Include WoW's own settings
              </label>
            </WizardPanel>
          </>
        )
      ) : null}
      {step === "review" ? (
        <>
          <WizardPanel title="Review">
            <dl className="profile-editor-summary">
              <dt>Name</dt>
              <dd>{details.name.trim() || "—"}</dd>
              <dt>Version</dt>
              <dd>{details.version || "—"}</dd>
              <dt>What it is for</dt>
              <dd>{details.tags.length > 0 ? details.tags.join(", ") : "Not said"}</dd>
              <dt>Screenshots</dt>
              <dd>
                {details.screenshotPaths.length === 0
                  ? "None"
                  : `${details.screenshotPaths.length} pictures`}
              </dd>
              <dt>AddOns</dt>
              <dd>{`${selectedGroups.length} of ${addonGroups.length}`}</dd>
              <dt>AddOn settings</dt>
              <dd>{`${selectedSettingsGroups.length} of ${displayGroups.length}`}</dd>
              <dt>Interface layout</dt>
              <dd>{include ? "Included" : "Not included"}</dd>
              <dt>Settings data</dt>
              <dd>{formatBytes(settingsBytes)}</dd>
              <dt>Shared from</dt>
              <dd>
                {character
                  ? `${character.characterName} · ${character.realmName}`
                  : "Not chosen yet"}
              </dd>
              <dt>Settings that travel</dt>
              <dd>
                {travelling.files.size === 0
                  ? "—"
                  : `${travelling.groups.size} AddOns · ${travelling.files.size} files`}
              </dd>
            </dl>
          </WizardPanel>
          <PublishingPanel
            configured={backendConfigured()}
            signedIn={signedIn}
            loading={publication.listingLoading}
            failed={publication.listingError !== null}
            listing={listing}
            visibility={visibility}
            onVisibility={setVisibility}
            problems={problems}
            progress={publication.progress}
            reason={advice.reason}
            onTakeDown={() => void takeDown()}
            done={done}
            name={details.name}
            version={details.version}
            onBack={leave}
          />
        </>
      ) : null}
      {chooser ? (
        <VersionChooser
          version={details.version}
          onChoose={(v) => void publish(v)}
          onClose={() => setChooser(false)}
        />
      ) : null}
    </WizardShell>
  );
}

const STAGE_STEPS = {
  building: "Step 1 of 3 · packing your settings",
  uploading: "Step 2 of 3 · sending it to your account",
  listing: "Step 3 of 3 · writing the listing",
} as const;

function PublishingPanel(props: {
  configured: boolean;
  signedIn: boolean;
  loading: boolean;
  failed: boolean;
  listing: ReturnType<typeof useProfilePublication>["listing"];
  visibility: "unlisted" | "public";
  onVisibility: (v: "unlisted" | "public") => void;
  problems: string[];
  progress: ReturnType<typeof useProfilePublication>["progress"];
  reason: string;
  onTakeDown: () => void;
  done: "published" | "updated" | null;
  name: string;
  version: string;
  onBack: () => void;
}) {
  const { listing, progress } = props;
  const progressPanel = progress ? (
    <div className="profile-editor-progress" role="status">
      <strong>{progress.label}</strong>
      <progress max={100} value={progress.percent} />
      <small>{`${STAGE_STEPS[progress.stage]} · ${progress.percent}%`}</small>
      {progress.cancel ? <Button label="Stop" onClick={progress.cancel} /> : null}
    </div>
  ) : null;
  let body;
  if (!props.configured)
    body = (
      <p>
        Sharing a UI on Explore needs the Ondri backend, which this build is not connected to.
        Export the package as a file instead — everything you filled in travels with it.
      </p>
    );
  else if (!props.signedIn)
    body = (
      <>
        <p>
          Sign in to publish this UI. A listing belongs to an account, so it stays yours on any PC
          and you can take it down from any of them.
        </p>
        <Button
          label="Sign in"
          onClick={() => navigationStore.getState().setCurrentPage("account")}
        />
      </>
    );
  else if (props.loading) body = <p>Checking whether this UI is published...</p>;
  else {
    const removed = listing?.moderationState === "removed";
    const badge = !listing
      ? "Not published"
      : removed
        ? "Removed"
        : listing.moderationState === "hidden"
          ? "Hidden"
          : listing.visibility === "public"
            ? "On Explore"
            : "Link only";
    body = (
      <>
        <span className="profile-editor-badge">{badge}</span>
        {listing ? (
          <dl className="profile-editor-summary">
            <dt>Link name</dt>
            <dd>{listing.slug}</dd>
            <dt>Published version</dt>
            <dd>{listing.version ?? "—"}</dd>
            <dt>Downloads</dt>
            <dd>{listing.downloadCount}</dd>
          </dl>
        ) : null}
        {removed ? (
          <p>This UI was taken down by moderation and cannot be published again.</p>
        ) : (
          <>
            <fieldset className="profile-editor-visibility">
              <legend>Who can find it</legend>
              {(["unlisted", "public"] as const).map((v) => (
                <label key={v}>
                  <input
                    type="radio"
                    name="visibility"
                    checked={props.visibility === v}
                    onChange={() => props.onVisibility(v)}
                  />{" "}
                  {v === "unlisted" ? "Link only" : "Everyone"}
                </label>
              ))}
              <small>
                {props.visibility === "unlisted"
                  ? "Only people who know the link name can open this UI. It is not listed in Explore."
                  : "Anyone browsing Explore can find this UI, its pictures and its description."}
              </small>
            </fieldset>
            {props.problems.length > 0 ? (
              <ul className="profile-editor-problems">
                {props.problems.map((p) => (
                  <li key={p}>{p}</li>
                ))}
              </ul>
            ) : null}
            {props.failed ? <p>Checking this listing failed.</p> : null}
            {progressPanel}
            {listing ? <Button label="Remove from Explore" onClick={props.onTakeDown} /> : null}
            <p className="profile-editor-note">
              {`${props.reason} ${
                listing
                  ? "Taking the listing down removes it, its pictures and its packages."
                  : "A shared package carries your settings and names its AddOns rather than copying them."
              }`}
            </p>
          </>
        )}
      </>
    );
  }
  return (
    <WizardPanel title="Share on Explore">
      {props.done && listing ? (
        <div className="profile-editor-done" role="status">
          <strong>
            {props.done === "published"
              ? `${props.name} ${props.version} is online.`
              : `${props.name} is up to date.`}
          </strong>{" "}
          {props.done === "published"
            ? listing.visibility === "public"
              ? "Anybody can find it on Explore."
              : "Only people with its link name can open it."
            : "The wording, the tags and the pictures people see now match this profile."}{" "}
          {`Its link name is ${listing.slug}.`}
          <Button label="Back to My UIs" onClick={props.onBack} />
        </div>
      ) : null}
      {body}
      {!props.configured || !props.signedIn ? progressPanel : null}
    </WizardPanel>
  );
}

function VersionChooser({
  version,
  onChoose,
  onClose,
}: {
  version: string;
  onChoose: (version: string) => void;
  onClose: () => void;
}) {
  const levels: [VersionLevel, string][] = [
    ["patch", "A fix"],
    ["minor", "New features"],
    ["major", "A rework"],
  ];
  const steps = levels.map(([level, label]) => [label, nextVersion(version, level)] as const);
  const countable = steps.every(([, next]) => next !== null);
  return (
    <div role="dialog" aria-label="How big is this update?" className="profile-editor-chooser">
      <h3>How big is this update?</h3>
      {countable ? (
        <>
          {steps.map(([label, next]) => (
            <Button key={label} label={`${label} · ${next}`} onClick={() => onChoose(next!)} />
          ))}
          <Button label="Cancel" onClick={onClose} />
        </>
      ) : (
        <>
          <p>{`Version “${version}” cannot be counted up automatically. Set the next one on the Details step.`}</p>
          <Button label="Close" onClick={onClose} />
        </>
      )}
    </div>
  );
}
