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
import { commandTable, requireDesktop, requireInstallation, requireText } from "./call";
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

const imports = commandTable({
  pick_ondri_profile_file: [nullable(isString), "profile picker", "Opening the profile picker"],
  analyze_ondri_import: [
    isImportAnalysis,
    "import analysis command",
    "Analyzing the profile package",
  ],
  import_ondri_profile: [isImportResult, "import command", "Importing the profile"],
  start_ondri_import: [isImportJob, "import start command", "Starting the profile import"],
  list_ondri_import_jobs: [
    arrayOf(isImportJob),
    "import jobs command",
    "Loading profile import progress",
  ],
  cancel_ondri_import_job: [isImportJob, "import cancel command", "Cancelling the profile import"],
});

/** The package file the user chose, or null when the dialog was cancelled. */
export async function pickOndriProfileFile(): Promise<string | null> {
  requireDesktop(IMPORT_ONLY);
  return imports.pick_ondri_profile_file({});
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
  const args = {
    gamePath: requireInstallation(IMPORT_ONLY, gamePath),
    packagePath: requireText(packagePath, PACKAGE_REQUIRED),
    profileMapping,
    targetCharacter,
    ...(selection !== null ? { selection } : {}),
  };
  return imports.analyze_ondri_import(args);
}

function importArgs(
  gamePath: string,
  packagePath: string,
  conflictResolution: ImportConflictResolution,
  selection: ImportSelection,
) {
  return {
    gamePath: requireInstallation(IMPORT_ONLY, gamePath),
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
  return imports.import_ondri_profile(
    importArgs(gamePath, packagePath, conflictResolution, selection),
  );
}

export async function startOndriImport(
  gamePath: string,
  packagePath: string,
  conflictResolution: ImportConflictResolution,
  selection: ImportSelection,
): Promise<ImportJob> {
  return imports.start_ondri_import(
    importArgs(gamePath, packagePath, conflictResolution, selection),
  );
}

export async function listOndriImportJobs(gamePath: string): Promise<ImportJob[]> {
  const path = requireInstallation(IMPORT_ONLY, gamePath);
  return imports.list_ondri_import_jobs({ gamePath: path });
}

export async function cancelOndriImportJob(jobId: string): Promise<ImportJob> {
  const id = requireText(jobId, "An import job id is required.");
  return imports.cancel_ondri_import_job({ jobId: id });
}
