import { describe, expect, it } from "vitest";
import type { AddonIdentity, AddonIdentityMap } from "./addonIdentity";
import { groupRestorePointAddons, restorePointAddons } from "./restorePointAddons";

type AddonIdentities = AddonIdentityMap;

const project = (projectId: number, name: string): AddonIdentity => ({
  directoryName: name,
  projectId,
  name,
  websiteUrl: `https://www.curseforge.com/wow/addons/${projectId}`,
  iconUrl: null,
});

describe("the AddOns a restore point carries settings for", () => {
  const grouped = (names: string[], identities: AddonIdentities = {}) =>
    groupRestorePointAddons(names, identities).map((g) => [g.label, g.owner, g.members]);

  it.each<[string, string[], AddonIdentities, unknown[]]>([
    [
      "folders that extend another with '_' or '-' belong to it",
      ["X_Options", "X", "X-Config"],
      {},
      [["X", "X", ["X_Options", "X", "X-Config"]]],
    ],
    [
      "an extension of an extension reaches the first folder",
      ["DBM_Core_Extra", "DBM_Core", "DBM"],
      {},
      [["DBM", "DBM", ["DBM_Core_Extra", "DBM_Core", "DBM"]]],
    ],
    [
      "the game's own folders are left out, but not a short one",
      ["Blizzard_CombatLog", "blizzard_", "Plater"],
      {},
      [
        ["blizzard_", "blizzard_", ["blizzard_"]],
        ["Plater", "Plater", ["Plater"]],
      ],
    ],
    [
      "a folder without a project joins the shortest named folder of its stem",
      ["BigWigs_Plugins", "BigWigs_Core", "BigWigs_Options"],
      {
        bigwigscore: project(2382, "BigWigs Bossmods"),
        bigwigsoptions: project(2382, "BigWigs Bossmods"),
      },
      [
        [
          "BigWigs Bossmods",
          "BigWigs_Core",
          ["BigWigs_Plugins", "BigWigs_Core", "BigWigs_Options"],
        ],
      ],
    ],
    [
      "one project with two owners is one entry, labelled by the project",
      ["ElvUI", "ElvUI_Libraries"],
      { elvui: project(1, "ElvUI"), elvuilibraries: project(1, "ElvUI") },
      [["ElvUI", "ElvUI", ["ElvUI", "ElvUI_Libraries"]]],
    ],
    [
      "sorted by label ignoring case and accents",
      ["zork", "Ébene", "alpha"],
      {},
      [
        ["alpha", "alpha", ["alpha"]],
        ["Ébene", "Ébene", ["Ébene"]],
        ["zork", "zork", ["zork"]],
      ],
    ],
  ])("%s", (_, names, identities, groups) => {
    expect(grouped(names, identities)).toEqual(groups);
  });

  it("records the project of a group", () => {
    const [group] = groupRestorePointAddons(["Details"], { details: project(61284, "Details!") });
    expect(group?.reference).toEqual({
      folder: "Details",
      name: "Details!",
      provider: "curseforge",
      projectId: "61284",
      version: "",
      websiteUrl: "https://www.curseforge.com/wow/addons/61284",
      iconUrl: "",
    });
  });

  it("stores at most 500 AddOns with a cloud copy, named where known", () => {
    const names = Array.from({ length: 620 }, (_, i) => `Addon${i}`);
    const stored = restorePointAddons(names, { addon1: project(9, "Nine") });
    expect(stored).toHaveLength(500);
    expect(stored[0]).toMatchObject({ folder: "Addon0", name: "", provider: "", projectId: "" });
    expect(stored[1]).toMatchObject({ name: "Nine", provider: "curseforge", projectId: "9" });
  });
});
