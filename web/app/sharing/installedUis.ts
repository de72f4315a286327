/**
 * The UIs installed from listings: which release of which listing went into which installation,
 * kept in the desktop application's store file, and the listings' current releases, so that a
 * newer one can be announced. Nothing here touches the game folder: forgetting a UI only stops
 * its notices.
 */
import { getBackendClient, type BackendClient } from "../backend";
import { BackendFailure } from "../backend/client";
import { isDesktopApp } from "../bridge";
import { kvStore } from "../commands";
import { prefixedError } from "../errors";
import { isRecord } from "../shape";
import { compareTimes } from "./profile";

export type InstalledUi = {
  libraryId: string;
  slug: string;
  name: string;
  version: string;
  versionId: string | null;
  installedAt: string;
  gamePath: string;
  /** The restore point the import took: restoring it undoes the install. */
  backupPath?: string | null;
};

/** A listing's release that installs now, as `listing_updates` answers it. */
export type LatestRelease = {
  slug: string;
  name: string;
  currentVersionId: string | null;
  version: string | null;
  publishedAt: string | null;
};

export type UiUpdate = { installed: InstalledUi; listing: LatestRelease };

export const INSTALLED_STORE_FILE = "ondri-installed.json";
export const INSTALLED_STORE_KEY = "installedUis";
export const INSTALLED_LIMIT = 200;

export const INSTALLED_DESKTOP_ONLY =
  "Installed UIs are only tracked in the Ondri desktop application.";
export const INSTALLED_READ_FAILED = "Could not read the UIs you installed.";
export const INSTALLED_WRITE_FAILED = "Could not record the UI you installed.";
export const INSTALLED_BAD_SHAPE = "The installed UIs file has an unexpected shape.";

export type StoredInstalledUis = { schemaVersion: 1; installed: InstalledUi[] };

/** Where the records are kept: the desktop application's store file, or a stand-in in tests. */
export interface InstalledStore {
  check(): void;
  read(): Promise<unknown>;
  write(value: StoredInstalledUis): Promise<void>;
}

export const desktopInstalledStore: InstalledStore = {
  check() {
    if (!isDesktopApp()) throw new Error(INSTALLED_DESKTOP_ONLY);
  },
  read: () => kvStore.get(INSTALLED_STORE_FILE, INSTALLED_STORE_KEY),
  write: (value) => kvStore.set(INSTALLED_STORE_FILE, INSTALLED_STORE_KEY, value),
};

const isText = (value: unknown): value is string => typeof value === "string";

function readInstalledUi(value: unknown): InstalledUi | null {
  if (!isRecord(value)) return null;
  const { libraryId, slug, name, version, versionId, installedAt, gamePath, backupPath } = value;
  if (!isText(libraryId) || libraryId === "" || !isText(slug) || slug === "") return null;
  if (!isText(name) || !isText(version) || !isText(installedAt) || !isText(gamePath)) return null;
  if (versionId !== null && !isText(versionId)) return null;
  const backup = isText(backupPath) && backupPath !== "" ? backupPath : null;
  return { libraryId, slug, name, version, versionId, installedAt, gamePath, backupPath: backup };
}

const newestFirst = (list: InstalledUi[]) =>
  [...list].sort((a, b) => compareTimes(b.installedAt, a.installedAt));

/** The stored value as records, newest first: none for no value, a failure for another shape. */
export function parseInstalledUis(stored: unknown): InstalledUi[] {
  if (stored === null || stored === undefined) return [];
  if (!isRecord(stored) || !Array.isArray(stored.installed)) throw new Error(INSTALLED_BAD_SHAPE);
  return newestFirst(
    stored.installed.map(readInstalledUi).filter((ui): ui is InstalledUi => ui !== null),
  );
}

export async function readInstalledUis(
  store: InstalledStore = desktopInstalledStore,
): Promise<InstalledUi[]> {
  store.check();
  try {
    return parseInstalledUis(await store.read());
  } catch (cause) {
    throw prefixedError(INSTALLED_READ_FAILED, cause);
  }
}

async function writeInstalled(store: InstalledStore, list: InstalledUi[]): Promise<InstalledUi[]> {
  const kept = newestFirst(list).slice(0, INSTALLED_LIMIT);
  try {
    await store.write({ schemaVersion: 1, installed: kept });
  } catch (cause) {
    throw prefixedError(INSTALLED_WRITE_FAILED, cause);
  }
  return kept;
}

/** One record per library id: a new release or another installation replaces the earlier one. */
export async function recordInstalledUi(
  ui: InstalledUi,
  store: InstalledStore = desktopInstalledStore,
): Promise<InstalledUi[]> {
  store.check();
  const list = await readInstalledUis(store);
  return writeInstalled(store, [{ ...ui }, ...list.filter((u) => u.libraryId !== ui.libraryId)]);
}

/**
 * The records of the installs a restore undid: the ones whose import took this restore point.
 * Answers whether any went.
 */
export async function forgetInstallsUndoneBy(
  backupPath: string,
  store: InstalledStore = desktopInstalledStore,
): Promise<boolean> {
  store.check();
  const list = await readInstalledUis(store);
  const kept = list.filter((ui) => !ui.backupPath || ui.backupPath !== backupPath);
  if (kept.length === list.length) return false;
  await writeInstalled(store, kept);
  return true;
}

export async function forgetInstalledUi(
  libraryId: string,
  store: InstalledStore = desktopInstalledStore,
): Promise<InstalledUi[]> {
  store.check();
  const list = await readInstalledUis(store);
  return writeInstalled(
    store,
    list.filter((u) => u.libraryId !== libraryId),
  );
}

/** The link names as the backend knows them: trimmed, lower-cased, each once. */
export function releaseSlugs(slugs: readonly string[]): string[] {
  return [...new Set(slugs.map((s) => s.trim().toLowerCase()).filter((s) => s !== ""))];
}

const textOrNull = (value: unknown) => (isText(value) ? value : null);

export async function readLatestReleases(
  slugs: readonly string[],
  client?: BackendClient,
): Promise<Map<string, LatestRelease>> {
  const names = releaseSlugs(slugs);
  const releases = new Map<string, LatestRelease>();
  if (names.length === 0) return releases;
  const { data, error } = await (client ?? getBackendClient()).rpc("listing_updates", {
    p_slugs: names,
  });
  if (error) throw new BackendFailure(error);
  if (!Array.isArray(data)) return releases;
  for (const row of data) {
    if (!isRecord(row) || !isText(row.slug) || row.slug === "") continue;
    releases.set(row.slug, {
      slug: row.slug,
      name: isText(row.name) ? row.name : "",
      currentVersionId: textOrNull(row.current_version_id),
      version: textOrNull(row.version),
      publishedAt: textOrNull(row.published_at),
    });
  }
  return releases;
}

/**
 * The installed UIs whose listing is gone: the answer covers every link name asked for, so one
 * missing from it was taken down by its author or removed.
 */
export function vanishedListings(
  installed: readonly InstalledUi[],
  releases: ReadonlyMap<string, LatestRelease>,
): Set<string> {
  const gone = new Set<string>();
  for (const ui of installed)
    if (!releases.has(ui.slug.trim().toLowerCase())) gone.add(ui.libraryId);
  return gone;
}

/** An update: the listing's current release is known, the installed one is known, and they differ. */
export function findUiUpdates(
  installed: readonly InstalledUi[],
  releases: ReadonlyMap<string, LatestRelease>,
): UiUpdate[] {
  const updates: UiUpdate[] = [];
  for (const ui of installed) {
    const listing = releases.get(ui.slug);
    if (!listing || listing.currentVersionId === null || ui.versionId === null) continue;
    if (listing.currentVersionId !== ui.versionId) updates.push({ installed: ui, listing });
  }
  return updates;
}
