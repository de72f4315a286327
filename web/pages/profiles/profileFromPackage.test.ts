import { describe, expect, it } from "vitest";
import type { ExportEntry } from "../../app/commands";
import { profileFromPackage } from "./profileFromPackage";

const entry = (overrides: Partial<ExportEntry>): ExportEntry => ({
  exportPath: "/wow/_retail_/Ondri/Exports/my_cool-ui.ondri",
  fileName: "my_cool-ui.ondri",
  createdAtUnix: "1700000000",
  sizeBytes: 10,
  profileName: null,
  description: null,
  profileId: null,
  version: null,
  summary: null,
  tags: [],
  changelog: null,
  screenshotCount: 0,
  gameVersionLabel: null,
  addonDirectories: null,
  savedVariablesFiles: null,
  isSharedUi: false,
  shareProfileKey: null,
  ...overrides,
});

const now = new Date("2026-03-01T10:00:00.000Z");
const fromPackage = (overrides: Partial<ExportEntry>) =>
  profileFromPackage(entry(overrides), now, () => "new-id");

describe("a package turned back into a UI", () => {
  it.each<[string, Partial<ExportEntry>, string]>([
    ["the file name with runs of _ and - as blanks", {}, "my cool ui"],
    ["the trimmed profile name", { profileName: "  Healer UI " }, "Healer UI"],
    ["the file name without its folder and ending", { fileName: "dir/Big__UI.ONDRI" }, "Big UI"],
    ["Recovered UI when nothing names it", { fileName: "__.ondri" }, "Recovered UI"],
  ])("is named after %s", (_, overrides, name) => {
    expect(fromPackage(overrides).name).toBe(name);
  });

  it("keeps the package's id so the UI finds its listing again", () => {
    expect(fromPackage({ profileId: " lib-7 " }).id).toBe("lib-7");
    expect(fromPackage({}).id).toBe("new-id");
  });

  it("keeps the known tags, the texts trimmed and one export of the package", () => {
    const profile = fromPackage({
      version: " 2.1 ",
      summary: " s ",
      description: " d ",
      changelog: " c ",
      tags: ["Raiding", "Custom", "Healing"],
    });
    expect(profile).toMatchObject({
      version: "2.1",
      summary: "s",
      description: "d",
      changelog: "c",
      tags: ["Raiding", "Healing"],
      content: null,
      createdAt: now.toISOString(),
      updatedAt: now.toISOString(),
      exports: [
        {
          exportPath: "/wow/_retail_/Ondri/Exports/my_cool-ui.ondri",
          fileName: "my_cool-ui.ondri",
          version: "2.1",
          exportedAtUnix: "1700000000",
        },
      ],
    });
  });

  it("falls back to version 1.0.0 and export time 0", () => {
    const profile = fromPackage({ createdAtUnix: null });
    expect(profile.version).toBe("1.0.0");
    expect(profile.exports[0]).toMatchObject({ version: "1.0.0", exportedAtUnix: "0" });
  });
});
