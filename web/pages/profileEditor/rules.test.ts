import { describe, expect, it } from "vitest";
import type { SettingsCategory } from "../../app/commands/shared";
import { emptyProfileDetails, type ProfileDetails } from "../../app/sharing/profile";
import { savedProfile } from "../../app/testing/library";
import {
  builtFromText,
  carriedPictures,
  charactersOfShareKey,
  defaultAddonFolders,
  defaultSettingsSelection,
  driftNotice,
  enabledListSentence,
  hasUnsavedChanges,
  packagesOfUi,
  publishButtons,
  detailsUpdatedSentence,
  readShareKey,
  switchedOffSettingsSentence,
  editorExportSelection,
  expectedSelection,
  mergePicturePaths,
  pictureAddSentence,
  publishAdvice,
  selectionDrift,
  splitAddonsByEnabled,
  splitSettingsByEnabled,
  type EnabledEntry,
  type FolderGroup,
  type SelectionDrift,
  type SharedGroup,
  type SettingsGroup,
} from "./rules";

const GAME = "C:\\Games\\World of Warcraft\\_retail_";
const wtf = (file: string) => `${GAME}\\WTF\\Account\\ALICE\\SavedVariables\\${file}`;

const group = (...folders: string[]): FolderGroup => ({
  key: `folder:${folders[0]!.toLowerCase()}`,
  primary: { directoryName: folders[0]! },
  members: folders.map((directoryName) => ({ directoryName })),
});
const settings = (
  key: string,
  kind: string,
  ...files: [string, string | null][]
): SettingsGroup => ({
  key,
  kind,
  files: files.map(([fileName, addonFolder]) => ({
    path: wtf(fileName),
    fileName,
    owner: { kind, addonFolder },
  })),
});

const addonGroups = [
  group("ElvUI", "ElvUI_Options", "ElvUI_Libraries"),
  group("Details"),
  group("WeakAuras", "WeakAurasOptions"),
  group("BugSack"),
];
const settingsGroups = [
  settings("game", "game", ["Blizzard_Console.lua", null]),
  settings("elvui", "installed", ["ElvUI.lua", "ElvUI"], ["ElvUI_Options.lua", "ElvUI_Options"]),
  settings(
    "details",
    "installed",
    ["Details.lua", "Details"],
    ["Details_DataStorage.lua", "Details"],
  ),
  settings(
    "weakauras",
    "installed",
    ["WeakAuras.lua", "WeakAuras"],
    ["WeakAurasArchive.lua", "WeakAuras"],
  ),
  settings("bugsack", "installed", ["BugSack.lua", "BugSack"], ["!BugGrabber.lua", "BugSack"]),
  settings("gone", "notInstalled", ["Gone.lua", null]),
];
const rel = (file: string) => `WTF/Account/ALICE/SavedVariables/${file}`;

describe("the settings a UI is seeded with", () => {
  it.each<[string, string[], string[]]>([
    ["no AddOns: the game's own only", [], ["Blizzard_Console.lua"]],
    [
      "folders in any case; archives and logs left out",
      ["elvui", "DETAILS", "WeakAuras", "BugSack"],
      ["Blizzard_Console.lua", "ElvUI.lua", "ElvUI_Options.lua", "Details.lua", "WeakAuras.lua"],
    ],
    ["a group without owners goes by its key", ["Gone"], ["Blizzard_Console.lua", "Gone.lua"]],
  ])("%s", (_case, folders, files) => {
    expect([...defaultSettingsSelection(settingsGroups, folders, GAME)].sort()).toEqual(
      files.map(rel).sort(),
    );
  });
});

describe("a character's enabled list", () => {
  const on = (...folders: string[]) =>
    folders.map((folder): EnabledEntry => ({ folder, enabled: true }));
  const off = (...folders: string[]) =>
    folders.map((folder): EnabledEntry => ({ folder, enabled: false }));
  const keys = (groups: FolderGroup[]) => groups.map((g) => g.primary.directoryName);

  it.each<[string, EnabledEntry[] | null, string[], string[], string[]]>([
    ["no list: nothing is listed", null, [], [], ["ElvUI", "Details", "WeakAuras", "BugSack"]],
    [
      "a member on switches the group on",
      [...on("ElvUI_Options"), ...off("Details")],
      ["ElvUI"],
      ["Details"],
      ["WeakAuras", "BugSack"],
    ],
    [
      "the root off switches the group off",
      [...off("ElvUI"), ...on("ElvUI_Options", "ElvUI_Libraries")],
      [],
      ["ElvUI"],
      ["Details", "WeakAuras", "BugSack"],
    ],
    [
      "folder names ignore case",
      [...on("weakauras"), ...off("bugsack")],
      ["WeakAuras"],
      ["BugSack"],
      ["ElvUI", "Details"],
    ],
  ])("%s", (_case, list, enabled, disabled, unlisted) => {
    const split = splitAddonsByEnabled(addonGroups, list);
    expect([keys(split.enabled), keys(split.disabled), keys(split.unlisted)]).toEqual([
      enabled,
      disabled,
      unlisted,
    ]);
  });

  it("an enabled group brings all its folders; disabled settings groups by their AddOns", () => {
    const list = [...on("ElvUI"), ...off("Details", "WeakAuras")];
    expect(splitAddonsByEnabled(addonGroups, list).enabledFolders).toEqual([
      "ElvUI",
      "ElvUI_Options",
      "ElvUI_Libraries",
    ]);
    expect(splitSettingsByEnabled(settingsGroups, list)).toEqual(["details", "weakauras"]);
  });
});

describe("drift since the UI was described", () => {
  const list: EnabledEntry[] = [
    { folder: "ElvUI", enabled: true },
    { folder: "Details", enabled: true },
    { folder: "WeakAuras", enabled: false },
  ];
  it("counts what the character changed", () => {
    const selected = {
      addons: new Set([
        "ElvUI",
        "ElvUI_Options",
        "ElvUI_Libraries",
        "WeakAuras",
        "WeakAurasOptions",
        "OldAddOn",
      ]),
      settings: new Set([rel("ElvUI.lua"), rel("WeakAuras.lua")]),
    };
    const expected = expectedSelection(addonGroups, settingsGroups, list, selected, GAME);
    expect([...expected.addons].sort()).toEqual([
      "Details",
      "ElvUI",
      "ElvUI_Libraries",
      "ElvUI_Options",
    ]);
    expect([...expected.settings].sort()).toEqual(
      [rel("Details.lua"), rel("Details_DataStorage.lua"), rel("ElvUI.lua")].sort(),
    );
    expect(selectionDrift(addonGroups, settingsGroups, expected, selected, GAME)).toEqual({
      addonsToAdd: 1,
      addonsSwitchedOff: 1,
      addonsGone: 1,
      settingsToAdd: 1,
      settingsToDrop: 1,
      total: 5,
    });
  });

  it("a folder ticked in another case is the same folder", () => {
    const selected = {
      addons: new Set(["elvui", "ELVUI_OPTIONS", "elvui_libraries", "details"]),
      settings: new Set([rel("ElvUI.lua"), rel("Details.lua"), rel("Details_DataStorage.lua")]),
    };
    const expected = expectedSelection(addonGroups, settingsGroups, list, selected, GAME);
    expect(selectionDrift(addonGroups, settingsGroups, expected, selected, GAME).total).toBe(0);
  });

  it("without a list every installed folder is expected", () => {
    const selected = { addons: new Set(["ElvUI"]), settings: new Set<string>() };
    const expected = expectedSelection(addonGroups, settingsGroups, null, selected, GAME);
    expect(expected.addons.size).toBe(7);
  });

  const drift = (more: Partial<SelectionDrift>): SelectionDrift => {
    const d = {
      addonsToAdd: 0,
      addonsSwitchedOff: 0,
      addonsGone: 0,
      settingsToAdd: 0,
      settingsToDrop: 0,
      ...more,
    };
    return { ...d, total: Object.values(d).reduce((a, b) => a + b, 0) };
  };
  it.each<[Partial<SelectionDrift>, string | null]>([
    [{}, null],
    [{ addonsToAdd: 1 }, "Mira has changed since you described this UI. 1 AddOn to add."],
    [
      { addonsToAdd: 2, addonsSwitchedOff: 1, addonsGone: 3, settingsToAdd: 1, settingsToDrop: 2 },
      "Mira has changed since you described this UI. 2 AddOns to add, 1 AddOn switched off, 3 AddOns no longer installed, 1 AddOn's settings to add, 2 AddOn's settings to drop.",
    ],
    [
      { addonsGone: 1, settingsToDrop: 1 },
      "Mira has changed since you described this UI. 1 AddOn no longer installed, 1 AddOn's settings to drop.",
    ],
  ])("notice for %j", (more, text) => {
    expect(driftNotice("Mira", drift(more))).toBe(text);
  });
});

describe("pictures of a UI", () => {
  it.each<
    [
      string[],
      string[],
      number,
      { paths: number; added: number; duplicates: number; overflow: number },
      string,
    ]
  >([
    [
      [],
      ["a", "b"],
      0,
      { paths: 2, added: 2, duplicates: 0, overflow: 0 },
      "2 pictures were added.",
    ],
    [
      ["a"],
      ["a", "b"],
      0,
      { paths: 2, added: 1, duplicates: 1, overflow: 0 },
      "One picture was added. One picture was already added.",
    ],
    [
      ["a", "b", "c", "d", "e"],
      ["f", "g", "h"],
      1,
      { paths: 6, added: 1, duplicates: 0, overflow: 2 },
      "One picture was added. One file was not a PNG, JPG or WEBP picture. A profile holds up to 6 pictures.",
    ],
    [
      ["a"],
      ["a", "a"],
      3,
      { paths: 1, added: 0, duplicates: 2, overflow: 0 },
      "Nothing was added. 3 files were not PNG, JPG or WEBP pictures. 2 pictures were already added.",
    ],
  ])("%j + %j", (current, added, rejected, counts, sentence) => {
    const merge = mergePicturePaths(current, added);
    expect({ ...merge, paths: merge.paths.length }).toEqual(counts);
    expect(merge.paths.slice(0, current.length)).toEqual(current);
    expect(pictureAddSentence(merge, rejected)).toBe(sentence);
  });
});

describe("publish advice", () => {
  it.each<
    [
      { version: string; addonCount?: number; settingsCount?: number } | null,
      number,
      number,
      string,
      string,
    ]
  >([
    [
      null,
      3,
      2,
      "newVersion",
      "This UI has not been published yet, so this builds its first package.",
    ],
    [
      { version: "1.0.0", addonCount: 3, settingsCount: 2 },
      3,
      2,
      "updateDetails",
      "The AddOns and settings that travel are the same ones as in 1.0.0, so this only updates the page — no package, no new version number.",
    ],
    [
      { version: "1.0.0", addonCount: 3, settingsCount: 2 },
      1,
      2,
      "newVersion",
      "What travels has changed since 1.0.0: 1 AddOn instead of 3. That needs a new version.",
    ],
    [
      { version: "1.0.0", addonCount: 3, settingsCount: 2 },
      4,
      1,
      "newVersion",
      "What travels has changed since 1.0.0: 4 AddOns instead of 3, 1 settings group instead of 2. That needs a new version.",
    ],
    [
      { version: "1.2.0" },
      0,
      0,
      "newVersion",
      "What travels has changed since 1.2.0: 0 AddOns instead of -1, 0 settings groups instead of -1. That needs a new version.",
    ],
  ])("%j with %s AddOns and %s settings", (release, addons, settingsCount, kind, reason) => {
    expect(publishAdvice(release, addons, settingsCount)).toEqual({ kind, reason });
  });
});

describe("publish advice by the AddOns themselves", () => {
  const release = {
    version: "1.0.0",
    addonCount: 2,
    settingsCount: 1,
    addons: [
      { folder: "ElvUI", version: "13.80" },
      { folder: "Dominos", version: "10.2" },
    ],
  };
  it.each<[string, { folder: string; version: string }[], string, string]>([
    [
      "the same AddOns at the same versions, folders in another case",
      [
        { folder: "dominos", version: "10.2" },
        { folder: "ElvUI", version: "13.80 " },
      ],
      "updateDetails",
      "The AddOns and settings that travel are the same ones as in 1.0.0, so this only updates the page — no package, no new version number.",
    ],
    [
      "one AddOn swapped for another",
      [
        { folder: "ElvUI", version: "13.80" },
        { folder: "Bartender4", version: "4.14" },
      ],
      "newVersion",
      "What travels has changed since 1.0.0: Bartender4 added, Dominos left out. That needs a new version.",
    ],
    [
      "an AddOn updated",
      [
        { folder: "ElvUI", version: "13.81" },
        { folder: "Dominos", version: "10.2" },
      ],
      "newVersion",
      "What travels has changed since 1.0.0: ElvUI 13.81 instead of 13.80. That needs a new version.",
    ],
  ])("%s", (_name, selected, kind, reason) => {
    expect(publishAdvice(release, selected.length, 1, selected)).toEqual({ kind, reason });
  });

  it("compares the counts alone for a release that names no AddOns", () => {
    const { addons: _none, ...counts } = release;
    const swapped = [
      { folder: "ElvUI", version: "13.80" },
      { folder: "Bartender4", version: "4.14" },
    ];
    expect(publishAdvice(counts, 2, 1, swapped).kind).toBe("updateDetails");
  });
});

describe("the export selection of a UI", () => {
  const shared = (folders: string[], more: Partial<SharedGroup> = {}): SharedGroup => ({
    ...group(...folders),
    name: folders[0]!,
    projectId: null,
    version: null,
    websiteUrl: null,
    iconUrl: null,
    ...more,
  });
  const groups = [
    shared(["ElvUI", "ElvUI_Options"], {
      name: "ElvUI",
      projectId: 12345,
      version: "13.80",
      websiteUrl: "https://example.com/elvui",
    }),
    shared(["Details"], { name: "Details! Damage Meter", iconUrl: "https://example.com/d.png" }),
    shared(["Unpicked"]),
  ];

  it("names the selected groups, sorts the files, and leaves out the categories not ticked", () => {
    const selection = editorExportSelection({
      details: {
        name: " Clean ",
        description: " d ",
        version: " 1.0.0 ",
        summary: " s ",
        changelog: " c ",
        tags: ["Raid"],
        screenshotPaths: ["/p/1.png"],
        bannerPath: null,
      },
      profileId: "lib-1",
      groups,
      selectedAddons: new Set(["ElvUI_Options", "Details", "ElvUI"]),
      travellingSettings: new Set(["WTF/b.lua", "WTF/a.lua"]),
      travellingGroupCount: 2,
      includeSettings: true,
      categories: new Set<SettingsCategory>(["layout", "keybindings", "macros", "chat"]),
      shareCharacter: { accountName: "ALICE", realmName: "Silvermoon", characterName: "Mira" },
      carryPicturesFrom: null,
    });
    expect(selection).toEqual({
      addonDirectories: ["Details", "ElvUI", "ElvUI_Options"],
      savedVariablePaths: ["WTF/a.lua", "WTF/b.lua"],
      includeSettings: true,
      excludedCategories: ["gameSettings", "enabledAddons"],
      scope: { accountName: null, realmName: null, characterName: null },
      profileName: "Clean",
      description: "d",
      version: "1.0.0",
      summary: "s",
      changelog: "c",
      profileId: "lib-1",
      screenshotPaths: ["/p/1.png"],
      bannerPath: null,
      carryPicturesFrom: null,
      tags: ["Raid"],
      shareFromCharacter: { accountName: "ALICE", realmName: "Silvermoon", characterName: "Mira" },
      enabledAddonFolders: ["ElvUI", "ElvUI_Options", "Details"],
      settingsAddonCount: 2,
      sharedAddons: [
        {
          folder: "ElvUI",
          name: "ElvUI",
          provider: "curseforge",
          projectId: "12345",
          version: "13.80",
          websiteUrl: "https://example.com/elvui",
          iconUrl: "",
        },
        {
          folder: "Details",
          name: "Details! Damage Meter",
          provider: "unknown",
          projectId: "",
          version: "",
          websiteUrl: "",
          iconUrl: "https://example.com/d.png",
        },
      ],
    });
  });
});

describe("the AddOns a new UI starts with", () => {
  const categories: Record<string, string[]> = {
    ElvUI: ["Unit Frames"],
    ElvUI_Options: ["Unit Frames"],
    Details: ["Damage Meters", "Auction & Economy"],
    WeakAuras: ["Combat"],
    BugSack: ["Development Tools"],
  };
  it("leaves out only the AddOns whose every known category keeps records", () => {
    expect(defaultAddonFolders(addonGroups, (f) => categories[f] ?? [])).toEqual([
      "ElvUI",
      "ElvUI_Options",
      "ElvUI_Libraries",
      "Details",
      "WeakAuras",
      "WeakAurasOptions",
    ]);
  });
});

describe("whose setup the newest package names", () => {
  const accounts = [
    {
      accountName: "ALICE",
      realms: [
        {
          realmName: "Silvermoon",
          characters: [{ characterName: "Mira" }, { characterName: "Éowyn" }],
        },
        { realmName: "Draenor", characters: [{ characterName: "Mira" }] },
      ],
    },
    {
      accountName: "BOB",
      realms: [{ realmName: "silvermoon", characters: [{ characterName: "mira" }] }],
    },
  ];
  it.each<[string, string | null, { characterName: string; realmName: string } | null]>([
    [
      "character and realm",
      "Mira - Silvermoon",
      { characterName: "Mira", realmName: "Silvermoon" },
    ],
    [
      "a realm with a dash",
      "Mira - Azjol-Nerub",
      { characterName: "Mira", realmName: "Azjol-Nerub" },
    ],
    ["blanks around both", "  Mira  -  Draenor ", { characterName: "Mira", realmName: "Draenor" }],
    ["no realm", "Mira - ", null],
    ["no separator", "Mira-Silvermoon", null],
    ["nothing", null, null],
  ])("reads %s", (_case, key, expected) => {
    expect(readShareKey(key)).toEqual(expected);
  });
  it.each<[string, string, string[]]>([
    ["one match on one realm", "Mira - Draenor", ["ALICE/Draenor/Mira"]],
    // The same names on two accounts, ignoring case: two matches, so none is taken.
    ["one per account", "MIRA - SILVERMOON", ["ALICE/Silvermoon/Mira", "BOB/silvermoon/mira"]],
    ["accents count", "Eowyn - Silvermoon", []],
    ["accents kept", "éowyn - Silvermoon", ["ALICE/Silvermoon/Éowyn"]],
    ["a character this installation lacks", "Zed - Draenor", []],
  ])("finds %s", (_case, key, found) => {
    expect(
      charactersOfShareKey(key, accounts).map((c) =>
        [c.accountName, c.realmName, c.characterName].join("/"),
      ),
    ).toEqual(found);
  });

  it("takes the UI's own packages, newest first", () => {
    const pkg = (exportPath: string, createdAtUnix: string | null, profileId: string | null) => ({
      exportPath,
      createdAtUnix,
      profileId,
      screenshotCount: 0,
      shareProfileKey: null,
    });
    const record = savedProfile({
      id: "ui-1",
      exports: [
        {
          exportPath: "/x/recorded.ondri",
          fileName: "recorded.ondri",
          version: "1",
          exportedAtUnix: "5",
        },
      ],
    });
    const packages = [
      pkg("/x/old.ondri", "100", "ui-1"),
      pkg("/x/other.ondri", "900", "ui-2"),
      pkg("/x/recorded.ondri", "300", null),
      pkg("/x/unknown-time.ondri", null, "ui-1"),
      pkg("/x/new.ondri", "200", "ui-1"),
    ];
    expect(packagesOfUi(packages, record).map((p) => p.exportPath)).toEqual([
      "/x/recorded.ondri",
      "/x/new.ondri",
      "/x/old.ondri",
      "/x/unknown-time.ondri",
    ]);
    expect(packagesOfUi(packages, null)).toEqual([]);
  });
});

describe("what the steps say about the enabled list", () => {
  it.each<[{ on: number; off: number; unlisted: number }, string | null, string]>([
    [{ on: 1, off: 0, unlisted: 0 }, null, "Mira has 1 AddOn switched on."],
    [{ on: 7, off: 2, unlisted: 0 }, null, "Mira has 7 AddOns switched on and 2 switched off."],
    [
      { on: 7, off: 0, unlisted: 1 },
      null,
      "Mira has 7 AddOns switched on. 1 more is not in their list — added since they last changed it. Tick those if this UI needs them.",
    ],
    [
      { on: 3, off: 1, unlisted: 2 },
      "12 Mar 2026",
      "Mira has 3 AddOns switched on and 1 switched off. 2 more are not in their list — added since they last changed it on 12 Mar 2026. Tick those if this UI needs them.",
    ],
  ])("%j", (counts, date, sentence) => {
    expect(enabledListSentence("Mira", counts, date)).toBe(sentence);
  });

  it.each<[number, number, string | null]>([
    [0, 3, null],
    [
      1,
      0,
      "Mira has 1 of these AddOn switched off, so its settings are unticked — this UI does not name it.",
    ],
    [
      2,
      1,
      "Mira has 2 of these AddOns switched off, so their settings are unticked — this UI does not name them. 1 more is not in their list and stays ticked.",
    ],
    [
      3,
      2,
      "Mira has 3 of these AddOns switched off, so their settings are unticked — this UI does not name them. 2 more are not in their list and stay ticked.",
    ],
  ])("settings of %i switched-off AddOns, %i not listed", (off, unlisted, sentence) => {
    expect(switchedOffSettingsSentence("Mira", off, unlisted)).toBe(sentence);
  });

  it.each<[string | null, string]>([
    [
      "C:/Games/World of Warcraft/_retail_",
      "Built from C:\\Games\\World of Warcraft\\_retail_. A UI is the settings of one installation, so this cannot be changed after the fact — capture a new UI from the other one instead.",
    ],
    [
      " ",
      "Built from another installation. A UI is the settings of one installation, so this cannot be changed after the fact — capture a new UI from the other one instead.",
    ],
  ])("the fixed installation text for %j", (path, text) => {
    expect(builtFromText(path)).toBe(text);
  });
});

describe("pictures a UI carries elsewhere", () => {
  const library = {
    bannerUrl: "https://b/library-banner.jpg",
    screenshotUrls: ["https://b/l1.jpg"],
  };
  const listing = {
    bannerUrl: "https://b/listing-banner.jpg",
    screenshotUrls: ["https://b/r1.jpg", "https://b/r2.jpg"],
  };
  it.each<[string, Parameters<typeof carriedPictures>[0], ReturnType<typeof carriedPictures>]>([
    [
      "the package first",
      { packageScreenshots: ["data:p1"], packageBanner: "data:pb", library, listing },
      { screenshotUrls: ["data:p1"], bannerUrl: "data:pb" },
    ],
    [
      "then the account's library",
      { packageScreenshots: [], packageBanner: null, library, listing },
      { screenshotUrls: ["https://b/l1.jpg"], bannerUrl: "https://b/library-banner.jpg" },
    ],
    [
      "each kind from its own first source",
      {
        packageScreenshots: [],
        packageBanner: "data:pb",
        library: { bannerUrl: null, screenshotUrls: [] },
        listing,
      },
      { screenshotUrls: ["https://b/r1.jpg", "https://b/r2.jpg"], bannerUrl: "data:pb" },
    ],
    [
      "none anywhere",
      { packageScreenshots: [], packageBanner: null, library: null, listing: null },
      { screenshotUrls: [], bannerUrl: null },
    ],
  ])("%s", (_case, sources, carried) => {
    expect(carriedPictures(sources)).toEqual(carried);
  });
});

describe("unsaved changes", () => {
  const hero = { accountName: "ALICE", realmName: "Silvermoon", characterName: "Mira" };
  const stored = savedProfile({
    id: "ui-1",
    name: "Clean frames",
    content: {
      gamePath: GAME,
      addonDirectories: ["WeakAuras"],
      savedVariablePaths: [],
      includeSettings: true,
      scope: { ...hero },
      capturedAt: "2026-01-01T00:00:00.000Z",
    },
  });
  const same = {
    addons: new Set(["WeakAuras"]),
    settings: new Set<string>(),
    include: true,
    character: hero,
  };
  const as = (more: Partial<ProfileDetails> = {}): ProfileDetails => ({
    ...emptyProfileDetails(),
    name: "Clean frames",
    version: stored.version,
    ...more,
  });
  it.each<[string, ProfileDetails, typeof same, boolean, boolean]>([
    ["the UI as stored", as(), same, true, false],
    [
      "another share character",
      as(),
      { ...same, character: { ...hero, characterName: "Zed" } },
      true,
      true,
    ],
    ["no share character now", as(), { ...same, character: null as never }, true, true],
    [
      "a framed card picture",
      as({ coverCrop: { x: 0, y: 0.25, width: 1, height: 0.75 } }),
      same,
      true,
      true,
    ],
    ["a new line of highlights", as({ highlights: ["Raid ready"] }), same, true, true],
    ["a banner", as({ bannerPath: "/p/b.png" }), same, true, true],
    [
      "a selection before it was seeded",
      as(),
      { ...same, addons: new Set<string>() },
      false,
      false,
    ],
  ])("%s", (_case, details, selection, seeded, expected) => {
    expect(hasUnsavedChanges(stored, details, seeded, selection)).toBe(expected);
  });
});

describe("what an update of the details says it changed", () => {
  it.each<["visible" | "hidden" | "removed", "public" | "unlisted" | "draft", RegExp]>([
    ["visible", "public", /^The wording, the tags and every picture people see now match/],
    ["visible", "unlisted", /^The wording, the tags and every picture people see now match/],
    ["hidden", "public", /Moderation hides it, so nobody else sees them/],
    ["removed", "unlisted", /Moderation hides it, so nobody else sees them/],
    ["visible", "draft", /It has no release yet, so nobody else sees them\.$/],
  ])("a listing %s and %s", (moderationState, visibility, says) => {
    expect(detailsUpdatedSentence({ moderationState, visibility })).toMatch(says);
  });
});

describe("the publish button", () => {
  const advice = (kind: "newVersion" | "updateDetails") => ({ kind, reason: "" });
  it.each<[boolean, "newVersion" | "updateDetails", string, string | null]>([
    [false, "newVersion", "Publish UI", null],
    [true, "updateDetails", "Update details", "Publish new version"],
    [true, "newVersion", "Publish new version", "Update details only"],
  ])("listing %s, advice %s", (listed, kind, main, menu) => {
    const buttons = publishButtons(listed, advice(kind));
    expect([buttons.main.label, buttons.menu?.label ?? null]).toEqual([main, menu]);
  });
});
