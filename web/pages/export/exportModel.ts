/**
 * What the export page works out from the installation's scans and the user's choices: AddOn
 * groups, settings files and their groups, the scope, the selection sent to the core, and the
 * texts that count them. No state and no commands here.
 */
import { addonDisplayName } from "../../app/addons/addonGroups";
import type {
  ExportSelection,
  InstalledAddon,
  SavedVariablesFile,
  SettingsCategory,
  SharedAddonReference,
  WowFlavor,
  WowInstallation,
  WtfScanResult,
} from "../../app/commands";
import { allSettingsCategories } from "../../components/wizard/steps";
import { countText, formatBytes } from "../../app/format/formatters";
import { memoByReference } from "../../app/memoByReference";

export type ExportScopeChoice = {
  accountName: string | null;
  realmName: string | null;
  characterName: string | null;
};

export const ALL_SCOPE: ExportScopeChoice = {
  accountName: null,
  realmName: null,
  characterName: null,
};

/**
 * ASCII-only lower case, so that comparing never changes a text's length; a text of ASCII alone
 * takes the quick way.
 */
export const asciiLower = (text: string): string =>
  // eslint-disable-next-line no-control-regex
  /^[\x00-\x7f]*$/.test(text) ? text.toLowerCase() : text.replace(/[A-Z]/g, (c) => c.toLowerCase());

const chars = (text: string): string[] => Array.from(text);

// localeCompare's own order, from one collator: the selection sorts thousands of paths.
const byLocale = new Intl.Collator().compare;

/** The flavour as the page names it: "Classic Era", otherwise the value with a capital. */
export function versionLabel(flavor: WowFlavor | null | undefined): string | null {
  if (!flavor) return null;
  if (flavor === "classicEra") return "Classic Era";
  return flavor.charAt(0).toUpperCase() + flavor.slice(1);
}

/** The typed name, or "My … setup" until the user types. */
export function profileNameFor(typed: string | null, installation: WowInstallation | null): string {
  if (typed !== null) return typed;
  return `My ${versionLabel(installation?.type) ?? "WoW"} setup`;
}

/** The name as a package file name: letters and digits kept, every other run one "_". */
export function packageFileName(name: string): string {
  const slug = name
    .trim()
    .replace(/[^\p{L}\p{N}]+/gu, "_")
    .replace(/^_+/, "");
  const cut = chars(slug).slice(0, 80).join("").replace(/_+$/, "");
  return cut === "" ? "profile.ondri" : `${cut}.ondri`;
}

/** 1 to 80 characters once trimmed. */
export function nameProblem(name: string): "empty" | "long" | null {
  const length = chars(name.trim()).length;
  if (length === 0) return "empty";
  return length > 80 ? "long" : null;
}

/**
 * A settings file's path as the core takes it, relative to the game folder: below the game path
 * when the file lies there, else from its WTF folder on, else the path itself.
 */
export function relativeSettingsPath(gamePath: string, filePath: string): string {
  return relativeTo(gamePath)(filePath);
}

/** `relativeSettingsPath` for one game folder, worked out once for all its files. */
function relativeTo(gamePath: string): (filePath: string) => string {
  const game = gamePath.replace(/\\/g, "/").replace(/\/+$/, "");
  const prefix = game === "" ? null : `${asciiLower(game)}/`;
  return (filePath) => {
    const file = filePath.includes("\\") ? filePath.replace(/\\/g, "/") : filePath;
    if (prefix !== null && asciiLower(file.slice(0, prefix.length)) === prefix)
      return file.slice(game.length + 1);
    const wtf = asciiLower(file).indexOf("/wtf/");
    if (wtf >= 0) return file.slice(wtf + 1);
    return file;
  };
}

export type SettingsLevel = "global" | "account" | "character";

/** One SavedVariables file the page can offer. */
export type SettingsFileRow = {
  path: string;
  level: SettingsLevel;
  file: SavedVariablesFile;
};

/** Every SavedVariables file of the scan but backup copies, with its relative path. */
export function settingsFileRows(gamePath: string, scan: WtfScanResult | null): SettingsFileRow[] {
  if (!scan) return [];
  const rows: SettingsFileRow[] = [];
  const relative = relativeTo(gamePath);
  const add = (files: SavedVariablesFile[], level: SettingsLevel) => {
    for (const file of files) {
      if (file.isBackup) continue;
      const path = relative(file.filePath);
      if (path !== "") rows.push({ path, level, file });
    }
  };
  add(scan.savedVariables.globalFiles, "global");
  add(scan.savedVariables.accountFiles, "account");
  add(scan.savedVariables.characterFiles, "character");
  return rows;
}

/** `settingsFileRows` kept by the scan, for every page that shows its files. */
export const settingsRowsOf = memoByReference((scan: WtfScanResult | null, gamePath: string) =>
  settingsFileRows(gamePath, scan),
);

type Placed = {
  accountName: string | null;
  realmName: string | null;
  characterName: string | null;
};

/** Whether a file of an account, realm or character lies inside the scope (exact names). */
export function placeInScope(file: Placed, scope: ExportScopeChoice): boolean {
  if (scope.accountName === null) return true;
  if (file.accountName !== scope.accountName) return false;
  if (scope.realmName === null) return true;
  if (file.realmName !== scope.realmName) return false;
  return scope.characterName === null || file.characterName === scope.characterName;
}

/** The files the page works on: global ones only through the switch, the others by scope. */
export function inScope(
  row: SettingsFileRow,
  scope: ExportScopeChoice,
  includeShared: boolean,
): boolean {
  return row.level === "global" ? includeShared : placeInScope(row.file, scope);
}

export const scopedRows = (rows: readonly SettingsFileRow[], scope: ExportScopeChoice) =>
  rows.filter((row) => row.level !== "global" && placeInScope(row.file, scope));

/**
 * The chosen account's own SavedVariables once the scope is a realm or a character: they lie above
 * the realm, so the scope leaves them out, yet most AddOns keep their profiles there.
 */
export const accountWideRows = memoByReference(
  (rows: readonly SettingsFileRow[], scope: ExportScopeChoice): SettingsFileRow[] =>
    scope.accountName === null || scope.realmName === null
      ? []
      : rows.filter((row) => row.level === "account" && row.file.accountName === scope.accountName),
);

/** The global rows, kept by the rows. */
export const globalRows = memoByReference((rows: readonly SettingsFileRow[]) =>
  rows.filter((row) => row.level === "global"),
);

/** What the catalog knows of a folder, when it knows it. */
export type AddonIdentity = {
  projectId: number | string | null;
  name?: string | null;
  websiteUrl?: string | null;
  iconUrl?: string | null;
};

export type AddonGroup = {
  key: string;
  primary: InstalledAddon;
  members: InstalledAddon[];
  projectId: string | null;
  name: string;
  websiteUrl: string;
  iconUrl: string;
};

const projectText = (value: number | string | null | undefined): string | null =>
  value === null || value === undefined || String(value).trim() === "" ? null : String(value);

/**
 * AddOn folders grouped by CurseForge project; a folder without a project is a group of its own.
 * A group's primary is its first member with a project, else its shortest folder name.
 */
export function groupAddons(
  addons: readonly InstalledAddon[],
  identityOf: (folder: string) => AddonIdentity | null = () => null,
): AddonGroup[] {
  const groups = new Map<string, { members: InstalledAddon[]; projectId: string | null }>();
  for (const addon of addons) {
    const identity = identityOf(addon.directoryName);
    const projectId = projectText(identity?.projectId) ?? projectText(addon.curseProjectId);
    const key =
      projectId !== null ? `project:${projectId}` : `folder:${asciiLower(addon.directoryName)}`;
    const group = groups.get(key) ?? { members: [], projectId };
    group.members.push(addon);
    groups.set(key, group);
  }
  return [...groups].map(([key, { members, projectId }]) => {
    const withProject = members.find(
      (m) =>
        projectText(identityOf(m.directoryName)?.projectId) !== null ||
        projectText(m.curseProjectId) !== null,
    );
    const primary =
      withProject ??
      members.reduce((best, m) =>
        chars(m.directoryName).length < chars(best.directoryName).length ? m : best,
      );
    // Named as the AddOns page names it: by any member the catalog knows, else the title.
    const identity =
      identityOf(primary.directoryName) ??
      members.map((m) => identityOf(m.directoryName)).find((i) => i !== null && i !== undefined);
    return {
      key,
      primary,
      members,
      projectId,
      name: addonDisplayName(identity, primary),
      websiteUrl: identity?.websiteUrl ?? "",
      iconUrl: identity?.iconUrl ?? "",
    };
  });
}

/**
 * `groupAddons` of a scan's AddOns, kept by the scan: each opening of the page then finds the
 * groups, and what is worked out from them (settings groups, counts), already made.
 */
export const addonGroupsOfScan = memoByReference((addons: readonly InstalledAddon[]) =>
  groupAddons(addons),
);

/** The groups whose names and folders hold the search text. */
export function searchAddonGroups(groups: readonly AddonGroup[], search: string): AddonGroup[] {
  const needle = search.trim().toLowerCase();
  if (needle === "") return [...groups];
  return groups.filter((g) =>
    `${g.primary.name} ${g.primary.directoryName}`.toLowerCase().includes(needle),
  );
}

export const isGroupSelected = (group: AddonGroup, folders: ReadonlySet<string>): boolean =>
  folders.has(group.primary.directoryName);

/** The version line of a group row. */
export const addonRowDetail = (addon: InstalledAddon): string =>
  addon.version ? `Version ${addon.version}` : (addon.author ?? "No version");

export type SettingsGroup = { key: string; label: string; rows: SettingsFileRow[] };

export const GAME_GROUP_LABEL = "World of Warcraft";

/**
 * Settings files grouped for the user: the game's own under "World of Warcraft", the others under
 * the AddOn group holding their owner folder, else under that folder, else under their name.
 */
export function settingsGroups(
  rows: readonly SettingsFileRow[],
  addonGroups: readonly AddonGroup[],
): SettingsGroup[] {
  const groupOfFolder = new Map<string, AddonGroup>();
  for (const group of addonGroups)
    for (const member of group.members) groupOfFolder.set(asciiLower(member.directoryName), group);
  const groups = new Map<string, SettingsGroup>();
  for (const row of rows) {
    const { owner, fileName } = row.file;
    let key: string;
    let label: string;
    if (owner.kind === "game") {
      key = "game";
      label = GAME_GROUP_LABEL;
    } else if (owner.addonFolder !== null && owner.addonFolder !== "") {
      const group = groupOfFolder.get(asciiLower(owner.addonFolder));
      key = group ? `addon:${group.key}` : `folder:${asciiLower(owner.addonFolder)}`;
      label = group ? group.name : owner.addonFolder;
    } else {
      key = `file:${asciiLower(fileName)}`;
      label = fileName;
    }
    const group = groups.get(key) ?? { key, label, rows: [] };
    group.rows.push(row);
    groups.set(key, group);
  }
  return [...groups.values()].sort((a, b) => byLocale(a.label, b.label));
}

export const searchSettingsGroups = (groups: readonly SettingsGroup[], search: string) => {
  const needle = search.trim().toLowerCase();
  return needle === "" ? [...groups] : groups.filter((g) => g.label.toLowerCase().includes(needle));
};

const sizeOf = (rows: readonly SettingsFileRow[]): number =>
  rows.reduce((sum, row) => sum + row.file.sizeBytes, 0);

/** "Same on all characters · 2 characters • 4.0 KB", or "No settings saved • 0 B". */
function groupDetail(group: SettingsGroup): string {
  const parts: string[] = [];
  if (group.rows.some((row) => row.level !== "character")) parts.push("Same on all characters");
  // One text per character (names hold no NUL), not JSON: the first Contents step reads
  // thousands of rows here.
  const characters = new Set<string>();
  for (const row of group.rows)
    if (row.level === "character")
      characters.add(
        `${row.file.accountName ?? ""}\u0000${row.file.realmName ?? ""}\u0000${row.file.characterName ?? ""}`,
      );
  if (characters.size > 0)
    parts.push(`${characters.size} ${characters.size === 1 ? "character" : "characters"}`);
  const head = parts.length > 0 ? parts.join(" · ") : "No settings saved";
  return `${head} • ${formatBytes(sizeOf(group.rows))}`;
}

/** `groupDetail` kept by the group: the groups are kept by their scan and scope. */
export const settingsGroupDetail = memoByReference(groupDetail);

/** What the user has picked. */
export type ExportChoices = {
  folders: ReadonlySet<string>;
  files: ReadonlySet<string>;
  includeShared: boolean;
  includeSettings: boolean;
  categories: readonly SettingsCategory[];
  scope: ExportScopeChoice;
};

export const groupHasSelection = (group: SettingsGroup, files: ReadonlySet<string>): boolean =>
  group.rows.some((row) => files.has(row.path));

/** How many of the groups have a selected file, kept while groups and selection are. */
export const selectedSettingsGroupCount = memoByReference(
  (groups: readonly SettingsGroup[], files: ReadonlySet<string>) =>
    groups.filter((g) => groupHasSelection(g, files)).length,
);

/** Whether the groups hold files and every one of them is selected, kept the same way. */
export const everySettingsFileSelected = memoByReference(
  (groups: readonly SettingsGroup[], files: ReadonlySet<string>) =>
    groups.some((g) => g.rows.length > 0) &&
    groups.every((g) => g.rows.every((row) => files.has(row.path))),
);

/** `settingsGroups` kept by the rows and AddOn groups. */
export const settingsGroupsOf = memoByReference(settingsGroups);

/** `scopedRows` kept by the rows and the scope. */
export const scopedRowsOf = memoByReference(scopedRows);

/** The settings groups of a scope's files (global ones aside), kept while rows and scope are. */
export const scopedSettingsGroups = (
  rows: readonly SettingsFileRow[],
  scope: ExportScopeChoice,
  addonGroups: readonly AddonGroup[],
) => settingsGroupsOf(scopedRowsOf(rows, scope), addonGroups);

/** The settings groups of the selected files, kept while the rows and the selection are. */
const selectedSettingsGroups = memoByReference(
  (
    rows: readonly SettingsFileRow[],
    files: ReadonlySet<string>,
    addonGroups: readonly AddonGroup[],
  ) =>
    settingsGroups(
      rows.filter((row) => files.has(row.path)),
      addonGroups,
    ),
);

/**
 * The AddOns whose settings travel: the settings groups of every selected file, whatever its level.
 * A character's package carries the account's and the installation's shared files it has ticked
 * as well, so counting only the character's own would count fewer than the package holds.
 */
export function settingsAddonCount(
  rows: readonly SettingsFileRow[],
  addonGroups: readonly AddonGroup[],
  choices: Pick<ExportChoices, "files" | "scope">,
): number {
  return selectedSettingsGroups(rows, choices.files, addonGroups).length;
}

/** The rows' paths in `byLocale` order, each once: sorted once, not on every selection. */
const sortedRowPaths = memoByReference((rows: readonly SettingsFileRow[]) =>
  [...new Set(rows.map((row) => row.path))].sort(byLocale),
);

/** The selected paths in `byLocale` order, kept while the selection and the rows are. */
const sortedPaths = memoByReference(
  (files: ReadonlySet<string>, rows: readonly SettingsFileRow[]): string[] => {
    const picked = sortedRowPaths(rows).filter((path) => files.has(path));
    // A selected path that is no row's (a scan read again since) is sorted with the rest.
    return picked.length === files.size ? picked : [...files].sort(byLocale);
  },
);

/** The selected folders in `byLocale` order, kept while the selection is. */
const sortedFolders = memoByReference((folders: ReadonlySet<string>) =>
  [...folders].sort(byLocale),
);

/** The selection the core receives. */
export function buildExportSelection(
  choices: ExportChoices,
  addonGroups: readonly AddonGroup[],
  rows: readonly SettingsFileRow[],
  profileName: string,
): ExportSelection {
  const selectedGroups = addonGroups.filter((g) => isGroupSelected(g, choices.folders));
  const sharedAddons: SharedAddonReference[] = selectedGroups.map((g) => ({
    folder: g.primary.directoryName,
    name: g.name,
    provider: g.projectId !== null ? "curseforge" : "unknown",
    projectId: g.projectId ?? "",
    version: g.primary.version ?? "",
    websiteUrl: g.websiteUrl,
    iconUrl: g.iconUrl,
  }));
  return {
    addonDirectories: [...sortedFolders(choices.folders)],
    savedVariablePaths: [...sortedPaths(choices.files, rows)],
    includeSettings: choices.includeSettings,
    excludedCategories: allSettingsCategories().filter((c) => !choices.categories.includes(c)),
    scope: { ...choices.scope },
    profileName: profileName.trim(),
    description: "",
    profileId: "",
    screenshotPaths: [],
    bannerPath: null,
    carryPicturesFrom: null,
    version: "",
    summary: "",
    tags: [],
    changelog: "",
    shareFromCharacter: null,
    sharedAddons,
    enabledAddonFolders: selectedGroups.flatMap((g) => g.members.map((m) => m.directoryName)),
    settingsAddonCount: settingsAddonCount(rows, addonGroups, choices),
  };
}

/** Whether anything at all would travel. */
export const hasSomething = (choices: ExportChoices): boolean =>
  choices.folders.size > 0 || choices.files.size > 0 || choices.includeSettings;

/** The settings selection after the AddOn selection changed: owned files follow their owner. */
export function filesFollowingFolders(
  files: ReadonlySet<string>,
  rows: readonly SettingsFileRow[],
  scope: ExportScopeChoice,
  folders: ReadonlySet<string>,
): Set<string> {
  const chosen = new Set([...folders].map(asciiLower));
  const next = new Set(files);
  for (const row of scopedRows(rows, scope)) {
    const owner = row.file.owner;
    if (owner.kind === "game" || owner.addonFolder === null) continue;
    if (chosen.has(asciiLower(owner.addonFolder))) next.add(row.path);
    else next.delete(row.path);
  }
  return next;
}

/** The whole settings selection for a scope. */
export function filesForScope(
  rows: readonly SettingsFileRow[],
  scope: ExportScopeChoice,
  includeShared: boolean,
): Set<string> {
  return new Set(rows.filter((row) => inScope(row, scope, includeShared)).map((row) => row.path));
}

/** "{selected}/{offered} files" of the scope box. */
export function scopeFileCount(
  rows: readonly SettingsFileRow[],
  choices: Pick<ExportChoices, "files" | "scope" | "includeShared">,
): { selected: number; total: number } {
  return scopeCount(rows, choices.scope, choices.files, choices.includeShared);
}

const scopeCount = memoByReference(
  (
    rows: readonly SettingsFileRow[],
    scope: ExportScopeChoice,
    files: ReadonlySet<string>,
    includeShared: boolean,
  ) => {
    const offered = rows.filter((row) => inScope(row, scope, includeShared));
    return {
      selected: offered.filter((row) => files.has(row.path)).length,
      total: offered.length,
    };
  },
);

export function scopeLabel(scope: ExportScopeChoice): string {
  if (scope.accountName === null) return "All accounts, realms, and characters";
  if (scope.realmName === null) return `${scope.accountName} · All realms and characters`;
  if (scope.characterName === null)
    return `${scope.accountName} · ${scope.realmName} · All characters`;
  return `${scope.accountName} · ${scope.realmName} · ${scope.characterName}`;
}

/** The figures the contents step shows beside its two lists. */
export type ContentsFigures = {
  globalCount: number;
  globalBytes: number;
  accountWideCount: number;
  accountWideBytes: number;
  scopeCount: { selected: number; total: number };
  /** The settings groups of the in-scope files (global ones aside). */
  settings: SettingsGroup[];
};

/**
 * The contents step's figures, kept while the rows, the AddOn groups and the choices are. Each
 * settings group's detail line and the list counts are worked out with them, so that a step that
 * has them already made draws its rows and nothing else.
 */
export const contentsFigures = memoByReference(
  (
    rows: readonly SettingsFileRow[],
    addonGroups: readonly AddonGroup[],
    scope: ExportScopeChoice,
    files: ReadonlySet<string>,
    includeShared: boolean,
  ): ContentsFigures => {
    const globals = globalRows(rows);
    const accountWide = accountWideRows(rows, scope);
    const settings = scopedSettingsGroups(rows, scope, addonGroups);
    for (const group of settings) settingsGroupDetail(group);
    selectedSettingsGroupCount(settings, files);
    everySettingsFileSelected(settings, files);
    return {
      globalCount: globals.length,
      globalBytes: sizeOf(globals),
      accountWideCount: accountWide.length,
      accountWideBytes: sizeOf(accountWide),
      scopeCount: scopeCount(rows, scope, files, includeShared),
      settings,
    };
  },
);

/**
 * What the wizard's first steps show of an installation, worked out ahead while the player is
 * elsewhere: its groups, its files and the settings groups of every character, in steps of a few
 * milliseconds each, to be run one task apiece. An opening of the wizard then finds them made and
 * only draws.
 */
export function exportViewSteps(
  addons: readonly InstalledAddon[],
  scan: WtfScanResult | null,
  gamePath: string,
): (() => void)[] {
  const rows = () => settingsRowsOf(scan, gamePath);
  const groups = () => addonGroupsOfScan(addons);
  return [
    rows,
    groups,
    () => settingsGroupsOf(rows(), groups()),
    () => {
      for (const group of scopedSettingsGroups(rows(), ALL_SCOPE, groups()))
        settingsGroupDetail(group);
    },
    () => {
      globalRows(rows());
      sortedRowPaths(rows());
    },
  ];
}

/** Layout files the package would carry: those at the WTF root and those of in-scope characters. */
export function gameSettingsFileCount(
  scan: WtfScanResult | null,
  choices: Pick<ExportChoices, "includeSettings" | "scope">,
): number {
  if (!scan || !choices.includeSettings) return 0;
  return (
    scan.layoutData.rootFiles.length +
    scan.layoutData.characterFiles.filter((f) => placeInScope(f, choices.scope)).length
  );
}

/** The selected files' count and bytes, kept while the rows and the selection are. */
export const selectedFileStats = memoByReference(
  (
    rows: readonly SettingsFileRow[],
    files: ReadonlySet<string>,
  ): { count: number; bytes: number } => {
    const chosen = rows.filter((row) => files.has(row.path));
    return { count: chosen.length, bytes: sizeOf(chosen) };
  },
);

export function contentsHint(choices: ExportChoices, groups: number, withSettings: number): string {
  return hasSomething(choices)
    ? `${countText(groups, "AddOn", "AddOns")} · ${withSettings} with settings selected`
    : "Nothing is selected yet — a package needs at least one AddOn or one settings file.";
}

export function reviewHint(name: string): string {
  const problem = nameProblem(name);
  if (problem === "empty") return "Give the package a name.";
  if (problem === "long") return "That name is longer than 80 characters.";
  return `Writes ${packageFileName(name)} into this installation's export folder.`;
}

/** The scan status line of the first step. */
export function scanStatus(
  switching: boolean,
  scanningAddons: boolean,
  scanningWtf: boolean,
): string | null {
  if (switching) return "Switching game version...";
  if (scanningAddons && scanningWtf) return "Scanning AddOns and profile data...";
  if (scanningAddons) return "Scanning AddOns...";
  if (scanningWtf) return "Scanning accounts, realms, and characters...";
  return null;
}

/** The older of two scan times (ISO texts), or the one there is. */
export function olderScan(a: string | null, b: string | null): string | null {
  if (a === null) return b;
  if (b === null) return a;
  return Date.parse(a) <= Date.parse(b) ? a : b;
}
