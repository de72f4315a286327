/**
 * The library of the user's own UIs on this PC: the record, its normalisation and the store file
 * that holds it. Records come back from the store, from the account and from packages, so every
 * one is checked and normalised before a page sees it.
 */
import { isDesktopApp } from "../bridge";
import { LIMITS } from "../backend/limits";
import { kvStore } from "../commands/index";
import { prefixedError } from "../errors";
import { isRecord } from "../shape";
import { readPictureCrop, type PictureCrop } from "./cropPicture";

export type ProfileScope = {
  accountName: string | null;
  realmName: string | null;
  characterName: string | null;
};

export type ProfileContent = {
  gamePath: string;
  addonDirectories: string[];
  savedVariablePaths: string[];
  includeSettings: boolean;
  scope: ProfileScope;
  capturedAt: string;
};

export type ProfileExportRecord = {
  exportPath: string;
  fileName: string;
  version: string;
  exportedAtUnix: string;
};

export type SavedProfile = {
  id: string;
  name: string;
  version: string;
  summary: string;
  description: string;
  changelog: string;
  tags: string[];
  screenshotPaths: string[];
  bannerPath: string | null;
  coverCrop: PictureCrop | null;
  bannerCrop: PictureCrop | null;
  highlights: string[];
  content: ProfileContent | null;
  exports: ProfileExportRecord[];
  createdAt: string;
  updatedAt: string;
};

/** What the user writes about a UI; the rest of the record is made by the program. */
export type ProfileDetails = Pick<
  SavedProfile,
  | "name"
  | "version"
  | "summary"
  | "description"
  | "changelog"
  | "tags"
  | "screenshotPaths"
  | "bannerPath"
  | "coverCrop"
  | "bannerCrop"
  | "highlights"
>;

export const PROFILES_STORE_FILE = "ondri-profiles.json";
export const PROFILES_STORE_KEY = "savedProfiles";
export const PROFILE_LIBRARY_LIMIT = 200;
export const profileLimits = {
  tags: LIMITS.tags,
  highlights: LIMITS.highlights,
  highlightLength: LIMITS.highlight,
  exports: 10,
} as const;

export const PROFILES_DESKTOP_ONLY =
  "Profiles are only available in the Ondri desktop application.";
export const PROFILES_BAD_SHAPE = "The saved profiles file has an unexpected shape.";
export const PROFILES_READ_FAILED = "Could not read your saved profiles.";
export const PROFILES_WRITE_FAILED = "Could not save your profiles.";
export const PROFILE_NEEDS_NAME = "A profile needs a name before it can be saved.";

export const libraryFullMessage = (limit: number = PROFILE_LIBRARY_LIMIT) =>
  `You already have ${limit} profiles. Delete one before adding another.`;

export const emptyProfileDetails = (): ProfileDetails => ({
  name: "",
  version: "1.0.0",
  summary: "",
  description: "",
  changelog: "",
  tags: [],
  screenshotPaths: [],
  bannerPath: null,
  coverCrop: null,
  bannerCrop: null,
  highlights: [],
});

// ---------------------------------------------------------------------------
// Checking and normalising.

const isText = (value: unknown): value is string => typeof value === "string";
const isTexts = (value: unknown): value is string[] => Array.isArray(value) && value.every(isText);
const isTextOrNull = (value: unknown) => value === null || isText(value);
const absentOrNull = (value: unknown) => value === undefined || value === null;
const isCrop = (value: unknown) => absentOrNull(value) || readPictureCrop(value) !== null;

const isScope = (value: unknown) =>
  isRecord(value) &&
  isTextOrNull(value.accountName) &&
  isTextOrNull(value.realmName) &&
  isTextOrNull(value.characterName);

export function isProfileContent(value: unknown): value is ProfileContent {
  return (
    isRecord(value) &&
    isText(value.gamePath) &&
    isTexts(value.addonDirectories) &&
    isTexts(value.savedVariablePaths) &&
    typeof value.includeSettings === "boolean" &&
    isText(value.capturedAt) &&
    isScope(value.scope)
  );
}

const isExportRecord = (value: unknown): value is ProfileExportRecord =>
  isRecord(value) &&
  isText(value.exportPath) &&
  isText(value.fileName) &&
  isText(value.version) &&
  isText(value.exportedAtUnix);

/** A record as the store may hold it: optional members absent, texts not yet trimmed. */
export function isStoredProfile(value: unknown): value is Record<string, unknown> {
  if (!isRecord(value)) return false;
  return (
    isText(value.id) &&
    value.id !== "" &&
    ["name", "version", "summary", "description", "changelog", "createdAt", "updatedAt"].every(
      (key) => isText(value[key]),
    ) &&
    isTexts(value.tags) &&
    isTexts(value.screenshotPaths) &&
    (value.bannerPath === undefined || isTextOrNull(value.bannerPath)) &&
    isCrop(value.coverCrop) &&
    isCrop(value.bannerCrop) &&
    (value.highlights === undefined || isTexts(value.highlights)) &&
    Array.isArray(value.exports) &&
    value.exports.every(isExportRecord) &&
    (value.content === null || isProfileContent(value.content))
  );
}

/** Trimmed, without empty ones, without repeats ignoring case (the first spelling kept). */
export function normalizeTags(tags: readonly string[]): string[] {
  const seen = new Set<string>();
  const kept: string[] = [];
  for (const tag of tags) {
    const trimmed = tag.trim();
    const key = trimmed.toLowerCase();
    if (trimmed === "" || seen.has(key)) continue;
    seen.add(key);
    kept.push(trimmed);
    if (kept.length === profileLimits.tags) break;
  }
  return kept;
}

export function normalizeHighlights(lines: readonly string[]): string[] {
  return lines
    .map((line) => line.trim().slice(0, profileLimits.highlightLength).trim())
    .filter((line) => line !== "")
    .slice(0, profileLimits.highlights);
}

function normalizePaths(paths: readonly string[]): string[] {
  const kept: string[] = [];
  for (const path of paths) if (path.trim() !== "" && !kept.includes(path)) kept.push(path);
  return kept;
}

const byCodeUnits = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

export function normalizeProfileContent(content: ProfileContent): ProfileContent {
  return {
    gamePath: content.gamePath,
    addonDirectories: [...content.addonDirectories].sort(byCodeUnits),
    savedVariablePaths: [...content.savedVariablePaths].sort(byCodeUnits),
    includeSettings: content.includeSettings,
    scope: {
      accountName: content.scope.accountName,
      realmName: content.scope.realmName,
      characterName: content.scope.characterName,
    },
    capturedAt: content.capturedAt,
  };
}

export function normalizeSavedProfile(record: SavedProfile): SavedProfile {
  const bannerPath = record.bannerPath ?? null;
  return {
    id: record.id,
    name: record.name.trim(),
    version: record.version.trim(),
    summary: record.summary.trim(),
    description: record.description.trim(),
    changelog: record.changelog.trim(),
    tags: normalizeTags(record.tags),
    screenshotPaths: normalizePaths(record.screenshotPaths),
    bannerPath: bannerPath !== null && bannerPath.trim() !== "" ? bannerPath : null,
    coverCrop: readPictureCrop(record.coverCrop),
    bannerCrop: readPictureCrop(record.bannerCrop),
    highlights: normalizeHighlights(record.highlights ?? []),
    content: record.content ? normalizeProfileContent(record.content) : null,
    exports: record.exports.slice(0, profileLimits.exports).map((e) => ({ ...e })),
    createdAt: record.createdAt,
    updatedAt: record.updatedAt,
  };
}

/**
 * Times are compared as instants: the account writes "…+00:00" where this PC writes "…Z", and
 * the same moment must not look newer for being spelled otherwise. Texts that are no date fall
 * back to their text order.
 */
export function compareTimes(a: string, b: string): number {
  const left = Date.parse(a);
  const right = Date.parse(b);
  if (Number.isNaN(left) || Number.isNaN(right)) return byCodeUnits(a, b);
  return left - right;
}

/** Newest change first. */
export function sortProfiles(list: SavedProfile[]): SavedProfile[] {
  return [...list].sort((a, b) => compareTimes(b.updatedAt, a.updatedAt));
}

/** The stored value as records: none for no value, a failure for a value of another shape. */
export function parseSavedProfiles(stored: unknown): SavedProfile[] {
  if (stored === null || stored === undefined) return [];
  if (!isRecord(stored) || !Array.isArray(stored.profiles)) throw new Error(PROFILES_BAD_SHAPE);
  return sortProfiles(
    stored.profiles
      .filter(isStoredProfile)
      .map((record) => normalizeSavedProfile(record as unknown as SavedProfile)),
  );
}

export function findSavedProfile(
  list: readonly SavedProfile[],
  id: string | null | undefined,
): SavedProfile | null {
  if (!id) return null;
  return list.find((profile) => profile.id === id) ?? null;
}

/** A new UI: no package built from it yet, created and changed now. */
export function newSavedProfile(
  details: ProfileDetails,
  content: ProfileContent | null,
  id: string = crypto.randomUUID(),
  now: Date = new Date(),
): SavedProfile {
  const at = now.toISOString();
  return normalizeSavedProfile({
    id,
    ...details,
    content,
    exports: [],
    createdAt: at,
    updatedAt: at,
  });
}

// ---------------------------------------------------------------------------
// The store.

export type StoredLibrary = { schemaVersion: 1; profiles: SavedProfile[] };

/** Where the library is kept: the desktop application's store file, or a stand-in in tests. */
export interface LibraryStore {
  /** Fails before anything is read when the store cannot be used here. */
  check(): void;
  read(): Promise<unknown>;
  write(value: StoredLibrary): Promise<void>;
}

export const desktopLibraryStore: LibraryStore = {
  check() {
    if (!isDesktopApp()) throw new Error(PROFILES_DESKTOP_ONLY);
  },
  read: () => kvStore.get(PROFILES_STORE_FILE, PROFILES_STORE_KEY),
  write: (value) => kvStore.set(PROFILES_STORE_FILE, PROFILES_STORE_KEY, value),
};

export async function readSavedProfiles(
  store: LibraryStore = desktopLibraryStore,
): Promise<SavedProfile[]> {
  store.check();
  try {
    return parseSavedProfiles(await store.read());
  } catch (cause) {
    throw prefixedError(PROFILES_READ_FAILED, cause);
  }
}

async function writeProfiles(store: LibraryStore, list: SavedProfile[]): Promise<SavedProfile[]> {
  const sorted = sortProfiles(list);
  try {
    await store.write({ schemaVersion: 1, profiles: sorted });
  } catch (cause) {
    throw prefixedError(PROFILES_WRITE_FAILED, cause);
  }
  return sorted;
}

/** Replaces the record with the same id, or adds it while the library has room. */
export async function saveSavedProfile(
  record: SavedProfile,
  store: LibraryStore = desktopLibraryStore,
): Promise<SavedProfile[]> {
  store.check();
  const normalized = normalizeSavedProfile(record);
  if (normalized.name === "") throw new Error(PROFILE_NEEDS_NAME);
  const list = await readSavedProfiles(store);
  const others = list.filter((profile) => profile.id !== normalized.id);
  if (others.length === list.length && list.length >= PROFILE_LIBRARY_LIMIT)
    throw new Error(libraryFullMessage());
  return writeProfiles(store, [normalized, ...others]);
}

export async function removeSavedProfile(
  id: string,
  store: LibraryStore = desktopLibraryStore,
): Promise<SavedProfile[]> {
  store.check();
  const list = await readSavedProfiles(store);
  return writeProfiles(
    store,
    list.filter((profile) => profile.id !== id),
  );
}

/** A package built from a UI: first in its list, one per package path ignoring case. */
export async function recordProfileExport(
  id: string,
  record: ProfileExportRecord,
  store: LibraryStore = desktopLibraryStore,
  now: Date = new Date(),
): Promise<SavedProfile[]> {
  store.check();
  const list = await readSavedProfiles(store);
  const profile = findSavedProfile(list, id);
  if (!profile) return list;
  const path = record.exportPath.toLowerCase();
  const exports = [
    { ...record },
    ...profile.exports.filter((e) => e.exportPath.toLowerCase() !== path),
  ].slice(0, profileLimits.exports);
  const changed = { ...profile, exports, updatedAt: now.toISOString() };
  return writeProfiles(store, [changed, ...list.filter((p) => p.id !== id)]);
}
