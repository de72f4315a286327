/** Records of the import commands for the page's tests, built small. */
import type { ImportAnalysis, ImportJob } from "../../app/commands";

export type Conflict = ImportAnalysis["conflicts"][number];
export type Addon = ImportAnalysis["addons"][number];
export type SettingsFile = ImportAnalysis["savedVariables"][number];

export const conflict = (path: string, kind: Conflict["kind"] = "fileContent"): Conflict => ({
  path,
  kind,
  existingSizeBytes: 10,
  packageSizeBytes: 12,
});
export const addon = (name: string, more: Partial<Addon> = {}): Addon => ({
  name,
  path: `Interface/AddOns/${name}`,
  status: "installed",
  localVersion: null,
  packageVersion: null,
  ...more,
});
export const file = (
  fileName: string,
  status: SettingsFile["status"],
  path = "",
): SettingsFile => ({
  fileName,
  path: path || `WTF/Account/A/SavedVariables/${fileName}`,
  sizeBytes: 100,
  status,
});

export function analysis(more: Partial<ImportAnalysis> = {}, wtfFiles = 0): ImportAnalysis {
  return {
    packagePath: "/d/My UI.ondri",
    validation: {
      valid: true,
      formatVersion: 1,
      packageKind: "ondri-profile",
      createdAtUnix: "1700000000",
      gameVersionLabel: "_retail_",
      entryCount: 3,
      fileCount: 1,
      directoryCount: 2,
      uncompressedSizeBytes: 2048,
      compressedSizeBytes: 1024,
      metadata: {
        includes: ["Interface/AddOns", "WTF"],
        addonDirectories: 0,
        savedVariablesFiles: 0,
        savedVariablesBytes: 0,
        wtfFiles,
        wtfDirectories: 0,
        settingsAddonCount: 0,
        validation: { requiredRoots: ["Interface", "WTF"], containsSavedVariables: true },
      },
    },
    conflicts: [],
    identicalFiles: 0,
    newFiles: 0,
    addons: [],
    savedVariables: [],
    sourceProfiles: [],
    profileMapping: null,
    addonCompatibility: [],
    requiredAddons: [],
    requiresTargetCharacter: false,
    availableCategories: [],
    shareProfileKey: "",
    ...more,
  };
}

export function importJob(more: Partial<ImportJob> = {}): ImportJob {
  return {
    jobId: "import-1700000000-1",
    gamePath: "/games/World of Warcraft/_retail_",
    state: "running",
    phase: "staging",
    progressPercent: 20,
    startedAtUnix: "1700000000",
    finishedAtUnix: null,
    result: null,
    errorMessage: null,
    activity: [
      { timestampUnix: "1700000000", kind: "active", message: "Validating profile package" },
    ],
    cancelRequested: false,
    ...more,
  };
}

export function completedJob(a: ImportAnalysis, more: Partial<ImportJob> = {}): ImportJob {
  return importJob({
    state: "completed",
    phase: "finalizing",
    progressPercent: 100,
    finishedAtUnix: "1700000075",
    activity: [
      { timestampUnix: "1700000000", kind: "active", message: "Validating profile package" },
      { timestampUnix: "1700000075", kind: "success", message: "Import completed successfully" },
    ],
    result: {
      packagePath: a.packagePath,
      startedAtUnix: "1700000000",
      completedAtUnix: "1700000075",
      conflictResolution: "overwrite",
      validation: a.validation,
      conflicts: a.conflicts,
      backup: {
        backupPath: "/program/Backups/ondri-backup-1700000000-files.zip",
        fileName: "ondri-backup-1700000000-files.zip",
        createdAtUnix: "1700000000",
        sizeBytes: 100,
        includedPaths: ["WTF"],
      },
      importedFiles: 12,
      skippedFiles: 1,
      unchangedFiles: 3,
      importedBytes: 4096,
      profileMapping: null,
      addonCompatibility: [],
      editModeLayout: null,
    },
    ...more,
  });
}
