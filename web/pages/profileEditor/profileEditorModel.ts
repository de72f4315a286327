/**
 * The UI editor as one reducer beside its page, and what the page works out from it: the step on
 * screen, the details as edited, the visibility chosen, the job the editor runs and what the UI is
 * made of (the selection's own reducer, held inside). What a change needs from the installation's
 * scans, the library or the listing comes with the action or as an argument; nothing here calls
 * the core.
 */
import type { CharacterTarget } from "../../app/commands/shared";
import type { ExportSelection } from "../../app/commands/exportEngine";
import type { WowInstallation } from "../../app/commands";
import { errorMessage } from "../../app/errors";
import { memoByReference } from "../../app/memoByReference";
import { countText, formatBytes, formatDate, unixSecondsToMs } from "../../app/format/formatters";
import { gameVersionLabel } from "../../app/format/gameVersions";
import {
  emptyProfileDetails,
  newSavedProfile,
  type ProfileDetails,
  type SavedProfile,
} from "../../app/sharing/profile";
import {
  buildProfileContent,
  contentGamePath,
  isTravellingSettingsFile,
  relativeSettingsPath,
  samePath,
} from "../../app/sharing/profileContent";
import type { OwnListing } from "../../app/sharing/accountListings";
import type { PublishRequest } from "../../app/sharing/publishSequence";
import { identityFor, type AddonIdentityMap } from "../../app/addons/addonIdentity";
import type { InstalledAddon, WtfScanResult } from "../../app/commands";
import {
  GAME_GROUP_LABEL,
  groupAddons,
  settingsGroupsOf,
  settingsRowsOf,
  type AddonGroup,
  type SettingsFileRow,
  type SettingsGroup as DisplayGroup,
} from "../export/exportModel";
import type { ReviewFacts } from "./ReviewStep";
import type { EnabledPanel } from "./SelectionSteps";
import {
  builtFromText,
  defaultAddonFolders,
  driftNotice,
  editorExportSelection,
  enabledListSentence,
  expectedSelection,
  selectionDrift,
  splitAddonsByEnabled,
  splitSettingsGroupsByEnabled,
  switchedOffSettingsSentence,
  type EnabledEntry,
  type PackageFacts as BuiltPackage,
  type SettingsGroup as RuleSettingsGroup,
  type SharedGroup,
} from "./rules";
import {
  initialSelection,
  seedSettingsOf,
  selectionReducer,
  type Groups,
  type SelectionAction,
  type SelectionState,
} from "./selection";

export type EditorStep = "details" | "addons" | "settings" | "review";
export const STEPS: { id: EditorStep; title: string; description: string }[] = [
  { id: "details", title: "Details", description: "Name and screenshots" },
  { id: "addons", title: "AddOns", description: "Whose UI, and what it uses" },
  { id: "settings", title: "Settings", description: "How it is set up" },
  { id: "review", title: "Review", description: "Save or share" },
];
export const isStep = (value: unknown): value is EditorStep => STEPS.some((s) => s.id === value);
export const NAME_WARNING =
  "Give the profile a name. It is what you and anyone you share it with will see.";

export type Working = "saving" | "building" | "publishing" | "updating" | null;
export type ChosenVisibility = "unlisted" | "public";
export type Done = "published" | "updated" | null;

export type EditorState = {
  step: EditorStep;
  /** The details as edited and the UI they belong to; until the first edit, the record's own. */
  edits: { for: string | null; details: ProfileDetails } | null;
  /** The visibility the user picked, and the listing on screen when they did. */
  visibility: { value: ChosenVisibility; for: string | null } | null;
  nameWarning: boolean;
  characterMissing: boolean;
  done: Done;
  chooser: boolean;
  working: Working;
  copying: boolean;
  /** The installation picked here for a UI that has no content yet. */
  chosenPath: string | null;
  selection: SelectionState;
};

export type EditorAction =
  | { type: "go"; step: EditorStep }
  /** Continue: past Details only with a name. */
  | { type: "next"; nameEmpty: boolean }
  | { type: "back" }
  | { type: "edit"; for: string | null; details: ProfileDetails }
  /** Part of the details changed by a job, on the details as they are by then. */
  | { type: "patch"; for: string | null; base: ProfileDetails; part: Partial<ProfileDetails> }
  | { type: "visibility"; value: ChosenVisibility; for: string | null }
  /** A record was asked for without a name: back to Details, with the warning. */
  | { type: "needName" }
  /** Packaging was asked for without a character: to the AddOns step, with the hint. */
  | { type: "needCharacter" }
  | { type: "working"; working: Working }
  | { type: "copying"; on: boolean }
  | { type: "chooser"; open: boolean }
  | { type: "done"; done: Done }
  /** The listing was taken down; the visibility it had stays the one shown. */
  | { type: "takenDown"; visibility: ChosenVisibility }
  | { type: "choosePath"; path: string }
  /** A new UI got its library id: what the editor holds for it stays its own. */
  | { type: "saved"; from: string; to: string; id: string }
  | { type: "selection"; action: SelectionAction };

export function initialEditorState(pendingStep: unknown = null): EditorState {
  return {
    step: isStep(pendingStep) ? pendingStep : "details",
    edits: null,
    visibility: null,
    nameWarning: false,
    characterMissing: false,
    done: null,
    chooser: false,
    working: null,
    copying: false,
    chosenPath: null,
    selection: initialSelection(),
  };
}

const stepAt = (step: EditorStep, offset: number): EditorStep => {
  const index = STEPS.findIndex((s) => s.id === step);
  return STEPS[Math.min(STEPS.length - 1, Math.max(0, index + offset))]!.id;
};

export function editorReducer(state: EditorState, action: EditorAction): EditorState {
  switch (action.type) {
    case "go":
      return { ...state, step: action.step, done: null };
    case "next":
      if (state.step === "details" && action.nameEmpty) return { ...state, nameWarning: true };
      return { ...state, nameWarning: false, step: stepAt(state.step, 1), done: null };
    case "back":
      return { ...state, step: stepAt(state.step, -1), done: null };
    case "edit":
      return { ...state, edits: { for: action.for, details: action.details }, done: null };
    case "patch": {
      const edits = state.edits ?? { for: action.for, details: action.base };
      return { ...state, edits: { ...edits, details: { ...edits.details, ...action.part } } };
    }
    case "visibility":
      return { ...state, visibility: { value: action.value, for: action.for } };
    case "needName":
      return { ...state, nameWarning: true, step: "details", done: null };
    case "needCharacter":
      return { ...state, characterMissing: true, step: "addons", done: null };
    case "working":
      return { ...state, working: action.working };
    case "copying":
      return { ...state, copying: action.on };
    case "chooser":
      return { ...state, chooser: action.open };
    case "done":
      return { ...state, done: action.done };
    case "takenDown":
      return { ...state, done: null, visibility: { value: action.visibility, for: null } };
    case "choosePath":
      return { ...state, chosenPath: action.path };
    case "saved":
      return {
        ...state,
        edits: state.edits && { ...state.edits, for: action.id },
        selection: selectionReducer(state.selection, {
          type: "rekey",
          from: action.from,
          to: action.to,
        }),
      };
    case "selection": {
      const selection = selectionReducer(state.selection, action.action);
      return selection === state.selection ? state : { ...state, selection };
    }
  }
}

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
/** The record's details, taken once per record read. */
const recordDetails = memoByReference(detailsOf);
const NO_DETAILS = emptyProfileDetails();

/** The details on screen: the edits made for this UI, else the record's, else a new UI's. */
export function shownDetails(
  edits: EditorState["edits"],
  activeId: string | null,
  record: SavedProfile | null,
): ProfileDetails {
  if (edits !== null && edits.for === activeId) return edits.details;
  return record ? recordDetails(record) : NO_DETAILS;
}

/**
 * The visibility on screen: the one picked for the listing on screen; else, once a listing is
 * seen, the listing's own (a draft has none); else the last one picked.
 */
export function shownVisibility(
  chosen: EditorState["visibility"],
  listing: OwnListing | null,
): ChosenVisibility {
  const listingId = listing?.id ?? null;
  if (chosen !== null && chosen.for === listingId) return chosen.value;
  if (listing !== null && listing.visibility !== "draft") return listing.visibility;
  return chosen?.value ?? "unlisted";
}

/**
 * The installation in use: the one a UI's content came from (fixed for that UI), else the one
 * chosen here while it is still detected, else the selected one.
 */
export function editorGamePath(
  storedPath: string | null,
  chosenPath: string | null,
  installations: readonly WowInstallation[],
  selectedGamePath: string | null,
): string | null {
  const chosen =
    chosenPath !== null && installations.some((i) => samePath(i.gamePath, chosenPath))
      ? chosenPath
      : null;
  return storedPath ?? chosen ?? selectedGamePath;
}

/** The game build of the installation in use, when it is the selected one (the one read). */
export function editorGameBuild(
  installations: readonly WowInstallation[],
  selectedGamePath: string | null,
  gamePath: string | null,
): string | null {
  const selected = installations.find((i) => i.gamePath === selectedGamePath);
  return selected && samePath(selected.gamePath, gamePath) ? selected.version : null;
}

/**
 * The scan's AddOns grouped by project as the catalog knows them, kept by the scan and the
 * catalog: each opening of the editor then finds them, and what hangs on them, already made.
 */
export const editorAddonGroups = memoByReference(
  (addons: readonly InstalledAddon[], identities: Readonly<AddonIdentityMap>) =>
    groupAddons(addons, (folder) => identityFor(identities, folder)),
);

/**
 * What the editor's opening shows and seeds from, worked out ahead while the player is elsewhere:
 * the AddOn and settings groups as the catalog knows them, each file's path as the library keeps
 * it and a new UI's seed, in steps of a few milliseconds each, to be run one task apiece. An
 * opening of the editor then finds them made.
 */
export function editorViewSteps(
  addons: readonly InstalledAddon[],
  identities: Readonly<AddonIdentityMap>,
  scan: WtfScanResult | null,
  gamePath: string,
): (() => void)[] {
  const rows = () => settingsRowsOf(scan, gamePath);
  const displayGroups = () => settingsGroupsOf(rows(), editorAddonGroups(addons, identities));
  return [
    () => editorAddonGroups(addons, identities),
    displayGroups,
    () => {
      for (const group of displayGroups()) groupPathsOf(group, gamePath);
    },
    () => editorPaths(rows(), gamePath),
    () => {
      // What a new UI is seeded with, before the catalog is known and once it is.
      const addonGroups = editorAddonGroups(addons, identities);
      const groups: Groups = {
        gamePath,
        addons: addonGroups,
        settings: editorRuleGroups(displayGroups()),
      };
      seedSettingsOf(groups, null);
      seedSettingsOf(groups, editorDefaultFolders(addonGroups, identities));
    },
  ];
}

/** The folders a new UI names by default, kept by the groups and the catalog. */
export const editorDefaultFolders = memoByReference(
  (addonGroups: readonly AddonGroup[], identities: Readonly<AddonIdentityMap>) =>
    defaultAddonFolders(addonGroups, (f) => identityFor(identities, f)?.categories ?? []),
);

const ruleGroupOf = (g: DisplayGroup): RuleSettingsGroup => ({
  key: g.key,
  kind: g.label === GAME_GROUP_LABEL && g.key === "game" ? "game" : "addon",
  files: g.rows.map((r) => ({
    path: r.file.filePath,
    fileName: r.file.fileName,
    owner: r.file.owner,
  })),
});

export const editorRuleGroups = memoByReference((groups: DisplayGroup[]) =>
  groups.map(ruleGroupOf),
);
/** Each scanned file's path as the library keeps it. */
export const editorPaths = memoByReference((rows: readonly SettingsFileRow[], gamePath: string) => {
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

export type Travelling = { files: Set<string>; groups: Set<string> };

/** The ticked settings files that belong to the character or its account, and their AddOns. */
export function travellingOf(
  groups: readonly DisplayGroup[],
  settings: ReadonlySet<string>,
  character: CharacterTarget | null,
  relative: (path: string) => string,
): Travelling {
  const files = new Set<string>();
  const keys = new Set<string>();
  if (character === null) return { files, groups: keys };
  for (const g of groups)
    for (const r of g.rows) {
      const path = relative(r.file.filePath);
      if (settings.has(path) && isTravellingSettingsFile(r.file, character)) {
        files.add(path);
        keys.add(g.key);
      }
    }
  return { files, groups: keys };
}

export const settingsBytesOf = (
  rows: readonly SettingsFileRow[],
  settings: ReadonlySet<string>,
  relative: (path: string) => string,
) =>
  rows
    .filter((r) => settings.has(relative(r.file.filePath)))
    .reduce((sum, r) => sum + r.file.sizeBytes, 0);

// What the selection comes to, kept by the scan's groups and the selection itself: a step change
// or a keystroke in the details leaves both as they were, so none of the thousands of files is
// looked at again for that frame.

/** The paths of a settings group's files as the library keeps them. */
export const groupPathsOf = memoByReference((group: DisplayGroup, gamePath: string) =>
  group.rows.map((r) => relativeSettingsPath(gamePath, r.file.filePath)),
);

/** The settings groups with at least one ticked file. */
export const selectedSettingsGroupsOf = memoByReference(
  (groups: readonly DisplayGroup[], settings: ReadonlySet<string>, gamePath: string) =>
    settings.size === 0
      ? []
      : groups.filter((g) => groupPathsOf(g, gamePath).some((p) => settings.has(p))),
);

/** The ticked AddOn groups (their primary folder ticked). */
export const selectedAddonGroupsOf = memoByReference(
  (groups: readonly AddonGroup[], addons: ReadonlySet<string>) =>
    groups.filter((g) => addons.has(g.primary.directoryName)),
);

const pathOf = (rows: readonly SettingsFileRow[], gamePath: string) => {
  const paths = editorPaths(rows, gamePath);
  return (path: string) => paths.get(path) ?? relativeSettingsPath(gamePath, path);
};

/** The ticked files' size, for the scan's rows. */
export const selectedSettingsBytes = memoByReference(
  (rows: readonly SettingsFileRow[], settings: ReadonlySet<string>, gamePath: string) =>
    settingsBytesOf(rows, settings, pathOf(rows, gamePath)),
);

/** `travellingOf` for the scan's groups and rows. */
export const travellingOfSelection = memoByReference(
  (
    groups: readonly DisplayGroup[],
    rows: readonly SettingsFileRow[],
    settings: ReadonlySet<string>,
    character: CharacterTarget | null,
    gamePath: string,
  ) => travellingOf(groups, settings, character, pathOf(rows, gamePath)),
);

/** Whether the UI is made of anything: what is ticked, else (no installation) what it stores. */
export function hasContentOf(
  gamePath: string | null,
  seeded: boolean,
  selection: Pick<SelectionState, "addons" | "settings">,
  record: SavedProfile | null,
): boolean {
  if (gamePath !== null) return !seeded || selection.addons.size > 0 || selection.settings.size > 0;
  return (
    (record?.content?.addonDirectories.length ?? 0) > 0 ||
    (record?.content?.savedVariablePaths.length ?? 0) > 0
  );
}

/** What the character's enabled list reads as in the AddOns step. */
export type EnabledRead = {
  loading: boolean;
  data: { folders: readonly EnabledEntry[]; recordedAtUnix: string | null } | null | undefined;
};

export function enabledPanelOf(
  character: CharacterTarget | null,
  read: EnabledRead,
  list: readonly EnabledEntry[] | null,
  addonGroups: readonly AddonGroup[],
  defaultFolders: readonly string[],
  addons: ReadonlySet<string>,
): EnabledPanel {
  if (character === null) return { kind: "noCharacter" };
  const characterName = character.characterName;
  if (read.loading) return { kind: "reading", character: characterName };
  const split = list ? splitAddonsByEnabled(addonGroups, list) : null;
  if (split === null || read.data === null || read.data === undefined)
    return { kind: "none", character: characterName };
  const recorded = unixSecondsToMs(read.data.recordedAtUnix);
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
}

/** "Tick only these": the default AddOns the character has switched on. */
export function enabledOnlyFolders(
  addonGroups: readonly AddonGroup[],
  list: readonly EnabledEntry[] | null,
  defaultFolders: readonly string[],
): string[] | null {
  if (list === null) return null;
  const only = new Set(splitAddonsByEnabled(addonGroups, list).enabledFolders);
  return defaultFolders.filter((f) => only.has(f));
}

/** The settings of AddOns the character has switched off, and which of them are still ticked. */
export function switchedOffOf(
  character: CharacterTarget | null,
  list: readonly EnabledEntry[] | null,
  groups: readonly RuleSettingsGroup[],
  settings: ReadonlySet<string>,
  relative: (path: string) => string,
): { sentence: string; stillTicked: string[] } | null {
  if (character === null || list === null) return null;
  const split = splitSettingsGroupsByEnabled(groups, list);
  const sentence = switchedOffSettingsSentence(
    character.characterName,
    split.disabled.length,
    split.unlisted.length,
  );
  if (sentence === null) return null;
  const stillTicked = split.disabled
    .flatMap((g) => g.files.map((f) => relative(f.path)))
    .filter((p) => settings.has(p));
  return { sentence, stillTicked };
}

/** What the UI would be made of now, from the character's enabled list. */
export const expectedSelectionOf = (
  selection: SelectionState,
  groups: Groups,
  list: readonly EnabledEntry[] | null,
) => expectedSelection(groups.addons, groups.settings, list, selection, groups.gamePath);

/** What changed in the installation since the UI was described, once there is a list to read. */
export function driftTextOf(
  selection: SelectionState,
  seeded: boolean,
  enabledSettled: boolean,
  groups: Groups,
  list: readonly EnabledEntry[] | null,
): string | null {
  if (selection.character === null || !seeded || !enabledSettled) return null;
  const expected = expectedSelectionOf(selection, groups, list);
  return driftNotice(
    selection.character.characterName,
    selectionDrift(groups.addons, groups.settings, expected, selection, groups.gamePath),
  );
}

export function characterHintOf(
  characterMissing: boolean,
  character: CharacterTarget | null,
  travellingFiles: number,
): string {
  if (character === null)
    return characterMissing
      ? "Pick a character here, then press Publish UI again. Saving a draft works without it."
      : "Needed to publish. Saving a draft works without it.";
  return `${travellingFiles} of the settings files you ticked belong to this character or the whole account, and will travel.`;
}

/** The newest package names a character this installation does not have. */
export function packageWarningOf(
  character: CharacterTarget | null,
  seeded: boolean,
  newestPackage: BuiltPackage | null,
  packageCharacters: readonly CharacterTarget[],
): string | null {
  if (character !== null || !seeded || !newestPackage?.shareProfileKey) return null;
  if (packageCharacters.length > 0) return null;
  return `The file this UI was built into names ${newestPackage.shareProfileKey}, and this installation has no character by that name — renamed, transferred, or the file came from another PC. Publishing reads whichever character you pick here, so picking a different one publishes a different setup.`;
}

/** Why the editor cannot open, or null when it can. */
export function blockedMessage(
  profiles: {
    isPending: boolean;
    isSuccess: boolean;
    fetchStatus: string;
    isError: boolean;
    error: unknown;
  },
  activeId: string | null,
  record: SavedProfile | null,
): string | null {
  if (profiles.isPending && profiles.fetchStatus !== "idle") return "Opening your UIs...";
  if (profiles.isError) return errorMessage(profiles.error, "Reading your saved UIs failed.");
  if (activeId !== null && profiles.isSuccess && record === null)
    return "That UI is no longer in your library. It may have been deleted.";
  return null;
}

export const editorDescription = (editing: boolean) =>
  editing
    ? "Change what this UI is and what it is made of. Packages you already built keep their own copy."
    : "Describe a UI, then say which AddOns and settings belong to it. Nothing is packaged yet.";

/** Where the UI is built from: fixed by its content, a choice between installations, or unsaid. */
export type BuiltFrom = { kind: "none" } | { kind: "stored"; text: string } | { kind: "picker" };

export function builtFromOf(
  record: SavedProfile | null,
  installations: readonly WowInstallation[],
  selectedGamePath: string | null,
): BuiltFrom {
  const stored = record?.content ?? null;
  if (stored !== null) {
    if (installations.length < 2 && samePath(stored.gamePath, selectedGamePath))
      return { kind: "none" };
    return { kind: "stored", text: builtFromText(contentGamePath(record)) };
  }
  return installations.length < 2 ? { kind: "none" } : { kind: "picker" };
}

export function reviewFactsOf(facts: {
  details: ProfileDetails;
  selectedAddons: number;
  addons: number;
  selectedSettings: number;
  settings: number;
  include: boolean;
  settingsBytes: number;
  gameVersion: string;
  character: CharacterTarget | null;
  travelling: Travelling;
}): ReviewFacts {
  const { details, character, travelling } = facts;
  return {
    name: details.name,
    version: details.version,
    tags: details.tags,
    screenshots: details.screenshotPaths.length,
    addons: `${facts.selectedAddons} of ${facts.addons}`,
    settings: `${facts.selectedSettings} of ${facts.settings}`,
    include: facts.include,
    settingsData: formatBytes(facts.settingsBytes),
    gameLabel: gameVersionLabel(facts.gameVersion),
    sharedFrom: character
      ? `${character.characterName} · ${character.realmName}`
      : "Not chosen yet",
    travelling:
      travelling.files.size === 0
        ? "—"
        : `${countText(travelling.groups.size, "AddOn", "AddOns")} · ${countText(travelling.files.size, "file", "files")}`,
  };
}

/** The library record as the editor holds it, at `version`. */
export function editorRecord(facts: {
  details: ProfileDetails;
  version: string;
  record: SavedProfile | null;
  gamePath: string | null;
  seeded: boolean;
  selection: SelectionState;
  now?: Date;
}): SavedProfile {
  const { selection, record } = facts;
  const content = buildProfileContent(facts.gamePath, facts.seeded, record?.content ?? null, {
    addonDirectories: [...selection.addons],
    savedVariablePaths: [...selection.settings],
    includeSettings: selection.include,
    character: selection.character,
  });
  const edited = { ...facts.details, version: facts.version };
  if (record === null) return newSavedProfile(edited, content);
  return { ...record, ...edited, content, updatedAt: (facts.now ?? new Date()).toISOString() };
}

/** What a build or a publish packs for `profile`. */
export type PackageFacts = {
  addonGroups: readonly AddonGroup[];
  selection: SelectionState;
  travelling: Travelling;
  /** An earlier package of a saved UI, whose pictures a PC without the files carries over. */
  picturesFrom: string | null;
};

export function packageSelection(profile: SavedProfile, facts: PackageFacts): ExportSelection {
  const { selection, travelling } = facts;
  return editorExportSelection({
    details: profile,
    profileId: profile.id,
    groups: facts.addonGroups.map(sharedGroupOf),
    selectedAddons: selection.addons,
    travellingSettings: travelling.files,
    travellingGroupCount: travelling.groups.size,
    includeSettings: selection.include,
    categories: new Set(selection.categories),
    shareCharacter: selection.character,
    carryPicturesFrom: facts.picturesFrom,
  });
}

/** The package a build made, as the UI's record keeps it. */
export const exportRecordOf = (
  built: { exportPath: string; fileName: string; createdAtUnix: string },
  version: string,
) => ({
  exportPath: built.exportPath,
  fileName: built.fileName,
  version: version.trim(),
  exportedAtUnix: built.createdAtUnix,
});

export function publishedSentence(
  name: string,
  version: string,
  published: Pick<OwnListing, "moderationState" | "visibility" | "slug">,
): string {
  if (published.moderationState === "hidden")
    return `${name} is published as version ${version}, but moderation has hidden it: nobody else can find or open it until moderation shows it again.`;
  if (published.visibility === "public")
    return `${name} is on Explore as version ${version}. Its link name is ${published.slug}.`;
  return `${name} is published for anyone with its link name, ${published.slug}. It is not listed in Explore.`;
}

/** The previews read so far, in the screenshots' order. */
export const previewPicturesOf = (paths: readonly string[], previews: Record<string, string>) =>
  paths.map((p) => previews[p]).filter((p): p is string => p !== undefined);

/** What publishing `profile` sends: its package's parts and what the listing says of them. */
export function publishRequest(
  profile: SavedProfile,
  facts: PackageFacts & {
    visibility: ChosenVisibility;
    gameVersion: string;
    gameBuild: string | null;
    gamePath: string;
    addonCount: number;
    settingsCount: number;
  },
): PublishRequest {
  return {
    profile,
    visibility: facts.visibility,
    gameVersion: facts.gameVersion,
    gameBuild: facts.gameBuild,
    addonCount: facts.addonCount,
    settingsCount: facts.settingsCount,
    gamePath: facts.gamePath,
    selection: packageSelection(profile, facts),
  };
}

/** What updating the listing's details sends; a banner taken out of the UI here leaves it too. */
export function listingUpdate(
  listing: OwnListing,
  profile: SavedProfile,
  record: SavedProfile | null,
  facts: { gameVersion: string; visibility: ChosenVisibility },
) {
  // a PC without the UI's picture files keeps the listing's
  const dropBanner = record?.bannerPath != null && profile.bannerPath === null;
  return { listing, profile, ...facts, dropBanner };
}
