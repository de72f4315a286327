/**
 * What a UI is made of while the editor holds it: the AddOns, the settings files, the game's own
 * settings and whose setup it is. The rules that fill it in by themselves (seeding, and the
 * passes once the catalog or the character's enabled list are known) never touch a part the
 * user or the stored content has fixed.
 */
import type { CharacterTarget, SettingsCategory } from "../../app/commands/shared";
import { allSettingsCategories } from "../../components/wizard/steps";
import type { ProfileContent } from "../../app/sharing/profile";
import { memoByReference } from "../../app/memoByReference";
import { relativeSettingsPath } from "../../app/sharing/profileContent";
import {
  defaultSettingsSelection,
  splitAddonsByEnabled,
  splitSettingsByEnabled,
  type EnabledEntry,
  type FolderGroup,
  type Selection,
  type SettingsGroup,
} from "./rules";

export type SelectionState = {
  /** The UI and installation the selection was taken for, or null before it was. */
  seededFor: string | null;
  addons: ReadonlySet<string>;
  settings: ReadonlySet<string>;
  include: boolean;
  categories: SettingsCategory[];
  character: CharacterTarget | null;
  addonsChosen: boolean;
  settingsChosen: boolean;
  identityPassFor: string | null;
  enabledPassFor: string | null;
  /** "Bring it up to date": rescanning, then waiting for the scans to settle. */
  updating: "scanning" | "settling" | null;
};

export const initialSelection = (): SelectionState => ({
  seededFor: null,
  addons: new Set(),
  settings: new Set(),
  include: true,
  categories: allSettingsCategories(),
  character: null,
  addonsChosen: false,
  settingsChosen: false,
  identityPassFor: null,
  enabledPassFor: null,
  updating: null,
});

/** The installation's groups, as the rules see them. */
export type Groups = {
  gamePath: string;
  addons: readonly FolderGroup[];
  settings: readonly SettingsGroup[];
};

export type SelectionAction =
  | {
      type: "seed";
      key: string;
      groups: Groups;
      content: ProfileContent | null;
      defaultFolders: readonly string[];
      packageCharacter: CharacterTarget | null;
    }
  | { type: "identitiesKnown"; key: string; groups: Groups; defaultFolders: readonly string[] }
  | { type: "enabledListRead"; key: string; groups: Groups; list: readonly EnabledEntry[] | null }
  | { type: "toggleAddons"; groups: Groups; folders: readonly string[]; on: boolean }
  | { type: "setAddons"; groups: Groups; folders: readonly string[] }
  | { type: "toggleSettings"; paths: readonly string[]; on: boolean }
  | { type: "removeSettings"; paths: readonly string[] }
  | { type: "include"; on: boolean }
  | { type: "categories"; categories: SettingsCategory[] }
  | { type: "character"; character: CharacterTarget | null }
  | { type: "updating"; stage: "scanning" | "settling" }
  | { type: "replace"; selection: Selection }
  /** The UI just got its library id: the selection taken for it as a new UI stays its own. */
  | { type: "rekey"; from: string; to: string };

export const characterKey = (c: CharacterTarget | null) =>
  c === null ? "" : [c.accountName, c.realmName, c.characterName].join("/");

const named = (c: ProfileContent["scope"] | undefined): CharacterTarget | null =>
  c && c.accountName && c.realmName && c.characterName
    ? { accountName: c.accountName, realmName: c.realmName, characterName: c.characterName }
    : null;

const settingsFor = (groups: Groups, folders: Iterable<string>) =>
  defaultSettingsSelection(groups.settings, folders, groups.gamePath);

const seedSettings = memoByReference(
  (
    addons: Groups["addons"],
    settings: Groups["settings"],
    folders: readonly string[] | null,
    gamePath: string,
  ): ReadonlySet<string> =>
    defaultSettingsSelection(
      settings,
      folders ?? addons.flatMap((g) => g.members.map((m) => m.directoryName)),
      gamePath,
    ),
);

/**
 * The settings a seed ticks: those of `folders`, else of every installed folder. Kept by the
 * groups and the folders, so that each opening of the editor on the same scans seeds with the
 * same set, and what is worked out from the selection is found made. Selections are never
 * changed in place.
 */
export const seedSettingsOf = (groups: Groups, folders: readonly string[] | null) =>
  seedSettings(groups.addons, groups.settings, folders, groups.gamePath);

/** A new AddOn set; the settings follow it unless the user has fixed them. */
function withAddons(state: SelectionState, groups: Groups, folders: Iterable<string>) {
  const addons = new Set(folders);
  return {
    ...state,
    addons,
    addonsChosen: true,
    settings: state.settingsChosen ? state.settings : settingsFor(groups, addons),
  };
}

export function selectionReducer(state: SelectionState, action: SelectionAction): SelectionState {
  switch (action.type) {
    case "seed": {
      const { content, groups } = action;
      return {
        ...initialSelection(),
        categories: state.categories,
        seededFor: action.key,
        include: content?.includeSettings ?? true,
        addons: new Set(content ? content.addonDirectories : action.defaultFolders),
        addonsChosen: content !== null,
        settings: content ? new Set(content.savedVariablePaths) : seedSettingsOf(groups, null),
        settingsChosen: content !== null,
        character: named(content?.scope) ?? action.packageCharacter,
      };
    }
    case "identitiesKnown": {
      if (state.seededFor !== action.key || state.identityPassFor === action.key) return state;
      const passed = { ...state, identityPassFor: action.key };
      if (state.addonsChosen) return passed;
      return {
        ...passed,
        addons: new Set(action.defaultFolders),
        settings: state.settingsChosen
          ? state.settings
          : seedSettingsOf(action.groups, action.defaultFolders),
      };
    }
    case "enabledListRead": {
      const passKey = `${action.key}|${characterKey(state.character)}`;
      if (state.seededFor !== action.key || state.character === null) return state;
      if (state.enabledPassFor === passKey) return state;
      const passed = { ...state, enabledPassFor: passKey };
      if (action.list === null) return passed;
      const split = splitAddonsByEnabled(action.groups.addons, action.list);
      const addons = state.addonsChosen ? state.addons : new Set(split.enabledFolders);
      let settings = state.settings;
      if (!state.settingsChosen) {
        const off = new Set(splitSettingsByEnabled(action.groups.settings, action.list));
        const dropped = new Set(
          action.groups.settings
            .filter((g) => off.has(g.key))
            .flatMap((g) => g.files.map((f) => relativePath(action.groups, f.path))),
        );
        settings = new Set([...state.settings].filter((p) => !dropped.has(p)));
      }
      return { ...passed, addons, settings };
    }
    case "toggleAddons": {
      const next = new Set(state.addons);
      for (const folder of action.folders)
        if (action.on) next.add(folder);
        else next.delete(folder);
      return withAddons(state, action.groups, next);
    }
    case "setAddons":
      return withAddons(state, action.groups, action.folders);
    case "toggleSettings": {
      const next = new Set(state.settings);
      for (const path of action.paths)
        if (action.on) next.add(path);
        else next.delete(path);
      return { ...state, settings: next, settingsChosen: true };
    }
    case "removeSettings": {
      const gone = new Set(action.paths);
      return {
        ...state,
        settings: new Set([...state.settings].filter((p) => !gone.has(p))),
        settingsChosen: true,
      };
    }
    case "include":
      return { ...state, include: action.on };
    case "categories":
      return { ...state, categories: action.categories };
    case "character":
      return { ...state, character: action.character };
    case "rekey": {
      if (state.seededFor !== action.from) return state;
      const moved = (key: string | null) =>
        key !== null && (key === action.from || key.startsWith(`${action.from}|`))
          ? action.to + key.slice(action.from.length)
          : key;
      return {
        ...state,
        seededFor: action.to,
        identityPassFor: moved(state.identityPassFor),
        enabledPassFor: moved(state.enabledPassFor),
      };
    }
    case "updating":
      return { ...state, updating: action.stage };
    case "replace":
      return {
        ...state,
        updating: null,
        addons: new Set(action.selection.addons),
        settings: new Set(action.selection.settings),
        addonsChosen: true,
        settingsChosen: true,
      };
  }
}

const relativePath = (groups: Groups, path: string) => relativeSettingsPath(groups.gamePath, path);
