import { describe, expect, it } from "vitest";
import { GAME_VERSION_OPTIONS, flavorOfVersion, gameVersionLabel } from "./gameVersions";

describe("version folder labels", () => {
  it.each([
    ["_retail_", "Retail"],
    ["_classic_", "Classic"],
    ["_classic_era_", "Classic Era"],
    [" _Anniversary_ ", "TBC Anniversary"],
    ["_PTR_", "PTR"],
    ["_beta_", "_beta_"],
    ["", ""],
    ["  ", ""],
  ])("%j reads %j", (folder, label) => expect(gameVersionLabel(folder)).toBe(label));

  it("offers every known folder after all versions, each under its label", () => {
    expect(GAME_VERSION_OPTIONS.map((o) => o.label)).toEqual([
      "All versions",
      "Retail",
      "Classic",
      "Classic Era",
      "TBC Anniversary",
      "PTR",
    ]);
    for (const option of GAME_VERSION_OPTIONS.slice(1))
      expect(flavorOfVersion(option.value)).not.toBeNull();
  });
});
