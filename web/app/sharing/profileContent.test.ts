import { describe, expect, it } from "vitest";
import {
  buildProfileContent,
  contentForInstallation,
  contentGamePath,
  describeSettingsScope,
  isTravellingSettingsFile,
  relativeSettingsPath,
  samePath,
  type SettingsFilePlace,
} from "./profileContent";
import type { ProfileContent } from "./profile";

const GAME = "C:\\Games\\World of Warcraft\\_retail_\\";

describe("settings paths", () => {
  it.each<[string, string, string]>([
    [
      "under the game folder, ignoring case",
      "c:\\games\\world of warcraft\\_RETAIL_\\WTF\\Account\\A.lua",
      "WTF/Account/A.lua",
    ],
    ["elsewhere, cut at its WTF folder", "D:\\copy\\wtf\\Account\\A.lua", "wtf/Account/A.lua"],
    ["elsewhere without a WTF folder", "D:\\copy\\A.lua", "D:/copy/A.lua"],
  ])("%s", (_name, file, expected) => {
    expect(relativeSettingsPath(GAME, file)).toBe(expected);
  });

  it("tells the files of several game folders apart, asked about in turn", () => {
    const retail = "C:/Games/World of Warcraft/_retail_/Interface/A.lua";
    const classic = "C:/Games/World of Warcraft/_classic_/Interface/B.lua";
    const CLASSIC = "C:/Games/World of Warcraft/_classic_";
    const asked: [string, string, string][] = [
      [GAME, retail, "Interface/A.lua"],
      [CLASSIC, retail, retail],
      [GAME, classic, classic],
      [CLASSIC, classic, "Interface/B.lua"],
      ["", retail, retail],
      [GAME, retail, "Interface/A.lua"],
    ];
    expect(asked.map(([game, file]) => relativeSettingsPath(game, file))).toEqual(
      asked.map(([, , relative]) => relative),
    );
  });

  it.each<[string | null, string | null, boolean]>([
    [" C:\\Games\\WoW\\ ", "c:/games/wow", true],
    ["C:/Games/WoW/_retail_", "C:/Games/WoW/_classic_", false],
    [null, "C:/Games", false],
  ])("%s and %s are the same path: %s", (a, b, same) => {
    expect(samePath(a, b)).toBe(same);
  });
});

const content = (more: Partial<ProfileContent> = {}): ProfileContent => ({
  gamePath: "C:/Games/WoW/_retail_",
  addonDirectories: ["ElvUI"],
  savedVariablePaths: [],
  includeSettings: true,
  scope: { accountName: "ANA#1", realmName: "Silvermoon", characterName: "Hero" },
  capturedAt: "2025-01-01T00:00:00.000Z",
  ...more,
});

describe("content and its installation", () => {
  it("belongs to the installation it was captured from only", () => {
    const profile = { content: content() };
    expect(contentGamePath(profile)).toBe("C:/Games/WoW/_retail_");
    expect(contentGamePath({ content: content({ gamePath: " " }) })).toBeNull();
    expect(contentForInstallation(profile, "c:\\games\\wow\\_retail_\\")).toBe(profile.content);
    expect(contentForInstallation(profile, "C:/Games/WoW/_classic_")).toBeNull();
  });

  const selection = {
    addonDirectories: ["WeakAuras", "ElvUI"],
    savedVariablePaths: ["WTF/b.lua", "WTF/a.lua"],
    includeSettings: false,
    character: null,
  };
  const now = new Date("2025-07-01T00:00:00.000Z");

  it("stays as it was without an installation or before the selection was taken", () => {
    const existing = content();
    expect(buildProfileContent(null, true, existing, selection, now)).toBe(existing);
    expect(buildProfileContent("C:/g", false, existing, selection, now)).toBe(existing);
  });

  it.each<[string, ProfileContent | null, SettingsFilePlace | null, object]>([
    [
      "the chosen character",
      content(),
      { accountName: "B", realmName: "R", characterName: "C" },
      { accountName: "B", realmName: "R", characterName: "C" },
    ],
    [
      "else the stored character",
      content(),
      null,
      { accountName: "ANA#1", realmName: "Silvermoon", characterName: "Hero" },
    ],
    [
      "else nobody",
      content({ scope: { accountName: "ANA#1", realmName: null, characterName: null } }),
      null,
      { accountName: null, realmName: null, characterName: null },
    ],
  ])("is made anew with sorted lists for %s", (_name, existing, character, scope) => {
    const made = buildProfileContent("C:/g", true, existing, { ...selection, character }, now)!;
    expect(made).toEqual({
      gamePath: "C:/g",
      addonDirectories: ["ElvUI", "WeakAuras"],
      savedVariablePaths: ["WTF/a.lua", "WTF/b.lua"],
      includeSettings: false,
      scope,
      capturedAt: now.toISOString(),
    });
  });
});

describe("settings that travel with a character", () => {
  const hero = { accountName: "ANA#1", realmName: "Silvermoon", characterName: "Hero" };
  const file = (
    accountName: string | null,
    realmName: string | null,
    characterName: string | null,
    isBackup = false,
  ) => ({
    accountName,
    realmName,
    characterName,
    isBackup,
  });

  it.each<[string, SettingsFilePlace, boolean]>([
    ["the account's own file, ignoring case", file("ana#1", null, null), true],
    ["the character's file, ignoring case", file("ANA#1", "silvermoon", "HERO"), true],
    ["another character's file", file("ANA#1", "Silvermoon", "Twink"), false],
    ["another account's file", file("OTHER", null, null), false],
    ["a backup file", file("ANA#1", null, null, true), false],
    ["a file of no account", file(null, null, null), false],
  ])("%s: %s", (_name, place, travels) => {
    expect(isTravellingSettingsFile(place, hero)).toBe(travels);
  });

  it.each<[string, SettingsFilePlace[], string]>([
    ["account-wide files", [file("A", null, null)], "Same on all characters"],
    ["one character", [file("A", "R", "Hero"), file("A", "R", "hero")], "1 character"],
    [
      "both",
      [file("A", null, null), file("A", "R", "Hero"), file("A", "R", "Twink")],
      "Same on all characters · 2 characters",
    ],
    ["nothing", [], "No settings saved"],
  ])("%s: %s", (_name, files, label) => {
    expect(describeSettingsScope(files)).toBe(label);
  });
});
