/** Folders grouped into AddOn packages, by category, and SavedVariables files by owner. */
import { describe, expect, it } from "vitest";
import {
  addonDisplayName,
  groupAddonSettings,
  groupAddonsByCategory,
  groupAddonsByProject,
  isRecordKeeping,
  tocTitleName,
  type SettingsFileLike,
} from "./addonGroups";

const folder = (directoryName: string, curseProjectId: number | null = null) => ({
  directoryName,
  name: directoryName,
  curseProjectId,
});

describe("grouping folders by project", () => {
  it("puts a project's folders together, first-seen order, primary by .toc id then shortest name", () => {
    const groups = groupAddonsByProject(
      [
        folder("DBM-StatusBarTimers"),
        folder("Bagnon"),
        folder("DBM-Core", 3358),
        folder("DBM-GUI"),
        folder("ElvUI_Options"),
        folder("ElvUI"),
      ],
      (name) => (name.startsWith("DBM") ? 3358 : name.startsWith("ElvUI") ? 99 : null),
    );
    expect(groups.map((g) => [g.key, g.primary.directoryName, g.members.length])).toEqual([
      ["project:3358", "DBM-Core", 3],
      ["folder:bagnon", "Bagnon", 1],
      ["project:99", "ElvUI", 2],
    ]);
  });

  it("keeps folders apart when no project is known, by lower-cased name", () => {
    const groups = groupAddonsByProject([folder("A"), folder("a"), folder("B")]);
    expect(groups.map((g) => g.key)).toEqual(["folder:a", "folder:b"]);
  });
});

describe("grouping by category", () => {
  const identity = (directoryName: string, categories: string[]) => ({
    directoryName,
    projectId: null,
    name: null,
    websiteUrl: null,
    iconUrl: null,
    categories,
  });
  it("orders headings by the fixed list, others after, then the game, then the unidentified", () => {
    const identities = {
      plater: identity("Plater", ["Combat", "Unit Frames"]),
      odd: identity("Odd", ["Weird Stuff"]),
      bags: identity("Bags", ["bags & inventory"]),
    };
    const groups = groupAddonsByCategory(
      ["Loose", "Odd", "Bags", "Plater", "Blizzard"],
      (f) => f,
      identities,
      (f) => (f === "Blizzard" ? "World of Warcraft" : null),
    );
    expect(groups.map((g) => [g.heading, g.items])).toEqual([
      ["Unit Frames", ["Plater"]],
      ["bags & inventory", ["Bags"]],
      ["Weird Stuff", ["Odd"]],
      ["World of Warcraft", ["Blizzard"]],
      ["Not identified", ["Loose"]],
    ]);
  });

  it.each<[string[], boolean]>([
    [["Professions", "auction & economy"], true],
    [["Professions", "Combat"], false],
    [[], false],
  ])("record keeping of %j: %s", (categories, expected) =>
    expect(isRecordKeeping(categories)).toBe(expected),
  );
});

describe("grouping settings files by owner", () => {
  const file = (
    fileName: string,
    kind: SettingsFileLike["owner"]["kind"],
    addonFolder: string | null,
    characterName: string | null = null,
    more: Partial<SettingsFileLike> = {},
  ): SettingsFileLike => ({
    accountName: "ACC",
    realmName: characterName ? "Realm" : null,
    characterName,
    fileName,
    sizeBytes: 100,
    modifiedAtUnix: 10,
    isBackup: false,
    owner: { kind, addonFolder },
    ...more,
  });

  it("maps folders to their package, orders by kind then label, and counts", () => {
    const groups = groupAddonSettings(
      [
        file("Blizzard_Console.lua", "game", null),
        file("Retired.lua", "notInstalled", "Retired"),
        file("DBM-StatusBarTimers.lua", "installed", "DBM-StatusBarTimers"),
        file("DBM-Core.lua", "installed", "DBM-Core", "Alice", { modifiedAtUnix: 30 }),
        file("DBM-Core.lua.bak", "installed", "DBM-Core", "Bob", { isBackup: true }),
        file("Auctionator_Streamer.lua", "partOfAddon", "Auctionator"),
      ],
      {
        "dbm-core": { key: "dbm-core", label: "Deadly Boss Mods" },
        "dbm-statusbartimers": { key: "dbm-core", label: "Deadly Boss Mods" },
      },
    );
    expect(groups.map((g) => [g.label, g.kind, g.files.length])).toEqual([
      ["Deadly Boss Mods", "installed", 3],
      ["Auctionator", "partOfAddon", 1],
      ["Retired", "notInstalled", 1],
      ["World of Warcraft", "game", 1],
    ]);
    expect(groups[0]).toMatchObject({
      accountFileCount: 1,
      characterCount: 2,
      backupFileCount: 1,
      sizeBytes: 300,
      newestModifiedAtUnix: 30,
    });
  });
});

describe("an AddOn's name from its .toc title", () => {
  it.each([
    ["ElvUI v13.74", "13.74", "ElvUI"],
    ["|cff1784d1ElvUI|r |cffcccccc v13.74|r", "v13.74", "ElvUI"],
    ["Details! Damage Meter", "Details.20240101", "Details! Damage Meter"],
    ["WeakAuras 5.12.1", "5.12.1", "WeakAuras"],
    ["Plater (2.0)", "2.0", "Plater"],
    ["13.74", "13.74", "13.74"],
    ["Bartender4", null, "Bartender4"],
    ["Auctionator", "11.0.2", "Auctionator"],
    ["QUESTIE V9.0", "v9.0", "QUESTIE"],
    ["Ölfrage 1.2", "1.2", "Ölfrage"],
  ])("%s with version %s reads %s", (title, version, name) => {
    expect(tocTitleName(title, version)).toBe(name);
    expect(addonDisplayName(null, { name: title, version })).toBe(name);
  });

  it("prefers the catalog's name, trimmed", () => {
    expect(addonDisplayName({ name: " ElvUI " }, { name: "ElvUI v13.74", version: "13.74" })).toBe(
      "ElvUI",
    );
  });
});
