import { describe, expect, it } from "vitest";
import type { InstalledAddon, SavedVariablesFile } from "../../app/commands";
import { cloudPoint, summary } from "../../app/testing/backups";
import { wtfScan } from "../../app/testing/pages";
import { groupAddonsByProject } from "../../app/addons/addonGroups";
import { projectResolver, type AddonIdentityMap } from "../../app/addons/addonIdentity";
import { mergeRestorePoints, type RestorePoint } from "../../hooks/restorePoints";
import {
  DATE_UNKNOWN,
  NO_FILTER,
  backupCoverageCounts,
  counted,
  filterRestorePoints,
  filteredAwayText,
  groupRestorePointsByDay,
  matchesBackupSelection,
  restorePointVersions,
} from "./backupTexts";

const RETAIL = "/games/WoW/_retail_";
const at = (y: number, m: number, d: number, h = 12) => new Date(y, m - 1, d, h).getTime() / 1000;

function rows(): RestorePoint[] {
  return mergeRestorePoints(
    [
      {
        gamePath: RETAIL,
        gameVersion: "_retail_",
        backup: summary("local-only.zip", {
          includes: ["WTF/Account/ANA#1/Silvermoon/Hero"],
          createdAtUnix: String(at(2025, 10, 9, 9)),
        }),
      },
      {
        gamePath: RETAIL,
        gameVersion: "_retail_",
        backup: summary("both.zip", {
          includes: ["WTF/Account/BOB#2"],
          reason: "Before importing Clean Frames",
          createdAtUnix: String(at(2025, 10, 9, 18)),
        }),
      },
    ],
    [
      cloudPoint("c1", "both.zip"),
      cloudPoint("c2", "cloud-only.zip", {
        gameVersion: "_classic_era_",
        covers: ["WTF/Account/ANA#1/Argent Dawn"],
        createdAt: new Date(at(2025, 10, 7) * 1000).toISOString(),
      }),
      cloudPoint("c3", "no-version.zip", { gameVersion: null, createdAt: "" }),
    ],
  );
}

describe("filtering restore points", () => {
  const names = (filter: Partial<typeof NO_FILTER>) =>
    filterRestorePoints(rows(), { ...NO_FILTER, ...filter }).map((r) => r.fileName);

  it.each([
    [{}, ["both.zip", "local-only.zip", "cloud-only.zip", "no-version.zip"]],
    [{ place: "local" as const }, ["both.zip", "local-only.zip"]],
    [{ place: "cloud" as const }, ["both.zip", "cloud-only.zip", "no-version.zip"]],
    [{ version: "_classic_era_" }, ["cloud-only.zip", "no-version.zip"]],
    [{ search: "  argent DAWN " }, ["cloud-only.zip"]],
    [{ search: "hero" }, ["local-only.zip"]],
    [{ search: "clean frames" }, ["both.zip"]],
    [{ search: "no-version" }, ["no-version.zip"]],
    [{ search: "nothing like it" }, []],
  ])("%j shows %j", (filter, shown) => {
    expect(names(filter)).toEqual(shown);
  });

  it("offers each game version once, sorted", () => {
    expect(restorePointVersions(rows())).toEqual(["_classic_era_", "_retail_"]);
  });

  it.each([
    [1, "No restore point matches this filter. 1 exists in total."],
    [4, "No restore point matches this filter. 4 exist in total."],
  ])("says how many exist when the filter hides %i", (total, text) => {
    expect(filteredAwayText(total)).toBe(text);
  });
});

describe("grouping restore points by day", () => {
  it("puts rows under their local day in the order the days appear, undated ones last", () => {
    const groups = groupRestorePointsByDay(rows());
    expect(groups.map((g) => [g.heading, g.rows.map((r) => r.fileName)])).toEqual([
      ["Thursday 9 Oct 2025", ["both.zip", "local-only.zip"]],
      ["Tuesday 7 Oct 2025", ["cloud-only.zip"]],
      [DATE_UNKNOWN, ["no-version.zip"]],
    ]);
  });
});

describe("what a backup of the selection covers", () => {
  const none = { accountName: null, realmName: null, characterName: null };
  const hero = { accountName: "ANA#1", realmName: "Silvermoon", characterName: "Hero" };

  it.each([
    [{}, none, true],
    [{ accountName: "ANA#1" }, { ...none, accountName: "ANA#1" }, true],
    [{}, { ...none, accountName: "ANA#1" }, false],
    [{ accountName: "ana#1" }, { ...none, accountName: "ANA#1" }, false],
    [{ accountName: "ANA#1" }, { ...hero, characterName: null }, false],
    [{ accountName: "ANA#1", realmName: "Silvermoon" }, { ...hero, characterName: null }, true],
    [{ accountName: "ANA#1", realmName: "Silvermoon", characterName: "Twink" }, hero, false],
    [hero, hero, true],
  ])("%j inside %j: %s", (item, selection, inside) => {
    expect(matchesBackupSelection(item, selection)).toBe(inside);
  });

  const file = (
    folder: string | null,
    names: Partial<SavedVariablesFile>,
    more: Partial<SavedVariablesFile> = {},
  ): SavedVariablesFile => ({
    accountName: null,
    realmName: null,
    characterName: null,
    fileName: `${folder ?? "Blizzard_Console"}.lua`,
    filePath: "",
    sizeBytes: 10,
    modifiedAtUnix: null,
    owner: { kind: folder ? "installed" : "game", addonFolder: folder },
    isBackup: false,
    ...names,
    ...more,
  });
  const addon = (directoryName: string, curseProjectId: number | null): InstalledAddon => ({
    name: directoryName,
    version: null,
    author: null,
    dependencies: [],
    directoryName,
    tocPath: "",
    wagoId: null,
    curseProjectId,
  });

  it("counts AddOns by package, game files and characters inside the selection", () => {
    const scan = wtfScan([
      ["ANA#1", "Silvermoon", "Hero"],
      ["ANA#1", "Silvermoon", "Twink"],
      ["BOB#2", "Argent Dawn", "Far"],
    ]);
    const account = { accountName: "ANA#1" };
    const heroFile = { accountName: "ANA#1", realmName: "Silvermoon", characterName: "Hero" };
    scan.savedVariables.accountFiles = [
      file("ElvUI", account),
      file("ElvUI_Options", account),
      file("Details", account),
      file("Details", account, { fileName: "Details.lua.bak", isBackup: true }),
      file(null, account),
      file("Plater", { accountName: "BOB#2" }),
    ];
    scan.savedVariables.characterFiles = [file("WeakAuras", heroFile)];
    scan.savedVariables.globalFiles = [file("Bartender4", {})];
    scan.layoutData.rootFiles = [{ ...file(null, {}), fileName: "config.wtf" }];
    scan.layoutData.characterFiles = [
      { ...file(null, heroFile), fileName: "layout-local.txt" },
      {
        ...file(null, { ...heroFile, characterName: "Twink" }),
        fileName: "bindings-cache.wtf",
      },
    ];
    const installed = [addon("ElvUI", 1), addon("ElvUI_Options", 1), addon("Details", null)];

    const packages = (addons: InstalledAddon[], identities: AddonIdentityMap = {}) =>
      groupAddonsByProject(addons, projectResolver(identities));
    expect(backupCoverageCounts(scan, none, packages(installed))).toEqual({
      addonSettings: 5,
      gameSettings: 3,
      characters: 3,
      installedPackages: 2,
    });
    expect(
      backupCoverageCounts(scan, { ...none, accountName: "ANA#1" }, packages(installed)),
    ).toMatchObject({ addonSettings: 3, gameSettings: 2, characters: 2 });
    expect(backupCoverageCounts(scan, hero, packages(installed))).toMatchObject({
      addonSettings: 1,
      gameSettings: 1,
      characters: 1,
    });
    // Identification joins folders the .toc files leave apart.
    expect(
      backupCoverageCounts(
        scan,
        none,
        packages([addon("Details", null), addon("Details_Plugin", null)], {
          details: {
            directoryName: "Details",
            projectId: 7,
            name: "Details!",
            websiteUrl: null,
            iconUrl: null,
          },
          detailsplugin: {
            directoryName: "Details_Plugin",
            projectId: 7,
            name: "Details!",
            websiteUrl: null,
            iconUrl: null,
          },
        }),
      ).installedPackages,
    ).toBe(1);
  });

  it.each([
    [0, "0 files"],
    [1, "1 file"],
    [999, "999 files"],
    [1234, "1.2k files"],
    [12_345, "12k files"],
  ])("writes %i as %s", (count, text) => {
    expect(counted(count, "file", "files")).toBe(text);
  });
});
