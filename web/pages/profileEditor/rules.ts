/**
 * The UI editor's rules that need no page: which AddOns and settings a UI is seeded with, what
 * a character's enabled list says about them, how far the selection has drifted since the UI
 * was described, the pictures it holds and what publishing it will do.
 */
import type { ExportSelection } from "../../app/commands/exportEngine";
import {
  SETTINGS_CATEGORIES,
  type CharacterTarget,
  type SettingsCategory,
  type SharedAddonReference,
} from "../../app/commands/shared";
import { isRecordKeeping } from "../../app/addons/addonGroups";
import { memoByReference } from "../../app/memoByReference";
import type { ProfileContent, ProfileDetails, SavedProfile } from "../../app/sharing/profile";
import { relativeSettingsPath } from "../../app/sharing/profileContent";
import type { OwnListing } from "../../app/sharing/accountListings";
import {
  decodeInWebView,
  pictureFault,
  type PictureDecoder,
  type PictureSize,
} from "./pictureCheck";

export const SCREENSHOTS_MAX = 6;

// ---------------------------------------------------------------------------
// Pictures.

export type PictureMerge = { paths: string[]; added: number; duplicates: number; overflow: number };

/** New pictures appended in order; one already held is a duplicate, one past the limit overflow. */
export function mergePicturePaths(
  current: readonly string[],
  added: readonly string[],
  maximum = SCREENSHOTS_MAX,
): PictureMerge {
  const paths = [...current];
  let duplicates = 0;
  let overflow = 0;
  for (const path of added) {
    if (paths.includes(path)) duplicates += 1;
    else if (paths.length >= maximum) overflow += 1;
    else paths.push(path);
  }
  return { paths, added: paths.length - current.length, duplicates, overflow };
}

/** The largest picture file a package and a listing take, as the native core counts it. */
export const PICTURE_BYTES_MAX = 8 * 1024 * 1024;

export type PictureRefusal = {
  path: string;
  reason: "tooLarge" | "notPicture" | "unreadable" | "cutShort" | "undecodable" | "wrongSize";
  /** For "wrongSize": the size the file says, and the size it decodes at. */
  sizes?: { declared: PictureSize; decoded: PictureSize };
};

/** The kind of picture the bytes begin as, or null when they are none a listing takes. */
export function pictureKindOf(bytes: Uint8Array): "png" | "jpeg" | "webp" | null {
  const starts = (...sig: number[]) => sig.every((b, i) => bytes[i] === b);
  if (starts(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a)) return "png";
  if (starts(0xff, 0xd8, 0xff)) return "jpeg";
  const webp = [0x57, 0x45, 0x42, 0x50].every((b, i) => bytes[8 + i] === b);
  if (starts(0x52, 0x49, 0x46, 0x46) && webp) return "webp";
  return null;
}

/**
 * Why a picture file cannot go on a listing, or null when it can: read as publishing reads it
 * (the core refuses a file over its limit), then its bytes looked at, since a name ending in
 * .png says nothing of what is inside.
 */
export async function pictureRefusal(
  path: string,
  read: (path: string) => Promise<string>,
  decode: (dataUrl: string) => { bytes: Uint8Array } | null,
  decodePicture: PictureDecoder = decodeInWebView,
): Promise<Omit<PictureRefusal, "path"> | null> {
  let address: string;
  try {
    address = await read(path);
  } catch (failure) {
    const message = failure instanceof Error ? failure.message : String(failure);
    return { reason: message.includes("size limit") ? "tooLarge" : "unreadable" };
  }
  const picture = decode(address);
  if (picture === null) return { reason: "notPicture" };
  if (picture.bytes.length > PICTURE_BYTES_MAX) return { reason: "tooLarge" };
  const kind = pictureKindOf(picture.bytes);
  if (kind === null) return { reason: "notPicture" };
  // kept only once it decodes, at the size it says
  const fault = await pictureFault(picture.bytes, kind, decodePicture);
  if (fault === null) return null;
  if (fault.kind === "wrongSize")
    return { reason: "wrongSize", sizes: { declared: fault.declared, decoded: fault.decoded } };
  return { reason: fault.kind };
}

const fileNameOfPath = (path: string) => path.split(/[\\/]/).pop() ?? path;

/** One sentence per refused picture, naming it and why. */
export function pictureRefusalSentences(refused: readonly PictureRefusal[]): string[] {
  return refused.map(({ path, reason, sizes }) => {
    const name = fileNameOfPath(path);
    if (reason === "tooLarge") return `${name} is larger than 8 MB, the most a listing takes.`;
    if (reason === "notPicture") return `${name} is not a PNG, JPG or WEBP picture inside.`;
    if (reason === "cutShort")
      return `${name} is cut short: the file ends before its picture does, so it would show blank.`;
    if (reason === "undecodable") return `${name} is damaged: its picture cannot be decoded.`;
    if (reason === "wrongSize" && sizes)
      return `${name} is damaged: it says it is ${sizes.declared.width} × ${sizes.declared.height} pixels but decodes at ${sizes.decoded.width} × ${sizes.decoded.height}.`;
    return `${name} could not be read.`;
  });
}

/** The status line after adding pictures: what was added, then each kind of problem. */
export function pictureAddSentence(
  merge: PictureMerge,
  rejected: number,
  refused: readonly PictureRefusal[] = [],
): string {
  const parts = [
    merge.added === 0
      ? "Nothing was added."
      : merge.added === 1
        ? "One picture was added."
        : `${merge.added} pictures were added.`,
  ];
  if (rejected === 1) parts.push("One file was not a PNG, JPG or WEBP picture.");
  else if (rejected > 1) parts.push(`${rejected} files were not PNG, JPG or WEBP pictures.`);
  if (merge.duplicates === 1) parts.push("One picture was already added.");
  else if (merge.duplicates > 1) parts.push(`${merge.duplicates} pictures were already added.`);
  if (merge.overflow > 0) parts.push(`A profile holds up to ${SCREENSHOTS_MAX} pictures.`);
  parts.push(...pictureRefusalSentences(refused));
  return parts.join(" ");
}

// ---------------------------------------------------------------------------
// Publishing advice.

export type ReleaseCounts = {
  version: string;
  addonCount?: number;
  settingsCount?: number;
  /** The AddOns the release names; without them only the counts are compared. */
  addons?: readonly AddonMark[];
};
export type AddonMark = { folder: string; version: string };
export type PublishAdvice = { kind: "newVersion" | "updateDetails"; reason: string };

/** What differs between the AddOns of a release and the selection's, one phrase each. */
export function addonChanges(
  released: readonly AddonMark[],
  selected: readonly AddonMark[],
): string[] {
  const key = (folder: string) => folder.toLowerCase();
  const before = new Map(released.map((a) => [key(a.folder), a]));
  const now = new Map(selected.map((a) => [key(a.folder), a]));
  const changes: string[] = [];
  for (const addon of selected) {
    const old = before.get(key(addon.folder));
    if (!old) changes.push(`${addon.folder} added`);
    else if (old.version.trim() !== addon.version.trim())
      changes.push(
        `${addon.folder} ${addon.version.trim() || "of no version"} instead of ${old.version.trim() || "no version"}`,
      );
  }
  for (const addon of released)
    if (!now.has(key(addon.folder))) changes.push(`${addon.folder} left out`);
  return changes;
}

export function publishAdvice(
  release: ReleaseCounts | null,
  addonCount: number,
  settingsCount: number,
  selectedAddons: readonly AddonMark[] | null = null,
): PublishAdvice {
  if (release === null)
    return {
      kind: "newVersion",
      reason: "This UI has not been published yet, so this builds its first package.",
    };
  const oldAddons = release.addonCount ?? -1;
  const oldSettings = release.settingsCount ?? -1;
  const named =
    release.addons !== undefined && selectedAddons !== null
      ? addonChanges(release.addons, selectedAddons)
      : [];
  if (oldAddons === addonCount && oldSettings === settingsCount && named.length === 0)
    return {
      kind: "updateDetails",
      reason: `The AddOns and settings that travel are the same ones as in ${release.version}, so this only updates the page — no package, no new version number.`,
    };
  const changes: string[] = [];
  if (oldAddons !== addonCount)
    changes.push(`${addonCount} ${addonCount === 1 ? "AddOn" : "AddOns"} instead of ${oldAddons}`);
  else changes.push(...named);
  if (oldSettings !== settingsCount)
    changes.push(
      `${settingsCount} ${settingsCount === 1 ? "settings group" : "settings groups"} instead of ${oldSettings}`,
    );
  return {
    kind: "newVersion",
    reason: `What travels has changed since ${release.version}: ${changes.join(", ")}. That needs a new version.`,
  };
}

// ---------------------------------------------------------------------------
// AddOns and settings.

export type FolderGroup = {
  key: string;
  primary: { directoryName: string };
  members: { directoryName: string }[];
};

export type SettingsFile = {
  path: string;
  fileName: string;
  owner: { kind: string; addonFolder: string | null };
};
export type SettingsGroup = { key: string; kind: string; files: SettingsFile[] };

/** Files the game keeps as logs and archives: picked by hand only. */
export const NEVER_TICKED = [
  "weakaurasarchive.lua",
  "details_datastorage.lua",
  "bugsack.lua",
  "!buggrabber.lua",
];

const lower = (text: string) => text.toLowerCase();
const foldersOfGroup = (group: FolderGroup) => group.members.map((m) => m.directoryName);

/** A settings group's AddOn folders: its files' owners, else its key. */
export function settingsGroupFolders(group: SettingsGroup): string[] {
  const owners = group.files
    .map((f) => f.owner.addonFolder)
    .filter((f): f is string => f !== null && f !== "");
  return owners.length > 0 ? owners : [group.key];
}

/**
 * `settingsGroupFolders` each once, kept by the group: the enabled-list passes ask for each
 * group's, and a group holds one file per character of the same owner.
 */
const ownerFoldersOf = memoByReference((group: SettingsGroup) => [
  ...new Set(settingsGroupFolders(group)),
]);

/** A group's owner folders in lower case, kept by the group. */
const ownerKeysOf = memoByReference((group: SettingsGroup) => ownerFoldersOf(group).map(lower));

/** A group's files as the library keeps their paths, kept by the group and the game folder. */
const relativePathsOf = memoByReference((group: SettingsGroup, gamePath: string) =>
  group.files.map((file) => relativeSettingsPath(gamePath, file.path)),
);

/** The paths of a group's files that a seed ticks, kept by the group and the game folder. */
const defaultPathsOf = memoByReference((group: SettingsGroup, gamePath: string) =>
  relativePathsOf(group, gamePath).filter(
    (_, i) => !NEVER_TICKED.includes(lower(group.files[i]!.fileName)),
  ),
);

/** The settings ticked for a set of AddOns: the game's own and those of these AddOns. */
export function defaultSettingsSelection(
  groups: readonly SettingsGroup[],
  folders: Iterable<string>,
  gamePath: string,
): Set<string> {
  const wanted = new Set([...folders].map(lower));
  const selected = new Set<string>();
  for (const group of groups) {
    const belongs = group.kind === "game" || ownerKeysOf(group).some((f) => wanted.has(f));
    if (!belongs) continue;
    for (const path of defaultPathsOf(group, gamePath)) selected.add(path);
  }
  return selected;
}

export type EnabledEntry = { folder: string; enabled: boolean };
export type EnabledSplit<G> = {
  enabled: G[];
  disabled: G[];
  unlisted: G[];
  enabledFolders: string[];
};

/** The shortest folder name another member's name starts with (ignoring case), or null. */
function rootFolder(folders: readonly string[]): string | null {
  const roots = folders.filter((f) =>
    folders.some((other) => other !== f && lower(other).startsWith(lower(f))),
  );
  return roots.reduce<string | null>(
    (best, f) => (best === null || f.length < best.length ? f : best),
    null,
  );
}

function splitByEnabled<G>(
  groups: readonly G[],
  foldersOf: (group: G) => string[],
  list: readonly EnabledEntry[] | null,
): EnabledSplit<G> {
  const split: EnabledSplit<G> = { enabled: [], disabled: [], unlisted: [], enabledFolders: [] };
  const state = new Map((list ?? []).map((e) => [lower(e.folder), e.enabled]));
  for (const group of groups) {
    const folders = foldersOf(group);
    if (list === null || !folders.some((f) => state.has(lower(f)))) {
      split.unlisted.push(group);
      continue;
    }
    const root = rootFolder(folders);
    if (root !== null && state.get(lower(root)) === false) split.disabled.push(group);
    else if (folders.some((f) => state.get(lower(f)) === true)) {
      split.enabled.push(group);
      split.enabledFolders.push(...folders);
    } else split.disabled.push(group);
  }
  return split;
}

/** The AddOn groups a character has switched on, off, or not in their list. */
export function splitAddonsByEnabled<G extends FolderGroup>(
  groups: readonly G[],
  list: readonly EnabledEntry[] | null,
): EnabledSplit<G> {
  return splitByEnabled(groups, foldersOfGroup, list);
}

/** The AddOns' settings groups (the game's own aside) a character has switched on, off, or not listed. */
export function splitSettingsGroupsByEnabled<G extends SettingsGroup>(
  groups: readonly G[],
  list: readonly EnabledEntry[] | null,
): EnabledSplit<G> {
  return splitByEnabled(
    groups.filter((g) => g.kind !== "game"),
    ownerFoldersOf,
    list,
  );
}

/** The keys of the settings groups whose AddOns the character has switched off. */
export function splitSettingsByEnabled(
  groups: readonly SettingsGroup[],
  list: readonly EnabledEntry[] | null,
): string[] {
  return splitSettingsGroupsByEnabled(groups, list).disabled.map((g) => g.key);
}

export type Selection = { addons: ReadonlySet<string>; settings: ReadonlySet<string> };

/** What the UI would be made of now: the character's switched-on AddOns and their settings. */
export function expectedSelection(
  addonGroups: readonly FolderGroup[],
  settingsGroups: readonly SettingsGroup[],
  list: readonly EnabledEntry[] | null,
  selected: Selection,
  gamePath: string,
): Selection {
  const addons =
    list === null
      ? new Set(addonGroups.flatMap(foldersOfGroup))
      : new Set(splitAddonsByEnabled(addonGroups, list).enabledFolders);
  const expectedLower = new Set([...addons].map(lower));
  const disabledKeys = new Set(splitSettingsByEnabled(settingsGroups, list));
  const selectedLower = new Set([...selected.addons].map(lower));
  const settings = new Set(selected.settings);
  for (const group of settingsGroups) {
    if (group.kind === "game") continue;
    const folders = ownerKeysOf(group);
    if (folders.some((f) => expectedLower.has(f)) && !folders.some((f) => selectedLower.has(f)))
      for (const path of relativePathsOf(group, gamePath)) settings.add(path);
  }
  for (const group of settingsGroups)
    if (disabledKeys.has(group.key))
      for (const path of relativePathsOf(group, gamePath)) settings.delete(path);
  return { addons, settings };
}

export type SelectionDrift = {
  addonsToAdd: number;
  addonsSwitchedOff: number;
  addonsGone: number;
  settingsToAdd: number;
  settingsToDrop: number;
  total: number;
};

export function selectionDrift(
  addonGroups: readonly FolderGroup[],
  settingsGroups: readonly SettingsGroup[],
  expected: Selection,
  selected: Selection,
  gamePath: string,
): SelectionDrift {
  // Folders are told apart ignoring case: each set lowered once, not once per group asked about.
  const expectedLower = new Set([...expected.addons].map(lower));
  const selectedLower = new Set([...selected.addons].map(lower));
  const installed = new Set(addonGroups.flatMap(foldersOfGroup).map(lower));
  const primaries = addonGroups.map((g) => lower(g.primary.directoryName));
  const addonsToAdd = primaries.filter((f) => expectedLower.has(f) && !selectedLower.has(f)).length;
  const addonsSwitchedOff = primaries.filter(
    (f) => selectedLower.has(f) && !expectedLower.has(f),
  ).length;
  const addonsGone = [...selected.addons].filter((f) => !installed.has(lower(f))).length;
  let settingsToAdd = 0;
  let settingsToDrop = 0;
  for (const group of settingsGroups) {
    const paths = relativePathsOf(group, gamePath);
    if (paths.some((p) => expected.settings.has(p) && !selected.settings.has(p)))
      settingsToAdd += 1;
    if (paths.some((p) => selected.settings.has(p) && !expected.settings.has(p)))
      settingsToDrop += 1;
  }
  const total = addonsToAdd + addonsSwitchedOff + addonsGone + settingsToAdd + settingsToDrop;
  return { addonsToAdd, addonsSwitchedOff, addonsGone, settingsToAdd, settingsToDrop, total };
}

/** The review step's drift notice, or null when nothing changed. */
export function driftNotice(character: string, drift: SelectionDrift): string | null {
  if (drift.total <= 0) return null;
  const addons = (n: number) => `${n} ${n === 1 ? "AddOn" : "AddOns"}`;
  const parts = [
    drift.addonsToAdd > 0 ? `${addons(drift.addonsToAdd)} to add` : null,
    drift.addonsSwitchedOff > 0 ? `${addons(drift.addonsSwitchedOff)} switched off` : null,
    drift.addonsGone > 0 ? `${addons(drift.addonsGone)} no longer installed` : null,
    drift.settingsToAdd > 0 ? `${drift.settingsToAdd} AddOn's settings to add` : null,
    drift.settingsToDrop > 0 ? `${drift.settingsToDrop} AddOn's settings to drop` : null,
  ].filter((p): p is string => p !== null);
  return `${character} has changed since you described this UI. ${parts.join(", ")}.`;
}

// ---------------------------------------------------------------------------
// What a package of the UI is built from.

export type SharedGroup = FolderGroup & {
  name: string;
  projectId: number | null;
  version: string | null;
  websiteUrl: string | null;
  iconUrl: string | null;
};

export type ExportFacts = {
  details: Pick<
    SavedProfile,
    | "name"
    | "description"
    | "version"
    | "summary"
    | "changelog"
    | "tags"
    | "screenshotPaths"
    | "bannerPath"
  >;
  profileId: string;
  /** Installed groups; those whose primary folder is selected travel as named AddOns. */
  groups: readonly SharedGroup[];
  selectedAddons: ReadonlySet<string>;
  travellingSettings: ReadonlySet<string>;
  travellingGroupCount: number;
  includeSettings: boolean;
  categories: ReadonlySet<SettingsCategory>;
  shareCharacter: CharacterTarget | null;
  carryPicturesFrom: string | null;
};

const byText = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

/** The export engine's selection for the UI as the editor holds it. */
export function editorExportSelection(facts: ExportFacts): ExportSelection {
  const { details } = facts;
  const selectedGroups = facts.groups.filter((g) =>
    facts.selectedAddons.has(g.primary.directoryName),
  );
  return {
    addonDirectories: [...facts.selectedAddons].sort(byText),
    savedVariablePaths: [...facts.travellingSettings].sort(byText),
    includeSettings: facts.includeSettings,
    excludedCategories: SETTINGS_CATEGORIES.filter((c) => !facts.categories.has(c)),
    scope: { accountName: null, realmName: null, characterName: null },
    profileName: details.name.trim(),
    description: details.description.trim(),
    version: details.version.trim(),
    summary: details.summary.trim(),
    changelog: details.changelog.trim(),
    profileId: facts.profileId,
    screenshotPaths: [...details.screenshotPaths],
    bannerPath: details.bannerPath,
    carryPicturesFrom: facts.carryPicturesFrom,
    tags: [...details.tags],
    shareFromCharacter: facts.shareCharacter,
    enabledAddonFolders: selectedGroups.flatMap(foldersOfGroup),
    settingsAddonCount: facts.travellingGroupCount,
    sharedAddons: selectedGroups.map((g): SharedAddonReference => ({
      folder: g.primary.directoryName,
      name: g.name,
      provider: g.projectId !== null ? "curseforge" : "unknown",
      projectId: g.projectId !== null ? String(g.projectId) : "",
      version: g.version ?? "",
      websiteUrl: g.websiteUrl ?? "",
      iconUrl: g.iconUrl ?? "",
    })),
  };
}

// ---------------------------------------------------------------------------
// Seeding: the AddOns a UI starts with and whose setup it is.

/** Every installed folder but those the catalog knows only as keeping records. */
export function defaultAddonFolders(
  groups: readonly FolderGroup[],
  categoriesOf: (folder: string) => readonly string[],
): string[] {
  return groups.flatMap(foldersOfGroup).filter((folder) => !isRecordKeeping(categoriesOf(folder)));
}

export type CharacterTree = readonly {
  accountName: string;
  realms: readonly { realmName: string; characters: readonly { characterName: string }[] }[];
}[];

/** The character and realm a package's share key names ("{character} - {realm}"), or null. */
export function readShareKey(
  key: string | null | undefined,
): { characterName: string; realmName: string } | null {
  if (typeof key !== "string") return null;
  const at = key.indexOf(" - ");
  if (at < 0) return null;
  const characterName = key.slice(0, at).trim();
  const realmName = key.slice(at + 3).trim();
  return characterName !== "" && realmName !== "" ? { characterName, realmName } : null;
}

/** The installation's characters a share key names; letter case is ignored, accents are not. */
export function charactersOfShareKey(
  key: string | null | undefined,
  accounts: CharacterTree,
): CharacterTarget[] {
  const named = readShareKey(key);
  if (named === null) return [];
  const found: CharacterTarget[] = [];
  for (const account of accounts)
    for (const realm of account.realms) {
      if (lower(realm.realmName) !== lower(named.realmName)) continue;
      for (const character of realm.characters)
        if (lower(character.characterName) === lower(named.characterName))
          found.push({
            accountName: account.accountName,
            realmName: realm.realmName,
            characterName: character.characterName,
          });
    }
  return found;
}

/** What the editor needs of a package in the exports folder. */
export type PackageFacts = {
  exportPath: string;
  createdAtUnix: string | null;
  profileId: string | null;
  screenshotCount: number;
  shareProfileKey: string | null;
};

const unixOf = (text: string | null) => {
  const value = text === null ? NaN : Number(text);
  return Number.isFinite(value) ? value : -1;
};

/** The packages built from a UI (by their id, or recorded on the UI), newest first. */
export function packagesOfUi<P extends PackageFacts>(
  packages: readonly P[],
  record: Pick<SavedProfile, "id" | "exports"> | null,
): P[] {
  if (record === null) return [];
  const recorded = new Set(record.exports.map((e) => e.exportPath));
  return packages
    .filter((p) => p.profileId === record.id || recorded.has(p.exportPath))
    .sort((a, b) => unixOf(b.createdAtUnix) - unixOf(a.createdAtUnix));
}

// ---------------------------------------------------------------------------
// What the AddOns and Settings steps say about a character's enabled list.

const addonWord = (n: number) => `${n} ${n === 1 ? "AddOn" : "AddOns"}`;

/** "{character} has {n} AddOns switched on ...", with what the list leaves out. */
export function enabledListSentence(
  character: string,
  counts: { on: number; off: number; unlisted: number },
  recordedOn: string | null,
): string {
  let text = `${character} has ${addonWord(counts.on)} switched on`;
  if (counts.off > 0) text += ` and ${counts.off} switched off`;
  text += ".";
  if (counts.unlisted > 0) {
    const verb = counts.unlisted === 1 ? "is" : "are";
    text += ` ${counts.unlisted} more ${verb} not in their list — added since they last changed it`;
    if (recordedOn !== null) text += ` on ${recordedOn}`;
    text += ". Tick those if this UI needs them.";
  }
  return text;
}

/** The Settings step's notice on switched-off AddOns, or null when the character has none. */
export function switchedOffSettingsSentence(
  character: string,
  off: number,
  unlisted: number,
): string | null {
  if (off <= 0) return null;
  let text =
    off === 1
      ? `${character} has 1 of these AddOn switched off, so its settings are unticked — this UI does not name it.`
      : `${character} has ${off} of these AddOns switched off, so their settings are unticked — this UI does not name them.`;
  if (unlisted > 0)
    text +=
      unlisted === 1
        ? " 1 more is not in their list and stays ticked."
        : ` ${unlisted} more are not in their list and stay ticked.`;
  return text;
}

/** The fixed text that replaces the installation chooser once a UI holds content. */
export function builtFromText(gamePath: string | null): string {
  const where =
    gamePath !== null && gamePath.trim() !== ""
      ? gamePath.replace(/\//g, "\\")
      : "another installation";
  return `Built from ${where}. A UI is the settings of one installation, so this cannot be changed after the fact — capture a new UI from the other one instead.`;
}

// ---------------------------------------------------------------------------
// Pictures a UI carries elsewhere.

export type CarriedPictures = { bannerUrl: string | null; screenshotUrls: string[] };

/**
 * The pictures a UI already has outside this PC's files, each kind from the first source that
 * holds one: its newest package, the account's library, the listing.
 */
export function carriedPictures(sources: {
  packageScreenshots: readonly string[];
  packageBanner: string | null;
  library: CarriedPictures | null;
  listing: CarriedPictures | null;
}): CarriedPictures {
  const lists = [
    sources.packageScreenshots,
    sources.library?.screenshotUrls ?? [],
    sources.listing?.screenshotUrls ?? [],
  ];
  return {
    screenshotUrls: [...(lists.find((l) => l.length > 0) ?? [])],
    bannerUrl:
      sources.packageBanner ?? sources.library?.bannerUrl ?? sources.listing?.bannerUrl ?? null,
  };
}

// ---------------------------------------------------------------------------
// Leaving and publishing.

export type EditorSelection = {
  addons: ReadonlySet<string>;
  settings: ReadonlySet<string>;
  include: boolean;
  character: CharacterTarget | null;
};

const sameSet = (a: ReadonlySet<string>, b: readonly string[]) =>
  a.size === new Set(b).size && b.every((x) => a.has(x));
const sameCharacter = (content: ProfileContent, character: CharacterTarget | null) => {
  const scope = content.scope;
  const stored =
    scope.accountName && scope.realmName && scope.characterName
      ? [scope.accountName, scope.realmName, scope.characterName].join("/")
      : null;
  const chosen = character
    ? [character.accountName, character.realmName, character.characterName].join("/")
    : null;
  return stored === chosen;
};

/** Whether leaving now would lose something the user wrote or chose. */
export function hasUnsavedChanges(
  record: SavedProfile | null,
  details: ProfileDetails,
  seeded: boolean,
  selection: EditorSelection,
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
  const texts = (["name", "version", "summary", "description", "changelog"] as const).some(
    (k) => record[k] !== details[k],
  );
  const lists =
    record.tags.join("\n") !== details.tags.join("\n") ||
    record.screenshotPaths.join("\n") !== details.screenshotPaths.join("\n") ||
    (record.bannerPath ?? null) !== details.bannerPath ||
    // A framing or a line of highlights is as much the user's work as a picture.
    JSON.stringify([record.coverCrop, record.bannerCrop, record.highlights]) !==
      JSON.stringify([details.coverCrop, details.bannerCrop, details.highlights]);
  if (texts || lists) return true;
  if (!seeded) return false;
  const content = record.content;
  if (content === null) return selection.addons.size > 0 || selection.settings.size > 0;
  return (
    content.includeSettings !== selection.include ||
    !sameCharacter(content, selection.character) ||
    !sameSet(selection.addons, content.addonDirectories) ||
    !sameSet(selection.settings, content.savedVariablePaths)
  );
}

/**
 * What an update of a listing's details changed for the people it is shared with: nobody sees a
 * listing moderation hides, nor one without a release.
 */
export function detailsUpdatedSentence(
  listing: Pick<OwnListing, "moderationState" | "visibility">,
): string {
  if (listing.moderationState === "hidden" || listing.moderationState === "removed")
    return "The wording, the tags and the pictures of the listing now match this profile. Moderation hides it, so nobody else sees them until moderation shows it again.";
  if (listing.visibility === "draft")
    return "The wording, the tags and the pictures of the listing now match this profile. It has no release yet, so nobody else sees them.";
  return "The wording, the tags and every picture people see now match this profile.";
}

export type PublishAction = "publish" | "chooseVersion" | "updateDetails";
export type PublishButtons = {
  main: { label: string; action: PublishAction };
  menu: { label: string; action: PublishAction } | null;
};

/** The publish button of the review step and the other way onto the listing in its menu. */
export function publishButtons(hasListing: boolean, advice: PublishAdvice): PublishButtons {
  if (!hasListing) return { main: { label: "Publish UI", action: "publish" }, menu: null };
  if (advice.kind === "updateDetails")
    return {
      main: { label: "Update details", action: "updateDetails" },
      menu: { label: "Publish new version", action: "chooseVersion" },
    };
  return {
    main: { label: "Publish new version", action: "chooseVersion" },
    menu: { label: "Update details only", action: "updateDetails" },
  };
}
