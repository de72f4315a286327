import { describe, expect, it } from "vitest";
import { cloudPoint, summary } from "../app/testing/backups";
import type { BackupSummary } from "../app/commands";
import {
  canSendToCloud,
  isCloudOnly,
  isTooLargeToSend,
  mergeRestorePoints,
  restorePointFileKey,
  restorePointSendLimit,
  type LocalRestorePoint,
} from "./restorePoints";

const RETAIL = "/games/WoW/_retail_";
const CLASSIC = "/games/WoW/_classic_";

const local = (gamePath: string, backup: BackupSummary): LocalRestorePoint => ({
  gamePath,
  gameVersion: gamePath.slice(gamePath.lastIndexOf("/") + 1),
  backup,
});

describe("merging local and cloud restore points", () => {
  it("joins a cloud copy to the first local backup of its file name, in any installation", () => {
    const rows = mergeRestorePoints(
      [local(RETAIL, summary("a.zip")), local(CLASSIC, summary("A.zip"))],
      [cloudPoint("c1", "sub\\a.zip")],
    );
    expect(rows).toHaveLength(2);
    const [first, second] = rows;
    expect(first?.key).toBe(`local:/program/Backups/x/a.zip`);
    expect(first?.cloud?.id).toBe("c1");
    expect(first?.gameBuild).toBe("11.1.5.60822");
    expect(second?.cloud).toBeNull();
  });

  it("keeps a cloud copy without a local backup as a row of its own", () => {
    const [row] = mergeRestorePoints([], [cloudPoint("c9", "far.zip", { gameVersion: "_PTR_" })]);
    expect(row).toMatchObject({
      key: "cloud:c9",
      gamePath: null,
      local: null,
      gameVersion: "_ptr_",
    });
    expect(row && isCloudOnly(row)).toBe(true);
  });

  it("sorts newest first and a backup without a time last", () => {
    const rows = mergeRestorePoints(
      [
        local(RETAIL, summary("old.zip", { createdAtUnix: "1700000000" })),
        local(RETAIL, summary("none.zip", { createdAtUnix: null })),
        local(RETAIL, summary("new.zip", { createdAtUnix: "1760000000" })),
      ],
      [],
    );
    expect(rows.map((r) => [r.fileName, r.createdAtMs])).toEqual([
      ["new.zip", 1_760_000_000_000],
      ["old.zip", 1_700_000_000_000],
      ["none.zip", 0],
    ]);
  });

  it.each([
    ["C:\\Backups\\Ondri-Backup-1.ZIP ", "ondri-backup-1.zip"],
    ["a/b/c.zip", "c.zip"],
    ["plain.zip", "plain.zip"],
  ])("the file key of %j is %s", (name, key) => {
    expect(restorePointFileKey(name)).toBe(key);
  });
});

describe("sending restore points", () => {
  const row = (sizeBytes: number) =>
    mergeRestorePoints([local(RETAIL, summary("a.zip", { sizeBytes }))], [])[0]!;

  it("sends 50 MiB and not one byte more", () => {
    expect(restorePointSendLimit).toBe(52_428_800);
    expect(isTooLargeToSend(row(52_428_800))).toBe(false);
    expect(canSendToCloud(row(52_428_800))).toBe(true);
    expect(isTooLargeToSend(row(52_428_801))).toBe(true);
    expect(canSendToCloud(row(52_428_801))).toBe(false);
  });

  it("does not send what is already in the cloud", () => {
    const [both] = mergeRestorePoints(
      [local(RETAIL, summary("a.zip"))],
      [cloudPoint("c1", "a.zip")],
    );
    expect(both && canSendToCloud(both)).toBe(false);
    expect(both && isCloudOnly(both)).toBe(false);
  });
});
