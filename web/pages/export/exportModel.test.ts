import { describe, expect, it } from "vitest";
import type { InstalledAddon, SavedVariablesFile, WtfScanResult } from "../../app/commands";
import {
  ALL_SCOPE,
  buildExportSelection,
  contentsFigures,
  contentsHint,
  filesFollowingFolders,
  filesForScope,
  gameSettingsFileCount,
  groupAddons,
  nameProblem,
  olderScan,
  packageFileName,
  profileNameFor,
  relativeSettingsPath,
  reviewHint,
  scanStatus,
  scopeFileCount,
  scopeLabel,
  settingsAddonCount,
  settingsFileRows,
  settingsGroupDetail,
  settingsGroups,
  versionLabel,
  type ExportChoices,
} from "./exportModel";

const GAME = "C:\\Games\\World of Warcraft\\_retail_";

describe("the package file name", () => {
  it.each([
    ["My Retail setup", "My_Retail_setup.ondri"],
    ["  Hello, World!  ", "Hello_World.ondri"],
    ["Ünïcode Räid", "Ünïcode_Räid.ondri"],
    ["__lead_", "lead.ondri"],
    ["!!!", "profile.ondri"],
    ["", "profile.ondri"],
    ["Mythic+ 2 — season ③", "Mythic_2_season_③.ondri"],
    [`${"a".repeat(79)} bcd`, `${"a".repeat(79)}.ondri`],
    ["x".repeat(100), `${"x".repeat(80)}.ondri`],
    ["魔兽 界面", "魔兽_界面.ondri"],
  ])("%j gives %j", (name, file) => {
    expect(packageFileName(name)).toBe(file);
  });

  it.each([
    ["", "empty", "Give the package a name."],
    ["   ", "empty", "Give the package a name."],
    [
      "a".repeat(80),
      null,
      `Writes ${"a".repeat(80)}.ondri into this installation's export folder.`,
    ],
    [
      ` ${"a".repeat(80)} `,
      null,
      `Writes ${"a".repeat(80)}.ondri into this installation's export folder.`,
    ],
    ["a".repeat(81), "long", "That name is longer than 80 characters."],
    ["😀".repeat(80), null, "Writes profile.ondri into this installation's export folder."],
  ])("the name %j: %s", (name, problem, hint) => {
    expect(nameProblem(name)).toBe(problem);
    expect(reviewHint(name)).toBe(hint);
  });
});

describe("the profile name and the version label", () => {
  it.each([
    ["retail", "Retail"],
    ["classic", "Classic"],
    ["classicEra", "Classic Era"],
    ["anniversary", "Anniversary"],
    ["ptr", "Ptr"],
  ] as const)("%s is shown as %s", (flavor, label) => {
    expect(versionLabel(flavor)).toBe(label);
    expect(profileNameFor(null, { gamePath: GAME, version: "1", type: flavor })).toBe(
      `My ${label} setup`,
    );
  });

  it("takes the typed name, even an empty one, and says WoW without an installation", () => {
    const retail = { gamePath: GAME, version: "1", type: "retail" } as const;
    expect(profileNameFor("Raid UI", retail)).toBe("Raid UI");
    expect(profileNameFor("", retail)).toBe("");
    expect(profileNameFor(null, null)).toBe("My WoW setup");
  });
});

describe("the path of a settings file relative to the game folder", () => {
  it.each([
    [
      GAME,
      `${GAME}\\WTF\\Account\\ANA\\SavedVariables\\Details.lua`,
      "WTF/Account/ANA/SavedVariables/Details.lua",
    ],
    [`${GAME}\\`, `${GAME}\\WTF\\Config.wtf`, "WTF/Config.wtf"],
    ["c:/games/world of warcraft/_RETAIL_", `${GAME}\\WTF\\a.lua`, "WTF/a.lua"],
    [
      "/wow/_retail_",
      "/wow/_retail_/WTF/Account/A/SavedVariables/x.lua",
      "WTF/Account/A/SavedVariables/x.lua",
    ],
    [
      "/elsewhere",
      "/mnt/copy/wtf/Account/A/SavedVariables/x.lua",
      "wtf/Account/A/SavedVariables/x.lua",
    ],
    ["/wow/_retail_", "/wow/_retail_x/WTF/a.lua", "WTF/a.lua"],
    ["/wow", "Account/A/x.lua", "Account/A/x.lua"],
    ["/wow", "", ""],
  ])("%s + %s", (game, file, relative) => {
    expect(relativeSettingsPath(game, file)).toBe(relative);
  });
});

const addon = (directoryName: string, more: Partial<InstalledAddon> = {}): InstalledAddon => ({
  name: directoryName,
  version: "1.0",
  author: null,
  dependencies: [],
  directoryName,
  tocPath: `/wow/Interface/AddOns/${directoryName}/${directoryName}.toc`,
  wagoId: null,
  curseProjectId: null,
  ...more,
});

type Place = [string | null, string | null, string | null];
const sv = (
  [accountName, realmName, characterName]: Place,
  fileName: string,
  owner: SavedVariablesFile["owner"],
  sizeBytes = 100,
  isBackup = false,
): SavedVariablesFile => {
  const folder =
    accountName === null
      ? "/wow/WTF/Account/SavedVariables"
      : characterName === null
        ? `/wow/WTF/Account/${accountName}/SavedVariables`
        : `/wow/WTF/Account/${accountName}/${realmName}/${characterName}/SavedVariables`;
  return {
    accountName,
    realmName,
    characterName,
    fileName,
    filePath: `${folder}/${fileName}`,
    sizeBytes,
    modifiedAtUnix: null,
    owner,
    isBackup,
  };
};
const installed = (folder: string) => ({ kind: "installed" as const, addonFolder: folder });
const game = { kind: "game" as const, addonFolder: null };

const HERO: Place = ["ANA", "Silvermoon", "Hero"];
const TWINK: Place = ["ANA", "Silvermoon", "Twink"];
const FAR: Place = ["BOB", "Argent Dawn", "Far"];
const ANA: Place = ["ANA", null, null];

function scanOf(files: SavedVariablesFile[]): WtfScanResult {
  const level = (f: SavedVariablesFile) =>
    f.accountName === null ? "global" : f.characterName === null ? "account" : "character";
  const layout = ([accountName, realmName, characterName]: Place, fileName: string) => ({
    accountName,
    realmName,
    characterName,
    fileName,
    filePath: `/wow/WTF/${fileName}`,
    sizeBytes: 1,
    modifiedAtUnix: null,
  });
  return {
    wtfPath: "/wow/WTF",
    savedVariables: {
      globalFiles: files.filter((f) => level(f) === "global"),
      accountFiles: files.filter((f) => level(f) === "account"),
      characterFiles: files.filter((f) => level(f) === "character"),
      totalFileCount: files.length,
      totalSizeBytes: 0,
    },
    characterProfiles: { accounts: [], totalCharacterCount: 0 },
    layoutData: {
      rootFiles: [layout([null, null, null], "Config.wtf")],
      characterFiles: [
        layout(HERO, "bindings-cache.wtf"),
        layout(HERO, "macros-cache.txt"),
        layout(FAR, "bindings-cache.wtf"),
      ],
      totalFileCount: 4,
      totalSizeBytes: 4,
    },
  };
}

const addons = [
  addon("Details", { name: "Details! Damage Meter", curseProjectId: 61284, author: "Terciob" }),
  addon("Details_DataStorage", { curseProjectId: 61284 }),
  addon("WeakAuras", { version: null, author: "The WeakAuras Team" }),
  addon("WeakAurasOptions", { version: null }),
  addon("Bare", { version: null }),
];

const files = [
  sv([null, null, null], "Blizzard_Console.lua", game, 10),
  sv([null, null, null], "Shared.lua", installed("WeakAuras"), 20),
  sv(ANA, "Details.lua", installed("Details"), 4096),
  sv(ANA, "WeakAuras.lua", installed("weakauras"), 1000),
  sv(ANA, "Blizzard_EditMode.lua", game, 50),
  sv(ANA, "Old.lua.bak", installed("Details"), 5, true),
  sv(HERO, "Details.lua", installed("Details_DataStorage"), 300),
  sv(HERO, "Gone.lua", { kind: "notInstalled", addonFolder: "Gone" }, 7),
  sv(TWINK, "Details.lua", installed("Details"), 200),
  sv(FAR, "Orphan.lua", { kind: "notInstalled", addonFolder: null }, 3),
];
const scan = scanOf(files);
const rows = settingsFileRows("/wow", scan);
const groups = groupAddons(addons);

const choose = (more: Partial<ExportChoices> = {}): ExportChoices => ({
  folders: new Set(addons.map((a) => a.directoryName)),
  files: new Set(rows.map((r) => r.path)),
  includeShared: true,
  includeSettings: true,
  categories: ["layout", "keybindings", "macros", "chat", "gameSettings", "enabledAddons"],
  scope: ALL_SCOPE,
  ...more,
});

describe("AddOn groups", () => {
  it("puts the folders of one project together under their first member, others alone", () => {
    expect(groups.map((g) => [g.key, g.primary.directoryName, g.members.length])).toEqual([
      ["project:61284", "Details", 2],
      ["folder:weakauras", "WeakAuras", 1],
      ["folder:weakaurasoptions", "WeakAurasOptions", 1],
      ["folder:bare", "Bare", 1],
    ]);
  });

  it("takes the project and name the catalog knows, and the shortest folder as primary", () => {
    const names: Record<string, string> = { WeakAuras: " WeakAuras 2 ", Plater: "  " };
    const identified = groupAddons(
      [addon("WeakAuras"), addon("WeakAurasOptions"), addon("Plater"), addon("Bare")],
      (folder) =>
        folder === "Bare"
          ? null
          : { projectId: folder === "Plater" ? 100 : 65387, name: names[folder] ?? null },
    );
    expect(identified.map((g) => [g.primary.directoryName, g.name, g.projectId])).toEqual([
      ["WeakAuras", "WeakAuras 2", "65387"],
      ["Plater", "Plater", "100"],
      ["Bare", "Bare", null],
    ]);
    const noProject = groupAddons([addon("LongerName"), addon("Short")]);
    expect(noProject.map((g) => g.primary.directoryName)).toEqual(["LongerName", "Short"]);
  });
});

describe("settings groups", () => {
  it("groups the game's files, AddOn files by group (any letter case), others by owner or name", () => {
    expect(settingsGroups(rows, groups).map((g) => [g.label, g.rows.length])).toEqual([
      ["Details! Damage Meter", 3],
      ["Gone", 1],
      ["Orphan.lua", 1],
      ["WeakAuras", 2],
      ["World of Warcraft", 2],
    ]);
  });

  it("never offers backup copies", () => {
    expect(rows.some((row) => row.path.endsWith(".bak"))).toBe(false);
    expect(rows).toHaveLength(9);
  });

  it.each([
    ["Details! Damage Meter", "Same on all characters · 2 characters • 4.5 KB"],
    ["Gone", "1 character • 7 B"],
    ["WeakAuras", "Same on all characters • 1020 B"],
  ])("describes %s as %j", (label, detail) => {
    const group = settingsGroups(rows, groups).find((g) => g.label === label)!;
    expect(settingsGroupDetail(group)).toBe(detail);
  });

  it("says so when a group has no file", () => {
    expect(settingsGroupDetail({ key: "x", label: "x", rows: [] })).toBe("No settings saved • 0 B");
  });
});

describe("the scope", () => {
  it.each([
    [ALL_SCOPE, true, 9, "All accounts, realms, and characters"],
    [ALL_SCOPE, false, 7, "All accounts, realms, and characters"],
    [
      { accountName: "ANA", realmName: null, characterName: null },
      true,
      8,
      "ANA · All realms and characters",
    ],
    [
      { accountName: "ANA", realmName: "Silvermoon", characterName: null },
      true,
      5,
      "ANA · Silvermoon · All characters",
    ],
    [
      { accountName: "ANA", realmName: "Silvermoon", characterName: "Hero" },
      true,
      4,
      "ANA · Silvermoon · Hero",
    ],
    [
      { accountName: "ANA", realmName: "Silvermoon", characterName: "Hero" },
      false,
      2,
      "ANA · Silvermoon · Hero",
    ],
    [
      { accountName: "ana", realmName: null, characterName: null },
      false,
      0,
      "ana · All realms and characters",
    ],
  ])("%j with shared files %s selects %i files", (scope, shared, count, label) => {
    const selected = filesForScope(rows, scope, shared);
    expect(selected.size).toBe(count);
    expect(scopeFileCount(rows, { files: selected, scope, includeShared: shared })).toEqual({
      selected: count,
      total: count,
    });
    expect(scopeLabel(scope)).toBe(label);
  });

  const silvermoon = { accountName: "ANA", realmName: "Silvermoon", characterName: null };
  const hero = { accountName: "ANA", realmName: "Silvermoon", characterName: "Hero" };
  const heroDetails = rows.find((r) => r.path.endsWith("Hero/SavedVariables/Details.lua"))!.path;
  it.each([
    [
      "everything",
      ALL_SCOPE,
      rows.map((r) => r.path),
      true,
      [9, 9],
      [0, 0],
      ["Details! Damage Meter", "Gone", "Orphan.lua", "WeakAuras", "World of Warcraft"],
    ],
    [
      "a realm",
      silvermoon,
      rows.map((r) => r.path),
      true,
      [5, 5],
      [3, 5146],
      ["Details! Damage Meter", "Gone"],
    ],
    [
      "a character, one file",
      hero,
      [heroDetails],
      true,
      [1, 4],
      [3, 5146],
      ["Details! Damage Meter", "Gone"],
    ],
    [
      "a character, no shared files",
      hero,
      [heroDetails],
      false,
      [1, 2],
      [3, 5146],
      ["Details! Damage Meter", "Gone"],
    ],
  ] as const)(
    "the contents step's figures for %s",
    (_what, scope, picked, shared, [selected, total], [wideCount, wideBytes], labels) => {
      const figures = contentsFigures(rows, groups, scope, new Set(picked), shared);
      expect(figures.scopeCount).toEqual({ selected, total });
      expect([figures.globalCount, figures.globalBytes]).toEqual([2, 30]);
      expect([figures.accountWideCount, figures.accountWideBytes]).toEqual([wideCount, wideBytes]);
      expect(figures.settings.map((g) => g.label)).toEqual(labels);
    },
  );

  it("counts the layout files at the root and of the characters in scope, none when left out", () => {
    expect(gameSettingsFileCount(scan, { includeSettings: true, scope: ALL_SCOPE })).toBe(4);
    const hero = { accountName: "ANA", realmName: "Silvermoon", characterName: "Hero" };
    expect(gameSettingsFileCount(scan, { includeSettings: true, scope: hero })).toBe(3);
    const bob = { accountName: "BOB", realmName: null, characterName: null };
    expect(gameSettingsFileCount(scan, { includeSettings: true, scope: bob })).toBe(2);
    expect(gameSettingsFileCount(scan, { includeSettings: false, scope: ALL_SCOPE })).toBe(0);
  });
});

describe("settings following the AddOn selection", () => {
  it("deselects the in-scope files of unticked owners and leaves global and game files alone", () => {
    const all = new Set(rows.map((r) => r.path));
    const next = filesFollowingFolders(all, rows, ALL_SCOPE, new Set(["Details"]));
    expect([...all].filter((p) => !next.has(p)).sort()).toEqual([
      "WTF/Account/ANA/SavedVariables/WeakAuras.lua",
      "WTF/Account/ANA/Silvermoon/Hero/SavedVariables/Details.lua",
      "WTF/Account/ANA/Silvermoon/Hero/SavedVariables/Gone.lua",
    ]);
    const back = filesFollowingFolders(next, rows, ALL_SCOPE, new Set(["details", "WEAKAURAS"]));
    expect(back.has("WTF/Account/ANA/SavedVariables/WeakAuras.lua")).toBe(true);
    expect(back.has("WTF/Account/SavedVariables/Shared.lua")).toBe(true);
  });
});

describe("the selection sent to the core", () => {
  it("lists sorted folders and files, the groups it names, and the groups with settings", () => {
    const selection = buildExportSelection(
      choose({
        folders: new Set(["WeakAuras", "Details", "Details_DataStorage"]),
        categories: ["keybindings", "layout", "chat"],
      }),
      groups,
      rows,
      "  Raid UI ",
    );
    expect(selection).toEqual({
      addonDirectories: ["Details", "Details_DataStorage", "WeakAuras"],
      savedVariablePaths: [...rows.map((r) => r.path)].sort((a, b) => a.localeCompare(b)),
      includeSettings: true,
      excludedCategories: ["enabledAddons", "macros", "gameSettings"],
      scope: { accountName: null, realmName: null, characterName: null },
      profileName: "Raid UI",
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
      sharedAddons: [
        {
          folder: "Details",
          name: "Details! Damage Meter",
          provider: "curseforge",
          projectId: "61284",
          version: "1.0",
          websiteUrl: "",
          iconUrl: "",
        },
        {
          folder: "WeakAuras",
          name: "WeakAuras",
          provider: "unknown",
          projectId: "",
          version: "",
          websiteUrl: "",
          iconUrl: "",
        },
      ],
      enabledAddonFolders: ["Details", "Details_DataStorage", "WeakAuras"],
      settingsAddonCount: 5,
    });
  });

  it("counts the AddOns whose selected settings files travel, at every level", () => {
    const hero = { accountName: "ANA", realmName: "Silvermoon", characterName: "Hero" };
    const only = new Set(["WTF/Account/ANA/Silvermoon/Hero/SavedVariables/Gone.lua"]);
    expect(settingsAddonCount(rows, groups, { files: only, scope: hero })).toBe(1);
    expect(settingsAddonCount(rows, groups, { files: new Set(), scope: hero })).toBe(0);
    // A character's package carries the account's ticked files too: their AddOns count.
    const withAccount = new Set([...only, "WTF/Account/ANA/SavedVariables/Details.lua"]);
    expect(settingsAddonCount(rows, groups, { files: withAccount, scope: hero })).toBe(2);
    const globalOnly = new Set(["WTF/Account/SavedVariables/Shared.lua"]);
    expect(settingsAddonCount(rows, groups, { files: globalOnly, scope: ALL_SCOPE })).toBe(1);
  });

  it("needs an AddOn, a settings file or the game's settings", () => {
    const none = choose({ folders: new Set(), files: new Set(), includeSettings: false });
    expect(contentsHint(none, 0, 0)).toBe(
      "Nothing is selected yet — a package needs at least one AddOn or one settings file.",
    );
    expect(contentsHint({ ...none, includeSettings: true }, 0, 0)).toBe(
      "0 AddOns · 0 with settings selected",
    );
    expect(contentsHint(choose(), 4, 5)).toBe("4 AddOns · 5 with settings selected");
  });
});

describe("the first step's status", () => {
  it.each([
    [true, true, true, "Switching game version..."],
    [false, true, true, "Scanning AddOns and profile data..."],
    [false, true, false, "Scanning AddOns..."],
    [false, false, true, "Scanning accounts, realms, and characters..."],
    [false, false, false, null],
  ])("switching %s, AddOns %s, WTF %s", (switching, a, w, text) => {
    expect(scanStatus(switching, a, w)).toBe(text);
  });

  it.each([
    [null, null, null],
    ["2026-01-02T00:00:00Z", null, "2026-01-02T00:00:00Z"],
    [null, "2026-01-02T00:00:00Z", "2026-01-02T00:00:00Z"],
    ["2026-01-03T00:00:00Z", "2026-01-02T00:00:00Z", "2026-01-02T00:00:00Z"],
  ])("the older of %s and %s", (a, b, older) => {
    expect(olderScan(a, b)).toBe(older);
  });
});
