/**
 * What the import page derives from an analysis, a selection and a job: the AddOn rows, the
 * grouped conflicts, the change rows of the review, the progress rows of the run and the texts
 * built from them. Pure functions, so every rule is a row of a table in the tests.
 */
import type {
  CharacterTarget,
  ImportAnalysis,
  ImportConflictResolution,
  ImportJob,
  ImportProfileMapping,
  ImportProfileScope,
  ImportSelection,
  SettingsCategory,
  WtfAccount,
} from "../../app/commands";
import { UNKNOWN, countText, formatUnixSeconds } from "../../app/format/formatters";
import { SETTINGS_CATEGORIES } from "../../components/wizard/steps";

export type ImportConflictRecord = ImportAnalysis["conflicts"][number];
type PackageAddon = ImportAnalysis["addons"][number];
type SettingsFile = ImportAnalysis["savedVariables"][number];

/** The personal categories stay behind unless the user asks for them. */
export const DEFAULT_EXCLUDED_CATEGORIES: SettingsCategory[] = [
  "macros",
  "keybindings",
  "gameSettings",
];

export function defaultSelection(): ImportSelection {
  return {
    addons: true,
    savedVariables: true,
    settings: true,
    excludedCategories: [...DEFAULT_EXCLUDED_CATEGORIES],
    profileMapping: null,
    targetCharacter: null,
  };
}

/** The last component of a path of either platform's spelling. */
export function fileNameOf(path: string): string {
  return path.split(/[\\/]/).filter(Boolean).at(-1) ?? path;
}

/** The package's file name without ".ondri", in any letter case. */
export function packageStem(path: string): string {
  const name = fileNameOf(path);
  return name.toLowerCase().endsWith(".ondri") ? name.slice(0, -".ondri".length) : name;
}

/** "_classic_era_" reads "Classic Era"; a label of underscores only says nothing more. */
export function gameVersionText(label: string): string {
  const words = label
    .replace(/^_+|_+$/g, "")
    .split("_")
    .filter((word) => word !== "");
  if (words.length === 0) return "Compatible game version";
  return words.map((word) => word.charAt(0).toUpperCase() + word.slice(1)).join(" ");
}

export type AddonStatus = "installed" | "versionDiffers" | "missing";
export type AddonRow = {
  name: string;
  status: AddonStatus;
  localVersion: string | null;
  packageVersion: string | null;
  websiteUrl: string | null;
};

const byTitle = new Intl.Collator("en");

const known = (text: string | null | undefined): string | null =>
  text === null || text === undefined || text === "" ? null : text;

/** The AddOns a UI names when it names any, else the AddOn folders the package carries. */
export function addonRows(analysis: ImportAnalysis): AddonRow[] {
  if (analysis.requiredAddons.length > 0) {
    return analysis.requiredAddons.map((addon) => ({
      name: addon.name === "" ? addon.folder : addon.name,
      status: addon.status,
      localVersion: known(addon.installedVersion),
      packageVersion: known(addon.packageVersion),
      websiteUrl: known(addon.websiteUrl),
    }));
  }
  return analysis.addons.map((addon) => {
    const local = known(addon.localVersion);
    const carried = known(addon.packageVersion);
    const installed = addon.status === "installed";
    return {
      name: addon.name,
      status:
        installed && local !== null && carried !== null && local !== carried
          ? "versionDiffers"
          : installed
            ? "installed"
            : "missing",
      localVersion: local,
      packageVersion: carried,
      websiteUrl: null,
    };
  });
}

export const ADDON_STATUS_LABEL: Record<AddonStatus, string> = {
  installed: "Installed",
  versionDiffers: "Other version",
  missing: "Missing",
};

export function otherVersionTooltip(row: AddonRow): string {
  return `You have ${row.localVersion ?? "an unknown version"}, the UI was built with ${row.packageVersion ?? "an unknown version"}`;
}

/** A settings file's name as the AddOn it belongs to: without ".lua" or ".lua.bak". */
export function settingsFileTitle(fileName: string): string {
  const lower = fileName.toLowerCase();
  if (lower.endsWith(".lua.bak")) return fileName.slice(0, -".lua.bak".length);
  if (lower.endsWith(".lua")) return fileName.slice(0, -".lua".length);
  return fileName;
}

/**
 * How many AddOns the package has settings of: the manifest's own count when it keeps one,
 * else the distinct AddOn names of its settings files, every Blizzard_ file counting as one.
 */
export function addonSettingsCount(analysis: ImportAnalysis): number {
  const declared = analysis.validation.metadata.settingsAddonCount;
  if (declared > 0) return declared;
  const names = new Set<string>();
  for (const file of analysis.savedVariables) {
    const name = settingsFileTitle(file.fileName).toLowerCase();
    names.add(name.startsWith("blizzard_") ? "blizzard_" : name);
  }
  return names.size;
}

/** "Hero · Silvermoon", "Hero" without a realm, or null when no character is named. */
export function targetLabel(
  target: CharacterTarget | null | undefined,
  mapping: ImportProfileMapping | null | undefined,
): string | null {
  const label = (character: string | null, realm: string | null) => {
    const name = (character ?? "").trim();
    if (name === "") return null;
    return realm !== null && realm !== "" ? `${character} · ${realm}` : (character ?? "");
  };
  if (target && target.characterName.trim() !== "")
    return label(target.characterName, target.realmName);
  if (mapping) return label(mapping.target.characterName, mapping.target.realmName);
  return null;
}

export const componentCount = (selection: ImportSelection): number =>
  Number(selection.addons) + Number(selection.savedVariables) + Number(selection.settings);

export const includedCategories = (selection: ImportSelection): SettingsCategory[] =>
  SETTINGS_CATEGORIES.map((c) => c.value).filter(
    (value) => !(selection.excludedCategories ?? []).includes(value),
  );

/** "{} of {} selected": the parts, and while the game's settings are on, their categories. */
export function selectedCount(selection: ImportSelection): { selected: number; total: number } {
  const parts = componentCount(selection);
  if (!selection.settings) return { selected: parts, total: 3 };
  return {
    selected: parts + includedCategories(selection).length,
    total: 3 + SETTINGS_CATEGORIES.length,
  };
}

// ---- conflicts -------------------------------------------------------------------------------

export type ConflictGroup = {
  key: string;
  title: string;
  label: "Version" | "Data" | "Settings";
  description: string;
  paths: string[];
};

const components = (path: string) => path.split(/[\\/]/).filter((p) => p !== "" && p !== ".");

/** Conflicts as the user reads them: one row per AddOn folder, one per other file. */
export function groupConflicts(
  conflicts: readonly ImportConflictRecord[],
  addons: readonly PackageAddon[],
): ConflictGroup[] {
  const groups = new Map<string, ConflictGroup & { versioned: boolean }>();
  for (const conflict of conflicts) {
    const parts = components(conflict.path);
    const name = parts.at(-1) ?? conflict.path;
    if (
      parts.length >= 3 &&
      parts[0]!.toLowerCase() === "interface" &&
      parts[1]!.toLowerCase() === "addons"
    ) {
      const folder = parts[2]!;
      const key = `addon:${folder.toLowerCase()}`;
      const existing = groups.get(key);
      if (existing) {
        existing.paths.push(conflict.path);
        if (!existing.versioned)
          existing.description = `${existing.paths.length} local AddOn files differ from the package`;
        continue;
      }
      const addon = addons.find((a) => a.name.toLowerCase() === folder.toLowerCase());
      const versioned =
        addon !== undefined &&
        addon.status === "installed" &&
        (addon.localVersion ?? null) !== (addon.packageVersion ?? null);
      groups.set(key, {
        key,
        title: folder,
        label: versioned ? "Version" : "Data",
        description: versioned
          ? `Your version (${addon.localVersion ?? "unknown"}) differs from profile (${addon.packageVersion ?? "unknown"})`
          : "Local AddOn data will be replaced",
        paths: [conflict.path],
        versioned,
      });
      continue;
    }
    const lower = name.toLowerCase();
    const bindings = lower.includes("bindings");
    const savedVariables = parts.some((p) => p.toLowerCase() === "savedvariables");
    const title = bindings
      ? "Key Bindings"
      : savedVariables
        ? lower.endsWith(".lua")
          ? name.slice(0, -4)
          : name
        : name;
    const description = bindings
      ? "Some bindings differ and will follow your conflict choice"
      : savedVariables
        ? "Your own AddOn settings would be replaced"
        : conflict.kind === "typeMismatch"
          ? "The local item has a different file type"
          : "Local interface settings differ from the package";
    const label =
      bindings || lower.endsWith(".wtf") || lower.includes("config") ? "Settings" : "Data";
    const key = `file:${conflict.path}`;
    groups.set(key, { key, title, label, description, paths: [conflict.path], versioned: false });
  }
  return [...groups.values()]
    .map(({ versioned: _versioned, ...group }) => group)
    .sort((a, b) => byTitle.compare(a.title, b.title) || (a.key < b.key ? -1 : 1));
}

// ---- the review's change rows ----------------------------------------------------------------

export type ChangeTab = "all" | "addons" | "savedVariables" | "settings";
export type Component = "addons" | "savedVariables" | "settings";
export type ChangeRow = {
  id: string;
  title: string;
  description: string;
  changes: number;
  newCount: number;
  overwriteCount: number;
  /** Files already here that "Keep mine" leaves as they are: not written, so not changes. */
  keptCount?: number;
  component: Component;
  detail: boolean;
};

const has = (path: string, part: string) => path.toLowerCase().includes(part);
const slashLower = (path: string) => path.replace(/\\/g, "/").toLowerCase();
const isGameSettingsPath = (path: string) => {
  const p = slashLower(path);
  return p.startsWith("wtf/") && !p.includes("/savedvariables/");
};

function addonChangeText(addon: PackageAddon): string {
  const head =
    addon.status === "missing" ? "New AddOn will be installed" : "Installed AddOn will be updated";
  const local = known(addon.localVersion);
  const carried = known(addon.packageVersion);
  if (local !== null && carried !== null) return `${head} · ${local} → ${carried}`;
  if (carried !== null) return `${head} · Version ${carried}`;
  return head;
}

/**
 * The game's own settings files an import writes or finds identical. The analysis behind the review
 * is made with the wizard's selection, so it compares exactly the files that import writes: all of
 * them less the AddOn settings, and less the AddOn folders' files when those travel.
 */
function gameSettingsFiles(analysis: ImportAnalysis, selection: ImportSelection): number {
  const compared = analysis.newFiles + analysis.identicalFiles + analysis.conflicts.length;
  const addonFiles = selection.addons
    ? Math.max(0, analysis.validation.fileCount - analysis.validation.metadata.wtfFiles)
    : 0;
  return Math.max(0, compared - analysis.savedVariables.length - addonFiles);
}

type GameSettingsFigures = { files: number; identical: number; overwrite: number; added: number };

function gameSettingsFigures(
  analysis: ImportAnalysis,
  selection: ImportSelection,
): GameSettingsFigures {
  const files = gameSettingsFiles(analysis, selection);
  const unchangedSettings = analysis.savedVariables.filter((f) => f.status === "unchanged").length;
  const identical = Math.min(files, Math.max(0, analysis.identicalFiles - unchangedSettings));
  const overwrite = analysis.conflicts.filter((c) => isGameSettingsPath(c.path)).length;
  return { files, identical, overwrite, added: Math.max(0, files - identical - overwrite) };
}

/**
 * What the import writes, row by row, in the order the review lists them; `analysis` is the one
 * made with `selection`.
 */
export function changeRows(analysis: ImportAnalysis, selection: ImportSelection): ChangeRow[] {
  const rows: ChangeRow[] = analysis.addons.map((addon, index) => ({
    id: `addon:${index}:${addon.name}`,
    title: addon.name,
    description: addonChangeText(addon),
    changes: 1,
    newCount: addon.status === "missing" ? 1 : 0,
    overwriteCount: addon.status === "missing" ? 0 : 1,
    component: "addons",
    detail: false,
  }));
  if (analysis.requiredAddons.length > 0) {
    rows.push({
      id: "required",
      title: "AddOns",
      description: `${analysis.requiredAddons.length} named by this UI — none are installed or changed by the import`,
      changes: 0,
      newCount: 0,
      overwriteCount: 0,
      component: "addons",
      detail: false,
    });
  }
  const files = analysis.savedVariables;
  const count = (list: readonly SettingsFile[], status: SettingsFile["status"]) =>
    list.filter((f) => f.status === status).length;
  const svNew = count(files, "new");
  const svConflict = count(files, "conflict");
  const svUnchanged = count(files, "unchanged");
  rows.push({
    id: "savedVariables",
    title: "AddOn settings",
    description:
      svUnchanged === 0
        ? `${files.length} configuration files will be imported`
        : `${svNew + svConflict} of ${files.length} configuration files differ from yours`,
    changes: svNew + svConflict,
    newCount: svNew,
    overwriteCount: svConflict,
    component: "savedVariables",
    detail: false,
  });
  const game = gameSettingsFigures(analysis, selection);
  const gameChanges = game.files - game.identical;
  rows.push({
    id: "settings",
    title: "Game settings",
    description:
      game.identical === 0
        ? `${game.files} game settings will be applied`
        : `${gameChanges} of ${game.files} game settings differ from yours`,
    changes: gameChanges,
    newCount: Math.max(0, gameChanges - game.overwrite),
    overwriteCount: game.overwrite,
    component: "settings",
    detail: false,
  });
  const bindings = analysis.conflicts.filter((c) => has(c.path, "binding")).length;
  if (bindings > 0) {
    rows.push({
      id: "bindings",
      title: "Bindings & Macros",
      description: "Key bindings and macros you already have, replaced",
      changes: bindings,
      newCount: 0,
      overwriteCount: bindings,
      component: "settings",
      detail: true,
    });
  }
  const layouts = analysis.conflicts.filter(
    (c) => has(c.path, "layout") || has(c.path, "profile") || has(c.path, "config"),
  ).length;
  if (layouts > 0) {
    rows.push({
      id: "layouts",
      title: "Profiles & Layouts",
      description: "Profiles, layouts and placement data you already have, replaced",
      changes: layouts,
      newCount: 0,
      overwriteCount: layouts,
      component: "settings",
      detail: true,
    });
  }
  const auras = files.filter((f) => has(f.fileName, "weakauras"));
  const aurasNew = count(auras, "new");
  const aurasConflict = count(auras, "conflict");
  if (aurasNew + aurasConflict > 0) {
    rows.push({
      id: "weakauras",
      title: "WeakAuras",
      description: "WeakAuras profile data",
      changes: aurasNew + aurasConflict,
      newCount: aurasNew,
      overwriteCount: aurasConflict,
      component: "savedVariables",
      detail: true,
    });
  }
  return rows;
}

/**
 * The rows as a run with `resolution` writes them: keeping yours turns every overwrite into a
 * kept file, which changes nothing.
 */
export function resolvedRows(
  rows: readonly ChangeRow[],
  resolution: ImportConflictResolution,
): ChangeRow[] {
  if (resolution === "overwrite") return [...rows];
  return rows.map((row) => ({
    ...row,
    // The detail rows speak of files already here: kept, they are not replaced.
    description: row.detail
      ? row.description.replace(/, replaced$/, ", kept as yours")
      : row.description,
    changes: Math.max(0, row.changes - row.overwriteCount),
    overwriteCount: 0,
    keptCount: row.overwriteCount,
  }));
}

export const rowsOfTab = (rows: readonly ChangeRow[], tab: ChangeTab): ChangeRow[] =>
  tab === "all" ? [...rows] : rows.filter((row) => row.component === tab);

/** A tab's figure: the changes of its rows, detail rows left out (they count some twice). */
export const tabChanges = (rows: readonly ChangeRow[], tab: ChangeTab): number =>
  rowsOfTab(rows, tab)
    .filter((row) => !row.detail)
    .reduce((sum, row) => sum + row.changes, 0);

export function conflictsOfTab<T extends { path: string }>(
  conflicts: readonly T[],
  tab: ChangeTab,
): T[] {
  return conflicts.filter((conflict) => {
    const p = slashLower(conflict.path);
    if (tab === "addons") return p.startsWith("interface/addons/");
    if (tab === "savedVariables") return p.includes("/savedvariables/");
    if (tab === "settings") return p.startsWith("wtf/") && !p.includes("/savedvariables/");
    return true;
  });
}

/** One line of the review's details for something the import writes that is not on disk yet. */
export type NewWrite = { key: string; text: string; path: boolean };

/**
 * What the import adds, for the review's details, counted as the tabs count it: a new AddOn is its
 * folder, a new settings file is that file, and the new game settings files are their number (the
 * analysis names the files it compares, not each new one).
 */
export function newWritesOfTab(
  analysis: ImportAnalysis,
  selection: ImportSelection,
  tab: ChangeTab,
): NewWrite[] {
  const out: NewWrite[] = [];
  const inTab = (component: Component) =>
    selection[component] && (tab === "all" || tab === component);
  if (inTab("addons")) {
    for (const addon of analysis.addons) {
      if (addon.status === "missing")
        out.push({ key: `addon:${addon.path}`, text: addon.path, path: true });
    }
  }
  if (inTab("savedVariables")) {
    for (const file of analysis.savedVariables) {
      if (file.status === "new") out.push({ key: `sv:${file.path}`, text: file.path, path: true });
    }
  }
  if (inTab("settings")) {
    const game = gameSettingsFigures(analysis, selection);
    const added = Math.max(0, game.files - game.identical - game.overwrite);
    if (added > 0) {
      out.push({
        key: "settings:new",
        text: added === 1 ? "1 new game settings file" : `${added} new game settings files`,
        path: false,
      });
    }
  }
  return out;
}

/**
 * The title a player knows an AddOn by, for a name the analysis gives as its folder: the package's
 * own name for it, else the installed AddOn's, else the folder name itself.
 */
export function addonTitle(
  folder: string,
  analysis: Pick<ImportAnalysis, "addons" | "requiredAddons">,
  installed: readonly { name: string; directoryName: string }[],
): string {
  const key = folder.toLowerCase();
  const required = analysis.requiredAddons.find((a) => a.folder.toLowerCase() === key);
  if (required && required.name.trim() !== "") return required.name;
  const carried = analysis.addons.find((a) => fileNameOf(a.path).toLowerCase() === key);
  if (carried && carried.name.trim() !== "" && carried.name.toLowerCase() !== key)
    return carried.name;
  const here = installed.find((a) => a.directoryName.toLowerCase() === key);
  if (here && here.name.trim() !== "") return here.name;
  return carried?.name ?? folder;
}

export const TAB_NOUN: Record<ChangeTab, string> = {
  all: "selected",
  addons: "AddOn",
  savedVariables: "AddOn settings",
  settings: "settings",
};

// ---- profile scopes --------------------------------------------------------------------------

export const scopeDepth = (scope: ImportProfileScope): number =>
  scope.characterName !== null && scope.characterName !== ""
    ? 2
    : scope.realmName !== null && scope.realmName !== ""
      ? 1
      : 0;

export const scopeText = (scope: ImportProfileScope): string =>
  [scope.accountName, scope.realmName, scope.characterName]
    .filter((name): name is string => name !== null && name !== "")
    .join(" / ");

export const sameScope = (a: ImportProfileScope, b: ImportProfileScope): boolean =>
  a.accountName === b.accountName &&
  (a.realmName ?? null) === (b.realmName ?? null) &&
  (a.characterName ?? null) === (b.characterName ?? null);

/** Every account of the scan, then each of its realms, then that realm's characters. */
export function localScopes(accounts: readonly WtfAccount[]): ImportProfileScope[] {
  const scopes: ImportProfileScope[] = [];
  for (const account of accounts) {
    scopes.push({ accountName: account.accountName, realmName: null, characterName: null });
    for (const realm of account.realms) {
      scopes.push({
        accountName: account.accountName,
        realmName: realm.realmName,
        characterName: null,
      });
      for (const character of realm.characters) {
        scopes.push({
          accountName: account.accountName,
          realmName: realm.realmName,
          characterName: character.characterName,
        });
      }
    }
  }
  return scopes;
}

/** The package's profiles, deepest first (a stable sort keeps the core's order within a depth). */
export const sourcesDeepestFirst = (sources: readonly ImportProfileScope[]): ImportProfileScope[] =>
  [...sources].sort((a, b) => scopeDepth(b) - scopeDepth(a));

/**
 * The mapping "Send one somewhere else" starts with: the current source, else the deepest
 * profile of the package that has a scope of its depth here, onto the first such scope.
 */
export function initialMapping(
  sources: readonly ImportProfileScope[],
  locals: readonly ImportProfileScope[],
  current: ImportProfileMapping | null,
): ImportProfileMapping | null {
  const firstOfDepth = (depth: number) => locals.find((s) => scopeDepth(s) === depth) ?? null;
  const candidates = current
    ? [current.source, ...sourcesDeepestFirst(sources)]
    : sourcesDeepestFirst(sources);
  for (const source of candidates) {
    const target = firstOfDepth(scopeDepth(source));
    if (target) return { source, target };
  }
  return null;
}

/** A new source keeps its target when the depths agree, else lands on the first scope of its depth. */
export function withSource(
  mapping: ImportProfileMapping,
  source: ImportProfileScope,
  locals: readonly ImportProfileScope[],
): ImportProfileMapping | null {
  if (scopeDepth(source) === scopeDepth(mapping.target)) return { source, target: mapping.target };
  const target = locals.find((s) => scopeDepth(s) === scopeDepth(source));
  return target ? { source, target } : null;
}

// ---- the run ---------------------------------------------------------------------------------

export type ImportPhase = ImportJob["phase"];
export const PHASE_ORDER: ImportPhase[] = [
  "validating",
  "staging",
  "backup",
  "applying",
  "finalizing",
];
export const PHASE_RANGES: Record<ImportPhase, [number, number]> = {
  validating: [0, 15],
  staging: [15, 42],
  backup: [42, 58],
  applying: [58, 96],
  finalizing: [96, 100],
};

/** The share of a range that a job's overall percent stands for, as a whole percent. */
export function rangePercent(percent: number, start: number, end: number): number {
  const share = Math.round(((percent - start) / Math.max(1, end - start)) * 100);
  return Math.min(100, Math.max(0, share));
}

export type ProgressRow = {
  title: string;
  description: string;
  phases: ImportPhase[];
};

export const PROGRESS_ROWS: ProgressRow[] = [
  {
    title: "Preparing Package",
    description: "Validating and staging selected files",
    phases: ["validating", "staging"],
  },
  { title: "Creating Backup", description: "Protecting your current UI setup", phases: ["backup"] },
  {
    title: "Applying UI Files",
    description: "Installing AddOns, settings, and profiles",
    phases: ["applying"],
  },
  {
    title: "Finalizing",
    description: "Cleaning up and verifying the import",
    phases: ["finalizing"],
  },
];

export type RowState = { kind: "complete" | "active" | "pending"; text: string; percent: number };

/** One progress row for a job at `phase` and `percent`: done, under way (with its share) or not yet. */
export function progressRowState(
  row: ProgressRow,
  phase: ImportPhase,
  percent: number,
  interrupted: boolean,
): RowState {
  const at = PHASE_ORDER.indexOf(phase);
  const last = PHASE_ORDER.indexOf(row.phases.at(-1)!);
  if (at > last || percent >= 100) return { kind: "complete", text: "Complete", percent: 100 };
  if (!interrupted && row.phases.includes(phase)) {
    const start = PHASE_RANGES[row.phases[0]!][0];
    const end = PHASE_RANGES[row.phases.at(-1)!][1];
    const share = rangePercent(percent, start, end);
    return { kind: "active", text: `${share}%`, percent: share };
  }
  return { kind: "pending", text: "Pending", percent: 0 };
}

const wholeSeconds = (text: string | null | undefined): number | null => {
  if (text === null || text === undefined || !/^\d+$/.test(text.trim())) return null;
  const value = Number(text);
  return Number.isSafeInteger(value) ? value : null;
};

/** "01m 15s" from the start to the end of an import; "Unknown" when a time is missing. */
export function formatDuration(
  startedAtUnix: string | null | undefined,
  completedAtUnix: string | null | undefined,
): string {
  const start = wholeSeconds(startedAtUnix);
  const end = wholeSeconds(completedAtUnix);
  if (start === null || end === null) return UNKNOWN;
  const seconds = Math.max(0, end - start);
  const two = (n: number) => String(n).padStart(2, "0");
  return `${two(Math.floor(seconds / 60))}m ${two(seconds % 60)}s`;
}

export const formatImportDate = (completedAtUnix: string | null | undefined): string =>
  wholeSeconds(completedAtUnix) === null ? UNKNOWN : formatUnixSeconds(completedAtUnix);

export type CompletionFigures = {
  addons: { value: number; label: string };
  settingsApplied: number;
  uiFiles: number;
  skipped: number;
};

/** The four figures of a finished import, from what was analysed and what the job reports. */
/**
 * The completion figures: what the import wrote, from the analysis made with its selection (the
 * review's) and its conflict choice, so that they agree with the review and the disk.
 */
export function completionFigures(
  analysis: ImportAnalysis | null,
  selection: ImportSelection,
  result: { skippedFiles: number; conflictResolution: ImportConflictResolution },
): CompletionFigures {
  const required = analysis?.requiredAddons.length ?? 0;
  const addons =
    required > 0
      ? { value: required, label: "AddOns named" }
      : {
          value: selection.addons ? (analysis?.addons.length ?? 0) : 0,
          label: "AddOn folders written",
        };
  const overwrite = result.conflictResolution === "overwrite";
  const written = (added: number, replaced: number) => added + (overwrite ? replaced : 0);
  const files = analysis?.savedVariables ?? [];
  const game = analysis && selection.settings ? gameSettingsFigures(analysis, selection) : null;
  return {
    addons,
    settingsApplied: selection.savedVariables
      ? written(
          files.filter((f) => f.status === "new").length,
          files.filter((f) => f.status === "conflict").length,
        )
      : 0,
    uiFiles: game ? written(game.added, game.overwrite) : 0,
    skipped: result.skippedFiles,
  };
}

// ---- a package for another version of the game ----------------------------------------------

/**
 * A package made on one version of the game (its folder, "_retail_") refused by an installation
 * of another: the versions in the player's words, and the known installations that would take it.
 */
export type FlavourMismatch = {
  packageVersion: string;
  installationVersion: string;
  matching: string[];
};

const MISMATCH = /Profile targets (.+?), but the selected installation is (.+?)\./;

const lastFolder = (path: string): string =>
  path
    .split(/[\\/]/)
    .filter((part) => part !== "" && part !== ".")
    .at(-1) ?? "";

export function flavourMismatch(
  message: string | null,
  installations: readonly { gamePath: string }[],
): FlavourMismatch | null {
  const found = message === null ? null : MISMATCH.exec(message);
  if (!found) return null;
  const [, wanted = "", chosen = ""] = found;
  return {
    packageVersion: gameVersionText(wanted),
    installationVersion: gameVersionText(chosen),
    matching: installations
      .map((i) => i.gamePath)
      .filter((path) => lastFolder(path).toLowerCase() === wanted.toLowerCase()),
  };
}

// ---- footer hints ----------------------------------------------------------------------------

export function contentsHint(
  analysis: ImportAnalysis | null,
  awaitingTarget: boolean,
  selection: ImportSelection,
  failed = false,
): string {
  // Nothing is being read once the analysis has failed: the panel above says why.
  if (analysis === null) return failed ? "Analysis failed" : "Reading the package…";
  if (awaitingTarget) return "Say which character this UI is for.";
  if (componentCount(selection) === 0) return "Nothing is selected — switch at least one part on.";
  return `${countText(addonRows(analysis).length, "AddOn", "AddOns")} · ${addonSettingsCount(analysis)} with settings in this package`;
}

export const reviewHint = (
  analysis: ImportAnalysis,
  resolution: ImportConflictResolution = "overwrite",
): string =>
  resolution === "skip" && analysis.newFiles === 0
    ? `Nothing new · ${analysis.conflicts.length} already on disk, kept as yours`
    : `${analysis.newFiles} new · ${analysis.conflicts.length} already on disk${resolution === "skip" ? ", kept as yours" : ""} · a backup is written first`;

/** `landed`: the run's files are in place (false once undone, or when it wrote none). */
export function runFooterHint(running: boolean, target: string | null, landed = true): string {
  if (running) return "You can leave this screen — the import keeps running.";
  if (!landed) return "Your own UI is in place. Import another UI, or leave this page.";
  return target !== null
    ? `Start WoW and log in as ${target}.`
    : "Start WoW and log in on the character you imported onto.";
}
