/** The steps every wrapper takes, shown on a few commands, and the one row each command has. */
import { afterEach, describe, expect, it } from "vitest";
import { installFakeShell, reject } from "../testing/fakeShell";
import { isNull, sentencesOf, tabledCommands } from "./call";
import {
  COMMAND_NAMES,
  cancelCharacterCloneJob,
  cancelWowExportJob,
  detectWowInstallations,
  fingerprintWowAddons,
  listPackageUploadJobs,
  listRunningWowClients,
  listWowBackupJobs,
  listWowExportJobs,
  planCharacterClone,
  readWowExportThumbnail,
  restoreWowBackup,
  startWowBackup,
  type FingerprintProgress,
} from ".";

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

const hero = { accountName: "ANA#1", realmName: "Silvermoon", characterName: "Hero" };

describe("outside the desktop application", () => {
  it.each<[string, () => Promise<unknown>, string]>([
    [
      "an action fails with its feature's sentence",
      () => listWowBackupJobs("/wow"),
      "Backups are only available in the Ondri desktop application.",
    ],
    [
      "detection too",
      () => detectWowInstallations(),
      "WoW detection is only available in the Ondri desktop application.",
    ],
  ])("%s", async (_name, act, message) => {
    await expect(act()).rejects.toThrow(message);
  });

  it("lists read in the background answer nothing instead", async () => {
    await expect(listRunningWowClients()).resolves.toEqual([]);
    await expect(listPackageUploadJobs("/wow")).resolves.toEqual([]);
    await expect(fingerprintWowAddons("/wow", ["Details"], "k", () => {})).resolves.toEqual([]);
  });
});

describe("argument checks", () => {
  it.each<[string, () => Promise<unknown>, string]>([
    ["an empty path", () => listWowBackupJobs("   "), "A WoW installation path is required."],
    [
      "an empty export id",
      () => cancelWowExportJob(""),
      "An export job id is required to stop a running export.",
    ],
    ["an empty clone id", () => cancelCharacterCloneJob(" "), "A clone job id is required."],
    [
      "an empty archive",
      () => restoreWowBackup("/wow", " "),
      "A backup archive path is required to restore.",
    ],
    [
      "a scope that is not one",
      () => startWowBackup("/wow", { scope: "files" as "full" }),
      "Invalid backup scope.",
    ],
    [
      "a realm scope without its realm",
      () => startWowBackup("/wow", { scope: "realm", accountName: "ANA#1", realmName: " " }),
      "Realm backup scope requires a realm name.",
    ],
    [
      "a clone without a target",
      () => planCharacterClone("/wow", { source: hero, target: { ...hero, characterName: "" } }),
      "Pick a target character first.",
    ],
    [
      "a clone onto the same character, whatever the letter case",
      () =>
        planCharacterClone("/wow", { source: hero, target: { ...hero, realmName: "SILVERMOON" } }),
      "The source and the target are the same character.",
    ],
  ])("%s fails before anything is sent", async (_name, act, message) => {
    shell = installFakeShell({});
    await expect(act()).rejects.toThrow(message);
    expect(shell.calls).toEqual([]);
  });

  it("sends trimmed texts and absent names as null", async () => {
    shell = installFakeShell({ list_wow_backup_jobs: () => [], start_wow_backup: () => null });
    await listWowBackupJobs("  /wow/_retail_  ");
    await startWowBackup("/wow", { scope: "wtf" }).catch(() => {});
    expect(shell.calls).toEqual([
      { cmd: "list_wow_backup_jobs", args: { gamePath: "/wow/_retail_" } },
      {
        cmd: "start_wow_backup",
        args: {
          gamePath: "/wow",
          scope: "wtf",
          accountName: null,
          realmName: null,
          characterName: null,
          includeInterface: null,
        },
      },
    ]);
  });
});

describe("answers", () => {
  it.each<[string, unknown]>([
    ["a list that is not a list", { jobs: [] }],
    ["a list with one bad member", [exportJob, null]],
    ["a start time as a number", [{ ...exportJob, startedAtUnix: 1760000000 }]],
  ])("%s is refused with the command's sentence", async (_name, answer) => {
    shell = installFakeShell({ list_wow_export_jobs: () => answer });
    await expect(listWowExportJobs("/wow")).rejects.toThrow(
      "The export job list command returned an invalid response.",
    );
  });

  it("members the page does not know are let through", async () => {
    shell = installFakeShell({ list_wow_export_jobs: () => [{ ...exportJob, extra: true }] });
    await expect(listWowExportJobs("/wow")).resolves.toHaveLength(1);
  });

  it("an answer that may be null passes as null", async () => {
    shell = installFakeShell({ read_wow_export_thumbnail: () => null });
    await expect(readWowExportThumbnail("/wow", "/wow/Exports/a.ondri")).resolves.toBeNull();
  });
});

describe("failures", () => {
  it.each<[string, unknown, string]>([
    [
      "an error record",
      { code: "exportJobMissing", message: "Export job was not found: x" },
      "Export job was not found: x",
    ],
    ["a plain text", "invalid args `jobId` for command", "invalid args `jobId` for command"],
    ["a number", 7, "Stopping export failed with an unknown error."],
  ])("with %s give its message or the fallback", async (_name, failure, message) => {
    shell = installFakeShell({ cancel_wow_export_job: () => reject(failure) });
    await expect(cancelWowExportJob("x")).rejects.toThrow(message);
  });

  it("the clone commands' one-member error gives its message", async () => {
    shell = installFakeShell({
      cancel_character_clone_job: () =>
        reject({ invalidRequest: "No clone with the id x is known." }),
    });
    await expect(cancelCharacterCloneJob("x")).rejects.toThrow("No clone with the id x is known.");
  });
});

describe("fingerprinting", () => {
  it("hands each well-formed progress message on, in order", async () => {
    const seen: FingerprintProgress[] = [];
    shell = installFakeShell({
      fingerprint_wow_addons: (args) => {
        const channel = args.onProgress as string;
        for (const message of [
          { completed: 0, total: 2, currentDirectory: "Details" },
          { completed: "1", total: 2, currentDirectory: "WeakAuras" },
          { completed: 1, total: 2, currentDirectory: "WeakAuras" },
        ]) {
          shell!.send(channel, message);
        }
        return [{ directoryName: "Details", fingerprint: 4294967295 }];
      },
    });
    await expect(
      fingerprintWowAddons("/wow", ["Details"], "job", (progress) => seen.push(progress)),
    ).resolves.toEqual([{ directoryName: "Details", fingerprint: 4294967295 }]);
    expect(seen.map((p) => p.completed)).toEqual([0, 1]);
  });
});

describe("the command tables", () => {
  it("have exactly one row for each command", () => {
    const tabled = tabledCommands();
    const counts = COMMAND_NAMES.map((name) => [name, tabled.filter((t) => t === name).length]);
    expect(counts.filter(([, count]) => count !== 1)).toEqual([]);
    expect(tabled).toHaveLength(COMMAND_NAMES.length);
  });

  it("word a row's sentences from its noun and what it was doing", () => {
    expect(
      sentencesOf([isNull, "backup list command", "Listing backups"], { unknown: true }),
    ).toEqual({
      invalid: "The backup list command returned an invalid response.",
      fallback: "Listing backups failed with an unknown error.",
    });
    expect(
      sentencesOf(
        { guard: isNull, invalid: "Odd.", doing: "Reading", unknown: false },
        { unknown: true },
      ),
    ).toEqual({
      invalid: "Odd.",
      fallback: "Reading failed.",
    });
  });
});
