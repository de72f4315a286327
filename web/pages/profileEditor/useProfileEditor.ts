/**
 * The editor's state and what it reads: the UI in the library, the installation in use and its
 * scans, the character's enabled list, the packages and the listing. The passes that fill the
 * selection in by themselves run here, each once its inputs are ready.
 */
import { useEffect, useReducer, type Dispatch } from "react";
import { navigationStore } from "../../app/navigation";
import { scrollToTop } from "../../app/mainContent";
import { useAuthContext } from "../../app/session";
import { useInstallationState } from "../../hooks/installations";
import {
  contentForInstallation,
  contentGamePath,
  relativeSettingsPath,
} from "../../app/sharing/profileContent";
import { backendConfigured } from "../../app/sharing/accountListings";
import { publishingProblems } from "../../app/sharing/publishingRules";
import { versionToCountFrom } from "../../app/sharing/releaseVersions";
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
import { gameVersionOfPath } from "../../app/format/gameVersions";
import {
  settingsGroupsOf,
  settingsRowsOf,
  type SettingsGroup as DisplayGroup,
} from "../export/exportModel";
import {
  editorAddonGroups,
  editorDefaultFolders,
  editorGameBuild,
  editorGamePath,
  editorPaths,
  editorReducer,
  editorRuleGroups,
  expectedSelectionOf,
  groupPathsOf,
  hasContentOf,
  initialEditorState,
  selectedAddonGroupsOf,
  selectedSettingsBytes,
  selectedSettingsGroupsOf,
  shownDetails,
  shownVisibility,
  travellingOfSelection,
  type EditorAction,
  type EditorState,
} from "./profileEditorModel";
import {
  carriedPictures,
  charactersOfShareKey,
  hasUnsavedChanges,
  packagesOfUi,
  publishAdvice,
} from "./rules";
import { characterKey, type Groups, type SelectionAction } from "./selection";

export const dispatchSelection = (dispatch: Dispatch<EditorAction>, action: SelectionAction) =>
  dispatch({ type: "selection", action });

/** Everything the editor reads, for the installation the state has in use. */
function useEditorSources(state: EditorState) {
  const activeId = navigationStore((s) => s.activeProfileId);
  const library = useProfileLibrary();
  const auth = useAuthContext();
  const record = activeId === null ? null : (library.list.find((p) => p.id === activeId) ?? null);
  const installation = useInstallationState();
  const gamePath = editorGamePath(
    contentGamePath(record),
    state.chosenPath,
    installation.installations,
    installation.selectedGamePath,
  );
  const addonScan = useAddonScan(gamePath);
  const wtf = useWtfScan(gamePath);
  const { identities } = useAddonIdentities(gamePath);
  const icons = useAddonIcons(identities);
  const packages = useInstallationPackages(gamePath);
  const publication = useProfilePublication(record?.id ?? null);
  const pendingStep = navigationStore((s) => s.pendingEditorStep);
  const addonGroups = editorAddonGroups(addonScan.addons, identities);
  const enabledRead = useEnabledAddons(gamePath, state.selection.character);
  return {
    activeId,
    library,
    auth,
    record,
    installation,
    gamePath,
    addonScan,
    wtf,
    identities,
    icons,
    packages,
    publication,
    pendingStep,
    addonGroups,
    enabledRead,
  };
}
type Sources = ReturnType<typeof useEditorSources>;

/** What the editor works out from its state and what it read, on each render. */
function editorFacts(src: Sources, state: EditorState) {
  const { activeId, record, gamePath, addonScan, wtf, addonGroups, identities } = src;
  const sel = state.selection;
  const libraryRead = src.library.profiles.isSuccess;
  const details = shownDetails(state.edits, activeId, record);
  const listing = src.publication.listing;
  // An installation's thousands of settings files, grouped and with the paths the library keeps,
  // worked out once per scan rather than on every render (each keystroke in the details is one).
  const rows = settingsRowsOf(wtf.metadata, gamePath ?? "");
  const displayGroups = settingsGroupsOf(rows, addonGroups);
  const ruleGroups = editorRuleGroups(displayGroups);
  const relativePaths = editorPaths(rows, gamePath ?? "");
  const groups: Groups = { gamePath: gamePath ?? "", addons: addonGroups, settings: ruleGroups };
  const relative = (path: string) =>
    relativePaths.get(path) ?? relativeSettingsPath(gamePath ?? "", path);
  const pathsOf = (g: DisplayGroup) => groupPathsOf(g, gamePath ?? "");
  const defaultFolders = editorDefaultFolders(addonGroups, identities);
  const accounts = wtf.metadata?.characterProfiles.accounts ?? [];

  // The packages built from this UI, newest first, and the character the newest one names.
  const uiPackages = packagesOfUi(src.packages.data ?? [], record);
  const newestPackage = uiPackages[0] ?? null;
  const picturePackage = uiPackages.find((p) => p.screenshotCount > 0) ?? null;
  const packageCharacters = charactersOfShareKey(newestPackage?.shareProfileKey, accounts);
  const packageCharacter = packageCharacters.length === 1 ? packageCharacters[0]! : null;

  // Seeding: once per UI and installation, when the scans and the library are ready.
  const seedKey = `${activeId ?? "new"}|${gamePath ?? ""}`;
  const ready =
    gamePath !== null &&
    libraryRead &&
    addonScan.hasCachedScan &&
    wtf.metadata !== null &&
    (record === null || !src.packages.isLoading);
  const seeded = sel.seededFor === seedKey;

  const enabledRead = src.enabledRead;
  const enabledSettled = !enabledRead.isFetching && (enabledRead.isSuccess || enabledRead.isError);
  const enabledList = enabledRead.isSuccess ? (enabledRead.data?.folders ?? null) : null;

  const { addons, settings, character } = sel;
  const selectedGroups = selectedAddonGroupsOf(addonGroups, addons);
  const selectedSettingsGroups = selectedSettingsGroupsOf(displayGroups, settings, gamePath ?? "");
  const travelling = travellingOfSelection(
    displayGroups,
    rows,
    settings,
    character,
    gamePath ?? "",
  );
  const settingsBytes = selectedSettingsBytes(rows, settings, gamePath ?? "");
  const gameVersion = gamePath === null ? "" : gameVersionOfPath(gamePath);
  const { installations, selectedGamePath } = src.installation;
  const gameBuild = editorGameBuild(installations, selectedGamePath, gamePath);
  const signedIn = src.auth.user !== null;
  const problems = publishingProblems({
    ...details,
    screenshotCount: details.screenshotPaths.length,
    hasContent: hasContentOf(gamePath, seeded, sel, record),
    hasShareCharacter: character !== null,
    signedIn,
  });
  const releases = src.publication.releases;
  const currentRelease = releases.find((r) => r.id === listing?.currentVersionId) ?? null;
  const advice = publishAdvice(
    currentRelease,
    selectedGroups.length,
    selectedSettingsGroups.length,
    selectedGroups.map((g) => ({
      folder: g.primary.directoryName,
      version: g.primary.version ?? "",
    })),
  );
  const unsaved = hasUnsavedChanges(record, details, seeded, sel);
  const countFrom = versionToCountFrom(
    details.version,
    releases.map((r) => r.version),
  );
  return {
    libraryRead,
    details,
    listing,
    visibility: shownVisibility(state.visibility, listing),
    rows,
    displayGroups,
    groups,
    relative,
    pathsOf,
    defaultFolders,
    accounts,
    newestPackage,
    picturePackage,
    packageCharacters,
    packageCharacter,
    seedKey,
    ready,
    seeded,
    enabledSettled,
    enabledList,
    selectedGroups,
    selectedSettingsGroups,
    travelling,
    settingsBytes,
    gameVersion,
    gameBuild,
    signedIn,
    configured: backendConfigured(),
    problems,
    advice,
    unsaved,
    countFrom,
  };
}
type Facts = ReturnType<typeof editorFacts>;

/** My UIs can open the editor on a given step; that wish is taken once. */
function useStepEffects(src: Sources, state: EditorState) {
  const { pendingStep } = src;
  useEffect(() => {
    if (pendingStep !== null) navigationStore.getState().setPendingEditorStep(null);
  }, [pendingStep]);
  useEffect(() => scrollToTop(), [state.step]);
}

/** Scans the installation has not had yet. */
function useMissingScans(src: Sources) {
  const { gamePath, addonScan, wtf } = src;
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
}

/**
 * The passes that fill the selection in: the seed once the scans and the library are ready, the
 * catalog's categories once known, the character's enabled list once read, and "bring it up to
 * date" once its rescans and reread have settled.
 */
function useSelectionPasses(
  src: Sources,
  facts: Facts,
  sel: EditorState["selection"],
  dispatch: Dispatch<EditorAction>,
) {
  const { record, gamePath, identities, enabledRead } = src;
  const { ready, seedKey, seeded, groups, defaultFolders, enabledSettled, enabledList } = facts;
  const select = (action: SelectionAction) => dispatchSelection(dispatch, action);
  // The seed is taken while rendering, so that the editor's first frame already shows it: from an
  // effect, the unseeded editor would be laid out and drawn first, and everything again after.
  // A catalog already known is taken in the same pass.
  const identitiesKnown = Object.keys(identities).length > 0;
  if (ready && sel.seededFor !== seedKey) {
    select({
      type: "seed",
      key: seedKey,
      groups,
      content: contentForInstallation(record, gamePath),
      defaultFolders,
      packageCharacter: record !== null ? facts.packageCharacter : null,
    });
    if (identitiesKnown) select({ type: "identitiesKnown", key: seedKey, groups, defaultFolders });
  }
  useEffect(() => {
    if (seeded && identitiesKnown && sel.identityPassFor !== seedKey)
      select({ type: "identitiesKnown", key: seedKey, groups, defaultFolders });
  });
  const character = sel.character;
  useEffect(() => {
    if (!seeded || character === null || !enabledSettled) return;
    if (sel.enabledPassFor === `${seedKey}|${characterKey(character)}`) return;
    select({ type: "enabledListRead", key: seedKey, groups, list: enabledList });
  });
  const scanning = src.addonScan.isScanning || src.wtf.isScanning;
  // Once the rescans and the reread have settled, the selection becomes what is expected now.
  useEffect(() => {
    if (sel.updating !== "settling" || scanning || enabledRead.isFetching) return;
    select({ type: "replace", selection: expectedSelectionOf(sel, groups, enabledList) });
  });
}

/** Pictures the UI already carries elsewhere, and the previews of its own. */
function useEditorPictures(src: Sources, facts: Facts) {
  const { details, picturePackage } = facts;
  const packagePictures = usePackagePictures(src.gamePath, picturePackage?.exportPath ?? null, {
    screenshots: details.screenshotPaths.length === 0,
    banner: details.bannerPath === null,
  });
  const published = src.publication.publishedPictures;
  const carried = carriedPictures({
    packageScreenshots: packagePictures.screenshots,
    packageBanner: packagePictures.banner,
    library: null,
    listing: src.record ? published : null,
  });
  const canCopy =
    src.gamePath !== null &&
    src.record !== null &&
    details.screenshotPaths.length === 0 &&
    (picturePackage !== null || published.screenshotUrls.length > 0);
  const previews = useScreenshotPreviews(details.screenshotPaths).data ?? {};
  return { carried, canCopy, previews };
}

/** The editor: its state, what it reads and what it works out from both. */
export function useProfileEditor() {
  const [state, dispatch] = useReducer(editorReducer, undefined, () =>
    initialEditorState(navigationStore.getState().pendingEditorStep),
  );
  const src = useEditorSources(state);
  useStepEffects(src, state);
  useMissingScans(src);
  const facts = editorFacts(src, state);
  useSelectionPasses(src, facts, state.selection, dispatch);
  const pictures = useEditorPictures(src, facts);
  return { state, dispatch, src, facts, pictures };
}
export type ProfileEditor = ReturnType<typeof useProfileEditor>;
