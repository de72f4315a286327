/**
 * The contract with the core, checked against the golden answers its own tests write byte for
 * byte (src/commands/golden). Every answer record there must pass the guard its commands check it
 * with, and fail it once any member, at any depth, is dropped or given another JSON type; the
 * command names and the enumerations' names must be the core's. A change on either side fails
 * here until the other side follows.
 */
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { toError } from "../errors";
import type { Guard } from "../shape";
import {
  CLONE_PHASES,
  COMMAND_NAMES,
  IDENTITY_STATUSES,
  IMPORT_ACTIVITY_KINDS,
  IMPORT_ADDON_STATUSES,
  IMPORT_CONFLICT_KINDS,
  IMPORT_CONFLICT_RESOLUTIONS,
  IMPORT_FILE_STATUSES,
  IMPORT_PHASES,
  JOB_STATES,
  PACKAGE_TARGETS,
  REQUIRED_ADDON_STATUSES,
  SAVED_VARIABLES_OWNER_KINDS,
  SETTINGS_CATEGORIES,
  UPLOAD_PHASES,
  WOW_FLAVORS,
  isAddonFingerprint,
  isAddonIcon,
  isBackupDeletion,
  isBackupEntry,
  isBackupJob,
  isBackupSummary,
  isBackupsFolder,
  isCharacterCloneJob,
  isCharacterClonePlan,
  isCharacterCloneResult,
  isDeletedExport,
  isEnabledAddonList,
  isExportEntry,
  isExportJob,
  isExportSizeEstimate,
  isFingerprintProgress,
  isImportAnalysis,
  isImportJob,
  isImportResult,
  isInstalledAddon,
  isPackageDownloadJob,
  isPackageUploadJob,
  isRestoreResult,
  isWowInstallation,
  isWtfScanResult,
  toCloneError,
} from ".";

/** The guard of each answer record, by the record's name (a golden file's name up to its first dot). */
const ANSWER_GUARDS: Record<string, Guard<unknown>> = {
  WowInstallation: isWowInstallation,
  InstalledAddon: isInstalledAddon,
  EnabledAddonList: isEnabledAddonList,
  AddonFingerprint: isAddonFingerprint,
  FingerprintProgress: isFingerprintProgress,
  AddonIcon: isAddonIcon,
  WtfScanResult: isWtfScanResult,
  ExportJob: isExportJob,
  ExportSizeEstimate: isExportSizeEstimate,
  ExportEntry: isExportEntry,
  DeletedExport: isDeletedExport,
  BackupsFolder: isBackupsFolder,
  BackupEntry: isBackupEntry,
  BackupJob: isBackupJob,
  BackupSummary: isBackupSummary,
  RestoreResult: isRestoreResult,
  BackupDeletion: isBackupDeletion,
  ImportAnalysis: isImportAnalysis,
  ImportResult: isImportResult,
  ImportJob: isImportJob,
  PackageUploadJob: isPackageUploadJob,
  PackageDownloadJob: isPackageDownloadJob,
  CharacterClonePlan: isCharacterClonePlan,
  CharacterCloneResult: isCharacterCloneResult,
  CharacterCloneJob: isCharacterCloneJob,
};

/** Members a record may leave out by design; given, they must still have their type. */
const OPTIONAL_MEMBERS: Record<string, string[]> = {
  CharacterClonePlan: [".availableCategories"],
};

/** How each error shape becomes the message the user reads. */
const ERROR_MESSAGES: Record<string, (failure: unknown) => string> = {
  ErrorRecord: (failure) => toError(FALLBACK, failure).message,
  ProfilePictureError: (failure) => toError(FALLBACK, failure).message,
  CharacterCloneError: (failure) => toCloneError(FALLBACK, failure).message,
};
const FALLBACK = "fallback";

const WIRE_ENUMS: Record<string, readonly string[]> = {
  JobState: JOB_STATES,
  WowFlavor: WOW_FLAVORS,
  SettingsCategory: SETTINGS_CATEGORIES,
  PackageTarget: PACKAGE_TARGETS,
  SavedVariablesOwnerKind: SAVED_VARIABLES_OWNER_KINDS,
  ImportPhase: IMPORT_PHASES,
  ImportAddonStatus: IMPORT_ADDON_STATUSES,
  RequiredAddonStatus: REQUIRED_ADDON_STATUSES,
  ImportFileStatus: IMPORT_FILE_STATUSES,
  ImportConflictKind: IMPORT_CONFLICT_KINDS,
  IdentityStatus: IDENTITY_STATUSES,
  ImportActivityKind: IMPORT_ACTIVITY_KINDS,
  ImportConflictResolution: IMPORT_CONFLICT_RESOLUTIONS,
  ClonePhase: CLONE_PHASES,
  UploadPhase: UPLOAD_PHASES,
};

const GOLDEN_DIR = join(__dirname, "../../../src/commands/golden");
const CONTRACT_FILES = ["command-names", "wire-enums", "command-arguments"];

type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

const golden = (name: string): Json =>
  JSON.parse(readFileSync(join(GOLDEN_DIR, `${name}.json`), "utf8")) as Json;
const goldenNames = readdirSync(GOLDEN_DIR)
  .filter((file) => file.endsWith(".json"))
  .map((file) => file.slice(0, -".json".length));
const recordOf = (name: string) => name.split(".")[0]!;
const answers = goldenNames.filter((name) => recordOf(name) in ANSWER_GUARDS);
const errors = goldenNames.filter((name) => recordOf(name) in ERROR_MESSAGES);

/** A value of another JSON type than `value`, and not null (which optional members accept). */
function mistyped(value: Json): Json {
  if (typeof value === "string") return 7;
  if (typeof value === "number") return "7";
  if (typeof value === "boolean") return "true";
  if (Array.isArray(value)) return {};
  if (value === null) return {};
  return [];
}

type Key = string | number;
type Change = { path: string; changed: Json };

/** Every member of an object and element of a list below `value`, as the keys that lead to it. */
function memberPaths(value: Json, prefix: Key[] = []): Key[][] {
  const children: [Key, Json][] = Array.isArray(value)
    ? value.map((item, i) => [i, item])
    : value !== null && typeof value === "object"
      ? Object.entries(value)
      : [];
  return children.flatMap(([key, child]) => [
    [...prefix, key],
    ...memberPaths(child, [...prefix, key]),
  ]);
}

/** A copy of `value` with the member at `path` dropped (undefined) or replaced. */
function changedAt(value: Json, path: Key[], replacement: Json | undefined): Json {
  const copy = structuredClone(value);
  let parent = copy as Record<Key, Json>;
  for (const key of path.slice(0, -1)) parent = parent[key] as Record<Key, Json>;
  const last = path.at(-1)!;
  if (replacement === undefined) delete parent[last];
  else parent[last] = replacement;
  return copy;
}

const spell = (path: Key[]) =>
  path.map((key) => (typeof key === "number" ? `[${key}]` : `.${key}`)).join("");

/** Every answer that differs from `value` by one dropped or mistyped member, at any depth. */
function oneMemberWrong(value: Json, optional: readonly string[] = []): Change[] {
  return memberPaths(value).flatMap((path) => {
    const member = path.reduce<Json>((at, key) => (at as Record<Key, Json>)[key]!, value);
    // Dropping an element leaves a shorter list, which is a list all the same.
    const inList = typeof path.at(-1) === "number";
    const mayBeLeftOut = inList || optional.includes(spell(path));
    return [
      { path: `${spell(path)} mistyped`, changed: changedAt(value, path, mistyped(member)) },
      ...(mayBeLeftOut
        ? []
        : [{ path: `${spell(path)} dropped`, changed: changedAt(value, path, undefined) }]),
    ];
  });
}

describe("golden answers", () => {
  it("are all known to this side, and every guard here has one", () => {
    const unknown = goldenNames.filter(
      (name) =>
        !(recordOf(name) in ANSWER_GUARDS) &&
        !(recordOf(name) in ERROR_MESSAGES) &&
        !CONTRACT_FILES.includes(name),
    );
    expect(unknown).toEqual([]);
    const records = new Set(goldenNames.map(recordOf));
    expect(Object.keys(ANSWER_GUARDS).filter((record) => !records.has(record))).toEqual([]);
  });

  it.each(answers)("%s passes its record's guard", (name) => {
    expect(ANSWER_GUARDS[recordOf(name)]!(golden(name))).toBe(true);
  });

  it.each(answers)("%s fails it with any member dropped or mistyped", (name) => {
    const guard = ANSWER_GUARDS[recordOf(name)]!;
    const changes = oneMemberWrong(golden(name), OPTIONAL_MEMBERS[recordOf(name)]);
    expect(changes.length).toBeGreaterThan(0);
    expect(changes.filter(({ changed }) => guard(changed)).map(({ path }) => path)).toEqual([]);
  });

  it.each(errors)("%s gives its message, and the fallback without it", (name) => {
    const failure = golden(name) as Record<string, Json>;
    const read = ERROR_MESSAGES[recordOf(name)]!;
    const key = "message" in failure ? "message" : Object.keys(failure)[0]!;
    expect(read(failure)).toBe(failure[key]);
    const { [key]: _message, ...without } = failure;
    expect(read(without)).toBe(FALLBACK);
    expect(read({ ...failure, [key]: 7 })).toBe(FALLBACK);
  });
});

describe("names shared with the core", () => {
  it("the commands are the dispatcher's, in its order", () => {
    expect(COMMAND_NAMES).toEqual(golden("command-names"));
  });

  it("each enumeration has the core's names in the core's order", () => {
    expect(WIRE_ENUMS).toEqual(golden("wire-enums"));
  });
});
