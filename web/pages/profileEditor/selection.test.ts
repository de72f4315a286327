import { describe, expect, it } from "vitest";
import type { ProfileContent } from "../../app/sharing/profile";
import {
  initialSelection,
  selectionReducer,
  type Groups,
  type SelectionAction,
  type SelectionState,
} from "./selection";

const GAME = "/games/wow/_retail_";
const sv = (file: string) => `${GAME}/WTF/Account/ALICE/SavedVariables/${file}`;
const rel = (file: string) => `WTF/Account/ALICE/SavedVariables/${file}`;
const group = (...folders: string[]) => ({
  key: `folder:${folders[0]!.toLowerCase()}`,
  primary: { directoryName: folders[0]! },
  members: folders.map((directoryName) => ({ directoryName })),
});
const settings = (key: string, kind: string, ...files: [string, string | null][]) => ({
  key,
  kind,
  files: files.map(([fileName, addonFolder]) => ({
    path: sv(fileName),
    fileName,
    owner: { kind, addonFolder },
  })),
});
const groups: Groups = {
  gamePath: GAME,
  addons: [group("ElvUI", "ElvUI_Options"), group("Details"), group("Auctionator")],
  settings: [
    settings("game", "game", ["Blizzard_Console.lua", null]),
    settings("elvui", "installed", ["ElvUI.lua", "ElvUI"]),
    settings("details", "installed", ["Details.lua", "Details"]),
    settings("auctionator", "installed", ["Auctionator.lua", "Auctionator"]),
  ],
};
const ALL = ["ElvUI", "ElvUI_Options", "Details", "Auctionator"];
const DEFAULTS = ["ElvUI", "ElvUI_Options", "Details"];
const hero = { accountName: "ALICE", realmName: "Silvermoon", characterName: "Mira" };
const content = (more: Partial<ProfileContent> = {}): ProfileContent => ({
  gamePath: GAME,
  addonDirectories: ["Details"],
  savedVariablePaths: [rel("Details.lua")],
  includeSettings: false,
  scope: { accountName: null, realmName: null, characterName: null },
  capturedAt: "2026-01-01T00:00:00.000Z",
  ...more,
});
const KEY = "ui-1|/games/wow/_retail_";
const seed = (more: Partial<Extract<SelectionAction, { type: "seed" }>> = {}): SelectionAction => ({
  type: "seed",
  key: KEY,
  groups,
  content: null,
  defaultFolders: ALL,
  packageCharacter: null,
  ...more,
});
const run = (...actions: SelectionAction[]) =>
  actions.reduce<SelectionState>(selectionReducer, initialSelection());
const picked = (state: SelectionState) => ({
  addons: [...state.addons].sort(),
  settings: [...state.settings].sort(),
  character: state.character?.characterName ?? null,
  addonsChosen: state.addonsChosen,
  settingsChosen: state.settingsChosen,
});
const list = (on: string[], off: string[]) => [
  ...on.map((folder) => ({ folder, enabled: true })),
  ...off.map((folder) => ({ folder, enabled: false })),
];

describe("what a UI is made of in the editor", () => {
  it("each opening seeds in full, whatever an earlier one unticked", () => {
    const untick = { type: "toggleSettings", paths: [rel("ElvUI.lua")], on: false } as const;
    const known = { type: "identitiesKnown", key: KEY, groups, defaultFolders: DEFAULTS } as const;
    expect(run(seed(), untick).settings.has(rel("ElvUI.lua"))).toBe(false);
    expect(run(seed(), known, untick).settings.has(rel("ElvUI.lua"))).toBe(false);
    expect(run(seed()).settings.has(rel("ElvUI.lua"))).toBe(true);
    expect(run(seed(), known).settings.has(rel("ElvUI.lua"))).toBe(true);
  });

  it.each<[string, SelectionAction[], ReturnType<typeof picked>]>([
    [
      "a new UI: every default AddOn and the settings of all installed ones",
      [seed({ defaultFolders: DEFAULTS })],
      {
        addons: [...DEFAULTS].sort(),
        settings: [
          rel("Auctionator.lua"),
          rel("Blizzard_Console.lua"),
          rel("Details.lua"),
          rel("ElvUI.lua"),
        ],
        character: null,
        addonsChosen: false,
        settingsChosen: false,
      },
    ],
    [
      "stored content: its own selection and character, both fixed",
      [
        seed({
          content: content({ scope: { ...hero } }),
          packageCharacter: { ...hero, characterName: "Zed" },
        }),
      ],
      {
        addons: ["Details"],
        settings: [rel("Details.lua")],
        character: "Mira",
        addonsChosen: true,
        settingsChosen: true,
      },
    ],
    [
      "no character stored: the one the newest package names",
      [seed({ packageCharacter: hero })],
      {
        addons: ALL.slice().sort(),
        settings: [
          rel("Auctionator.lua"),
          rel("Blizzard_Console.lua"),
          rel("Details.lua"),
          rel("ElvUI.lua"),
        ],
        character: "Mira",
        addonsChosen: false,
        settingsChosen: false,
      },
    ],
    [
      "the catalog known later drops the record keepers and their settings",
      [seed(), { type: "identitiesKnown", key: KEY, groups, defaultFolders: DEFAULTS }],
      {
        addons: [...DEFAULTS].sort(),
        settings: [rel("Blizzard_Console.lua"), rel("Details.lua"), rel("ElvUI.lua")],
        character: null,
        addonsChosen: false,
        settingsChosen: false,
      },
    ],
    [
      "the catalog leaves a stored selection alone",
      [
        seed({ content: content() }),
        { type: "identitiesKnown", key: KEY, groups, defaultFolders: [] },
      ],
      {
        addons: ["Details"],
        settings: [rel("Details.lua")],
        character: null,
        addonsChosen: true,
        settingsChosen: true,
      },
    ],
    [
      "a character's list ticks what they switched on and unticks the settings of the rest",
      [
        seed(),
        { type: "character", character: hero },
        {
          type: "enabledListRead",
          key: KEY,
          groups,
          list: list(["ElvUI", "ElvUI_Options"], ["Details"]),
        },
      ],
      {
        addons: ["ElvUI", "ElvUI_Options"],
        settings: [rel("Auctionator.lua"), rel("Blizzard_Console.lua"), rel("ElvUI.lua")],
        character: "Mira",
        addonsChosen: false,
        settingsChosen: false,
      },
    ],
    [
      "the list changes nothing the user ticked by hand",
      [
        seed(),
        { type: "toggleAddons", groups, folders: ["Auctionator"], on: false },
        { type: "toggleSettings", paths: [rel("Details.lua")], on: false },
        { type: "character", character: hero },
        { type: "enabledListRead", key: KEY, groups, list: list(["ElvUI"], ["Details"]) },
      ],
      {
        addons: [...DEFAULTS].sort(),
        settings: [rel("Blizzard_Console.lua"), rel("ElvUI.lua")],
        character: "Mira",
        addonsChosen: true,
        settingsChosen: true,
      },
    ],
    [
      "no list written: nothing changes",
      [
        seed(),
        { type: "character", character: hero },
        { type: "enabledListRead", key: KEY, groups, list: null },
      ],
      {
        addons: ALL.slice().sort(),
        settings: [
          rel("Auctionator.lua"),
          rel("Blizzard_Console.lua"),
          rel("Details.lua"),
          rel("ElvUI.lua"),
        ],
        character: "Mira",
        addonsChosen: false,
        settingsChosen: false,
      },
    ],
    [
      "unticking an AddOn fixes the AddOns and takes its settings along",
      [seed(), { type: "toggleAddons", groups, folders: ["Details"], on: false }],
      {
        addons: ["Auctionator", "ElvUI", "ElvUI_Options"],
        settings: [rel("Auctionator.lua"), rel("Blizzard_Console.lua"), rel("ElvUI.lua")],
        character: null,
        addonsChosen: true,
        settingsChosen: false,
      },
    ],
    [
      "bringing it up to date fixes both",
      [
        seed(),
        {
          type: "replace",
          selection: { addons: new Set(["ElvUI"]), settings: new Set([rel("ElvUI.lua")]) },
        },
      ],
      {
        addons: ["ElvUI"],
        settings: [rel("ElvUI.lua")],
        character: null,
        addonsChosen: true,
        settingsChosen: true,
      },
    ],
  ])("%s", (_case, actions, expected) => {
    expect(picked(run(...actions))).toEqual(expected);
  });

  it("reads a character's list once, and again for another character", () => {
    const first = run(
      seed(),
      { type: "character", character: hero },
      { type: "enabledListRead", key: KEY, groups, list: list(["ElvUI"], ["Details"]) },
    );
    // The user ticks Details again; the same list read again does not untick it.
    const ticked = selectionReducer(first, {
      type: "toggleAddons",
      groups,
      folders: ["Details"],
      on: true,
    });
    const again = selectionReducer(
      { ...ticked, addonsChosen: false },
      { type: "enabledListRead", key: KEY, groups, list: list(["ElvUI"], ["Details"]) },
    );
    expect(again.addons.has("Details")).toBe(true);
    const other = selectionReducer(
      selectionReducer(
        { ...ticked, addonsChosen: false },
        {
          type: "character",
          character: { ...hero, characterName: "Zed" },
        },
      ),
      { type: "enabledListRead", key: KEY, groups, list: list(["ElvUI"], ["Details"]) },
    );
    expect(other.addons.has("Details")).toBe(false);
  });

  it("keeps the selection of a new UI once it is saved under its id", () => {
    const taken = run(seed({ key: "new|/g" }), { type: "character", character: hero });
    const moved = selectionReducer(taken, { type: "rekey", from: "new|/g", to: "ui-9|/g" });
    expect(moved.seededFor).toBe("ui-9|/g");
    expect(picked(moved)).toEqual(picked(taken));
  });
});
