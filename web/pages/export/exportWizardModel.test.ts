import { describe, expect, it } from "vitest";
import type { ExportJob } from "../../app/commands";
import { ALL_SCOPE } from "./exportModel";
import {
  canEnter,
  cancelDisabledOf,
  endedEntryOf,
  errorsOf,
  isReading,
  readsNow,
  reviewRows,
  reviewTiles,
  runViewOf,
  shownJobOf,
  sourceHint,
  wizardDescription,
  type ScanProgress,
} from "./exportWizardModel";

const job = (jobId: string, more: Partial<ExportJob> = {}): ExportJob => ({
  jobId,
  gamePath: "/wow",
  state: "running",
  progressPercent: 10,
  startedAtUnix: "1760000000",
  finishedAtUnix: null,
  result: null,
  errorMessage: null,
  cancelRequested: false,
  ...more,
});
const result = (fileName: string): NonNullable<ExportJob["result"]> => ({
  exportPath: `/exports/${fileName}`,
  fileName,
  createdAtUnix: "1760000003",
  sizeBytes: 3 * 1024,
  gameVersionLabel: "_retail_",
  metadata: {
    includes: ["WTF"],
    addonDirectories: 0,
    savedVariablesFiles: 4,
    savedVariablesBytes: 4096,
    wtfFiles: 5,
    wtfDirectories: 2,
    settingsAddonCount: 2,
    validation: { requiredRoots: ["WTF"], containsSavedVariables: true },
  },
});
const hero = { accountName: "ANA#1", realmName: "Silvermoon", characterName: "Hero" };

/** Both scans in from the cache, nothing running. */
const settled: ScanProgress = {
  scanning: false,
  loading: false,
  addonsNeedScan: false,
  addonsFailed: false,
  addonsCached: true,
  wtfNeedsScan: false,
  wtfFailed: false,
};

describe("entering the export wizard", () => {
  const cases: [string, Parameters<typeof canEnter>[0], boolean][] = [
    [
      "without an installation, as soon as the installations are known",
      { entered: false, installationPending: false, gamePath: null, jobsRead: false },
      true,
    ],
    [
      "with an installation, only once its job list has answered",
      { entered: false, installationPending: false, gamePath: "/wow", jobsRead: false },
      false,
    ],
    [
      "with an installation and its job list read",
      { entered: false, installationPending: false, gamePath: "/wow", jobsRead: true },
      true,
    ],
    [
      "not while the installations are still being read",
      { entered: false, installationPending: true, gamePath: null, jobsRead: true },
      false,
    ],
    [
      "only once",
      { entered: true, installationPending: false, gamePath: "/wow", jobsRead: true },
      false,
    ],
  ];
  it.each(cases)("%s", (_, input, expected) => expect(canEnter(input)).toBe(expected));
});

describe("reading the installation", () => {
  type Read = { gamePath: string | null; resetFor: string | null; scanIn: boolean };
  const read: Read = { gamePath: "/wow", resetFor: null, scanIn: true };
  const cases: [string, ScanProgress & Read, boolean, boolean][] = [
    // name, progress, still reading, selects everything now
    ["both scans in", { ...settled, ...read }, false, true],
    [
      "the AddOn scan failed: the step stops reading and the settings are selected",
      { ...settled, ...read, addonsCached: false, addonsNeedScan: true, addonsFailed: true },
      false,
      true,
    ],
    [
      "the AddOn scan not started yet",
      { ...settled, ...read, addonsCached: false, addonsNeedScan: true },
      true,
      false,
    ],
    [
      "the WTF scan not started yet",
      { ...settled, ...read, scanIn: false, wtfNeedsScan: true },
      true,
      false,
    ],
    [
      "the WTF scan failed: no longer reading, but nothing to select",
      { ...settled, ...read, scanIn: false, wtfNeedsScan: true, wtfFailed: true },
      false,
      false,
    ],
    ["a scan running", { ...settled, ...read, scanning: true }, true, false],
    ["a cache loading", { ...settled, ...read, loading: true }, true, false],
    [
      "the installation already read once on this page",
      { ...settled, ...read, resetFor: "/wow" },
      false,
      false,
    ],
    [
      "another installation chosen after the first was read",
      { ...settled, ...read, resetFor: "/classic" },
      false,
      true,
    ],
    ["no installation", { ...settled, ...read, gamePath: null }, false, false],
  ];
  it.each(cases)("%s", (_, input, reading, selects) => {
    expect(isReading(input)).toBe(reading);
    expect(readsNow(input)).toBe(selects);
  });
});

describe("the job on screen", () => {
  const listed = job("export-1", { progressPercent: 40 });
  const answer = job("export-1", { progressPercent: 0 });
  const cases: [string, ExportJob[], string | null, ExportJob | null, ExportJob | null][] = [
    ["the listed job wins over the start's answer", [listed], "export-1", answer, listed],
    ["the start's answer until the list has it", [], "export-1", answer, answer],
    ["not a start's answer for another job", [], "export-2", answer, null],
    ["none while the start has not been answered", [listed], null, answer, null],
  ];
  it.each(cases)("%s", (_, jobs, jobId, started, expected) =>
    expect(shownJobOf(jobs, jobId, started)).toBe(expected),
  );
});

describe("the build's view", () => {
  const cases: [string, Parameters<typeof runViewOf>[0], string][] = [
    [
      "completed",
      { completed: true, startFailed: false, job: job("a", { state: "completed" }) },
      "ready",
    ],
    ["the start failed", { completed: false, startFailed: true, job: null }, "failed"],
    [
      "the job failed",
      { completed: false, startFailed: false, job: job("a", { state: "failed" }) },
      "failed",
    ],
    [
      "the job was cancelled",
      { completed: false, startFailed: false, job: job("a", { state: "cancelled" }) },
      "failed",
    ],
    ["the job runs", { completed: false, startFailed: false, job: job("a") }, "progress"],
    ["starting, no job yet", { completed: false, startFailed: false, job: null }, "progress"],
  ];
  it.each(cases)("%s", (_, input, expected) => expect(runViewOf(input)).toBe(expected));

  const cancels: [string, ExportJob | null, string | null, boolean, boolean][] = [
    ["a running job", job("a"), "a", false, false],
    ["no job yet", null, "a", false, true],
    ["the start not answered", job("a"), null, false, true],
    ["a cancel being sent", job("a"), "a", true, true],
    ["a cancel already asked for", job("a", { cancelRequested: true }), "a", false, true],
  ];
  it.each(cancels)("Cancel with %s", (_, shown, jobId, cancelling, disabled) =>
    expect(cancelDisabledOf(shown, jobId, cancelling)).toBe(disabled),
  );
});

describe("the failures under the wizard", () => {
  const cases: [string, unknown[], ExportJob | null, string[]][] = [
    ["none", [null, undefined, null], null, []],
    [
      "each source's sentence, in order",
      [new Error("The scan failed."), null, { message: "The list failed." }],
      null,
      ["The scan failed.", "The list failed."],
    ],
    ["a failure without a sentence is left out", [{ code: "x" }, new Error("")], null, []],
    [
      "a failed job's own sentence last",
      [new Error("Opening failed.")],
      job("a", { state: "failed", errorMessage: "The disk is full." }),
      ["Opening failed.", "The disk is full."],
    ],
    [
      "a cancelled job's sentence is not a failure",
      [],
      job("a", { state: "cancelled", errorMessage: "Stopped." }),
      [],
    ],
  ];
  it.each(cases)("%s", (_, failures, shown, expected) =>
    expect(errorsOf(failures, shown)).toEqual(expected),
  );
});

describe("the steps' texts", () => {
  it("describes the whole installation, or the scope it narrows to", () => {
    expect(wizardDescription(ALL_SCOPE)).toBe(
      "Packs this whole installation — every character's settings — into one .ondri file to open on your second machine. Your AddOns get installed there by their own updater; this carries the setup, not the AddOns.",
    );
    expect(wizardDescription(hero)).toBe(
      "Packs the settings of ANA#1 · Silvermoon · Hero into one .ondri file to open on your second machine. Your AddOns get installed there by their own updater; this carries the setup, not the AddOns.",
    );
  });

  it.each([
    [true, 3, 2, "Reading this installation…"],
    [false, 1, 0, "1 AddOn · 0 with settings"],
    [false, 3, 2, "3 AddOns · 2 with settings"],
  ])("the first step's hint (scanning %s, %i groups, %i with settings)", (scanning, g, s, text) =>
    expect(sourceHint(scanning, g, s)).toBe(text),
  );

  it.each([
    [
      "nothing named, game settings left out",
      {
        groups: 0,
        folders: 0,
        withSettings: 0,
        files: { count: 0, bytes: 0 },
        gameFiles: 0,
        includeSettings: false,
      },
      ["none listed", "0 files · 0 B", "left out"],
    ],
    [
      "groups, files and game settings",
      {
        groups: 2,
        folders: 3,
        withSettings: 1,
        files: { count: 1, bytes: 2048 },
        gameFiles: 4,
        includeSettings: true,
      },
      ["3 folders · not copied", "1 file · 2.0 KB", "files"],
    ],
  ])("the review's tiles: %s", (_, input, details) => {
    const tiles = reviewTiles(input);
    expect(tiles.map((t) => t.label)).toEqual(["AddOns named", "AddOn settings", "Game settings"]);
    expect(tiles.map((t) => t.value)).toEqual([
      String(input.groups),
      String(input.withSettings),
      String(input.gameFiles),
    ]);
    expect(tiles.map((t) => t.detail)).toEqual(details);
  });

  it("the review's rows, with and without a known game version", () => {
    expect(reviewRows("  My setup ", "Retail", hero, "My_setup.ondri")).toEqual([
      ["Name", "My setup"],
      ["Installation", "World of Warcraft Retail"],
      ["Game version", "Retail"],
      ["Characters", "ANA#1 · Silvermoon · Hero"],
      ["Output", "My_setup.ondri"],
    ]);
    expect(reviewRows("x", null, ALL_SCOPE, "x.ondri").slice(1, 4)).toEqual([
      ["Installation", "World of Warcraft"],
      ["Game version", "Unknown"],
      ["Characters", "All accounts, realms, and characters"],
    ]);
  });
});

describe("the activity log's line for an ended build", () => {
  const entry = { title: "Package", detail: "No package was written.", kind: "export" };
  const known = {
    name: "Started name",
    scope: "ANA#1 · All realms and characters",
    fallbackName: "Typed now",
    addonsNamed: 1,
  };
  const built = job("a", { state: "completed", result: result("Mine.ondri") });
  const cases: [string, ExportJob, Parameters<typeof endedEntryOf>[2], string, string][] = [
    [
      "a package: its file, scope, size, AddOns and files",
      built,
      known,
      "Mine.ondri",
      "ANA#1 · All realms and characters · 3.0 KB · 1 AddOn named · 4 settings files",
    ],
    [
      "a job started before the page was opened has no scope",
      built,
      { ...known, name: undefined, scope: undefined, addonsNamed: 2 },
      "Mine.ondri",
      "3.0 KB · 2 AddOns named · 4 settings files",
    ],
    [
      "no package: the name it was started with",
      job("a", { state: "failed" }),
      known,
      "Started name",
      entry.detail,
    ],
    [
      "no package and no started name: the name typed now",
      job("a", { state: "cancelled" }),
      { ...known, name: undefined },
      "Typed now",
      entry.detail,
    ],
  ];
  it.each(cases)("%s", (_, ended, k, title, detail) => {
    expect(endedEntryOf(ended, entry, k)).toEqual({ ...entry, title, detail });
  });
});
