import { describe, expect, it } from "vitest";
import type { SavedVariablesFile, WowInstallation } from "../../app/commands";
import { RETAIL, installedAddon, wtfScan } from "../../app/testing/pages";
import { savedProfile } from "../../app/testing/library";
import { emptyProfileDetails, type ProfileContent } from "../../app/sharing/profile";
import type { OwnListing } from "../../app/sharing/accountListings";
import { groupAddons, settingsGroupsOf, settingsRowsOf } from "../export/exportModel";
import {
  blockedMessage,
  builtFromOf,
  editorGamePath,
  editorReducer,
  editorRecord,
  editorRuleGroups,
  enabledPanelOf,
  hasContentOf,
  initialEditorState,
  listingUpdate,
  packageWarningOf,
  publishRequest,
  selectedAddonGroupsOf,
  selectedSettingsBytes,
  selectedSettingsGroupsOf,
  shownDetails,
  shownVisibility,
  switchedOffOf,
  travellingOf,
  travellingOfSelection,
  type EditorAction,
  type EditorState,
} from "./profileEditorModel";
import { initialSelection, type SelectionState } from "./selection";

const run = (state: EditorState, ...actions: EditorAction[]) =>
  actions.reduce(editorReducer, state);
const at = (step: EditorState["step"], more: Partial<EditorState> = {}): EditorState => ({
  ...initialEditorState(step),
  ...more,
});
const named = (name: string) => ({ ...emptyProfileDetails(), name });

describe("the editor's transitions", () => {
  it.each([
    ["a step My UIs asked for", "review", "review"],
    ["no wish", null, "details"],
    ["a wish that is no step", "run", "details"],
  ])("opens on %s", (_, pending, step) => {
    expect(initialEditorState(pending).step).toBe(step);
  });

  it.each<[string, EditorState, EditorAction, Partial<EditorState>]>([
    [
      "Continue without a name stays on Details and warns",
      at("details"),
      { type: "next", nameEmpty: true },
      { step: "details", nameWarning: true },
    ],
    [
      "Continue with a name moves on and drops the warning",
      at("details", { nameWarning: true, done: "published" }),
      { type: "next", nameEmpty: false },
      { step: "addons", nameWarning: false, done: null },
    ],
    [
      "an empty name does not hold the later steps",
      at("addons"),
      { type: "next", nameEmpty: true },
      { step: "settings" },
    ],
    ["Back from the first step stays there", at("details"), { type: "back" }, { step: "details" }],
    [
      "Back goes one step back and forgets what was done",
      at("review", { done: "updated" }),
      { type: "back" },
      { step: "settings", done: null },
    ],
    [
      "a record asked for without a name goes back to Details, warning",
      at("review", { done: "published" }),
      { type: "needName" },
      { step: "details", nameWarning: true, done: null },
    ],
    [
      "a package asked for without a character goes to the AddOns",
      at("review"),
      { type: "needCharacter" },
      { step: "addons", characterMissing: true },
    ],
    [
      "a take-down forgets what was done and keeps the visibility it had",
      at("review", { done: "published", visibility: { value: "public", for: "listing-1" } }),
      { type: "takenDown", visibility: "public" },
      { done: null, visibility: { value: "public", for: null } },
    ],
  ])("%s", (_, state, action, expected) => {
    expect(editorReducer(state, action)).toMatchObject(expected);
  });

  it("keeps edits for the UI they were made for; a change of the details forgets what was done", () => {
    const state = run(at("details", { done: "updated" }), {
      type: "edit",
      for: "ui-1",
      details: named("Frames"),
    });
    expect(state.edits).toEqual({ for: "ui-1", details: named("Frames") });
    expect(state.done).toBeNull();
  });

  it("patches the edits as they are by then, else the record's details, and keeps what was done", () => {
    const edited = run(
      at("review"),
      { type: "edit", for: "ui-1", details: { ...named("Frames"), changelog: "New bars" } },
      { type: "done", done: "published" },
      { type: "patch", for: "ui-1", base: named("Stale"), part: { changelog: "" } },
    );
    expect(edited.edits).toEqual({ for: "ui-1", details: { ...named("Frames"), changelog: "" } });
    expect(edited.done).toBe("published");
    const unedited = run(at("review"), {
      type: "patch",
      for: "ui-1",
      base: named("Record"),
      part: { version: "2.0" },
    });
    expect(unedited.edits).toEqual({
      for: "ui-1",
      details: { ...named("Record"), version: "2.0" },
    });
  });

  it("a new UI that got its id keeps its edits and its selection", () => {
    const seeded: SelectionState = {
      ...initialSelection(),
      seededFor: "new|/wow",
      enabledPassFor: "new|/wow|A/R/C",
    };
    const state = run(
      at("review", { selection: seeded }),
      { type: "edit", for: null, details: named("Frames") },
      { type: "saved", from: "new|/wow", to: "ui-1|/wow", id: "ui-1" },
    );
    expect(state.edits?.for).toBe("ui-1");
    expect(state.selection).toMatchObject({
      seededFor: "ui-1|/wow",
      enabledPassFor: "ui-1|/wow|A/R/C",
    });
  });

  it("passes selection actions to the selection, and leaves the state alone when nothing changed", () => {
    const state = at("addons");
    const ticked = editorReducer(state, {
      type: "selection",
      action: { type: "include", on: false },
    });
    expect(ticked.selection.include).toBe(false);
    const same = editorReducer(state, {
      type: "selection",
      action: { type: "rekey", from: "other", to: "x" },
    });
    expect(same).toBe(state);
  });
});

describe("the details and the visibility on screen", () => {
  const record = savedProfile({ id: "ui-1", name: "Frames", tags: ["healer"] });
  it.each([
    ["the edits made for this UI", { for: "ui-1", details: named("Edited") }, "ui-1", "Edited"],
    [
      "the record's, over edits made for another UI",
      { for: null, details: named("New") },
      "ui-1",
      "Frames",
    ],
    ["the record's, before any edit", null, "ui-1", "Frames"],
  ])("shows %s", (_, edits, activeId, name) => {
    expect(shownDetails(edits, activeId, record).name).toBe(name);
  });

  it("takes the record's details once per record read, and a new UI's are empty", () => {
    expect(shownDetails(null, "ui-1", record)).toBe(shownDetails(null, "ui-1", record));
    expect(shownDetails(null, "ui-1", record).tags).not.toBe(record.tags);
    expect(shownDetails(null, null, null)).toEqual(emptyProfileDetails());
  });

  const listing = (id: string, visibility: OwnListing["visibility"]) =>
    ({ id, visibility }) as OwnListing;
  it.each<[string, EditorState["visibility"], OwnListing | null, string]>([
    ["unlisted before anything is known", null, null, "unlisted"],
    ["the listing's own once seen", null, listing("l-1", "public"), "public"],
    [
      "a choice made for the listing on screen",
      { value: "unlisted", for: "l-1" },
      listing("l-1", "public"),
      "unlisted",
    ],
    [
      "a listing seen after the choice, over it",
      { value: "unlisted", for: null },
      listing("l-1", "public"),
      "public",
    ],
    [
      "the last choice beside a draft",
      { value: "public", for: null },
      listing("l-1", "draft"),
      "public",
    ],
    ["the last choice once the listing is gone", { value: "public", for: "l-1" }, null, "public"],
  ])("is %s", (_, chosen, shown, expected) => {
    expect(shownVisibility(chosen, shown)).toBe(expected);
  });
});

describe("where the editor stands", () => {
  const install = (gamePath: string) =>
    ({ gamePath, version: "11.1", type: "retail" }) as WowInstallation;
  const installs = [install("/wow/_retail_"), install("/wow/_classic_")];
  it.each([
    ["the UI's own installation first", "/wow/_retail_", "/wow/_classic_", "/wow/_retail_"],
    ["the one chosen here while it is detected", null, "/wow/_classic_", "/wow/_classic_"],
    ["the selected one when the chosen is gone", null, "/gone/_retail_", "/wow/_retail_"],
  ])("uses %s", (_, stored, chosen, expected) => {
    expect(editorGamePath(stored, chosen, installs, "/wow/_retail_")).toBe(expected);
  });

  const content = (gamePath: string): ProfileContent => ({
    gamePath,
    addonDirectories: [],
    savedVariablePaths: [],
    includeSettings: true,
    scope: { accountName: null, realmName: null, characterName: null },
    capturedAt: "2026-01-01T00:00:00.000Z",
  });
  it.each([
    ["nothing for a new UI on one installation", null, [installs[0]!], "none"],
    ["a choice for a new UI on two", null, installs, "picker"],
    [
      "nothing for a UI of the one installation there is",
      content("/wow/_retail_"),
      [installs[0]!],
      "none",
    ],
    ["where it came from on two installations", content("/wow/_retail_"), installs, "stored"],
    [
      "where it came from when that one is not selected",
      content("/other/_retail_"),
      [installs[0]!],
      "stored",
    ],
  ])("says %s", (_, stored, list, kind) => {
    const record = savedProfile({ id: "ui-1", content: stored });
    expect(builtFromOf(stored ? record : null, list, "/wow/_retail_").kind).toBe(kind);
  });

  const profiles = {
    isPending: false,
    isSuccess: true,
    fetchStatus: "idle",
    isError: false,
    error: null,
  };
  it.each([
    [
      "the library being read",
      { ...profiles, isPending: true, isSuccess: false, fetchStatus: "fetching" },
      "ui-1",
      null,
      "Opening your UIs...",
    ],
    [
      "a library that could not be read",
      { ...profiles, isSuccess: false, isError: true, error: new Error("disk gone") },
      null,
      null,
      "disk gone",
    ],
    [
      "a UI no longer there",
      profiles,
      "ui-1",
      null,
      "That UI is no longer in your library. It may have been deleted.",
    ],
    ["nothing for a new UI", profiles, null, null, null],
    ["nothing for a UI that is there", profiles, "ui-1", savedProfile({ id: "ui-1" }), null],
  ])("blocks on %s", (_, state, activeId, record, expected) => {
    expect(blockedMessage(state, activeId, record)).toBe(expected);
  });

  it.each([
    ["not yet seeded counts as made of something", "/wow", false, 0, null, true],
    ["an empty selection is nothing", "/wow", true, 0, null, false],
    ["a ticked AddOn is something", "/wow", true, 1, null, true],
    ["without an installation, what the record stores", null, true, 0, ["Details"], true],
    ["without an installation and stored content, nothing", null, true, 1, null, false],
  ])("content: %s", (_, gamePath, seeded, ticked, stored, expected) => {
    const record = stored
      ? savedProfile({ id: "ui-1", content: { ...initialContent(), addonDirectories: stored } })
      : null;
    const selection = { addons: new Set(ticked ? ["Details"] : []), settings: new Set<string>() };
    expect(hasContentOf(gamePath, seeded, selection, record)).toBe(expected);
  });
});

const initialContent = (): ProfileContent => ({
  gamePath: RETAIL,
  addonDirectories: [],
  savedVariablePaths: [],
  includeSettings: true,
  scope: { accountName: null, realmName: null, characterName: null },
  capturedAt: "2026-01-01T00:00:00.000Z",
});

// An installation with Details and WeakAuras, one character, and settings at every level.
const hero = { accountName: "ANA#1", realmName: "Silvermoon", characterName: "Hero" };
const file = (
  fileName: string,
  folder: string | null,
  place: [string | null, string | null] = [null, null],
): SavedVariablesFile => ({
  accountName: "ANA#1",
  realmName: place[0],
  characterName: place[1],
  fileName,
  filePath: `${RETAIL}/WTF/Account/ANA#1/${place[0] ? `${place.join("/")}/` : ""}SavedVariables/${fileName}`,
  sizeBytes: 1024,
  modifiedAtUnix: null,
  owner: folder ? { kind: "installed", addonFolder: folder } : { kind: "game", addonFolder: null },
  isBackup: false,
});
const scan = wtfScan([["ANA#1", "Silvermoon", "Hero"]]);
scan.savedVariables.accountFiles = [
  file("Details.lua", "Details"),
  file("WeakAuras.lua", "WeakAuras"),
];
scan.savedVariables.characterFiles = [file("Details.lua", "Details", ["Silvermoon", "Twink"])];
const addonGroups = groupAddons([installedAddon("Details"), installedAddon("WeakAuras")]);
const rows = settingsRowsOf(scan, RETAIL);
const displayGroups = settingsGroupsOf(rows, addonGroups);
const relative = (path: string) => path.slice(RETAIL.length + 1);
const allPaths = new Set(rows.map((r) => relative(r.file.filePath)));

describe("what the selection comes to", () => {
  it("travels only the ticked files of the character and its account", () => {
    const travelling = travellingOf(displayGroups, allPaths, hero, relative);
    expect([...travelling.files].sort()).toEqual([
      "WTF/Account/ANA#1/SavedVariables/Details.lua",
      "WTF/Account/ANA#1/SavedVariables/WeakAuras.lua",
    ]);
    expect(travelling.groups.size).toBe(2);
    expect(travellingOf(displayGroups, allPaths, null, relative).files.size).toBe(0);
  });

  const accountDetails = "WTF/Account/ANA#1/SavedVariables/Details.lua";
  const twinkDetails = "WTF/Account/ANA#1/Silvermoon/Twink/SavedVariables/Details.lua";
  const accountWeakAuras = "WTF/Account/ANA#1/SavedVariables/WeakAuras.lua";
  it.each([
    ["nothing ticked", [], [], 0, []],
    ["one of a group's files ticks its group", [twinkDetails], ["Details"], 1024, []],
    [
      "every file",
      [accountDetails, twinkDetails, accountWeakAuras],
      ["Details", "WeakAuras"],
      3072,
      [accountDetails, accountWeakAuras],
    ],
    ["a path of no scanned file", ["WTF/Account/ANA#1/SavedVariables/Gone.lua"], [], 0, []],
  ])(
    "counts the ticked settings by their library paths: %s",
    (_, ticked, groupLabels, bytes, travels) => {
      const settings = new Set(ticked);
      expect(selectedSettingsGroupsOf(displayGroups, settings, RETAIL).map((g) => g.label)).toEqual(
        groupLabels,
      );
      expect(selectedSettingsBytes(rows, settings, RETAIL)).toBe(bytes);
      const travelling = travellingOfSelection(displayGroups, rows, settings, hero, RETAIL);
      expect([...travelling.files].sort()).toEqual(travels);
      expect(travelling).toEqual(travellingOf(displayGroups, settings, hero, relative));
    },
  );

  it("works a selection out again only once it changed, for a step change keeps it as it was", () => {
    const settings = new Set([accountDetails]);
    const addons = new Set(["Details"]);
    const selected = selectedSettingsGroupsOf(displayGroups, settings, RETAIL);
    const travelling = travellingOfSelection(displayGroups, rows, settings, hero, RETAIL);
    expect(selectedSettingsGroupsOf(displayGroups, settings, RETAIL)).toBe(selected);
    expect(travellingOfSelection(displayGroups, rows, settings, hero, RETAIL)).toBe(travelling);
    expect(selectedAddonGroupsOf(addonGroups, addons)).toBe(
      selectedAddonGroupsOf(addonGroups, addons),
    );
    // A new selection (every change makes one) or another character is worked out afresh.
    const more = new Set([accountDetails, accountWeakAuras]);
    expect(selectedSettingsGroupsOf(displayGroups, more, RETAIL)).toHaveLength(2);
    expect(travellingOfSelection(displayGroups, rows, settings, null, RETAIL).files.size).toBe(0);
    expect(selectedAddonGroupsOf(addonGroups, new Set(["WeakAuras"])).map((g) => g.name)).toEqual([
      "WeakAuras",
    ]);
  });

  const read = (folders: { folder: string; enabled: boolean }[] | null, loading = false) => ({
    loading,
    data: folders === null ? null : { folders, recordedAtUnix: null },
  });
  const on = [
    { folder: "Details", enabled: true },
    { folder: "WeakAuras", enabled: false },
  ];
  const folders = ["Details", "WeakAuras"];
  it.each([
    ["asks for a character first", null, read(on), new Set(folders), "noCharacter", undefined],
    ["reads the list", hero, read(null, true), new Set(folders), "reading", undefined],
    ["has no list to go by", hero, read(null), new Set(folders), "none", undefined],
    ["offers to tick only the switched-on one", hero, read(on), new Set(folders), "list", 1],
    [
      "offers nothing when that is what is ticked",
      hero,
      read(on),
      new Set(["Details"]),
      "list",
      null,
    ],
  ])("the enabled panel %s", (_, character, enabled, ticked, kind, tickOnly) => {
    const panel = enabledPanelOf(
      character,
      enabled,
      enabled.data?.folders ?? null,
      addonGroups,
      folders,
      ticked,
    );
    expect(panel.kind).toBe(kind);
    if (panel.kind === "list") expect(panel.tickOnly).toBe(tickOnly);
  });

  it("names the switched-off AddOns' settings still ticked", () => {
    const off = switchedOffOf(hero, on, editorRuleGroups(displayGroups), allPaths, relative);
    expect(off?.stillTicked).toEqual(["WTF/Account/ANA#1/SavedVariables/WeakAuras.lua"]);
    const unticked = new Set([...allPaths].filter((p) => !p.includes("WeakAuras")));
    expect(
      switchedOffOf(hero, on, editorRuleGroups(displayGroups), unticked, relative)?.stillTicked,
    ).toEqual([]);
    expect(switchedOffOf(null, on, editorRuleGroups(displayGroups), allPaths, relative)).toBeNull();
  });

  const pack = (shareProfileKey: string | null) => ({
    exportPath: "/e/x.ondri",
    createdAtUnix: null,
    profileId: "ui-1",
    screenshotCount: 0,
    shareProfileKey,
  });
  it.each([
    ["a package naming nobody here", null, true, pack("Ghost - Nowhere"), [], true],
    ["before seeding", null, false, pack("Ghost - Nowhere"), [], false],
    ["once a character is chosen", hero, true, pack("Ghost - Nowhere"), [], false],
    ["when the named character is here", null, true, pack("Hero - Silvermoon"), [hero], false],
    ["a package naming no one", null, true, pack(null), [], false],
  ])("warns about %s", (_, character, seeded, newest, found, warns) => {
    expect(packageWarningOf(character, seeded, newest, found) !== null).toBe(warns);
  });
});

describe("what a save, a build and a publish send", () => {
  const selection: SelectionState = {
    ...initialSelection(),
    seededFor: `ui-1|${RETAIL}`,
    addons: new Set(["Details"]),
    settings: allPaths,
    character: hero,
  };
  const details = { ...named("Frames"), version: "2.0.0" };

  it("keeps a saved UI's id and dates and takes the version asked for", () => {
    const record = savedProfile({ id: "ui-1", name: "Old", createdAt: "2025-01-01T10:00:00.000Z" });
    const now = new Date("2026-02-02T00:00:00.000Z");
    const saved = editorRecord({
      details,
      version: "2.1.0",
      record,
      gamePath: RETAIL,
      seeded: true,
      selection,
      now,
    });
    expect(saved).toMatchObject({
      id: "ui-1",
      name: "Frames",
      version: "2.1.0",
      createdAt: record.createdAt,
      updatedAt: now.toISOString(),
    });
    expect(saved.content).toMatchObject({
      gamePath: RETAIL,
      addonDirectories: ["Details"],
      scope: hero,
    });
    const made = editorRecord({
      details,
      version: "1.0.0",
      record: null,
      gamePath: RETAIL,
      seeded: true,
      selection,
    });
    expect(made.id).not.toBe("ui-1");
    expect(made.exports).toEqual([]);
  });

  it("publishes the ticked AddOns and only the settings that travel, with the counts the listing shows", () => {
    const profile = savedProfile({ id: "ui-1", name: "Frames" });
    const travelling = travellingOf(displayGroups, allPaths, hero, relative);
    const request = publishRequest(profile, {
      addonGroups,
      selection,
      travelling,
      picturesFrom: "/e/older.ondri",
      visibility: "public",
      gameVersion: "_retail_",
      gameBuild: "11.1.5",
      gamePath: RETAIL,
      addonCount: 1,
      settingsCount: 2,
    });
    expect(request).toMatchObject({
      profile,
      visibility: "public",
      gameBuild: "11.1.5",
      addonCount: 1,
      settingsCount: 2,
      gamePath: RETAIL,
    });
    expect(request.selection.sharedAddons?.map((a) => a.folder)).toEqual(["Details"]);
    expect(request.selection.savedVariablePaths).toEqual([
      "WTF/Account/ANA#1/SavedVariables/Details.lua",
      "WTF/Account/ANA#1/SavedVariables/WeakAuras.lua",
    ]);
    expect(request.selection.settingsAddonCount).toBe(2);
    expect(request.selection).toMatchObject({
      profileId: "ui-1",
      carryPicturesFrom: "/e/older.ondri",
    });
  });

  it.each([
    ["drops the banner taken out here", "/p/banner.png", null, true],
    ["keeps a banner this PC never had", null, null, false],
    ["keeps a banner still there", "/p/banner.png", "/p/banner.png", false],
  ])("updating the listing %s", (_, before, after, drop) => {
    const record = savedProfile({ id: "ui-1", bannerPath: before });
    const profile = { ...record, bannerPath: after };
    const listing = { id: "l-1" } as OwnListing;
    const update = listingUpdate(listing, profile, record, {
      gameVersion: "_retail_",
      visibility: "unlisted",
    });
    expect(update).toMatchObject({ listing, profile, dropBanner: drop, visibility: "unlisted" });
  });
});
