import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { readActivityLog } from "../app/activityLog";
import type { ExportJob, ImportJob } from "../app/commands";
import { notificationStore, resetAnnouncedMemory } from "../app/notifications";
import { RETAIL, cloneJob, completed } from "../app/testing/pages";
import {
  announceEnded,
  cloneAnnouncement,
  exportAnnouncement,
  fileNameOf,
  importAnnouncement,
} from "./useJobAnnouncements";

const AT = "2025-06-01T10:00:00.000Z";

beforeEach(() => notificationStore.setState({ notifications: [] }));
afterEach(() => resetAnnouncedMemory());

describe("what an ended clone leaves", () => {
  it.each([
    [
      "a completed clone",
      completed(),
      {
        outcome: "completed",
        title: "Hero (Silvermoon) → Twink (Silvermoon)",
        detail: "10 files · 2.7 KB · 3 AddOns switched",
        backupFileName: "ondri-backup-1760000000-files.zip",
      },
      {
        tone: "success",
        title: "Twink now has Hero's UI",
        description: "10 files · 3 AddOns switched · undo it from History",
      },
    ],
    [
      "a failed clone with its reason",
      cloneJob({ state: "failed", errorMessage: "Could not copy a.lua: busy" }),
      { outcome: "failed", detail: "Silvermoon · ANA#1", backupFileName: null },
      {
        tone: "error",
        title: "Cloning onto Twink failed",
        description: "Could not copy a.lua: busy",
      },
    ],
    [
      "a failed clone without one",
      cloneJob({ state: "failed" }),
      { outcome: "failed", errorMessage: null },
      {
        tone: "error",
        title: "Cloning onto Twink failed",
        description: "The clone did not finish.",
      },
    ],
    [
      "a stopped clone",
      cloneJob({ state: "cancelled", errorMessage: "Stopped before anything was copied." }),
      { outcome: "cancelled", packagePath: null },
      {
        tone: "info",
        title: "Cloning onto Twink was stopped",
        description: "Stopped before anything was copied.",
      },
    ],
  ])("%s", (_name, job, entry, notice) => {
    const announced = cloneAnnouncement(job, AT);
    expect(announced.entry).toMatchObject({
      id: job.jobId,
      kind: "clone",
      at: AT,
      gamePath: RETAIL,
      ...entry,
    });
    expect(announced.notice).toEqual(notice);
  });
});

const exportJob = (more: Partial<ExportJob> = {}): ExportJob => ({
  jobId: "export-1-1",
  gamePath: RETAIL,
  state: "completed",
  progressPercent: 100,
  startedAtUnix: "1",
  finishedAtUnix: "2",
  errorMessage: null,
  cancelRequested: false,
  result: {
    exportPath: `${RETAIL}/Exports/My UI.ondri`,
    fileName: "My UI.ondri",
    createdAtUnix: "2",
    sizeBytes: 46387,
    gameVersionLabel: "11.1.5",
    metadata: {
      includes: ["WTF"],
      addonDirectories: 12,
      savedVariablesFiles: 53,
      savedVariablesBytes: 1,
      wtfFiles: 1,
      wtfDirectories: 1,
      settingsAddonCount: 0,
      validation: { requiredRoots: ["WTF"], containsSavedVariables: true },
    },
  },
  ...more,
});

describe("what an ended export or import leaves", () => {
  it("a built package names its file and what it carries", () => {
    const { entry, notice } = exportAnnouncement(exportJob(), AT);
    expect(entry).toMatchObject({
      kind: "export",
      title: "My UI.ondri",
      detail: "45.3 KB · 12 AddOn folders · 53 settings files",
      packagePath: `${RETAIL}/Exports/My UI.ondri`,
      backupPath: null,
    });
    expect(notice).toEqual({
      tone: "success",
      title: "Package built",
      description: "My UI.ondri — 45.3 KB",
    });
    const bare = exportAnnouncement(
      exportJob({
        result: {
          ...exportJob().result!,
          metadata: { ...exportJob().result!.metadata, addonDirectories: 0 },
        },
      }),
      AT,
    );
    expect(bare.entry.detail).toBe("45.3 KB · 53 settings files");
  });

  it("a failed export wrote no package, and says why", () => {
    const { entry, notice } = exportAnnouncement(
      exportJob({ state: "failed", result: null, errorMessage: "disk full" }),
      AT,
    );
    expect(entry).toMatchObject({
      outcome: "failed",
      title: "Package",
      detail: "No package was written.",
      errorMessage: "disk full",
    });
    expect(notice).toEqual({ tone: "error", title: "Package not built", description: "disk full" });
  });

  it.each([
    ["C:\\Users\\Ana\\Downloads\\Healer UI.ondri", "Healer UI.ondri"],
    ["/home/ana/Healer UI.ondri", "Healer UI.ondri"],
    ["Healer UI.ondri", "Healer UI.ondri"],
  ])("the file name of %s", (path, name) => {
    expect(fileNameOf(path)).toBe(name);
  });

  it("an import without a result wrote nothing", () => {
    const job = {
      jobId: "import-1-1",
      gamePath: RETAIL,
      state: "cancelled",
      errorMessage: "Stopped",
      result: null,
    } as unknown as ImportJob;
    expect(importAnnouncement(job, AT).entry).toMatchObject({
      kind: "import",
      outcome: "cancelled",
      title: "Import",
      detail: "No files were written.",
      backupPath: null,
      packagePath: null,
    });
  });

  it.each([
    [
      "completed",
      { importedFiles: 1, skippedFiles: 0 },
      "1 file imported · 0 skipped",
      { tone: "success", title: "UI imported" },
    ],
    ["failed", null, "No files were written.", { tone: "error", title: "Import failed" }],
    ["cancelled", null, "No files were written.", { tone: "info", title: "Import stopped" }],
  ] as const)("an import that %s is announced", (state, counts, detail, notice) => {
    const job = {
      jobId: "import-1-2",
      gamePath: RETAIL,
      state,
      errorMessage: state === "completed" ? null : "The package is damaged.",
      result: counts && {
        ...counts,
        packagePath: "/home/ana/Healer UI.ondri",
        backup: { backupPath: "/b/x.zip", fileName: "x.zip" },
      },
    } as unknown as ImportJob;
    const announced = importAnnouncement(job, AT);
    expect(announced.entry.detail).toBe(detail);
    expect(announced.notice).toMatchObject(notice);
    if (state === "completed")
      expect(announced.notice?.description).toBe(
        "Healer UI.ondri · 1 file imported · 0 skipped · undo it from History",
      );
    else expect(announced.notice?.description).toBe("The package is damaged.");
  });

  it.each([
    [
      0,
      10,
      "info",
      "Nothing changed",
      "Healer UI.ondri · you kept your own 10 files; no file was written.",
    ],
    [
      0,
      0,
      "info",
      "Nothing changed",
      "Healer UI.ondri · this PC already had everything in it; no file was written.",
    ],
    [
      3,
      7,
      "success",
      "UI imported",
      "Healer UI.ondri · 3 files imported · 7 skipped · undo it from History",
    ],
  ] as const)(
    "an import that wrote %i files and kept %i is told as it went",
    (importedFiles, skippedFiles, tone, title, description) => {
      const job = {
        jobId: "import-1-3",
        gamePath: RETAIL,
        state: "completed",
        errorMessage: null,
        result: {
          importedFiles,
          skippedFiles,
          packagePath: "/home/ana/Healer UI.ondri",
          backup: { backupPath: "/b/x.zip", fileName: "x.zip" },
        },
      } as unknown as ImportJob;
      expect(importAnnouncement(job, AT).notice).toEqual({ tone, title, description });
    },
  );
});

describe("announcing ended jobs", () => {
  it("records and announces each ended job once, and leaves running ones alone", () => {
    const jobs = [
      cloneJob({ jobId: "a" }),
      completed({ jobId: "b" }),
      cloneJob({ jobId: "c", state: "failed" }),
    ];
    expect(announceEnded(jobs, cloneAnnouncement)).toBe(true);
    expect(announceEnded(jobs, cloneAnnouncement)).toBe(false);
    expect(
      readActivityLog()
        .map((e) => e.id)
        .sort(),
    ).toEqual(["b", "c"]);
    expect(notificationStore.getState().notifications).toHaveLength(2);
    // The one still running is announced once it has ended.
    expect(announceEnded([completed({ jobId: "a" })], cloneAnnouncement)).toBe(true);
    expect(readActivityLog()).toHaveLength(3);
  });
});
