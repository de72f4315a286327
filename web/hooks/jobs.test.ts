import { afterEach, describe, expect, it } from "vitest";
import { installFakeShell, reject } from "../app/testing/fakeShell";
import {
  cancelCloneJob,
  cancelExportJob,
  listBackupJobs,
  listBackups,
  listExportJobs,
} from "./jobs";
import { detectWowInstallations, loadInstallationState } from "./installations";

let shell: ReturnType<typeof installFakeShell> | null = null;
afterEach(() => shell?.remove());

const exportJob = {
  jobId: "export-1-1",
  gamePath: "/wow/_retail_",
  state: "running",
  progressPercent: 42,
  startedAtUnix: "1760000000",
  finishedAtUnix: null,
  result: null,
  errorMessage: null,
  cancelRequested: false,
};

describe("answer shape checks", () => {
  it.each<[string, unknown]>([
    ["a list that is not a list", { jobs: [] }],
    ["a job without its id", [{ ...exportJob, jobId: undefined }]],
    ["an unknown state", [{ ...exportJob, state: "paused" }]],
    ["a start time as a number", [{ ...exportJob, startedAtUnix: 1760000000 }]],
    ["a progress as text", [{ ...exportJob, progressPercent: "42" }]],
    [
      "a result of the wrong shape",
      [{ ...exportJob, state: "completed", result: { fileName: 3 } }],
    ],
    ["a list with one bad member", [exportJob, null]],
  ])("%s is refused with the subject's message", async (_name, answer) => {
    shell = installFakeShell({ list_wow_export_jobs: () => answer });
    await expect(listExportJobs("/wow/_retail_")).rejects.toThrow(
      "The export job list command returned an invalid response.",
    );
  });

  it("accepts a well-formed answer and extra fields", async () => {
    shell = installFakeShell({ list_wow_export_jobs: () => [{ ...exportJob, extra: true }] });
    await expect(listExportJobs("/wow/_retail_")).resolves.toHaveLength(1);
  });

  it("accepts byte counts as numbers or decimal text", async () => {
    const summary = { backupPath: "/b/a.zip", fileName: "a.zip", createdAtUnix: null };
    shell = installFakeShell({
      list_wow_backups: () => [
        { ...summary, sizeBytes: 12 },
        { ...summary, sizeBytes: "12" },
      ],
    });
    await expect(listBackups("/wow")).resolves.toHaveLength(2);
    shell.remove();
    shell = installFakeShell({ list_wow_backups: () => [{ ...summary, sizeBytes: -1 }] });
    await expect(listBackups("/wow")).rejects.toThrow(
      "The backup list command returned an invalid response.",
    );
  });

  it("checks installations and their flavour", async () => {
    shell = installFakeShell({
      detect_wow_installations: () => [
        { gamePath: "/wow/_retail_", version: "11.1", type: "beta" },
      ],
    });
    await expect(detectWowInstallations()).rejects.toThrow(
      "The WoW detection command returned an invalid response.",
    );
  });
});

describe("wrapper guards", () => {
  it("outside the desktop application nothing is sent", async () => {
    await expect(listBackupJobs("/wow")).rejects.toThrow(
      "Backups are only available in the Ondri desktop application.",
    );
    await expect(detectWowInstallations()).rejects.toThrow(
      "WoW detection is only available in the Ondri desktop application.",
    );
  });

  it.each<[string, () => Promise<unknown>, string]>([
    ["an empty path", () => listBackupJobs("   "), "A WoW installation path is required."],
    [
      "an empty export id",
      () => cancelExportJob(""),
      "An export job id is required to stop a running export.",
    ],
    ["an empty clone id", () => cancelCloneJob(" "), "A clone job id is required."],
  ])("%s fails before anything is sent", async (_name, act, message) => {
    shell = installFakeShell({});
    await expect(act()).rejects.toThrow(message);
    expect(shell.calls).toEqual([]);
  });

  it("trims the path it sends", async () => {
    shell = installFakeShell({ list_wow_backup_jobs: () => [] });
    await listBackupJobs("  /wow/_retail_  ");
    expect(shell.calls).toEqual([
      { cmd: "list_wow_backup_jobs", args: { gamePath: "/wow/_retail_" } },
    ]);
  });

  it.each<[string, unknown, string]>([
    [
      "an error record",
      { code: "exportJobMissing", message: "Export job was not found: x" },
      "Export job was not found: x",
    ],
    ["a number", 7, "Stopping export failed with an unknown error."],
  ])("a failure with %s gives its message or the fallback", async (_name, failure, message) => {
    shell = installFakeShell({ cancel_wow_export_job: () => reject(failure) });
    await expect(cancelExportJob("x")).rejects.toThrow(message);
  });

  it("the clone wrappers read the one-member error", async () => {
    shell = installFakeShell({
      cancel_character_clone_job: () =>
        reject({ invalidRequest: "No clone with the id x is known." }),
    });
    await expect(cancelCloneJob("x")).rejects.toThrow("No clone with the id x is known.");
  });
});

describe("saved installation state", () => {
  it("refuses a stored value of the wrong shape", async () => {
    shell = installFakeShell({ "store.get": () => ({ installations: "retail" }) });
    await expect(loadInstallationState()).rejects.toThrow(
      "Could not load saved WoW installations. Saved WoW installation data is invalid. Run detection again after resetting the app store.",
    );
  });

  it("reads nothing stored as the empty state", async () => {
    shell = installFakeShell({ "store.get": () => null });
    await expect(loadInstallationState()).resolves.toMatchObject({
      installations: [],
      selectedGamePath: null,
    });
    expect(shell.calls).toEqual([
      { cmd: "store.get", args: { path: "ondri-settings.json", key: "wowInstallationState" } },
    ]);
  });
});
