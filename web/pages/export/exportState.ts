/**
 * The export wizard's choices and where it stands, as one reducer beside its model: the AddOns
 * and settings files picked, the scope, the game's settings, the package's name, the step on
 * screen and the job it follows. What a change needs from the installation's scans (its rows and
 * AddOn groups) comes with the action; nothing here calls the core.
 */
import type { SettingsCategory } from "../../app/commands";
import { allSettingsCategories, type WizardStepId } from "../../components/wizard/steps";
import {
  ALL_SCOPE,
  accountWideRows,
  asciiLower,
  filesFollowingFolders,
  filesForScope,
  globalRows,
  isGroupSelected,
  type AddonGroup,
  type ExportChoices,
  type ExportScopeChoice,
  type SettingsFileRow,
  type SettingsGroup,
} from "./exportModel";

export type ExportState = Omit<ExportChoices, "categories"> & {
  categories: SettingsCategory[];
  /** Null until the page knows whether a build is running to show. */
  step: WizardStepId | null;
  /** The name typed for the package; null while the page proposes one. */
  typed: string | null;
  jobId: string | null;
  /** The installation whose read selected everything. */
  resetFor: string | null;
  /** With a realm or character scope, whether the account's own AddOn settings come along. */
  includeAccountWide: boolean;
};

export type ExportAction =
  | { type: "enter"; runningJobId: string | null }
  | { type: "read"; gamePath: string; folders: readonly string[]; rows: readonly SettingsFileRow[] }
  | { type: "go"; step: WizardStepId }
  | { type: "toggleGroup"; group: AddonGroup; rows: readonly SettingsFileRow[] }
  | {
      type: "toggleAllGroups";
      groups: readonly AddonGroup[];
      folders: readonly string[];
      rows: readonly SettingsFileRow[];
    }
  | { type: "scope"; scope: ExportScopeChoice; rows: readonly SettingsFileRow[] }
  | { type: "shared"; on: boolean; rows: readonly SettingsFileRow[] }
  | { type: "accountWide"; on: boolean; rows: readonly SettingsFileRow[] }
  | { type: "toggleSettingsGroup"; group: SettingsGroup }
  | { type: "toggleAllSettings"; rows: readonly SettingsFileRow[] }
  | { type: "includeSettings"; on: boolean }
  | { type: "categories"; categories: SettingsCategory[] }
  | { type: "name"; typed: string }
  /** A build is asked for: the run step, following no job until the core names it. */
  | { type: "start" }
  | { type: "started"; jobId: string }
  /** After a build: the first step again, with the choices as they were. */
  | { type: "another" };

export function initialExportState(): ExportState {
  return {
    step: null,
    folders: new Set(),
    files: new Set(),
    includeShared: true,
    includeSettings: true,
    categories: allSettingsCategories(),
    scope: ALL_SCOPE,
    typed: null,
    jobId: null,
    resetFor: null,
    includeAccountWide: true,
  };
}

/** `paths` switched together: all off when any is on, else all on. */
function toggled(
  selected: ReadonlySet<string>,
  paths: readonly string[],
  on: boolean,
): Set<string> {
  const next = new Set(selected);
  for (const path of paths) {
    if (on) next.delete(path);
    else next.add(path);
  }
  return next;
}

/** The AddOn selection changed: the settings files they own follow. */
function withFolders(
  state: ExportState,
  folders: ReadonlySet<string>,
  rows: readonly SettingsFileRow[],
): ExportState {
  const files = filesFollowingFolders(state.files, rows, state.scope, folders);
  if (state.includeAccountWide) {
    // The account's own files follow their AddOn as the scope's files do.
    const chosen = new Set([...folders].map(asciiLower));
    for (const row of accountWideRows(rows, state.scope)) {
      const owner = row.file.owner;
      if (owner.kind === "game" || owner.addonFolder === null) continue;
      if (chosen.has(asciiLower(owner.addonFolder))) files.add(row.path);
      else files.delete(row.path);
    }
  }
  return { ...state, folders, files };
}

export function exportReducer(state: ExportState, action: ExportAction): ExportState {
  switch (action.type) {
    case "enter":
      return {
        ...state,
        step: action.runningJobId !== null ? "run" : "source",
        jobId: action.runningJobId ?? state.jobId,
      };
    case "read":
      return {
        ...state,
        resetFor: action.gamePath,
        scope: ALL_SCOPE,
        includeShared: true,
        includeAccountWide: true,
        includeSettings: true,
        folders: new Set(action.folders),
        files: new Set(action.rows.map((row) => row.path)),
      };
    case "go":
      return { ...state, step: action.step };
    case "toggleGroup": {
      const members = action.group.members.map((m) => m.directoryName);
      const on = isGroupSelected(action.group, state.folders);
      return withFolders(state, toggled(state.folders, members, on), action.rows);
    }
    case "toggleAllGroups": {
      const selected = action.groups.filter((g) => isGroupSelected(g, state.folders)).length;
      const every = action.groups.length > 0 && selected === action.groups.length;
      return withFolders(state, every ? new Set() : new Set(action.folders), action.rows);
    }
    case "scope": {
      const files = filesForScope(action.rows, action.scope, state.includeShared);
      if (state.includeAccountWide)
        for (const row of accountWideRows(action.rows, action.scope)) files.add(row.path);
      return { ...state, scope: action.scope, files };
    }
    case "accountWide": {
      const own = accountWideRows(action.rows, state.scope).map((row) => row.path);
      return {
        ...state,
        includeAccountWide: action.on,
        files: toggled(state.files, own, !action.on),
      };
    }
    case "shared": {
      const shared = globalRows(action.rows).map((row) => row.path);
      return {
        ...state,
        includeShared: action.on,
        files: toggled(state.files, shared, !action.on),
      };
    }
    case "toggleSettingsGroup": {
      const paths = action.group.rows.map((row) => row.path);
      return {
        ...state,
        files: toggled(
          state.files,
          paths,
          paths.some((p) => state.files.has(p)),
        ),
      };
    }
    case "toggleAllSettings": {
      const paths = action.rows.map((row) => row.path);
      const every = paths.length > 0 && paths.every((p) => state.files.has(p));
      return { ...state, files: toggled(state.files, paths, every) };
    }
    case "includeSettings":
      return { ...state, includeSettings: action.on };
    case "categories":
      return { ...state, categories: action.categories };
    case "name":
      return { ...state, typed: action.typed };
    case "start":
      return { ...state, jobId: null, step: "run" };
    case "started":
      return { ...state, jobId: action.jobId };
    case "another":
      return { ...state, jobId: null, step: "source" };
  }
}
