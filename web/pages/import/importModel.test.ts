import { describe, expect, it } from "vitest";
import type { ImportAnalysis, ImportJob, ImportSelection } from "../../app/commands";
import { addon, analysis, conflict, file } from "./fixtures";
import { PROGRESS_ROWS, formatDuration } from "./importModel";
import {
  addonTitle,
  addonRows,
  addonSettingsCount,
  changeRows,
  completionFigures,
  conflictsOfTab,
  contentsHint,
  defaultSelection,
  gameVersionText,
  groupConflicts,
  initialMapping,
  localScopes,
  packageStem,
  progressRowState,
  rangePercent,
  scopeText,
  selectedCount,
  tabChanges,
  targetLabel,
  withSource,
} from "./importModel";

describe("labels", () => {
  it.each([
    ["_retail_", "Retail"],
    ["_classic_era_", "Classic Era"],
    ["__ptr__", "Ptr"],
    ["___", "Compatible game version"],
    ["", "Compatible game version"],
    ["beta", "Beta"],
  ])("game version %j reads %j", (label, text) => {
    expect(gameVersionText(label)).toBe(text);
  });

  it.each([
    ["C:\\Downloads\\My UI.ondri", "My UI"],
    ["/home/a/Raid.ONDRI", "Raid"],
    ["/home/a/notes.zip", "notes.zip"],
  ])("package %s is called %s", (path, stem) => {
    expect(packageStem(path)).toBe(stem);
  });

  it.each([
    [
      { accountName: "A", realmName: "Silvermoon", characterName: "Hero" },
      null,
      "Hero · Silvermoon",
    ],
    [{ accountName: "A", realmName: "", characterName: "Hero" }, null, "Hero"],
    [{ accountName: "A", realmName: "R", characterName: "  " }, null, null],
    [
      null,
      {
        source: { accountName: "A", realmName: "R", characterName: "X" },
        target: { accountName: "B", realmName: "Draenor", characterName: "Tank" },
      },
      "Tank · Draenor",
    ],
    [
      null,
      {
        source: { accountName: "A", realmName: null, characterName: null },
        target: { accountName: "B", realmName: null, characterName: null },
      },
      null,
    ],
  ] as const)("the target %j / %j reads %j", (target, mapping, label) => {
    expect(targetLabel(target, mapping)).toBe(label);
  });
});

describe("what the package brings", () => {
  it("lists the AddOns a UI names, else the folders it carries with their version state", () => {
    const carried = analysis({
      addons: [
        addon("Same", { localVersion: "1", packageVersion: "1" }),
        addon("Newer", { localVersion: "1", packageVersion: "2" }),
        addon("NoVersion", { localVersion: "1" }),
        addon("Gone", { status: "missing", packageVersion: "3" }),
      ],
    });
    expect(addonRows(carried).map((r) => [r.name, r.status])).toEqual([
      ["Same", "installed"],
      ["Newer", "versionDiffers"],
      ["NoVersion", "installed"],
      ["Gone", "missing"],
    ]);
    const named = analysis({
      addons: carried.addons,
      requiredAddons: [
        {
          folder: "Plater",
          name: "",
          provider: "curseforge",
          websiteUrl: "",
          packageVersion: "",
          installedVersion: "v6",
          status: "versionDiffers",
        },
      ],
    });
    expect(addonRows(named)).toEqual([
      {
        name: "Plater",
        status: "versionDiffers",
        localVersion: "v6",
        packageVersion: null,
        websiteUrl: null,
      },
    ]);
  });

  it.each([
    [0, ["ElvUI.lua", "ElvUI.lua.bak", "elvui.lua"], 1],
    [0, ["Blizzard_CombatLog.lua", "Blizzard_Console.lua", "Details.lua"], 2],
    [0, [], 0],
    [7, ["Details.lua"], 7],
  ])(
    "the manifest's count %i with files %j gives %i AddOns with settings",
    (declared, names, n) => {
      const a = analysis({ savedVariables: names.map((name) => file(name, "new", `WTF/${name}`)) });
      a.validation.metadata.settingsAddonCount = declared;
      expect(addonSettingsCount(a)).toBe(n);
    },
  );

  it.each<[ImportSelection, number, number]>([
    [{ addons: true, savedVariables: true, settings: true, excludedCategories: [] }, 9, 9],
    [defaultSelection(), 6, 9],
    [{ addons: false, savedVariables: true, settings: false }, 1, 3],
    [{ addons: false, savedVariables: false, settings: false }, 0, 3],
  ])("selection %j counts %i of %i", (selection, selected, total) => {
    expect(selectedCount(selection)).toEqual({ selected, total });
  });

  it.each([
    [null, false, defaultSelection(), "Reading the package…"],
    [null, false, defaultSelection(), "Analysis failed", true],
    // An analysis shown before the failure keeps its own hint.
    [analysis(), false, defaultSelection(), "0 AddOns · 0 with settings in this package", true],
    [analysis(), true, defaultSelection(), "Say which character this UI is for."],
    [
      analysis(),
      false,
      { addons: false, savedVariables: false, settings: false },
      "Nothing is selected — switch at least one part on.",
    ],
    [
      analysis({ addons: [addon("A")], savedVariables: [file("A.lua", "new")] }),
      false,
      defaultSelection(),
      "1 AddOn · 1 with settings in this package",
    ],
  ] as const)("the contents hint %#", (a, awaiting, selection, hint, failed?: boolean) => {
    expect(contentsHint(a, awaiting, { ...selection }, failed ?? false)).toBe(hint);
  });
});

describe("conflict groups", () => {
  it("gathers an AddOn's files in one row and names every other file by what it is", () => {
    const groups = groupConflicts(
      [
        conflict("Interface/AddOns/Details/Details.toc"),
        conflict("interface/addons/DETAILS/core.lua"),
        conflict("Interface/AddOns/Details/extra.lua"),
        conflict("Interface/AddOns/ElvUI/ElvUI.toc"),
        conflict("WTF/Account/A/bindings-cache.wtf"),
        conflict("WTF/Account/A/SavedVariables/WeakAuras.lua"),
        conflict("WTF/Account/A/R/Hero", "typeMismatch"),
        conflict("WTF/Config.wtf"),
        conflict("WTF/Account/A/R/Hero/layout-local.txt"),
      ],
      [
        addon("details", { localVersion: "1", packageVersion: "1" }),
        addon("ElvUI", { localVersion: "13.1", packageVersion: null }),
      ],
    );
    expect(groups.map((g) => [g.title, g.label, g.description, g.paths.length])).toEqual([
      ["Config.wtf", "Settings", "Local interface settings differ from the package", 1],
      ["Details", "Data", "3 local AddOn files differ from the package", 3],
      ["ElvUI", "Version", "Your version (13.1) differs from profile (unknown)", 1],
      ["Hero", "Data", "The local item has a different file type", 1],
      ["Key Bindings", "Settings", "Some bindings differ and will follow your conflict choice", 1],
      ["layout-local.txt", "Data", "Local interface settings differ from the package", 1],
      ["WeakAuras", "Data", "Your own AddOn settings would be replaced", 1],
    ]);
  });

  it("keeps the version text when further files of that AddOn differ", () => {
    const [group] = groupConflicts(
      [conflict("Interface/AddOns/X/a.lua"), conflict("Interface/AddOns/X/b.lua")],
      [addon("X", { localVersion: "1", packageVersion: "2" })],
    );
    expect(group).toMatchObject({
      label: "Version",
      description: "Your version (1) differs from profile (2)",
      paths: ["Interface/AddOns/X/a.lua", "Interface/AddOns/X/b.lua"],
    });
  });
});

// The review's analysis is made with the wizard's selection: its counts are the files that import
// writes or finds identical, and nothing of a category left out.
describe("change rows", () => {
  const rowsOf = (a: ImportAnalysis, selection: ImportSelection = defaultSelection()) =>
    changeRows(a, selection).map((r) => [
      r.title,
      r.description,
      r.changes,
      r.newCount,
      r.overwriteCount,
    ]);

  it("counts AddOns, AddOn settings, game settings and the detail rows", () => {
    const a = analysis(
      {
        addons: [
          addon("New", { status: "missing", packageVersion: "2.0" }),
          addon("Old", { localVersion: "1.0", packageVersion: "1.1" }),
          addon("Bare"),
        ],
        savedVariables: [
          file("WeakAuras.lua", "conflict"),
          file("Details.lua", "new"),
          file("Plater.lua", "unchanged"),
        ],
        identicalFiles: 3,
        newFiles: 3,
        conflicts: [
          conflict("WTF/Account/A/SavedVariables/WeakAuras.lua"),
          conflict("WTF/Account/A/bindings-cache.wtf"),
          conflict("WTF/Account/A/R/C/layout-local.txt"),
          conflict("WTF/Config.wtf"),
        ],
      },
      10,
    );
    // Compared 3 + 3 + 4 = 10, game files 10 - 3 = 7; identical min(7, 3 - 1) = 2; changes 5;
    // overwrite 3; new 2.
    expect(rowsOf(a)).toEqual([
      ["New", "New AddOn will be installed · Version 2.0", 1, 1, 0],
      ["Old", "Installed AddOn will be updated · 1.0 → 1.1", 1, 0, 1],
      ["Bare", "Installed AddOn will be updated", 1, 0, 1],
      ["AddOn settings", "2 of 3 configuration files differ from yours", 2, 1, 1],
      ["Game settings", "5 of 7 game settings differ from yours", 5, 2, 3],
      ["Bindings & Macros", "Key bindings and macros you already have, replaced", 1, 0, 1],
      [
        "Profiles & Layouts",
        "Profiles, layouts and placement data you already have, replaced",
        2,
        0,
        2,
      ],
      ["WeakAuras", "WeakAuras profile data", 1, 0, 1],
    ]);
    const rows = changeRows(a, defaultSelection());
    expect(
      (["all", "addons", "savedVariables", "settings"] as const).map((t) => tabChanges(rows, t)),
    ).toEqual([10, 3, 2, 5]);
  });

  it.each([
    // new files, settings files (new), identical files, AddOn files carried → the game settings row
    [2, 2, 0, 0, ["Game settings", "0 game settings will be applied", 0, 0, 0]],
    [5, 1, 0, 0, ["Game settings", "4 game settings will be applied", 4, 4, 0]],
    [1, 1, 4, 0, ["Game settings", "0 of 4 game settings differ from yours", 0, 0, 0]],
    [1, 3, 0, 0, ["Game settings", "0 game settings will be applied", 0, 0, 0]],
    [8, 1, 0, 3, ["Game settings", "4 game settings will be applied", 4, 4, 0]],
  ])(
    "%i new files with %i settings files, %i identical and %i AddOn files",
    (newFiles, n, identical, addonFiles, row) => {
      const a = analysis(
        {
          savedVariables: Array.from({ length: n }, (_, i) => file(`F${i}.lua`, "new")),
          identicalFiles: identical,
          newFiles,
        },
        5,
      );
      a.validation.fileCount = 5 + addonFiles;
      expect(rowsOf(a).find((r) => r[0] === "Game settings")).toEqual(row);
    },
  );

  it("counts only the game settings a mapping writes, not every character of the package", () => {
    // A package of six characters (82 game files beside 40 settings files), one of them mapped
    // onto a character here: the comparison covered 12 game files, 2 of them the same here.
    const scope = (accountName: string, realmName: string, characterName: string) => ({
      accountName,
      realmName,
      characterName,
    });
    const mapped = (profileMapping: ImportAnalysis["profileMapping"]) =>
      analysis(
        {
          savedVariables: [
            ...Array.from({ length: 39 }, (_, i) => file(`F${i}.lua`, "conflict")),
            file("Blizzard_Console.lua", "unchanged"),
          ],
          identicalFiles: 3,
          newFiles: 0,
          conflicts: [
            ...Array.from({ length: 39 }, (_, i) =>
              conflict(`WTF/Account/B/SavedVariables/F${i}.lua`),
            ),
            ...Array.from({ length: 10 }, (_, i) => conflict(`WTF/Account/B/R/C/f${i}.txt`)),
          ],
          profileMapping,
        },
        122,
      );
    const mapping = { source: scope("A", "R", "C"), target: scope("B", "S", "D") };
    const game = (a: ImportAnalysis) => rowsOf(a).find((r) => r[0] === "Game settings");
    expect(game(mapped(mapping))).toEqual([
      "Game settings",
      "10 of 12 game settings differ from yours",
      10,
      0,
      10,
    ]);
    expect(tabChanges(changeRows(mapped(mapping), defaultSelection()), "all")).toBe(49);
  });

  it("names the AddOns a UI needs without counting them as changes", () => {
    const a = analysis({
      requiredAddons: [
        {
          folder: "Plater",
          name: "Plater",
          provider: "curseforge",
          websiteUrl: "",
          packageVersion: "1",
          installedVersion: null,
          status: "missing",
        },
      ],
      savedVariables: [file("Plater.lua", "new")],
    });
    expect(rowsOf(a).slice(0, 2)).toEqual([
      ["AddOns", "1 named by this UI — none are installed or changed by the import", 0, 0, 0],
      ["AddOn settings", "1 configuration files will be imported", 1, 1, 0],
    ]);
  });

  it.each([
    ["addons", ["Interface/AddOns/X/x.lua"]],
    [
      "savedVariables",
      ["wtf/account/a/savedvariables/x.lua", "WTF\\Account\\A\\R\\C\\SavedVariables\\y.lua"],
    ],
    ["settings", ["WTF/Config.wtf"]],
    [
      "all",
      [
        "Interface/AddOns/X/x.lua",
        "wtf/account/a/savedvariables/x.lua",
        "WTF\\Account\\A\\R\\C\\SavedVariables\\y.lua",
        "WTF/Config.wtf",
      ],
    ],
  ] as const)("the %s tab lists its conflicts", (tab, paths) => {
    const all = [
      conflict("Interface/AddOns/X/x.lua"),
      conflict("wtf/account/a/savedvariables/x.lua"),
      conflict("WTF\\Account\\A\\R\\C\\SavedVariables\\y.lua"),
      conflict("WTF/Config.wtf"),
    ];
    expect(conflictsOfTab(all, tab).map((c) => c.path)).toEqual(paths);
  });
});

describe("profile scopes", () => {
  const accounts = [
    {
      accountName: "ANA#1",
      realms: [
        {
          realmName: "Silvermoon",
          characters: [{ characterName: "Hero" }, { characterName: "Alt" }],
        },
      ],
    },
    { accountName: "BOB#2", realms: [] },
  ] as never;
  const locals = localScopes(accounts);

  it("lists each account, then its realms, then their characters", () => {
    expect(locals.map(scopeText)).toEqual([
      "ANA#1",
      "ANA#1 / Silvermoon",
      "ANA#1 / Silvermoon / Hero",
      "ANA#1 / Silvermoon / Alt",
      "BOB#2",
    ]);
  });

  it("maps the deepest source onto the first scope of its depth, and keeps a target of the same depth", () => {
    const sources = [
      { accountName: "X", realmName: null, characterName: null },
      { accountName: "X", realmName: "R", characterName: "C" },
    ];
    const mapping = initialMapping(sources, locals, null);
    expect(mapping && [scopeText(mapping.source), scopeText(mapping.target)]).toEqual([
      "X / R / C",
      "ANA#1 / Silvermoon / Hero",
    ]);
    const moved = withSource(mapping!, sources[0]!, locals);
    expect(moved && scopeText(moved.target)).toBe("ANA#1");
    const kept = withSource({ ...mapping!, target: locals[3]! }, sources[1]!, locals);
    expect(kept && scopeText(kept.target)).toBe("ANA#1 / Silvermoon / Alt");
    expect(initialMapping(sources, [], null)).toBeNull();
  });
});

describe("the run", () => {
  it.each([
    [77, 58, 96, 50],
    [58, 58, 96, 0],
    [96, 58, 96, 100],
    [120, 58, 96, 100],
    [3, 0, 15, 20],
    [5, 5, 5, 0],
  ])("%i within %i–%i is %i%%", (percent, start, end, share) => {
    expect(rangePercent(percent, start, end)).toBe(share);
  });

  const states = (phase: ImportJob["phase"], percent: number, interrupted = false) =>
    PROGRESS_ROWS.map((row) => progressRowState(row, phase, percent, interrupted).text);

  it.each([
    ["applying", 77, false, ["Complete", "Complete", "50%", "Pending"]],
    ["validating", 3, false, ["7%", "Pending", "Pending", "Pending"]],
    ["staging", 42, false, ["100%", "Pending", "Pending", "Pending"]],
    ["backup", 50, false, ["Complete", "50%", "Pending", "Pending"]],
    ["finalizing", 100, false, ["Complete", "Complete", "Complete", "Complete"]],
    ["backup", 50, true, ["Complete", "Pending", "Pending", "Pending"]],
  ] as const)("%s at %i%% (interrupted %s)", (phase, percent, interrupted, texts) => {
    expect(states(phase, percent, interrupted)).toEqual(texts);
  });

  it.each([
    ["1700000000", "1700000075", "01m 15s"],
    ["1700000000", "1700000000", "00m 00s"],
    ["1700000000", "1700006000", "100m 00s"],
    ["1700000000", "x", "Unknown"],
    [null, "1700000000", "Unknown"],
  ])("from %s to %s took %s", (start, end, text) => {
    expect(formatDuration(start, end)).toBe(text);
  });

  const mappedPlan = analysis(
    {
      savedVariables: [file("A.lua", "conflict")],
      conflicts: [conflict("WTF/Account/B/SavedVariables/A.lua"), conflict("WTF/Account/B/x")],
      identicalFiles: 1,
      profileMapping: {
        source: { accountName: "A", realmName: "", characterName: "" },
        target: { accountName: "B", realmName: "", characterName: "" },
      },
    },
    10,
  );
  // What was written: new files, and conflicts only when the package's copy won.
  it.each([
    [
      analysis({ addons: [addon("A")], savedVariables: [file("A.lua", "new")], newFiles: 5 }, 5),
      defaultSelection(),
      "overwrite",
      ["AddOn folders written", 1, 1, 4],
    ],
    [
      analysis({ addons: [addon("A")] }, 5),
      { addons: false, savedVariables: false, settings: false },
      "overwrite",
      ["AddOn folders written", 0, 0, 0],
    ],
    [null, defaultSelection(), "overwrite", ["AddOn folders written", 0, 0, 0]],
    // A mapped import wrote the game file it compared and found different (1 of 2), not the
    // whole package's nine.
    [mappedPlan, defaultSelection(), "overwrite", ["AddOn folders written", 0, 1, 1]],
    [mappedPlan, defaultSelection(), "skip", ["AddOn folders written", 0, 0, 0]],
  ] as const)(
    "the completion figures %#",
    (a, selection, conflictResolution, [label, addons, settings, files]) => {
      expect(
        completionFigures(a, { ...selection }, { skippedFiles: 2, conflictResolution }),
      ).toEqual({
        addons: { value: addons, label },
        settingsApplied: settings,
        uiFiles: files,
        skipped: 2,
      });
    },
  );
});

describe("an AddOn's title on the mapping list", () => {
  const a = analysis({
    addons: [addon("Details! Damage Meter", { path: "Interface/AddOns/Details" })],
    requiredAddons: [
      {
        folder: "ElvUI",
        name: "ElvUI",
        provider: "curseforge",
        websiteUrl: "",
        packageVersion: "13",
        installedVersion: null,
        status: "missing",
      },
    ],
  });
  const installed = [{ name: "Fixture AddOn 18", directoryName: "FixtureAddon018" }];
  it.each([
    ["details", "Details! Damage Meter"],
    ["ElvUI", "ElvUI"],
    ["FixtureAddon018", "Fixture AddOn 18"],
    ["Unknown", "Unknown"],
  ])("%s reads %j", (folder, title) => {
    expect(addonTitle(folder, a, installed)).toBe(title);
  });
});
