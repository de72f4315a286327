/**
 * Restore points kept in the user's cloud: one `backups` row per copy, the archive itself in the
 * private bucket. The core only moves the files; the rows are written and read here.
 */
import { getBackendClient, isBackendConfigured, type BackendClient } from "../backend/index";
import { BackendFailure, type Row } from "../backend/client";
import type { SharedAddonReference } from "../commands/index";
import { backupScopeFromCovers } from "../format/scopeLabels";

export const CLOUD_BACKUP_BUCKET = "ondri-backups";
export const DOWNLOAD_LINK_SECONDS = 1800;

/** An AddOn recorded with a restore point: every member a text, empty when not known. */
export type CloudRestorePointAddon = Required<SharedAddonReference>;

export type CloudRestorePoint = {
  id: string;
  storagePath: string;
  fileName: string;
  sizeBytes: number | null;
  fileCount: number;
  covers: string[];
  gameVersion: string | null;
  gameBuild: string | null;
  reason: string | null;
  sha256: string | null;
  addons: CloudRestorePointAddon[];
  gameSettingsFileCount: number | null;
  characterCount: number | null;
  restoresFiles: boolean;
  isAutomatic: boolean;
  createdAt: string;
};

const BASE_COLUMNS =
  "id, file_name, storage_path, file_size_bytes, file_count, covers, game_version, game_build, reason, addons, sha256, created_at";
const OPTIONAL_COLUMNS = "game_settings_file_count, character_count, restores_files, is_automatic";

export function isCloudConfigured(): boolean {
  return isBackendConfigured();
}

const text = (value: unknown): string | null => (typeof value === "string" ? value : null);
const number = (value: unknown): number | null =>
  typeof value === "number" && Number.isFinite(value) ? value : null;

/** The part after the last '/' once '\' has become '/'. */
export function restorePointFileName(fileName: string): string {
  const normalised = fileName.replace(/\\/g, "/");
  return normalised.slice(normalised.lastIndexOf("/") + 1);
}

/** "{user}/{ms}-{file}": the object path of a restore point sent at `at`. */
export function cloudRestorePointPath(userId: string, at: Date | number, fileName: string): string {
  const ms = typeof at === "number" ? at : at.getTime();
  return `${userId}/${Math.trunc(ms)}-${restorePointFileName(fileName)}`;
}

function readAddon(value: unknown): CloudRestorePointAddon | null {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const member = value as Row;
  const folder = text(member.folder);
  if (folder === null || folder.trim() === "") return null;
  const field = (key: string) => text(member[key]) ?? "";
  return {
    folder,
    name: field("name"),
    provider: field("provider"),
    projectId: field("projectId"),
    version: field("version"),
    websiteUrl: field("websiteUrl"),
    iconUrl: field("iconUrl"),
  };
}

/** One `backups` row as the pages use it, or null for a row without an id or an object path. */
export function readCloudRestorePoint(row: Row): CloudRestorePoint | null {
  const id = text(row.id);
  const storagePath = text(row.storage_path);
  if (id === null || storagePath === null || storagePath.trim() === "") return null;
  const fallbackName = storagePath.slice(storagePath.lastIndexOf("/") + 1);
  return {
    id,
    storagePath,
    fileName: text(row.file_name) ?? (fallbackName !== "" ? fallbackName : "restore point"),
    sizeBytes: number(row.file_size_bytes),
    fileCount: number(row.file_count) ?? 0,
    covers: Array.isArray(row.covers)
      ? row.covers.filter((c): c is string => typeof c === "string")
      : [],
    gameVersion: text(row.game_version),
    gameBuild: text(row.game_build),
    reason: text(row.reason),
    sha256: text(row.sha256),
    addons: Array.isArray(row.addons)
      ? row.addons.map(readAddon).filter((a): a is CloudRestorePointAddon => a !== null)
      : [],
    gameSettingsFileCount: number(row.game_settings_file_count),
    characterCount: number(row.character_count),
    restoresFiles: row.restores_files === true,
    isAutomatic: row.is_automatic === true,
    createdAt: text(row.created_at) ?? new Date(0).toISOString(),
  };
}

/** The caller's rows, newest first (the backend shows nobody else's). */
export async function listCloudRestorePoints(
  client: BackendClient = getBackendClient(),
): Promise<CloudRestorePoint[]> {
  const read = (columns: string) =>
    client.from("backups").select(columns).order("created_at", { ascending: false });
  let answer = await read(`${BASE_COLUMNS}, ${OPTIONAL_COLUMNS}`);
  // A backend from before the optional columns: read what it has.
  if (answer.error && answer.error.message.includes("column")) answer = await read(BASE_COLUMNS);
  if (answer.error) throw new BackendFailure(answer.error);
  if (!Array.isArray(answer.data))
    throw new Error("The restore point list has an unexpected shape.");
  return answer.data
    .map((row) => readCloudRestorePoint(row))
    .filter((row): row is CloudRestorePoint => row !== null);
}

/** What the web interface knows of an archive it has just sent. */
export type CloudRestorePointInsert = {
  userId: string;
  storagePath: string;
  sizeBytes: number;
  sha256: string;
  backup: {
    fileName: string;
    includes: readonly string[];
    fileCount: number;
    reason: string | null;
    gameSettingsFileCount: number;
    characterCount: number;
    restoresFiles: boolean;
  };
  gameVersion: string;
  gameBuild: string | null;
  addons: readonly CloudRestorePointAddon[];
  isAutomatic: boolean;
};

export function cloudRestorePointRow(fields: CloudRestorePointInsert): Row {
  const { backup } = fields;
  return {
    user_id: fields.userId,
    scope: backupScopeFromCovers(backup.includes),
    storage_bucket: CLOUD_BACKUP_BUCKET,
    storage_path: fields.storagePath,
    file_size_bytes: fields.sizeBytes,
    file_name: restorePointFileName(backup.fileName),
    sha256: fields.sha256,
    covers: [...backup.includes],
    file_count: backup.fileCount,
    game_version: fields.gameVersion,
    game_build: fields.gameBuild,
    reason: backup.reason,
    addons: [...fields.addons],
    game_settings_file_count: backup.gameSettingsFileCount,
    character_count: backup.characterCount,
    restores_files: backup.restoresFiles,
    is_automatic: fields.isAutomatic,
  };
}

export async function insertCloudRestorePoint(
  fields: CloudRestorePointInsert,
  client: BackendClient = getBackendClient(),
): Promise<void> {
  const { error } = await client.from("backups").insert(cloudRestorePointRow(fields));
  if (error) throw new BackendFailure(error);
}

/** A signed https address of the archive, valid for half an hour. */
export async function restorePointDownloadLink(
  storagePath: string,
  client: BackendClient = getBackendClient(),
): Promise<string> {
  const path = storagePath.trim();
  if (path === "") throw new Error("A restore point is required to download one.");
  const { data, error } = await client.storage
    .from(CLOUD_BACKUP_BUCKET)
    .createSignedUrl(path, DOWNLOAD_LINK_SECONDS);
  if (error) throw new Error(error.message);
  const url = data?.signedUrl;
  if (typeof url !== "string" || !url.startsWith("https://"))
    throw new Error("The download link could not be created.");
  return url;
}

/** The row first: a refused row delete leaves the archive where it is. */
export async function removeCloudRestorePoint(
  id: string,
  storagePath: string,
  client: BackendClient = getBackendClient(),
): Promise<void> {
  const deleted = await client.from("backups").delete().eq("id", id);
  if (deleted.error) throw new BackendFailure(deleted.error);
  const removed = await client.storage.from(CLOUD_BACKUP_BUCKET).remove([storagePath]);
  if (removed.error) throw new Error(removed.error.message);
}
