import { describe, expect, it } from "vitest";
import type { ImportJob, ImportSelection, RestoreResult } from "../../app/commands";
import { analysis, completedJob, importJob } from "./fixtures";
import {
  folderOf,
  importErrors,
  importFacts,
  pageImportAnnouncement,
  planKey,
  runActionError,
  runningToFollow,
  undoneTextOf,
  type DoneJob,
  type ImportFailures,
  type ImportReads,
} from "./importFacts";
import { defaultSelection } from "./importModel";
import { initialImportState, type ImportState } from "./importState";

const PACKAGE = "/home/ana/Downloads/Raid UI.ondri";
const hero = { accountName: "ANA#1", realmName: "Silvermoon", characterName: "Hero" };
const alt = { ...hero, characterName: "Alt" };
const analysed = analysis({ packagePath: PACKAGE });
const needsTarget = analysis({ packagePath: PACKAGE, requiresTargetCharacter: true });
const review: ImportState = {
  ...initialImportState(PACKAGE, null),
  step: "review",
  analysis: analysed,
};
const reviewKey = planKey(PACKAGE, review.selection);
const reads: ImportReads = {
  jobs: [],
  started: undefined,
  startFailed: false,
  plan: { data: undefined, key: undefined, pending: false, failed: false },
};
const running = importJob({ jobId: "import-2" });
const finished = completedJob(analysed, { jobId: "import-3" });

describe("what the import wizard works out", () => {
  it.each<[string, ImportState, Partial<ImportReads>, Record<string, unknown>]>([
    [
      "the state's step, with no job",
      review,
      {},
      { shownStep: "review", followed: null, done: null, interrupted: false },
    ],
    ["a running import shows the last step", review, { jobs: [running] }, { shownStep: "run" }],
    [
      "the followed job is the list's",
      { ...review, step: "run", jobId: "import-2" },
      { jobs: [running], started: { ...running, progressPercent: 1 } },
      { followed: running, followedRuns: true, done: null },
    ],
    [
      "or the start's answer before the list holds it",
      { ...review, step: "run", jobId: "import-2" },
      { started: running },
      { followed: running, followedRuns: true },
    ],
    [
      "a start's answer for another job is not followed",
      { ...review, step: "run", jobId: "import-9" },
      { started: running },
      { followed: null },
    ],
    [
      "a completed import with its result is done",
      { ...review, step: "run", jobId: "import-3" },
      { jobs: [finished] },
      { done: finished, followedRuns: false, interrupted: false },
    ],
    [
      "a completed import without a result is not",
      { ...review, step: "run", jobId: "import-3" },
      { jobs: [{ ...finished, result: null }] },
      { done: null },
    ],
    [
      "a failed start interrupts",
      { ...review, step: "run" },
      { startFailed: true },
      { interrupted: true },
    ],
    [
      "a failed import interrupts",
      { ...review, step: "run", jobId: "import-2" },
      { jobs: [{ ...running, state: "failed" }] },
      { interrupted: true },
    ],
    [
      "a cancelled import interrupts",
      { ...review, step: "run", jobId: "import-2" },
      { jobs: [{ ...running, state: "cancelled" }] },
      { interrupted: true },
    ],
  ])("%s", (_, state, read, expected) => {
    expect(importFacts(state, { ...reads, ...read })).toMatchObject(expected);
  });

  it.each<[string, Partial<ImportState>, boolean, boolean]>([
    ["no character needed", { analysis: analysed }, false, false],
    ["a character needed and none chosen", { analysis: needsTarget }, false, true],
    [
      "a blank name is no character",
      {
        analysis: needsTarget,
        selection: { ...defaultSelection(), targetCharacter: { ...hero, characterName: " " } },
      },
      false,
      true,
    ],
    [
      "the analysis was made for the chosen character",
      {
        analysis: needsTarget,
        analysedTarget: hero,
        selection: { ...defaultSelection(), targetCharacter: { ...hero } },
      },
      false,
      false,
    ],
    [
      "another character was chosen since",
      {
        analysis: needsTarget,
        analysedTarget: hero,
        selection: { ...defaultSelection(), targetCharacter: alt },
      },
      true,
      false,
    ],
  ])("the character: %s", (_, change, staleForTarget, awaitingTarget) => {
    expect(importFacts({ ...review, ...change }, reads)).toMatchObject({
      staleForTarget,
      awaitingTarget,
    });
  });

  const plan = analysis({ packagePath: PACKAGE, newFiles: 4 });
  it.each<[string, Partial<ImportState>, Partial<ImportReads["plan"]>, boolean, boolean]>([
    ["nothing asked yet: the review asks", {}, {}, false, true],
    ["the answer for this selection is the plan", {}, { data: plan, key: reviewKey }, true, false],
    ["an answer for another selection is not", {}, { data: plan, key: "other" }, false, true],
    ["while one is asked, no other", {}, { pending: true, key: "other" }, false, false],
    [
      "a failure for this selection is not asked again",
      {},
      { failed: true, key: reviewKey },
      false,
      false,
    ],
    ["a failure for another selection is", {}, { failed: true, key: "other" }, false, true],
    ["only on the review", { step: "contents" }, {}, false, false],
    ["only with the package read", { analysis: null }, {}, false, false],
    ["only with a package", { packagePath: null }, {}, false, false],
  ])("the review's analysis: %s", (_, change, read, hasPlan, needsPlan) => {
    const facts = importFacts(
      { ...review, ...change },
      { ...reads, plan: { ...reads.plan, ...read } },
    );
    expect(facts.plan !== null).toBe(hasPlan);
    expect(facts.needsPlan).toBe(needsPlan);
  });

  it("keys the review's analysis by everything of the selection, not the order of categories", () => {
    const base: ImportSelection = { ...defaultSelection(), excludedCategories: ["macros", "chat"] };
    expect(planKey(PACKAGE, base)).toBe(
      planKey(PACKAGE, { ...base, excludedCategories: ["chat", "macros"] }),
    );
    expect(planKey(PACKAGE, base)).not.toBe(planKey(PACKAGE, { ...base, addons: false }));
    expect(planKey(PACKAGE, base)).not.toBe(planKey(PACKAGE, { ...base, targetCharacter: hero }));
    expect(planKey(PACKAGE, base)).not.toBe(planKey("/other.ondri", base));
  });

  it.each<[string, Partial<ImportState>, ImportJob[], string | null]>([
    ["nothing runs", {}, [finished], null],
    ["an import runs: follow it", {}, [finished, running], "import-2"],
    ["already followed on the last step", { step: "run", jobId: "import-1" }, [running], null],
    [
      "on another step: back to the last",
      { step: "review", jobId: "import-1" },
      [running],
      "import-2",
    ],
    ["on the last step without a job", { step: "run" }, [running], "import-2"],
  ])("follows a running import: %s", (_, change, jobs, expected) => {
    expect(runningToFollow({ ...review, ...change }, jobs)).toBe(expected);
  });
});

const noFailures: ImportFailures = {
  picker: null,
  analyzer: null,
  mismatch: false,
  planner: null,
  start: null,
  jobs: null,
  cancel: null,
  openBackups: null,
  launch: null,
  scan: null,
  followed: null,
  done: false,
};

describe("the failures the import wizard says", () => {
  it.each<[string, Partial<ImportFailures>, string[]]>([
    ["none", {}, []],
    [
      "each call's own, in order, with the fallback when it gave no text",
      {
        picker: {},
        analyzer: new Error("Not a package."),
        planner: "Busy.",
        start: {},
        jobs: {},
        cancel: {},
        openBackups: {},
        launch: {},
        scan: {},
      },
      [
        "Opening the profile picker failed.",
        "Not a package.",
        "Busy.",
        "Starting the profile import failed.",
        "Loading profile import progress failed.",
        "Cancelling the profile import failed.",
        "Opening backups folder failed.",
        "Launching World of Warcraft failed.",
        "Scanning the WTF folder failed.",
      ],
    ],
    ["another game version is said apart", { analyzer: "Classic", mismatch: true }, []],
    ["after the import the buttons say their own", { openBackups: {}, launch: {}, done: true }, []],
    [
      "a failed import says why, last",
      { scan: {}, followed: importJob({ state: "failed", errorMessage: "Disk full." }) },
      ["Scanning the WTF folder failed.", "Disk full."],
    ],
    ["a running import says nothing", { followed: importJob({ errorMessage: "Disk full." }) }, []],
  ])("%s", (_, failures, expected) => {
    expect(importErrors({ ...noFailures, ...failures })).toEqual(expected);
  });

  it.each<[string, unknown, unknown, string | null]>([
    ["none", null, null, null],
    ["the game's start first", "No game.", "No folder.", "No game."],
    ["the folder's", null, {}, "Opening backups folder failed."],
    ["the game's fallback", {}, null, "Launching World of Warcraft failed."],
  ])("beside the buttons: %s", (_, launch, openBackups, expected) => {
    expect(runActionError(launch, openBackups)).toBe(expected);
  });
});

describe("the completed import", () => {
  const done = finished as DoneJob;
  const restored: RestoreResult = {
    backupPath: done.result.backup.backupPath,
    restoredAtUnix: "1700000100",
    restoredPaths: [],
    restoredFileCount: 3,
    removedFileCount: 0,
    keptLinks: [],
  };
  it.each<[string, DoneJob | null, RestoreResult | undefined, string | undefined, string | null]>([
    ["not undone", done, undefined, undefined, null],
    [
      "undone from its restore point",
      done,
      restored,
      done.result.backup.backupPath,
      "Put back 3 files.",
    ],
    ["another restore point was put back", done, restored, "/elsewhere.zip", null],
    ["no completed import", null, restored, done.result.backup.backupPath, null],
  ])("undo: %s", (_, job, result, path, expected) => {
    expect(undoneTextOf(job, result, path)).toBe(expected);
  });

  it("names an ended import after the open package, and a completed one after its character", () => {
    const failed = importJob({ state: "failed", errorMessage: "Disk full." });
    const entry = pageImportAnnouncement(failed, PACKAGE, "2026-12-18T01:00:00Z").entry;
    expect(entry).toMatchObject({ title: "Raid UI.ondri", packagePath: PACKAGE });
    const landed = pageImportAnnouncement(finished, PACKAGE, "2026-12-18T01:00:00Z", "Hero");
    expect(landed.entry.detail).toMatch(/ · onto Hero$/);
  });

  it.each<[string | null, string | null]>([
    [null, null],
    ["backup.zip", null],
    ["/program/Backups/a.zip", "/program/Backups"],
    ["C:\\Ondri\\Backups\\a.zip", "C:\\Ondri\\Backups"],
  ])("the backups folder of %s", (path, expected) => {
    expect(folderOf(path)).toBe(expected);
  });
});
