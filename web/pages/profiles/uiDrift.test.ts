import { describe, expect, it } from "vitest";
import type { SavedVariablesFile } from "../../app/commands";
import { installedAddon, RETAIL, wtfScan } from "../../app/testing/pages";
import type { ProfileContent } from "../../app/sharing/profile";
import { driftCharacter, uiDrift } from "./uiDrift";

const ALICE = { accountName: "ACC", realmName: "Realm", characterName: "Alice" };

const svFile = (folder: string, character: string | null = "Alice"): SavedVariablesFile => {
  const dir = character
    ? `WTF/Account/ACC/Realm/${character}/SavedVariables`
    : "WTF/Account/ACC/SavedVariables";
  return {
    accountName: "ACC",
    realmName: character ? "Realm" : null,
    characterName: character,
    fileName: `${folder}.lua`,
    filePath: `${RETAIL}/${dir}/${folder}.lua`,
    sizeBytes: 10,
    modifiedAtUnix: null,
    owner: { kind: "installed", addonFolder: folder },
    isBackup: false,
  };
};

function scanWith(files: SavedVariablesFile[]) {
  const wtf = wtfScan([["ACC", "Realm", "Alice"]]);
  wtf.savedVariables.accountFiles = files.filter((f) => f.characterName === null);
  wtf.savedVariables.characterFiles = files.filter((f) => f.characterName !== null);
  return wtf;
}

const content = (addons: string[], settings: string[]): ProfileContent => ({
  gamePath: RETAIL,
  addonDirectories: addons,
  savedVariablePaths: settings,
  includeSettings: true,
  scope: { ...ALICE },
  capturedAt: "2026-01-01T00:00:00Z",
});

const sv = (folder: string) => `WTF/Account/ACC/Realm/Alice/SavedVariables/${folder}.lua`;
const list = (on: string[], off: string[] = []) => ({
  folders: [
    ...on.map((folder) => ({ folder, enabled: true })),
    ...off.map((folder) => ({ folder, enabled: false })),
  ],
  recordedAtUnix: null,
});

describe("how far a UI drifted from its character", () => {
  const installed = ["Details", "Plater", "WeakAuras"];
  const files = [svFile("Details"), svFile("Plater"), svFile("WeakAuras", null)];
  it.each([
    ["nothing changed", ["Details", "Plater"], list(["Details", "Plater"], ["WeakAuras"]), {}],
    [
      "the character switched an AddOn on (its settings come with it)",
      ["Details", "Plater"],
      list(["Details", "Plater", "WeakAuras"]),
      { addonsToAdd: 1, settingsToAdd: 1, total: 2 },
    ],
    [
      "the character switched an AddOn off",
      ["Details", "Plater"],
      list(["Details"], ["Plater", "WeakAuras"]),
      { addonsSwitchedOff: 1, settingsToDrop: 1, total: 2 },
    ],
    [
      "an AddOn of the UI left the folder",
      ["Details", "Plater", "Gone"],
      list(["Details", "Plater"], ["WeakAuras"]),
      { addonsGone: 1, total: 1 },
    ],
  ] as const)("%s", (_, selected, enabled, drift) => {
    const result = uiDrift(
      content(
        [...selected],
        [sv("Details"), ...(selected.includes("Plater") ? [sv("Plater")] : [])],
      ),
      ALICE,
      RETAIL,
      { addons: installed.map((folder) => installedAddon(folder)), identities: {} },
      scanWith(files),
      enabled,
    );
    expect(result).toEqual({
      addonsToAdd: 0,
      addonsSwitchedOff: 0,
      addonsGone: 0,
      settingsToAdd: 0,
      settingsToDrop: 0,
      total: 0,
      ...drift,
    });
  });

  it("names the character only for content of this installation with a full scope", () => {
    expect(driftCharacter(content([], []), RETAIL)).toEqual(ALICE);
    expect(driftCharacter(content([], []), "/other/_retail_")).toBeNull();
    expect(driftCharacter(null, RETAIL)).toBeNull();
    expect(
      driftCharacter(
        { ...content([], []), scope: { accountName: "ACC", realmName: null, characterName: null } },
        RETAIL,
      ),
    ).toBeNull();
  });
});
