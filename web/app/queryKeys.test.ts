import { describe, expect, it } from "vitest";
import { installationKey, queryKeys } from "./queryKeys";

describe("installationKey", () => {
  it("gives one key for every spelling of one installation", () => {
    const spellings = [
      "C:\\Games\\World of Warcraft\\_retail_",
      "  c:/games/world of warcraft/_retail_ ",
      "C:\\\\Games//World of Warcraft\\/_RETAIL_",
    ];
    const keys = new Set(spellings.map(installationKey));
    expect([...keys]).toEqual(["c:\\games\\world of warcraft\\_retail_"]);
  });

  it("keeps different installations apart and names the missing one", () => {
    expect(installationKey("/wow/_retail_")).not.toBe(installationKey("/wow/_classic_"));
    expect(installationKey(null)).toBe("__none__");
  });

  it("shares job lists between spellings, and sorts the joined lists", () => {
    expect(queryKeys.wowBackupJobs("/WOW/_retail_/")).toEqual(
      queryKeys.wowBackupJobs("\\wow\\_retail_\\"),
    );
    expect(queryKeys.wowBackupsForInstallations(["/b", "/A"])).toEqual([
      "wow-backups",
      "all",
      "\\a|\\b",
    ]);
    expect(
      queryKeys.explorePublishedProfiles("  Elv ", ["pvp", "healer"], null, null, "newest"),
    ).toEqual(["explore-published-profiles", "elv", "healer|pvp", "", "", "newest", "24"]);
  });
});

describe("keys of answers of different shapes", () => {
  it("keeps one picture's preview apart from a map of previews of the same picture", () => {
    expect(queryKeys.profileScreenshotPreview("C:/a.png")).not.toEqual(
      queryKeys.profileScreenshotPreviews(["C:/a.png"]),
    );
  });
});
