/** Profile package import: the package picker, analysis, the import itself and import jobs. */
import {
  arrayOf,
  isBoolean,
  isCount,
  isDecimalText,
  isString,
  nullable,
  oneOf,
  record,
  type Guard,
  type Infer,
} from "../shape";
import { PATH_REQUIRED, requireDesktop, requireText, send } from "./call";
import { isExportProfileMetadata } from "./exportEngine";
import {
  isBackupEntry,
  jobMembers,
  isSettingsCategory,
  type CharacterTarget,
  type SettingsCategory,
} from "./shared";

export const IMPORT_PHASES = ["validating", "staging", "backup", "applying", "finalizing"] as const;
export const IMPORT_ADDON_STATUSES = ["installed", "missing"] as const;
export const REQUIRED_ADDON_STATUSES = ["installed", "versionDiffers", "missing"] as const;
export const IMPORT_FILE_STATUSES = ["new", "unchanged", "conflict"] as const;
export const IMPORT_CONFLICT_KINDS = ["fileContent", "typeMismatch"] as const;
export const IDENTITY_STATUSES = ["adapted", "passThrough", "manualReview"] as const;
export const IMPORT_ACTIVITY_KINDS = ["info", "success", "active"] as const;
export const IMPORT_CONFLICT_RESOLUTIONS = ["overwrite", "skip"] as const;
export type ImportConflictResolution = (typeof IMPORT_CONFLICT_RESOLUTIONS)[number];

const isTrue: Guard<true> = (value): value is true => value === true;

export const isImportProfileScope = record({
  accountName: isString,
  realmName: nullable(isString),
  characterName: nullable(isString),
});
export type ImportProfileScope = Infer<typeof isImportProfileScope>;

export const isImportProfileMapping = record({
  source: isImportProfileScope,
  target: isImportProfileScope,
});
export type ImportProfileMapping = Infer<typeof isImportProfileMapping>;

/** A package that failed validation is refused by the core, so an answer always holds a valid one. */
export const isImportValidation = record({
  valid: isTrue,
  formatVersion: isCount,
  packageKind: isString,
  createdAtUnix: isDecimalText,
  gameVersionLabel: isString,
  entryCount: isCount,
  fileCount: isCount,
  directoryCount: isCount,
  uncompressedSizeBytes: isCount,
  compressedSizeBytes: isCount,
  metadata: isExportProfileMetadata,
});

export const isImportConflict = record({
  path: isString,
  kind: oneOf(IMPORT_CONFLICT_KINDS),
  existingSizeBytes: nullable(isCount),
  packageSizeBytes: nullable(isCount),
});

export const isIdentityNotice = record({
  addonName: isString,
  status: oneOf(IDENTITY_STATUSES),
  message: isString,
});

export const isImportAnalysis = record({
  packagePath: isString,
  validation: isImportValidation,
  conflicts: arrayOf(isImportConflict),
  identicalFiles: isCount,
  newFiles: isCount,
  addons: arrayOf(
    record({
      name: isString,
      path: isString,
      status: oneOf(IMPORT_ADDON_STATUSES),
      localVersion: nullable(isString),
      packageVersion: nullable(isString),
    }),
  ),
  savedVariables: arrayOf(
    record({
      fileName: isString,
      path: isString,
      sizeBytes: isCount,
      status: oneOf(IMPORT_FILE_STATUSES),
    }),
  ),
  sourceProfiles: arrayOf(isImportProfileScope),
  profileMapping: nullable(isImportProfileMapping),
  addonCompatibility: arrayOf(isIdentityNotice),
  requiredAddons: arrayOf(
    record({
      folder: isString,
      name: isString,
      provider: isString,
      websiteUrl: isString,
      packageVersion: isString,
      installedVersion: nullable(isString),
      status: oneOf(REQUIRED_ADDON_STATUSES),
    }),
  ),
  requiresTargetCharacter: isBoolean,
  availableCategories: arrayOf(isSettingsCategory),
  shareProfileKey: isString,
});
export type ImportAnalysis = Infer<typeof isImportAnalysis>;

export const isImportResult = record({
  packagePath: isString,
  startedAtUnix: isDecimalText,
  completedAtUnix: isDecimalText,
  conflictResolution: oneOf(IMPORT_CONFLICT_RESOLUTIONS),
  validation: isImportValidation,
  conflicts: arrayOf(isImportConflict),
  backup: isBackupEntry,
  importedFiles: isCount,
  skippedFiles: isCount,
  unchangedFiles: isCount,
  importedBytes: isCount,
  profileMapping: nullable(isImportProfileMapping),
  addonCompatibility: arrayOf(isIdentityNotice),
  editModeLayout: nullable(isString),
});
export type ImportResult = Infer<typeof isImportResult>;

export const isImportJob = record({
  ...jobMembers,
  phase: oneOf(IMPORT_PHASES),
  result: nullable(isImportResult),
  activity: arrayOf(
    record({
      timestampUnix: isDecimalText,
      kind: oneOf(IMPORT_ACTIVITY_KINDS),
      message: isString,
    }),
  ),
  cancelRequested: isBoolean,
});
export type ImportJob = Infer<typeof isImportJob>;

/** What of a package an import applies. */
export type ImportSelection = {
  addons: boolean;
  savedVariables: boolean;
  settings: boolean;
  excludedCategories?: SettingsCategory[];
  profileMapping?: ImportProfileMapping | null;
  targetCharacter?: CharacterTarget | null;
};

const IMPORT_ONLY = "Import is only available in the Ondri desktop application.";
const PACKAGE_REQUIRED = "An Ondri profile package is required.";

/** The package file the user chose, or null when the dialog was cancelled. */
export async function pickOndriProfileFile(): Promise<string | null> {
  requireDesktop(IMPORT_ONLY);
  return send("pick_ondri_profile_file", {}, nullable(isString), {
    invalid: "The profile picker returned an invalid response.",
    fallback: "Opening the profile picker failed.",
  });
}

/**
 * What an import of the package would meet. With a `selection` (its parts and excluded
 * categories; the mapping and target are the arguments' own), what an import with that selection
 * writes, compared as it compares; the offered categories stay the whole package's.
 */
export async function analyzeOndriImport(
  gamePath: string,
  packagePath: string,
  profileMapping: ImportProfileMapping | null,
  targetCharacter: CharacterTarget | null,
  selection: ImportSelection | null = null,
): Promise<ImportAnalysis> {
  requireDesktop(IMPORT_ONLY);
  const args = {
    gamePath: requireText(gamePath, PATH_REQUIRED),
    packagePath: requireText(packagePath, PACKAGE_REQUIRED),
    profileMapping,
    targetCharacter,
    ...(selection !== null ? { selection } : {}),
  };
  return send("analyze_ondri_import", args, isImportAnalysis, {
    invalid: "The import analysis command returned an invalid response.",
    fallback: "Analyzing the profile package failed.",
  });
}

function importArgs(
  gamePath: string,
  packagePath: string,
  conflictResolution: ImportConflictResolution,
  selection: ImportSelection,
) {
  requireDesktop(IMPORT_ONLY);
  return {
    gamePath: requireText(gamePath, PATH_REQUIRED),
    packagePath: requireText(packagePath, PACKAGE_REQUIRED),
    conflictResolution,
    selection,
  };
}

/** Imports a package and answers once the import has finished. */
export async function importOndriProfile(
  gamePath: string,
  packagePath: string,
  conflictResolution: ImportConflictResolution,
  selection: ImportSelection,
): Promise<ImportResult> {
  const args = importArgs(gamePath, packagePath, conflictResolution, selection);
  return send("import_ondri_profile", args, isImportResult, {
    invalid: "The import command returned an invalid response.",
    fallback: "Importing the profile failed.",
  });
}

export async function startOndriImport(
  gamePath: string,
  packagePath: string,
  conflictResolution: ImportConflictResolution,
  selection: ImportSelection,
): Promise<ImportJob> {
  const args = importArgs(gamePath, packagePath, conflictResolution, selection);
  return send("start_ondri_import", args, isImportJob, {
    invalid: "The import start command returned an invalid response.",
    fallback: "Starting the profile import failed.",
  });
}

export async function listOndriImportJobs(gamePath: string): Promise<ImportJob[]> {
  requireDesktop(IMPORT_ONLY);
  const path = requireText(gamePath, PATH_REQUIRED);
  return send("list_ondri_import_jobs", { gamePath: path }, arrayOf(isImportJob), {
    invalid: "The import jobs command returned an invalid response.",
    fallback: "Loading profile import progress failed.",
  });
}

export async function cancelOndriImportJob(jobId: string): Promise<ImportJob> {
  const id = requireText(jobId, "An import job id is required.");
  return send("cancel_ondri_import_job", { jobId: id }, isImportJob, {
    invalid: "The import cancel command returned an invalid response.",
    fallback: "Cancelling the profile import failed.",
  });
}
