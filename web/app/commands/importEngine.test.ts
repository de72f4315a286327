/** The import wrappers: what they send, the checks before sending, and the answers they refuse. */
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { installFakeShell, reject } from "../testing/fakeShell";
import {
  analyzeOndriImport,
  cancelOndriImportJob,
  importOndriProfile,
  launchWorldOfWarcraft,
  listOndriImportJobs,
  pickOndriProfileFile,
  startOndriImport,
  type ImportSelection,
} from ".";

const golden = (name: string): unknown =>
  JSON.parse(readFileSync(join(__dirname, "../../../src/commands/golden", `${name}.json`), "utf8"));

let shell: ReturnType<typeof installFakeShell> | null = null;
afterEach(() => shell?.remove());

const selection: ImportSelection = {
  addons: true,
  savedVariables: true,
  settings: true,
  targetCharacter: { accountName: "ANA#1", realmName: "Silvermoon", characterName: "Hero" },
};

describe("import wrappers", () => {
  it("start sends the four arguments and answers the job", async () => {
    const job = golden("ImportJob.running");
    shell = installFakeShell({ start_ondri_import: () => job });
    await expect(
      startOndriImport(" /wow ", " /p/My UI.ondri ", "skip", selection),
    ).resolves.toEqual(job);
    expect(shell.calls).toEqual([
      {
        cmd: "start_ondri_import",
        args: {
          gamePath: "/wow",
          packagePath: "/p/My UI.ondri",
          conflictResolution: "skip",
          selection,
        },
      },
    ]);
  });

  it.each<[string, () => Promise<unknown>, string]>([
    [
      "a blank game path",
      () => startOndriImport(" ", "/p.ondri", "overwrite", selection),
      "A WoW installation path is required.",
    ],
    [
      "a blank package",
      () => startOndriImport("/wow", "", "overwrite", selection),
      "An Ondri profile package is required.",
    ],
    ["a blank job id", () => cancelOndriImportJob("  "), "An import job id is required."],
  ])("%s fails before anything is sent", async (_name, act, message) => {
    shell = installFakeShell({});
    await expect(act()).rejects.toThrow(message);
    expect(shell.calls).toEqual([]);
  });

  it("answers of the wrong shape are refused with the command's sentence", async () => {
    const done = golden("ImportJob.completed") as Record<string, unknown>;
    shell = installFakeShell({
      list_ondri_import_jobs: () => [{ ...done, progressPercent: "100" }],
      import_ondri_profile: () => ({ ...(golden("ImportResult.full") as object), backup: null }),
      cancel_ondri_import_job: () => ({ ...done, activity: null }),
    });
    await expect(listOndriImportJobs("/wow")).rejects.toThrow(
      "The import jobs command returned an invalid response.",
    );
    await expect(importOndriProfile("/wow", "/p.ondri", "overwrite", selection)).rejects.toThrow(
      "The import command returned an invalid response.",
    );
    await expect(cancelOndriImportJob("import-1-1")).rejects.toThrow(
      "The import cancel command returned an invalid response.",
    );
  });

  it("the core's error record gives its message; the dialog may answer null", async () => {
    shell = installFakeShell({
      cancel_ondri_import_job: () =>
        reject({ code: "importJobMissing", message: "Import job was not found: x" }),
      pick_ondri_profile_file: () => null,
    });
    await expect(cancelOndriImportJob("x")).rejects.toThrow("Import job was not found: x");
    await expect(pickOndriProfileFile()).resolves.toBeNull();
  });
});

describe("import wrappers outside the shell and on odd answers", () => {
  it.each<[string, () => Promise<unknown>]>([
    ["the picker", () => pickOndriProfileFile()],
    ["the analysis", () => analyzeOndriImport("/wow", "/p.ondri", null, null)],
    ["the start", () => startOndriImport("/wow", "/p.ondri", "overwrite", selection)],
    ["the job list", () => listOndriImportJobs("/wow")],
    ["the launch", () => launchWorldOfWarcraft("/wow")],
  ])("%s needs the desktop application", async (_name, act) => {
    await expect(act()).rejects.toThrow(
      "Import is only available in the Ondri desktop application.",
    );
  });

  it("the analysis sends the mapping and the target as given, null included", async () => {
    const analysis = golden("ImportAnalysis.full");
    shell = installFakeShell({ analyze_ondri_import: () => analysis });
    await expect(
      analyzeOndriImport(" /wow ", "/p.ondri", null, selection.targetCharacter!),
    ).resolves.toEqual(analysis);
    expect(shell.calls[0]?.args).toEqual({
      gamePath: "/wow",
      packagePath: "/p.ondri",
      profileMapping: null,
      targetCharacter: selection.targetCharacter,
    });
  });

  it.each<[string, Record<string, () => unknown>, () => Promise<unknown>, string]>([
    [
      "a picker answer that is no text",
      { pick_ondri_profile_file: () => 42 },
      () => pickOndriProfileFile(),
      "The profile picker returned an invalid response.",
    ],
    [
      "an analysis of a package that is not valid",
      {
        analyze_ondri_import: () => {
          const a = golden("ImportAnalysis.full") as { validation: Record<string, unknown> };
          return { ...a, validation: { ...a.validation, valid: false } };
        },
      },
      () => analyzeOndriImport("/wow", "/p.ondri", null, null),
      "The import analysis command returned an invalid response.",
    ],
    [
      "a start answer without its phase",
      { start_ondri_import: () => ({ ...(golden("ImportJob.running") as object), phase: "done" }) },
      () => startOndriImport("/wow", "/p.ondri", "overwrite", selection),
      "The import start command returned an invalid response.",
    ],
    [
      "a failure that says nothing",
      { analyze_ondri_import: () => reject(7) },
      () => analyzeOndriImport("/wow", "/p.ondri", null, null),
      "Analyzing the profile package failed.",
    ],
    [
      "a launch failure that says nothing",
      { launch_world_of_warcraft: () => reject({}) },
      () => launchWorldOfWarcraft("/wow"),
      "Launching World of Warcraft failed.",
    ],
    [
      "a failure given as text",
      { list_ondri_import_jobs: () => reject("The job list is gone.") },
      () => listOndriImportJobs("/wow"),
      "The job list is gone.",
    ],
  ])("%s", async (_name, handlers, act, message) => {
    shell = installFakeShell(handlers);
    await expect(act()).rejects.toThrow(message);
  });
});
