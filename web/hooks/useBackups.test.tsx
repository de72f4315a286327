import { act, renderHook, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { backupJob, quietClient, withSession } from "../app/testing/backups";
import { installFakeShell } from "../app/testing/fakeShell";
import { useBackups } from "./useBackups";
import { restoredText } from "./useRestoreBackup";

const RETAIL = "/games/World of Warcraft/_retail_";
let shell: ReturnType<typeof installFakeShell> | null = null;
afterEach(() => {
  shell?.remove();
  shell = null;
});

const finished = (createdAtUnix: string) =>
  backupJob({
    jobId: `backup-${createdAtUnix}-1`,
    state: "completed",
    progressPercent: 100,
    finishedAtUnix: createdAtUnix,
    result: {
      backupPath: `/b/ondri-backup-${createdAtUnix}-full.zip`,
      fileName: `ondri-backup-${createdAtUnix}-full.zip`,
      createdAtUnix,
      sizeBytes: 10,
      includedPaths: ["WTF"],
    },
  });

describe("an installation's backups", () => {
  it("refreshes every list once when a backup finishes, and again only for the next one", async () => {
    let jobs = [finished("1760000000")];
    let listings = 0;
    shell = installFakeShell({
      list_wow_backups: () => {
        listings += 1;
        return [];
      },
      list_wow_backup_jobs: () => jobs,
    });
    const client = quietClient();
    const hook = renderHook(() => useBackups(RETAIL), { wrapper: withSession(client) });
    await waitFor(() => expect(hook.result.current.latestCompletedJob).not.toBeNull());
    await waitFor(() => expect(listings).toBe(2));
    await act(() => hook.result.current.backupJobs.refetch());
    await new Promise((r) => setTimeout(r, 50));
    expect(listings).toBe(2);

    jobs = [finished("1760000500"), ...jobs];
    await act(() => hook.result.current.backupJobs.refetch());
    await waitFor(() => expect(listings).toBe(3));
  });

  it("names the installation it needs before starting anything", async () => {
    shell = installFakeShell({});
    const hook = renderHook(() => useBackups(null), { wrapper: withSession(quietClient()) });
    await act(() =>
      expect(hook.result.current.createBackup({ scope: "full" })).rejects.toThrow(
        "Select a WoW installation before creating a backup.",
      ),
    );
    await act(() =>
      expect(hook.result.current.deleteBackup({ backupPath: "/b/a.zip" })).rejects.toThrow(
        "Select a WoW installation before deleting a backup.",
      ),
    );
    expect(shell.calls).toEqual([]);
  });

  it.each([
    [{ restoredFileCount: 1, removedFileCount: 0 }, "Put back 1 file."],
    [{ restoredFileCount: 1204, removedFileCount: 0 }, "Put back 1,204 files."],
    [
      { restoredFileCount: 1, removedFileCount: 2 },
      "Put back 1 file and removed 2 files the import had added.",
    ],
    [
      { restoredFileCount: 3, removedFileCount: 1 },
      "Put back 3 files and removed 1 file the import had added.",
    ],
  ])("a restore of %j says %s", (result, text) => {
    expect(restoredText(result)).toBe(text);
  });

  it.each([
    [
      { restoredFileCount: 86, removedFileCount: 12, keptLinks: [] },
      "Put back 86 files and removed 12 files the backup did not hold.",
    ],
    [
      { restoredFileCount: 0, removedFileCount: 3, keptLinks: [] },
      "Put back nothing and removed 3 files the backup did not hold.",
    ],
    [
      { restoredFileCount: 0, removedFileCount: 0, keptLinks: [] },
      "Everything already matched, so nothing needed changing.",
    ],
    [
      { restoredFileCount: 2, removedFileCount: 0, keptLinks: ["Interface/AddOns/A", "WTF/B"] },
      "Put back 2 files. Left 2 linked folders as they are: Interface/AddOns/A, WTF/B.",
    ],
  ])("a backup's restore of %j says %s", (result, text) => {
    expect(restoredText(result, "the import", "the backup did not hold")).toBe(text);
  });
});
