/**
 * Make or edit one UI of the library: describe it, say which AddOns and settings of one
 * installation it is made of and whose setup it is, then save it, build a package file from it or
 * publish it. Nothing here writes into the game folder: the package goes to the exports folder.
 */
import { useEffect, useMemo, useReducer, useState } from "react";
import type { CharacterTarget } from "../../app/commands/shared";
import { memoByReference } from "../../app/memoByReference";
import { extractPackagePictures, fetchPublishedPictures } from "../../app/commands/profilePictures";
import { errorMessage } from "../../app/errors";
import { navigationStore } from "../../app/navigation";
import { notify } from "../../app/notifications";
import { scrollToTop } from "../../app/mainContent";
import { usePageTitle } from "../../app/pageTitle";
import { useAuthContext } from "../../app/session";
import { WowInstallationPicker } from "../../components/WowInstallationPicker";
import { countText, formatBytes, formatDate, unixSecondsToMs } from "../../app/format/formatters";
import {
  flavorOfVersion,
  gameVersionLabel,
  flavorLabel,
  gameVersionOfPath,
} from "../../app/format/gameVersions";
import { WizardPanel, WizardShell } from "../../components/wizard/Wizard";
import { identityFor } from "../../hooks/addonIdentity";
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
  contentGamePath,
  isTravellingSettingsFile,
  relativeSettingsPath,
  samePath,
} from "../../hooks/profileContent";
import {
  backendConfigured,
  publishingProblems,
  versionToCountFrom,
} from "../../hooks/profilePublish";
import { useAddonIcons, useAddonIdentities } from "../../hooks/useAddonCatalog";
import { useAddonScan } from "../../hooks/useAddonScan";
import {
  useEnabledAddons,
  useInstallationPackages,
  usePackagePictures,
  useScreenshotPreviews,
} from "../../hooks/useEditorData";
import { useProfileLibrary } from "../../hooks/useProfileLibrary";
import { useProfilePublication } from "../../hooks/useProfilePublication";
import { useWtfScan } from "../../hooks/useWtfScan";
import {
  GAME_GROUP_LABEL,
  groupAddons,
  settingsGroupsOf,
  settingsRowsOf,
  type AddonGroup,
  type SettingsFileRow,
  type SettingsGroup as DisplayGroup,
} from "../export/exportModel";
import { CardPreview } from "./CardPreview";
import { DetailsStep } from "./DetailsStep";
import { EditorFooter } from "./EditorFooter";
import { ReviewStep, VersionChooser, type ReviewFacts } from "./ReviewStep";
import { AddonsStep, SettingsStep, type EnabledPanel } from "./SelectionSteps";
import {
  builtFromText,
  carriedPictures,
  charactersOfShareKey,
  defaultAddonFolders,
  driftNotice,
  editorExportSelection,
  enabledListSentence,
  expectedSelection,
  hasUnsavedChanges,
  packagesOfUi,
  publishAdvice,
  publishButtons,
  selectionDrift,
  splitAddonsByEnabled,
  splitSettingsGroupsByEnabled,
  switchedOffSettingsSentence,
  type PublishAction,
  type SettingsGroup as RuleSettingsGroup,
  type SharedGroup,
} from "./rules";
import { characterKey, initialSelection, selectionReducer, type Groups } from "./selection";
import "./profileEditor.css";

export { hasUnsavedChanges } from "./rules";

export type EditorStep = "details" | "addons" | "settings" | "review";
const STEPS: { id: EditorStep; title: string; description: string }[] = [
  { id: "details", title: "Details", description: "Name and screenshots" },
  { id: "addons", title: "AddOns", description: "Whose UI, and what it uses" },
  { id: "settings", title: "Settings", description: "How it is set up" },
  { id: "review", title: "Review", description: "Save or share" },
];
const isStep = (value: unknown): value is EditorStep => STEPS.some((s) => s.id === value);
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

const ruleGroupOf = (g: DisplayGroup): RuleSettingsGroup => ({
  key: g.key,
  kind: g.label === GAME_GROUP_LABEL && g.key === "game" ? "game" : "addon",
  files: g.rows.map((r) => ({
    path: r.file.filePath,
    fileName: r.file.fileName,
    owner: r.file.owner,
  })),
});

const editorRuleGroups = memoByReference((groups: DisplayGroup[]) => groups.map(ruleGroupOf));
/** Each scanned file's path as the library keeps it. */
const editorPaths = memoByReference((rows: readonly SettingsFileRow[], gamePath: string) => {
  const paths = new Map<string, string>();
  for (const row of rows)
    paths.set(row.file.filePath, relativeSettingsPath(gamePath, row.file.filePath));
  return paths;
});

const sharedGroupOf = (g: AddonGroup): SharedGroup => ({
  key: g.key,
  primary: g.primary,
  members: g.members,
  name: g.name,
  projectId: g.projectId === null ? null : Number(g.projectId),
  version: g.primary.version,
  websiteUrl: g.websiteUrl || null,
  iconUrl: g.iconUrl || null,
});

type Working = "saving" | "building" | "publishing" | "updating" | null;

export default function ProfileEditorPage() {
  const activeId = navigationStore((s) => s.activeProfileId);
  const library = useProfileLibrary();
  const auth = useAuthContext();
  const record = activeId === null ? null : (library.list.find((p) => p.id === activeId) ?? null);
  const title = activeId !== null ? "Edit UI" : "New UI";
  usePageTitle(title);

  // The installation in use: the one a UI's content came from (fixed for that UI), else the
  // one chosen here while it is still detected, else the selected one.
  const installation = useInstallationState();
  const [chosenPath, setChosenPath] = useState<string | null>(null);
  const storedPath = contentGamePath(record);
  const chosen =
    chosenPath !== null && installation.installations.some((i) => samePath(i.gamePath, chosenPath))
      ? chosenPath
      : null;
  const gamePath = storedPath ?? chosen ?? installation.selectedGamePath;
  const selectedInstallation = installation.installations.find(
    (i) => i.gamePath === installation.selectedGamePath,
  );
  const gameBuild =
    selectedInstallation && samePath(selectedInstallation.gamePath, gamePath)
      ? selectedInstallation.version
      : null;

  const addonScan = useAddonScan(gamePath);
  const wtf = useWtfScan(gamePath);
  const { identities } = useAddonIdentities(gamePath);
  const icons = useAddonIcons(identities);
  const packages = useInstallationPackages(gamePath);
  const publication = useProfilePublication(record?.id ?? null);
  const listing = publication.listing;

  // My UIs can open the editor on a given step; that wish is taken once.
  const [step, setStep] = useState<EditorStep>(() => {
    const pending = navigationStore.getState().pendingEditorStep;
    return isStep(pending) ? pending : "details";
  });
  const pendingStep = navigationStore((s) => s.pendingEditorStep);
  useEffect(() => {
    if (pendingStep !== null) navigationStore.getState().setPendingEditorStep(null);
  }, [pendingStep]);
  useEffect(() => scrollToTop(), [step]);

  const [details, setDetails] = useState<ProfileDetails>(emptyProfileDetails);
  const [detailsFor, setDetailsFor] = useState<string | null | undefined>(undefined);
  const [visibility, setVisibility] = useState<"unlisted" | "public">("unlisted");
  const [visibilityFor, setVisibilityFor] = useState<string | null>(null);
  const [nameWarning, setNameWarning] = useState(false);
  const [characterMissing, setCharacterMissing] = useState(false);
  const [done, setDone] = useState<"published" | "updated" | null>(null);
  const [chooser, setChooser] = useState(false);
  const [working, setWorking] = useState<Working>(null);
  const [copying, setCopying] = useState(false);
  const [sel, dispatch] = useReducer(selectionReducer, undefined, initialSelection);

  // Details from the record each time the target changes, once the library is read.
  const libraryRead = library.profiles.isSuccess;
  if (libraryRead && detailsFor !== activeId) {
    setDetailsFor(activeId);
    setDetails(record ? detailsOf(record) : emptyProfileDetails());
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

  const addonGroups = useMemo(
    () => groupAddons(addonScan.addons, (folder) => identityFor(identities, folder)),
    [addonScan.addons, identities],
  );
  // An installation's thousands of settings files, grouped and with the paths the library keeps,
  // worked out once per scan rather than on every render (each keystroke in the details is one).
  const rows = settingsRowsOf(wtf.metadata, gamePath ?? "");
  const displayGroups = settingsGroupsOf(rows, addonGroups);
  const ruleGroups = editorRuleGroups(displayGroups);
  const relativePaths = editorPaths(rows, gamePath ?? "");
  const groups: Groups = { gamePath: gamePath ?? "", addons: addonGroups, settings: ruleGroups };
  const relative = (path: string) =>
    relativePaths.get(path) ?? relativeSettingsPath(gamePath ?? "", path);
  const pathsOf = (g: DisplayGroup) => g.rows.map((r) => relative(r.file.filePath));
  const defaultFolders = defaultAddonFolders(
    addonGroups,
    (f) => identityFor(identities, f)?.categories ?? [],
  );
  const accounts = wtf.metadata?.characterProfiles.accounts ?? [];

  // The packages built from this UI, newest first, and the character the newest one names.
  const uiPackages = packagesOfUi(packages.data ?? [], record);
  const newestPackage = uiPackages[0] ?? null;
  const picturePackage = uiPackages.find((p) => p.screenshotCount > 0) ?? null;
  const packageCharacters = charactersOfShareKey(newestPackage?.shareProfileKey, accounts);
  const packageCharacter = packageCharacters.length === 1 ? packageCharacters[0]! : null;

  // Seeding: once per UI and installation, when the scans and the library are ready.
  const seedKey = `${activeId ?? "new"}|${gamePath ?? ""}`;
  const ready =
    gamePath !== null &&
    libraryRead &&
    detailsFor === activeId &&
    addonScan.hasCachedScan &&
    wtf.metadata !== null &&
    (record === null || !packages.isLoading);
  const seeded = sel.seededFor === seedKey;
  useEffect(() => {
    if (!ready || sel.seededFor === seedKey) return;
    dispatch({
      type: "seed",
      key: seedKey,
      groups,
      content: contentForInstallation(record, gamePath),
      defaultFolders,
      packageCharacter: record !== null ? packageCharacter : null,
    });
  });
  const identitiesKnown = Object.keys(identities).length > 0;
  useEffect(() => {
    if (seeded && identitiesKnown && sel.identityPassFor !== seedKey)
      dispatch({ type: "identitiesKnown", key: seedKey, groups, defaultFolders });
  });

  const character = sel.character;
  const enabledRead = useEnabledAddons(gamePath, character);
  const enabledSettled = !enabledRead.isFetching && (enabledRead.isSuccess || enabledRead.isError);
  const enabledList = enabledRead.isSuccess ? (enabledRead.data?.folders ?? null) : null;
  useEffect(() => {
    if (!seeded || character === null || !enabledSettled) return;
    if (sel.enabledPassFor === `${seedKey}|${characterKey(character)}`) return;
    dispatch({ type: "enabledListRead", key: seedKey, groups, list: enabledList });
  });

  const { addons, settings, include } = sel;
  const selectedGroups = addonGroups.filter((g) => addons.has(g.primary.directoryName));
  const selectedSettingsGroups = displayGroups.filter((g) =>
    pathsOf(g).some((p) => settings.has(p)),
  );
  const travelling = (() => {
    const files = new Set<string>();
    const keys = new Set<string>();
    if (character === null) return { files, groups: keys };
    for (const g of displayGroups)
      for (const r of g.rows) {
        const path = relative(r.file.filePath);
        if (settings.has(path) && isTravellingSettingsFile(r.file, character)) {
          files.add(path);
          keys.add(g.key);
        }
      }
    return { files, groups: keys };
  })();
  const settingsBytes = rows
    .filter((r) => settings.has(relative(r.file.filePath)))
    .reduce((sum, r) => sum + r.file.sizeBytes, 0);
  const gameVersion = gamePath === null ? "" : gameVersionOfPath(gamePath);
  const hasContent =
    gamePath !== null
      ? !seeded || addons.size > 0 || settings.size > 0
      : (record?.content?.addonDirectories.length ?? 0) > 0 ||
        (record?.content?.savedVariablePaths.length ?? 0) > 0;
  const signedIn = auth.user !== null;
  const configured = backendConfigured();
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
    selectedGroups.map((g) => ({
      folder: g.primary.directoryName,
      version: g.primary.version ?? "",
    })),
  );
  const unsaved = hasUnsavedChanges(record, details, seeded, {
    addons,
    settings,
    include,
    character,
  });

  // What the character's enabled list says about the AddOns and their settings.
  const characterName = character?.characterName ?? "";
  const split = enabledList ? splitAddonsByEnabled(addonGroups, enabledList) : null;
  const enabledPanel: EnabledPanel = (() => {
    if (character === null) return { kind: "noCharacter" };
    if (enabledRead.isLoading) return { kind: "reading", character: characterName };
    if (split === null || enabledRead.data === null || enabledRead.data === undefined)
      return { kind: "none", character: characterName };
    const recorded = unixSecondsToMs(enabledRead.data.recordedAtUnix);
    const only = new Set(split.enabledFolders);
    const target = defaultFolders.filter((f) => only.has(f));
    const differs = addons.size !== only.size || [...only].some((f) => !addons.has(f));
    const targetGroups = addonGroups.filter((g) => target.includes(g.primary.directoryName));
    return {
      kind: "list",
      sentence: enabledListSentence(
        characterName,
        { on: split.enabled.length, off: split.disabled.length, unlisted: split.unlisted.length },
        recorded === null ? null : formatDate(recorded),
      ),
      tickOnly: differs ? targetGroups.length : null,
    };
  })();
  const tickOnly = () => {
    if (!split) return;
    const only = new Set(split.enabledFolders);
    dispatch({ type: "setAddons", groups, folders: defaultFolders.filter((f) => only.has(f)) });
  };
  const settingsSplit =
    character !== null && enabledList !== null
      ? splitSettingsGroupsByEnabled(groups.settings, enabledList)
      : null;
  const switchedOff = (() => {
    if (!settingsSplit) return null;
    const sentence = switchedOffSettingsSentence(
      characterName,
      settingsSplit.disabled.length,
      settingsSplit.unlisted.length,
    );
    if (sentence === null) return null;
    const stillTicked = settingsSplit.disabled
      .flatMap((g) => g.files.map((f) => relative(f.path)))
      .filter((p) => settings.has(p));
    return { sentence, stillTicked };
  })();

  // Drift since the UI was described, and bringing it up to date.
  const driftText = (() => {
    if (character === null || !seeded || !enabledSettled) return null;
    const expected = expectedSelection(
      addonGroups,
      groups.settings,
      enabledList,
      sel,
      groups.gamePath,
    );
    return driftNotice(
      characterName,
      selectionDrift(addonGroups, groups.settings, expected, sel, groups.gamePath),
    );
  })();
  const scanning = addonScan.isScanning || wtf.isScanning;
  // Once the rescans and the reread have settled, the selection becomes what is expected now.
  useEffect(() => {
    if (sel.updating !== "settling" || scanning || enabledRead.isFetching) return;
    dispatch({
      type: "replace",
      selection: expectedSelection(addonGroups, groups.settings, enabledList, sel, groups.gamePath),
    });
  });
  const bringUpToDate = async () => {
    dispatch({ type: "updating", stage: "scanning" });
    await Promise.allSettled([scanAddons(), wtf.scanAsync(), enabledRead.refetch()]);
    dispatch({ type: "updating", stage: "settling" });
  };

  // Pictures the UI already carries elsewhere, and copying them onto this PC.
  const packagePictures = usePackagePictures(gamePath, picturePackage?.exportPath ?? null, {
    screenshots: details.screenshotPaths.length === 0,
    banner: details.bannerPath === null,
  });
  const carried = carriedPictures({
    packageScreenshots: packagePictures.screenshots,
    packageBanner: packagePictures.banner,
    library: null,
    listing: record ? publication.publishedPictures : null,
  });
  const canCopy =
    gamePath !== null &&
    record !== null &&
    details.screenshotPaths.length === 0 &&
    (picturePackage !== null || publication.publishedPictures.screenshotUrls.length > 0);
  const copyCarried = async () => {
    if (gamePath === null || record === null) return;
    setCopying(true);
    try {
      const files = picturePackage
        ? await extractPackagePictures(gamePath, record.id, picturePackage.exportPath)
        : await fetchPublishedPictures(gamePath, record.id, carried.screenshotUrls);
      change({ ...details, screenshotPaths: files.slice(0, 6), coverCrop: null });
      notify.success(
        "The pictures are on this PC now",
        "Add to them, remove one, or drag them into a different order — the next release takes whatever is here.",
      );
    } catch (failure) {
      notify.error(
        "Could not fetch the pictures",
        errorMessage(failure, "They could not be copied onto this PC."),
      );
    } finally {
      setCopying(false);
    }
  };
  const previews = useScreenshotPreviews(details.screenshotPaths).data ?? {};
  const previewPictures = details.screenshotPaths
    .map((p) => previews[p])
    .filter((p): p is string => p !== undefined);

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
      groups: addonGroups.map(sharedGroupOf),
      selectedAddons: addons,
      travellingSettings: travelling.files,
      travellingGroupCount: travelling.groups.size,
      includeSettings: include,
      categories: new Set(sel.categories),
      shareCharacter: character,
      carryPicturesFrom: record !== null ? (picturePackage?.exportPath ?? null) : null,
    });

  /** Saves the record and makes it the edited UI, keeping what the editor holds for it. */
  const saveRecord = async (profile: SavedProfile) => {
    await library.save.mutateAsync(profile);
    if (record === null) {
      const to = `${profile.id}|${gamePath ?? ""}`;
      dispatch({ type: "rekey", from: seedKey, to });
      setDetailsFor(profile.id);
    }
    navigationStore.getState().setActiveProfileId(profile.id);
  };

  const save = async () => {
    const profile = makeRecord();
    if (!profile) return;
    setWorking("saving");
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
      setWorking(null);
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
    setWorking("building");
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
      setWorking(null);
    }
  };

  const publish = async (version: string) => {
    setChooser(false);
    const profile = makeRecord(version);
    if (!profile) return;
    // A new release's version is the record's only once the release is online: a failed or
    // abandoned publish leaves the version it chose free.
    const kept = listing !== null ? details.version : version;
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
    setWorking("publishing");
    let online = false;
    try {
      try {
        await saveRecord({ ...profile, version: kept });
      } catch (failure) {
        notify.error(
          "Could not save the profile",
          errorMessage(failure, "Writing the profile failed, so nothing was published."),
        );
        return;
      }
      const selection = selectionFor(profile);
      const { listing: published, built } = await publication.publish.mutateAsync({
        profile,
        visibility,
        gameVersion,
        gameBuild,
        addonCount: selectedGroups.length,
        settingsCount: selectedSettingsGroups.length,
        gamePath,
        selection,
      });
      online = true;
      // The changelog belonged to this release; the next one starts with an empty one. The
      // record saved before the build is the one to empty (a list read before this publish
      // still holds the version it replaced), and the package is recorded on it afterwards.
      await library.save.mutateAsync({ ...profile, changelog: "" }).catch(() => undefined);
      if (built)
        await library.recordExport
          .mutateAsync({
            id: profile.id,
            record: {
              exportPath: built.exportPath,
              fileName: built.fileName,
              version: version.trim(),
              exportedAtUnix: built.createdAtUnix,
            },
          })
          .catch(() => undefined);
      setDetails((d) => ({ ...d, changelog: "" }));
      setDone("published");
      notify.success(
        "UI published",
        published.moderationState === "hidden"
          ? `${profile.name} is published as version ${version}, but moderation has hidden it: nobody else can find or open it until moderation shows it again.`
          : published.visibility === "public"
            ? `${profile.name} is on Explore as version ${version}. Its link name is ${published.slug}.`
            : `${profile.name} is published for anyone with its link name, ${published.slug}. It is not listed in Explore.`,
      );
    } catch (failure) {
      notify.error(
        "Could not publish this UI",
        errorMessage(failure, "Publishing failed. Nothing was put online."),
      );
    } finally {
      if (!online) {
        setDetails((d) => ({ ...d, version: kept }));
        void publication.readBack().catch(() => null);
      }
      setWorking(null);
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
    setWorking("updating");
    try {
      try {
        await saveRecord(profile);
      } catch (failure) {
        notify.error("Could not save this profile", errorMessage(failure, "Saving failed."));
        return;
      }
      // a banner taken out of the UI here leaves the listing too; a PC without the UI's
      // picture files keeps the listing's
      const dropBanner = record?.bannerPath != null && profile.bannerPath === null;
      await publication.updateListing.mutateAsync({
        listing,
        profile,
        gameVersion,
        visibility,
        dropBanner,
      });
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
      setWorking(null);
    }
  };

  const takeDown = async () => {
    if (!listing) return;
    try {
      await publication.unpublish.mutateAsync(listing);
      setDone(null);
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

  // Before a version is chosen the listing is read again: another PC may have published since.
  const chooseAfterReadBack = async (first: boolean) => {
    const fresh = await publication.readBack().catch(() => listing);
    if (first && fresh === null) void publish(details.version);
    else setChooser(true);
  };
  const onPublishAction = (action: PublishAction) => {
    if (action === "publish") void chooseAfterReadBack(listing === null);
    else if (action === "chooseVersion") void chooseAfterReadBack(false);
    else void updateDetails();
  };
  const countFrom = versionToCountFrom(
    details.version,
    publication.releases.map((r) => r.version),
  );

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
  const running = working !== null || publication.isBusy || publication.building;
  const noInstallation = (
    <WizardPanel title="No installation">
      <p className="muted-line">
        Select a World of Warcraft installation on the Dashboard before choosing what this UI is
        made of.
      </p>
    </WizardPanel>
  );
  const accountName = auth.profile?.display_name?.trim() || auth.user?.email || "You";

  const builtFrom = (() => {
    const stored = record?.content ?? null;
    if (stored !== null) {
      if (
        installation.installations.length < 2 &&
        samePath(stored.gamePath, installation.selectedGamePath)
      )
        return null;
      return (
        <WizardPanel title="Built from">
          <p className="muted-line">{builtFromText(contentGamePath(record))}</p>
        </WizardPanel>
      );
    }
    if (installation.installations.length < 2) return null;
    return (
      <WizardPanel
        title="Built from"
        description="Its AddOns, its settings and its characters are what this UI is made of."
      >
        <WowInstallationPicker
          installations={installation.installations}
          selectedGamePath={gamePath}
          onSelect={setChosenPath}
        />
      </WizardPanel>
    );
  })();

  const packageWarning =
    character === null && seeded && newestPackage?.shareProfileKey && packageCharacters.length === 0
      ? `The file this UI was built into names ${newestPackage.shareProfileKey}, and this installation has no character by that name — renamed, transferred, or the file came from another PC. Publishing reads whichever character you pick here, so picking a different one publishes a different setup.`
      : null;

  const flavour = flavorOfVersion(gameVersion);
  const reviewFacts: ReviewFacts = {
    name: details.name,
    version: details.version,
    tags: details.tags,
    screenshots: details.screenshotPaths.length,
    addons: `${selectedGroups.length} of ${addonGroups.length}`,
    settings: `${selectedSettingsGroups.length} of ${displayGroups.length}`,
    include,
    settingsData: formatBytes(settingsBytes),
    gameLabel: gameVersionLabel(gameVersion),
    sharedFrom: character
      ? `${character.characterName} · ${character.realmName}`
      : "Not chosen yet",
    travelling:
      travelling.files.size === 0
        ? "—"
        : `${countText(travelling.groups.size, "AddOn", "AddOns")} · ${countText(travelling.files.size, "file", "files")}`,
  };

  const stepContent = (() => {
    if (step === "details")
      return (
        <DetailsStep
          details={listing !== null ? { ...details, version: countFrom } : details}
          published={listing !== null}
          gameVersion={gameVersion}
          onChange={change}
          builtFrom={builtFrom}
          pictures={{ carried, copyCarried: canCopy ? () => void copyCarried() : null, copying }}
        />
      );
    if (step === "addons")
      return gamePath === null ? (
        noInstallation
      ) : (
        <AddonsStep
          accounts={accounts}
          character={character}
          onCharacter={(c: CharacterTarget | null) => dispatch({ type: "character", character: c })}
          characterHint={
            characterMissing && character === null
              ? "Pick a character here, then press Publish UI again. Saving a draft works without it."
              : character === null
                ? "Needed to publish. Saving a draft works without it."
                : `${travelling.files.size} of the settings files you ticked belong to this character or the whole account, and will travel.`
          }
          characterMissing={characterMissing}
          packageWarning={packageWarning}
          enabled={enabledPanel}
          onTickOnly={tickOnly}
          groups={addonGroups}
          identities={identities}
          icons={icons}
          selected={addons}
          onToggle={(chosenGroups, on) =>
            dispatch({
              type: "toggleAddons",
              groups,
              folders: chosenGroups.flatMap((g) => g.members.map((m) => m.directoryName)),
              on,
            })
          }
          scanning={scanning}
          onScanAgain={() => void scanAddons().catch(() => undefined)}
        />
      );
    if (step === "settings")
      return gamePath === null ? (
        noInstallation
      ) : (
        <SettingsStep
          switchedOff={switchedOff}
          onUntickSwitchedOff={() =>
            dispatch({ type: "removeSettings", paths: switchedOff?.stillTicked ?? [] })
          }
          groups={displayGroups}
          identities={identities}
          isGameGroup={(g) => g.key === "game"}
          pathsOf={pathsOf}
          selected={settings}
          onToggle={(chosenGroups, on) =>
            dispatch({ type: "toggleSettings", paths: chosenGroups.flatMap(pathsOf), on })
          }
          include={include}
          onInclude={(on) => dispatch({ type: "include", on })}
          categories={sel.categories}
          onCategories={(categories) => dispatch({ type: "categories", categories })}
          scanning={scanning}
          onScanAgain={() => scanWtf()}
        />
      );
    return (
      <ReviewStep
        facts={reviewFacts}
        drift={
          driftText === null
            ? null
            : { text: driftText, busy: sel.updating !== null, onUpdate: () => void bringUpToDate() }
        }
        publishing={{
          configured,
          signedIn,
          loading: publication.listingLoading,
          failed: publication.listingError !== null,
          listing,
          visibility,
          onVisibility: setVisibility,
          problems,
          progress: publication.progress,
          reason: advice.reason,
          takingDown: publication.unpublish.isPending,
          onTakeDown: () => void takeDown(),
          done,
          name: details.name,
          version: details.version,
          onBack: leave,
        }}
      />
    );
  })();

  const withPreview = step === "details" || step === "review";
  const footer = (
    <EditorFooter
      first={index === 0}
      review={step === "review"}
      onBack={() => goTo(STEPS[Math.max(0, index - 1)]!.id)}
      onNext={() => {
        if (step === "details" && details.name.trim() === "") setNameWarning(true);
        else {
          setNameWarning(false);
          goTo(STEPS[index + 1]!.id);
        }
      }}
      unsaved={unsaved}
      leaveDisabled={running || library.isSaving}
      onLeave={leave}
      saveLabel={record === null ? "Save as draft" : !listing ? "Save" : null}
      saving={working === "saving"}
      saveDisabled={running || library.isSaving}
      onSave={() => void save()}
      building={working === "building"}
      buildDisabled={running || library.isSaving}
      onBuild={() => void saveAsFile()}
      publish={publishButtons(listing !== null, advice)}
      publishing={working === "publishing" || working === "updating"}
      publishDisabled={running || library.isSaving || !configured}
      onPublish={onPublishAction}
    />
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
      {nameWarning && details.name.trim() === "" ? (
        <p role="alert" className="profile-editor-warning profile-editor-name-warning">
          {NAME_WARNING}
        </p>
      ) : null}
      <div className={`profile-editor-layout${withPreview ? " has-preview" : ""}`}>
        <div className="profile-editor-main">{stepContent}</div>
        {withPreview ? (
          <CardPreview
            details={details}
            pictures={previewPictures}
            gameVersion={gameVersion}
            gameBuild={gameBuild}
            author={{ name: accountName, avatarUrl: auth.profile?.avatar_url ?? null }}
            madeOf={{
              addons: selectedGroups.length,
              settings: selectedSettingsGroups.length,
              data: formatBytes(settingsBytes),
              flavour: flavour ? flavorLabel(flavour) : null,
            }}
          />
        ) : null}
      </div>
      {chooser ? (
        <VersionChooser
          version={countFrom}
          onChoose={(v) => void publish(v)}
          onClose={() => setChooser(false)}
        />
      ) : null}
    </WizardShell>
  );
}
