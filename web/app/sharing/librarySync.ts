/**
 * The library kept in step with the account's `profile_library` rows: pull what changed in the
 * account, push what changed here, hold back what changed on both sides, and send the pictures
 * of each UI once. Nothing here changes the library on this PC except the pulled records, and a
 * failure never does.
 */
import { getBackendClient, type BackendClient } from "../backend/index";
import { BackendFailure, type BackendError, type Row } from "../backend/client";
import { readProfileScreenshotPreview } from "../commands/index";
import { errorCode, isCloudUnavailableError } from "../errors";
import { isRecord } from "../shape";
import { readPictureCrop, scalePictureToJpeg, SHRINK_BOX, type PictureCrop } from "./cropPicture";
import {
  compareTimes,
  desktopLibraryStore,
  findSavedProfile,
  readSavedProfiles,
  removeSavedProfile,
  saveSavedProfile,
  type LibraryStore,
  type ProfileContent,
  type SavedProfile,
} from "./profile";
import {
  PICTURES_BUCKET,
  isMissingColumn,
  pictureAddressOf,
  pictureAddressesOf,
} from "./profilePublishing";

export const LIBRARY_TABLE = "profile_library";
export const PROFILE_SYNC_AT_KEY = "ondri.profile-sync.at.v1";
export const LIBRARY_PICTURES_KEY = "ondri.library-pictures.v1";
export const LIBRARY_SYNCED_IDS_KEY = "ondri.library-synced-ids.v1";
export const LIBRARY_DELETIONS_KEY = "ondri.library-deletions.v1";

const BASE_COLUMNS =
  "id, name, version, summary, description, changelog, tags, content, created_at, updated_at";
export const libraryColumns = {
  base: BASE_COLUMNS,
  full: `${BASE_COLUMNS}, highlights, screenshot_paths, banner_path, cover_crop, banner_crop`,
} as const;

export const SYNC_FOREIGN_ID =
  "One UI was read back out of somebody else's package, so it carries their id and stays on this PC. Everything about it works here; it just cannot travel with your account.";

/**
 * What a sync left on this PC, and why: UIs another account that signed in here synced (the
 * signed-in account never sends them), and UIs whose id the account refused because they were
 * read back out of somebody else's package.
 */
export function syncRefusalSentence(
  otherAccountNames: readonly string[],
  fromPackages: number,
): string | null {
  const parts: string[] = [];
  const others = otherAccountNames.length;
  if (others === 1)
    parts.push(
      `One UI here, ${otherAccountNames[0]}, belongs to another account that signed in on this PC. It stays on this PC and does not travel with your account.`,
    );
  else if (others > 1)
    parts.push(
      `${others} UIs here belong to another account that signed in on this PC: ${otherAccountNames.join(", ")}. They stay on this PC and do not travel with your account.`,
    );
  if (fromPackages === 1) parts.push(SYNC_FOREIGN_ID);
  else if (fromPackages > 1)
    parts.push(
      `${fromPackages} UIs were read back out of somebody else's packages, so they carry their ids and stay on this PC. Everything about them works here; they just cannot travel with your account.`,
    );
  return parts.length > 0 ? parts.join(" ") : null;
}
export const PUSH_FAILED =
  "This profile is saved on this PC, but could not be sent to your account.";
export const syncFailedMessage = (message: string) =>
  `Your profiles could not be synced with your account: ${message} Nothing on this PC was lost.`;
const LIBRARY_ROWS_BAD_SHAPE = "The library in your account came back in an unexpected shape.";

/** A `profile_library` row as the sync reads it. */
export type LibraryRow = {
  id: string;
  name: string;
  version: string;
  summary: string;
  description: string;
  changelog: string;
  tags: string[];
  highlights: string[];
  content: Record<string, unknown> | null;
  screenshotPaths: string[];
  bannerPath: string | null;
  coverCrop: PictureCrop | null;
  bannerCrop: PictureCrop | null;
  createdAt: string;
  updatedAt: string;
};

/** Local picture path to object path, per UI id: what was already sent. */
export type PictureMap = Record<string, Record<string, string>>;

/** A UI removed from this PC's library whose account row may still be there. */
export type PendingDeletion = { id: string; at: string };

/**
 * What the sync remembers between runs, in the web view's local storage. The time, the pictures
 * sent and the ids the account held are one account's; the deletions are this PC's, whoever was
 * signed in when they were made.
 */
export interface SyncMemory {
  syncTime(): string | null;
  setSyncTime(at: string): void;
  pictureMap(): PictureMap;
  setPictureMap(map: PictureMap): void;
  /** The ids the account held after the last sync; null when this PC never synced it. */
  syncedIds(): string[] | null;
  setSyncedIds(ids: readonly string[]): void;
  deletions(): PendingDeletion[];
  setDeletions(list: readonly PendingDeletion[]): void;
  /** The ids other accounts that signed in on this PC held after their last syncs. */
  otherAccountsIds?(): Set<string>;
}

export type LibrarySyncDeps = {
  client: BackendClient;
  userId: string;
  store: LibraryStore;
  memory: SyncMemory;
  /** A picture file of this PC as a JPEG small enough to send. */
  shrinkPicture: (path: string) => Promise<Blob>;
  now: () => Date;
};

// ---------------------------------------------------------------------------
// Local memory.

const isText = (value: unknown): value is string => typeof value === "string";
const isTexts = (value: unknown): value is string[] => Array.isArray(value) && value.every(isText);

function isPictureMap(value: unknown): value is PictureMap {
  return (
    isRecord(value) &&
    Object.values(value).every(
      (entry) => isRecord(entry) && Object.values(entry).every((v) => typeof v === "string"),
    )
  );
}

function isDeletion(value: unknown): value is PendingDeletion {
  return isRecord(value) && isText(value.id) && isText(value.at);
}

/** A picture map with only what was sent into this account's own folder. */
function ownPictures(map: PictureMap, userId: string | null): PictureMap {
  if (userId === null) return map;
  const own: PictureMap = {};
  for (const [id, entry] of Object.entries(map)) {
    const kept = Object.entries(entry).filter(([, object]) => object.startsWith(`${userId}/`));
    if (kept.length > 0) own[id] = Object.fromEntries(kept);
  }
  return own;
}

/**
 * The sync's memory in local storage, for one account. An earlier run kept one time and one
 * picture map for whoever was signed in: the time still counts (it can only hold back more as a
 * conflict), and of the map only the objects in this account's folder.
 */
export function storageSyncMemory(
  storage: () => Storage | null = () => window.localStorage,
  userId: string | null = null,
): SyncMemory {
  const scoped = (key: string) => (userId === null ? key : `${key}.${userId}`);
  const get = (key: string) => {
    try {
      return storage()?.getItem(key) ?? null;
    } catch {
      return null;
    }
  };
  const set = (key: string, value: string) => {
    try {
      storage()?.setItem(key, value);
    } catch {
      // Without storage the next sync compares with nothing and sends the pictures again.
    }
  };
  const json = (key: string): unknown => {
    try {
      return JSON.parse(get(key) ?? "null");
    } catch {
      return null;
    }
  };
  const time = (key: string) => {
    const at = get(key);
    return at !== null && !Number.isNaN(Date.parse(at)) ? at : null;
  };
  return {
    syncTime: () => time(scoped(PROFILE_SYNC_AT_KEY)) ?? time(PROFILE_SYNC_AT_KEY),
    setSyncTime: (at) => set(scoped(PROFILE_SYNC_AT_KEY), at),
    pictureMap() {
      const mine = json(scoped(LIBRARY_PICTURES_KEY));
      if (isPictureMap(mine)) return ownPictures(mine, userId);
      const earlier = json(LIBRARY_PICTURES_KEY);
      return isPictureMap(earlier) ? ownPictures(earlier, userId) : {};
    },
    setPictureMap: (map) => set(scoped(LIBRARY_PICTURES_KEY), JSON.stringify(map)),
    syncedIds() {
      const ids = json(scoped(LIBRARY_SYNCED_IDS_KEY));
      return isTexts(ids) ? ids : null;
    },
    setSyncedIds: (ids) => set(scoped(LIBRARY_SYNCED_IDS_KEY), JSON.stringify([...ids])),
    otherAccountsIds() {
      const ids = new Set<string>();
      const prefix = `${LIBRARY_SYNCED_IDS_KEY}.`;
      try {
        const store = storage();
        for (let i = 0; store !== null && i < store.length; i += 1) {
          const key = store.key(i);
          if (key === null || !key.startsWith(prefix) || key === scoped(LIBRARY_SYNCED_IDS_KEY))
            continue;
          const held = json(key);
          if (isTexts(held)) for (const id of held) ids.add(id);
        }
      } catch {
        // Without storage no UI is known to be another account's.
      }
      return ids;
    },
    deletions() {
      const list = json(LIBRARY_DELETIONS_KEY);
      return Array.isArray(list) ? list.filter(isDeletion) : [];
    },
    setDeletions: (list) => set(LIBRARY_DELETIONS_KEY, JSON.stringify([...list])),
  };
}

/** Remembers a UI removed here, so that the next sync of its account removes it there too. */
export function rememberDeletion(memory: SyncMemory, id: string, at: Date): void {
  const others = memory.deletions().filter((d) => d.id !== id);
  memory.setDeletions([...others, { id, at: at.toISOString() }]);
}

/** The UI is back in this PC's library, or gone from the account: nothing is left to remove. */
export function forgetDeletion(memory: SyncMemory, id: string): void {
  const list = memory.deletions();
  if (list.some((d) => d.id === id)) memory.setDeletions(list.filter((d) => d.id !== id));
}

function forgetPictures(memory: SyncMemory, id: string): void {
  const map = memory.pictureMap();
  if (!(id in map)) return;
  delete map[id];
  memory.setPictureMap(map);
}

/** The default deps of the running program. */
export function desktopSyncDeps(userId: string): LibrarySyncDeps {
  return {
    client: getBackendClient(),
    userId,
    store: desktopLibraryStore,
    memory: storageSyncMemory(undefined, userId),
    shrinkPicture: async (path) =>
      scalePictureToJpeg(
        await readProfileScreenshotPreview(path),
        SHRINK_BOX.width,
        SHRINK_BOX.height,
        SHRINK_BOX.quality,
      ),
    now: () => new Date(),
  };
}

// ---------------------------------------------------------------------------
// Rows and records.

/** An account time in this PC's spelling, so that the store's text order stays the time order. */
function localTime(text: string): string {
  const ms = Date.parse(text);
  return Number.isNaN(ms) ? text : new Date(ms).toISOString();
}

export function readLibraryRow(value: unknown): LibraryRow | null {
  if (!isRecord(value)) return null;
  const texts = ["id", "name", "version", "summary", "description", "changelog"] as const;
  if (!texts.every((key) => isText(value[key]))) return null;
  if (!isText(value.created_at) || !isText(value.updated_at) || !isTexts(value.tags)) return null;
  if (value.content !== null && !isRecord(value.content)) return null;
  return {
    id: value.id as string,
    name: value.name as string,
    version: value.version as string,
    summary: value.summary as string,
    description: value.description as string,
    changelog: value.changelog as string,
    tags: [...value.tags],
    highlights: isTexts(value.highlights) ? [...value.highlights] : [],
    content: value.content === null ? null : { ...value.content },
    screenshotPaths: isTexts(value.screenshot_paths) ? [...value.screenshot_paths] : [],
    bannerPath: isText(value.banner_path) ? value.banner_path : null,
    coverCrop: readPictureCrop(value.cover_crop),
    bannerCrop: readPictureCrop(value.banner_crop),
    createdAt: value.created_at,
    updatedAt: value.updated_at,
  };
}

/** The content as it travels: nothing that names this PC's folders. */
function neutralContent(content: ProfileContent | null): ProfileContent | null {
  if (content === null) return null;
  return { ...content, scope: { ...content.scope }, gamePath: "", savedVariablePaths: [] };
}

/** Row content read back, with this PC's own folders put in again. */
function contentFromRow(
  content: Record<string, unknown> | null,
  local: ProfileContent | null,
): ProfileContent | null {
  if (content === null) return null;
  const scope = isRecord(content.scope) ? content.scope : {};
  const name = (value: unknown) => (isText(value) ? value : null);
  return {
    gamePath: local?.gamePath ?? "",
    addonDirectories: isTexts(content.addonDirectories) ? [...content.addonDirectories] : [],
    savedVariablePaths: [...(local?.savedVariablePaths ?? [])],
    includeSettings: content.includeSettings === true,
    scope: {
      accountName: name(scope.accountName),
      realmName: name(scope.realmName),
      characterName: name(scope.characterName),
    },
    capturedAt: isText(content.capturedAt) ? content.capturedAt : "",
  };
}

/** The local record an account row becomes, keeping what only this PC knows. */
export function recordFromRow(row: LibraryRow, local: SavedProfile | null): SavedProfile {
  const localPictures = local !== null && local.screenshotPaths.length > 0;
  const localBanner = local !== null && local.bannerPath !== null;
  return {
    id: row.id,
    name: row.name,
    version: row.version,
    summary: row.summary,
    description: row.description,
    changelog: row.changelog,
    tags: [...row.tags],
    highlights: [...row.highlights],
    content: contentFromRow(row.content, local?.content ?? null),
    screenshotPaths: [...(local?.screenshotPaths ?? [])],
    bannerPath: local?.bannerPath ?? null,
    coverCrop: localPictures ? local.coverCrop : row.coverCrop,
    bannerCrop: localBanner ? local.bannerCrop : row.bannerCrop,
    exports: (local?.exports ?? []).map((e) => ({ ...e })),
    createdAt: localTime(row.createdAt),
    updatedAt: localTime(row.updatedAt),
  };
}

/**
 * A write naming a column the account's schema lacks. The REST layer refuses a written column it
 * does not know with PGRST204 ("… in the schema cache"), not with the database's 42703, so both
 * count: an account of an earlier schema would otherwise refuse every push.
 */
export function isMissingWriteColumn(error: unknown): boolean {
  if (isMissingColumn(error)) return true;
  if (!isRecord(error)) return false;
  if (error.code === "PGRST204") return true;
  const message = typeof error.message === "string" ? error.message.toLowerCase() : "";
  return message.includes("column") && message.includes("schema cache");
}

/** What the pictures sent for a record name; null where the record has none of that kind. */
export type SentPictures = {
  screenshots: string[] | null;
  banner: string | null;
  uploaded: string[];
};

/** The row written for a record: its details, and its pictures when they were sent. */
export function libraryRowOf(
  record: SavedProfile,
  pictures: SentPictures | null,
  optionalColumns = true,
): Row {
  const row: Row = {
    name: record.name,
    version: record.version,
    summary: record.summary,
    description: record.description,
    changelog: record.changelog,
    tags: [...record.tags],
    updated_at: record.updatedAt,
    content: neutralContent(record.content),
  };
  if (!optionalColumns) return row;
  row.highlights = [...record.highlights];
  if (pictures?.screenshots) {
    row.screenshot_paths = pictures.screenshots;
    row.cover_crop = record.coverCrop;
  }
  if (pictures?.banner) {
    row.banner_path = pictures.banner;
    row.banner_crop = record.bannerCrop;
  }
  return row;
}

export type LibraryMerge = {
  pull: LibraryRow[];
  push: SavedProfile[];
  conflicts: LibraryRow[];
  /** Rows of UIs removed from this PC's library: they go from the account too. */
  deleteInAccount: string[];
  /** UIs the account held at the last sync and no longer does, unchanged here since. */
  deleteHere: string[];
  /** Removals that are no longer to be made: the UI is back, or changed elsewhere later. */
  settled: string[];
};

/** What this PC remembers beside the times: the ids last seen in the account, its deletions. */
export type SyncKnowledge = {
  syncedIds: readonly string[] | null;
  deletions: readonly PendingDeletion[];
};

const isLater = (a: string, b: string) => compareTimes(a, b) > 0;

/**
 * Pull what is newer in the account, push what is newer here; a row newer in the account whose
 * record also changed here since the last sync is held back as a conflict, neither pulled nor
 * pushed. A UI removed here goes from the account unless it changed there after its removal; a
 * UI gone from the account since the last sync goes from here unless it changed here since.
 */
export function mergeLibrary(
  local: readonly SavedProfile[],
  rows: readonly LibraryRow[],
  lastSync: string | null,
  known: SyncKnowledge = { syncedIds: null, deletions: [] },
): LibraryMerge {
  const localById = new Map(local.map((record) => [record.id, record]));
  const rowById = new Map(rows.map((row) => [row.id, row]));
  const removed = new Map(known.deletions.map((d) => [d.id, d]));
  const syncedIds = new Set(known.syncedIds ?? []);
  const pull: LibraryRow[] = [];
  const conflicts: LibraryRow[] = [];
  const deleteInAccount: string[] = [];
  const settled: string[] = [];
  for (const deletion of known.deletions) if (localById.has(deletion.id)) settled.push(deletion.id);
  for (const row of rows) {
    const mine = localById.get(row.id);
    const deletion = mine ? undefined : removed.get(row.id);
    if (deletion) {
      if (!isLater(row.updatedAt, deletion.at)) {
        deleteInAccount.push(row.id);
        continue;
      }
      settled.push(row.id);
    }
    if (mine && !isLater(row.updatedAt, mine.updatedAt)) continue;
    if (mine && lastSync !== null && isLater(mine.updatedAt, lastSync)) conflicts.push(row);
    else pull.push(row);
  }
  const held = new Set(conflicts.map((row) => row.id));
  const deleteHere: string[] = [];
  const push = local.filter((record) => {
    if (held.has(record.id)) return false;
    const row = rowById.get(record.id);
    if (row !== undefined) return isLater(record.updatedAt, row.updatedAt);
    const goneThere =
      syncedIds.has(record.id) && lastSync !== null && !isLater(record.updatedAt, lastSync);
    if (goneThere) deleteHere.push(record.id);
    return !goneThere;
  });
  return { pull, push, conflicts, deleteInAccount, deleteHere, settled };
}

// ---------------------------------------------------------------------------
// Backend operations.

export async function readLibraryRows(
  client: BackendClient = getBackendClient(),
): Promise<LibraryRow[]> {
  const read = (columns: string) =>
    client.from(LIBRARY_TABLE).select(columns).order("updated_at", { ascending: false });
  let answer = await read(libraryColumns.full);
  if (answer.error && isMissingColumn(answer.error)) answer = await read(libraryColumns.base);
  if (answer.error) throw new BackendFailure(answer.error);
  if (!Array.isArray(answer.data)) throw new Error(LIBRARY_ROWS_BAD_SHAPE);
  return answer.data.map(readLibraryRow).filter((row): row is LibraryRow => row !== null);
}

export type CloudProfilePictures = Record<
  string,
  { screenshotUrls: string[]; bannerUrl: string | null }
>;

/** The public addresses of the pictures the account holds for each library UI. */
export async function readCloudProfilePictures(
  client: BackendClient = getBackendClient(),
): Promise<CloudProfilePictures> {
  const answer = await client.from(LIBRARY_TABLE).select("id, screenshot_paths, banner_path");
  if (answer.error && isMissingColumn(answer.error)) return {};
  if (answer.error) throw new BackendFailure(answer.error);
  const pictures: CloudProfilePictures = {};
  for (const row of Array.isArray(answer.data) ? answer.data : []) {
    if (!isRecord(row) || !isText(row.id)) continue;
    pictures[row.id] = {
      screenshotUrls: isTexts(row.screenshot_paths) ? pictureAddressesOf(row.screenshot_paths) : [],
      bannerUrl: pictureAddressOf(row.banner_path),
    };
  }
  return pictures;
}

async function removeObjects(client: BackendClient, paths: readonly string[]): Promise<void> {
  if (paths.length === 0) return;
  try {
    await client.storage.from(PICTURES_BUCKET).remove([...paths]);
  } catch {
    // A picture left behind costs storage, not data.
  }
}

export const libraryPicturePath = (userId: string, id: string, ms: number, position: number) =>
  `${userId}/${id}/library/${ms}-${position + 1}.jpg`;

/**
 * Sends the pictures of a record that the account does not have yet: a local path already sent
 * for this UI reuses its object, a new or replaced one is shrunk and uploaded; the objects of
 * pictures the record no longer has go once something new went up.
 */
export async function uploadLibraryPictures(
  record: SavedProfile,
  deps: LibrarySyncDeps,
): Promise<SentPictures> {
  const previous = deps.memory.pictureMap()[record.id] ?? {};
  const ms = deps.now().getTime();
  const uploaded: string[] = [];
  const current: Record<string, string> = {};
  const send = async (path: string, position: number): Promise<string | null> => {
    const known = previous[path];
    if (known !== undefined) {
      current[path] = known;
      return known;
    }
    try {
      const picture = await deps.shrinkPicture(path);
      const objectPath = libraryPicturePath(deps.userId, record.id, ms, position);
      const { error } = await deps.client.storage
        .from(PICTURES_BUCKET)
        .upload(objectPath, picture, { contentType: "image/jpeg" });
      if (error) return null;
      uploaded.push(objectPath);
      current[path] = objectPath;
      return objectPath;
    } catch {
      return null;
    }
  };
  const screenshots: string[] = [];
  for (const [index, path] of record.screenshotPaths.entries()) {
    const objectPath = await send(path, index);
    if (objectPath !== null) screenshots.push(objectPath);
  }
  const banner = record.bannerPath !== null ? await send(record.bannerPath, -1) : null;
  if (uploaded.length > 0) {
    const map = deps.memory.pictureMap();
    map[record.id] = current;
    deps.memory.setPictureMap(map);
    const inUse = new Set(Object.values(current));
    await removeObjects(
      deps.client,
      Object.values(previous).filter((path) => !inUse.has(path)),
    );
  }
  return {
    screenshots: record.screenshotPaths.length > 0 ? screenshots : null,
    banner,
    uploaded,
  };
}

async function writeRow(
  record: SavedProfile,
  row: Row,
  deps: LibrarySyncDeps,
): Promise<BackendError | null> {
  const table = () => deps.client.from(LIBRARY_TABLE);
  const updated = await table().update(row).eq("id", record.id).select("id");
  if (updated.error) return updated.error;
  if (Array.isArray(updated.data) && updated.data.length > 0) return null;
  const inserted = await table().insert({
    ...row,
    id: record.id,
    owner_id: deps.userId,
    created_at: record.createdAt,
  });
  return inserted.error;
}

/** Writes one record to the account, its pictures first; a failure takes its new pictures back. */
export async function pushLibraryProfile(
  record: SavedProfile,
  deps: LibrarySyncDeps,
): Promise<void> {
  const pictures = await uploadLibraryPictures(record, deps);
  let pending = pictures.uploaded;
  const takeBack = async () => {
    await removeObjects(deps.client, pending);
    if (pending.length > 0) forgetPictures(deps.memory, record.id);
    pending = [];
  };
  let error = await writeRow(record, libraryRowOf(record, pictures), deps);
  if (error && isMissingWriteColumn(error)) {
    // An account of an earlier schema holds the details only.
    await takeBack();
    error = await writeRow(record, libraryRowOf(record, null, false), deps);
  }
  if (error) {
    await takeBack();
    throw new BackendFailure(error);
  }
}

/** Removes a UI's row and the pictures it names; the pictures' failures do not count. */
export async function deleteLibraryRow(id: string, deps: LibrarySyncDeps): Promise<void> {
  const table = () => deps.client.from(LIBRARY_TABLE);
  const named: string[] = [];
  try {
    const read = await table().select("screenshot_paths, banner_path").eq("id", id);
    const row: unknown = Array.isArray(read.data) ? read.data[0] : null;
    if (!read.error && isRecord(row)) {
      if (isTexts(row.screenshot_paths)) named.push(...row.screenshot_paths);
      if (isText(row.banner_path) && row.banner_path !== "") named.push(row.banner_path);
    }
  } catch {
    // Without the paths only the row goes.
  }
  const deleted = await table().delete().eq("id", id);
  if (deleted.error) throw new BackendFailure(deleted.error);
  await removeObjects(deps.client, named);
  forgetPictures(deps.memory, id);
  forgetDeletion(deps.memory, id);
  const synced = deps.memory.syncedIds();
  if (synced?.includes(id)) deps.memory.setSyncedIds(synced.filter((known) => known !== id));
}

// ---------------------------------------------------------------------------
// The sync.

export type SyncOutcome =
  | { kind: "unavailable" }
  | {
      kind: "synced";
      /** The library after the pulls and removals, or null when neither changed it. */
      list: SavedProfile[] | null;
      pulled: string[];
      pushed: string[];
      /** Records whose id the account refused (read out of somebody else's package): they stay here. */
      refused: string[];
      /** Records another account that signed in on this PC holds: never sent, they stay here. */
      otherAccount: string[];
      /** Rows removed from the account because the UI was removed here. */
      deletedInAccount: string[];
      /** UIs removed here because they were removed from the account elsewhere. */
      deletedHere: string[];
      conflicts: LibraryRow[];
      cloudCount: number;
      syncedAt: string;
    };

export async function syncProfileLibrary(
  list: readonly SavedProfile[],
  deps: LibrarySyncDeps,
): Promise<SyncOutcome> {
  let rows: LibraryRow[];
  try {
    rows = await readLibraryRows(deps.client);
  } catch (failure) {
    if (isCloudUnavailableError(failure)) return { kind: "unavailable" };
    throw failure;
  }
  const { memory } = deps;
  const merge = mergeLibrary(list, rows, memory.syncTime(), {
    syncedIds: memory.syncedIds(),
    deletions: memory.deletions(),
  });
  for (const id of merge.settled) forgetDeletion(memory, id);

  let changedList: SavedProfile[] | null = null;
  if (merge.pull.length > 0) {
    const fresh = await readSavedProfiles(deps.store);
    for (const row of merge.pull) {
      const local = findSavedProfile(fresh, row.id) ?? findSavedProfile(list, row.id);
      changedList = await saveSavedProfile(recordFromRow(row, local), deps.store);
    }
  }
  for (const id of merge.deleteHere) {
    changedList = await removeSavedProfile(id, deps.store);
    forgetPictures(memory, id);
  }

  const deletedInAccount: string[] = [];
  for (const id of merge.deleteInAccount) {
    await deleteLibraryRow(id, deps);
    deletedInAccount.push(id);
  }

  const pushed: string[] = [];
  const refused: string[] = [];
  const otherAccount: string[] = [];
  const othersHold = memory.otherAccountsIds?.() ?? new Set<string>();
  const inAccount = new Set(rows.map((row) => row.id));
  for (const record of merge.push) {
    // Another account's UI would be refused after its pictures went up into this account's folder.
    if (othersHold.has(record.id) && !inAccount.has(record.id)) {
      otherAccount.push(record.id);
      continue;
    }
    try {
      await pushLibraryProfile(record, deps);
      pushed.push(record.id);
    } catch (failure) {
      if (errorCode(failure) !== "23505") throw failure;
      refused.push(record.id);
    }
  }

  const gone = new Set(deletedInAccount);
  const held = new Set([...rows.map((row) => row.id).filter((id) => !gone.has(id)), ...pushed]);
  const syncedAt = deps.now().toISOString();
  memory.setSyncedIds([...held]);
  memory.setSyncTime(syncedAt);
  return {
    kind: "synced",
    list: changedList,
    pulled: merge.pull.map((row) => row.id),
    pushed,
    refused,
    otherAccount,
    deletedInAccount,
    deletedHere: merge.deleteHere,
    conflicts: merge.conflicts,
    cloudCount: held.size,
    syncedAt,
  };
}

/** Accepting the account's version of a held-back UI: the row over the freshest stored record. */
export async function acceptCloudRow(
  row: LibraryRow,
  store: LibraryStore = desktopLibraryStore,
): Promise<SavedProfile[]> {
  const fresh = await readSavedProfiles(store);
  return saveSavedProfile(recordFromRow(row, findSavedProfile(fresh, row.id)), store);
}
