/**
 * AddOn and WTF scans of one installation, shared while running, and the copies kept between runs.
 *
 * The copies live in a key-value store file of the installation's own ("ondri-scan-….json"), not
 * in the web view's local storage: a WTF scan of a large installation takes megabytes there, and
 * local storage is one small quota shared with the player's history and settings. Each copy is
 * kept in the compact form of `scanCodec`, with the time of its scan and the stamp the folders had
 * when it began, so that a start can tell an unchanged installation from one the game has written
 * since and skip reading it again. A copy that cannot be written costs the next start a scan.
 */
import {
  folderStamp,
  isInstalledAddon,
  isWtfScanResult,
  kvStore,
  scanWowAddons,
  scanWowWtf,
  type InstalledAddon,
  type WtfScanResult,
} from "../commands/index";
import { isDesktopApp } from "../bridge";
import { errorMessage } from "../errors";
import { logger } from "../logger";
import {
  packAddonScan,
  packWtfScan,
  unpackAddonScan,
  unpackWtfScan,
  type PackedAddonScan,
  type PackedWtfScan,
} from "./scanCodec";

export type ScanKind = "addons" | "wtf";

/** The cache suffix of an installation: trimmed, forward slashes, no trailing slash, lower case. */
export function scanPathKey(gamePath: string): string {
  return gamePath.trim().replace(/\\/g, "/").replace(/\/+$/, "").toLowerCase();
}

/** 32-bit FNV-1a of the text's UTF-16 code units, as 8 hexadecimal digits. */
function fnv1a32(text: string): string {
  let hash = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  return hash.toString(16).padStart(8, "0");
}

/** The store file that keeps one installation's scans. */
export const scanStoreFile = (gamePath: string): string =>
  `ondri-scan-${fnv1a32(scanPathKey(gamePath))}.json`;

const inFlight = new Map<string, Promise<unknown>>();

/** Concurrent scans of one installation share one request. */
function shared<T>(kind: string, gamePath: string, run: () => Promise<T>): Promise<T> {
  const key = `${kind}:${scanPathKey(gamePath)}`;
  const running = inFlight.get(key) as Promise<T> | undefined;
  if (running) return running;
  const started = run().finally(() => inFlight.delete(key));
  inFlight.set(key, started);
  return started;
}

export function scanInstalledAddons(gamePath: string): Promise<InstalledAddon[]> {
  return shared("addons", gamePath, () => scanWowAddons(gamePath));
}

export function scanWtf(gamePath: string): Promise<WtfScanResult> {
  return shared("wtf", gamePath, () => scanWowWtf(gamePath));
}

// ---- the kept copies ---------------------------------------------------------------------------

type Kept<T> = { at: string; stamp: string | null; value: T };
type Stored = { path: string; at: string; stamp: string | null; packed: unknown };

/** What this page life has read or written, per installation and kind; undefined: not looked yet. */
const memory = new Map<string, Kept<unknown> | null>();
const memoryKey = (kind: ScanKind, gamePath: string) => `${kind}:${scanPathKey(gamePath)}`;

/** For tests: forget what was read or written. */
export function resetScanCacheMemory(): void {
  memory.clear();
}

function isStored(value: unknown): value is Stored {
  if (typeof value !== "object" || value === null) return false;
  const v = value as Record<string, unknown>;
  return (
    typeof v.path === "string" &&
    typeof v.at === "string" &&
    (v.stamp === null || typeof v.stamp === "string") &&
    typeof v.packed === "object" &&
    v.packed !== null
  );
}

const decoders: { [K in ScanKind]: (packed: unknown) => unknown } = {
  addons: (packed) => {
    const addons = unpackAddonScan(packed as PackedAddonScan);
    return addons.every(isInstalledAddon) ? addons : null;
  },
  wtf: (packed) => {
    const scan = unpackWtfScan(packed as PackedWtfScan);
    return isWtfScanResult(scan) ? scan : null;
  },
};

async function readKept(kind: ScanKind, gamePath: string): Promise<Kept<unknown> | null> {
  const key = memoryKey(kind, gamePath);
  const known = memory.get(key);
  if (known !== undefined) return known;
  let kept: Kept<unknown> | null = null;
  try {
    const text = await kvStore.get(scanStoreFile(gamePath), kind);
    const stored: unknown = typeof text === "string" ? JSON.parse(text) : null;
    if (isStored(stored) && stored.path === scanPathKey(gamePath)) {
      const value = decoders[kind](stored.packed);
      if (value !== null) kept = { at: stored.at, stamp: stored.stamp, value };
    }
  } catch {
    // A copy that does not read is no copy: the next scan writes a good one.
  }
  // A write of this page life may have come in while the store was read.
  if (!memory.has(key)) memory.set(key, kept);
  return memory.get(key) ?? null;
}

function keep(
  kind: ScanKind,
  gamePath: string,
  value: unknown,
  packed: unknown,
  stamp: string | null,
) {
  const at = new Date().toISOString();
  memory.set(memoryKey(kind, gamePath), { at, stamp, value });
  if (!isDesktopApp()) return Promise.resolve();
  const stored: Stored = { path: scanPathKey(gamePath), at, stamp, packed };
  // One text in the store file: the copy is read and written whole, never member by member.
  return kvStore.set(scanStoreFile(gamePath), kind, JSON.stringify(stored)).catch((error) => {
    logger.error("A scan could not be kept for the next start.", {
      kind,
      message: errorMessage(error, ""),
    });
  });
}

/** Keeps the AddOn scan; `stamp` is the folders' stamp taken before it began, when known. */
export function saveAddonScanCache(
  gamePath: string,
  addons: InstalledAddon[],
  stamp: string | null = null,
): Promise<void> {
  return keep("addons", gamePath, addons, packAddonScan(gamePath.trim(), addons), stamp);
}

/** Keeps the WTF scan; `stamp` as for the AddOns. */
export function saveWtfScanCache(
  gamePath: string,
  result: WtfScanResult,
  stamp: string | null = null,
): Promise<void> {
  return keep("wtf", gamePath, result, packWtfScan(result), stamp);
}

/** The WTF scan kept from an earlier run, or null when there is none or it no longer reads. */
export async function readWtfScanCache(gamePath: string): Promise<WtfScanResult | null> {
  return ((await readKept("wtf", gamePath))?.value as WtfScanResult | undefined) ?? null;
}

/** The AddOn scan kept from an earlier run, or null. */
export async function readAddonScanCache(gamePath: string): Promise<InstalledAddon[] | null> {
  return ((await readKept("addons", gamePath))?.value as InstalledAddon[] | undefined) ?? null;
}

/** When a scan of that kind last finished for the installation (ISO text), as far as it was read. */
export function lastScanAt(kind: ScanKind, gamePath: string): string | null {
  return memory.get(memoryKey(kind, gamePath))?.at ?? null;
}

/** Whether a scan of that kind is kept for the installation, as far as it was read. */
export function hasKeptScan(kind: ScanKind, gamePath: string): boolean {
  return (memory.get(memoryKey(kind, gamePath)) ?? null) !== null;
}

// ---- stamps and scans that keep their result ---------------------------------------------------

/** The separator the installation's path is written with. */
const separatorOf = (path: string) => (path.includes("\\") && !path.includes("/") ? "\\" : "/");

/** The AddOns folder as the scan found it (from a .toc path), else as the game names it. */
function addonsFolder(gamePath: string, addons: readonly InstalledAddon[] | null): string {
  const sep = separatorOf(gamePath);
  const toc = addons?.[0]?.tocPath;
  if (toc !== undefined) {
    const parts = toc.split(sep);
    if (parts.length > 2) return parts.slice(0, -2).join(sep);
  }
  return [gamePath.trim(), "Interface", "AddOns"].join(sep);
}

const wtfFolder = (gamePath: string, scan: WtfScanResult | null) =>
  scan?.wtfPath ?? [gamePath.trim(), "WTF"].join(separatorOf(gamePath));

async function stampOf(parts: [string, number][]): Promise<string | null> {
  try {
    const stamps = await Promise.all(parts.map(([path, depth]) => folderStamp(path, depth)));
    // A folder that is not there has no stamp, and nothing to compare: it is read every time.
    return stamps.every((s) => s !== null) ? stamps.join(":") : null;
  } catch {
    return null;
  }
}

/** The AddOns are read from their folders' .toc files, two levels down. */
const addonStamp = (gamePath: string, addons: readonly InstalledAddon[] | null) =>
  stampOf([[addonsFolder(gamePath, addons), 2]]);

/** The WTF tree, and which AddOn folders exist (they decide who owns a settings file). */
const wtfStamp = (
  gamePath: string,
  scan: WtfScanResult | null,
  addons: readonly InstalledAddon[] | null,
) =>
  stampOf([
    [wtfFolder(gamePath, scan), 0],
    [addonsFolder(gamePath, addons), 1],
  ]);

/**
 * Scans the AddOns and keeps the result with the stamp taken before the scan (none when the scan
 * found its folder under another spelling than the one stamped).
 */
export async function scanAndKeepAddons(gamePath: string): Promise<InstalledAddon[]> {
  const known = (memory.get(memoryKey("addons", gamePath))?.value as InstalledAddon[]) ?? null;
  const stamp = await addonStamp(gamePath, known);
  const addons = await scanInstalledAddons(gamePath);
  const matches = addonsFolder(gamePath, known) === addonsFolder(gamePath, addons);
  void saveAddonScanCache(gamePath, addons, matches ? stamp : null);
  return addons;
}

export async function scanAndKeepWtf(gamePath: string): Promise<WtfScanResult> {
  const known = (memory.get(memoryKey("wtf", gamePath))?.value as WtfScanResult) ?? null;
  const addons = (memory.get(memoryKey("addons", gamePath))?.value as InstalledAddon[]) ?? null;
  const stamp = await wtfStamp(gamePath, known, addons);
  const result = await scanWtf(gamePath);
  const matches = wtfFolder(gamePath, known) === result.wtfPath;
  void saveWtfScanCache(gamePath, result, matches ? stamp : null);
  return result;
}

/**
 * The installation's scan of that kind: the kept one while its folders are as they were when it
 * was taken, else a new one (kept in turn). `fresh` tells which it was.
 */
export async function addonScanIfChanged(
  gamePath: string,
): Promise<{ addons: InstalledAddon[]; fresh: boolean }> {
  const kept = (await readKept("addons", gamePath)) as Kept<InstalledAddon[]> | null;
  // An empty list is read again: its folder may be spelled otherwise than the one stamped.
  if (kept !== null && kept.stamp !== null && kept.value.length > 0) {
    if ((await addonStamp(gamePath, kept.value)) === kept.stamp)
      return { addons: kept.value, fresh: false };
  }
  return { addons: await scanAndKeepAddons(gamePath), fresh: true };
}

export async function wtfScanIfChanged(
  gamePath: string,
): Promise<{ scan: WtfScanResult; fresh: boolean }> {
  const kept = (await readKept("wtf", gamePath)) as Kept<WtfScanResult> | null;
  const addons = await readAddonScanCache(gamePath);
  if (kept !== null && kept.stamp !== null) {
    if ((await wtfStamp(gamePath, kept.value, addons)) === kept.stamp)
      return { scan: kept.value, fresh: false };
  }
  return { scan: await scanAndKeepWtf(gamePath), fresh: true };
}

// ---- what earlier versions left in local storage -----------------------------------------------

const LEGACY_PREFIXES = ["ondri.wtf-scan.v1:", "ondri.addon-scan.v3:", "ondri.scan."];

/**
 * Earlier versions kept the scans in local storage, where they crowded out the player's history
 * and settings; they are removed once, at start, and the store's copies take their place.
 */
export function forgetLegacyScanCaches(): void {
  let storage: Storage;
  try {
    storage = window.localStorage;
  } catch {
    return;
  }
  const stale: string[] = [];
  for (let i = 0; i < storage.length; i++) {
    const key = storage.key(i);
    if (key !== null && LEGACY_PREFIXES.some((prefix) => key.startsWith(prefix))) stale.push(key);
  }
  for (const key of stale) {
    try {
      storage.removeItem(key);
    } catch {
      // Nothing is lost by leaving it; the next start tries again.
    }
  }
}
