/** AddOn and WTF scans of one installation, shared while running, with the caches pages read. */
import {
  isInstalledAddon,
  isWtfScanResult,
  scanWowAddons,
  scanWowWtf,
  type InstalledAddon,
  type WtfScanResult,
} from "../app/commands";

/** The cache suffix of an installation: trimmed, forward slashes, no trailing slash, lower case. */
export function scanPathKey(gamePath: string): string {
  return gamePath.trim().replace(/\\/g, "/").replace(/\/+$/, "").toLowerCase();
}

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

function store(key: string, value: unknown): void {
  try {
    window.localStorage.setItem(key, JSON.stringify(value));
  } catch {
    // A full storage only costs the next start a rescan.
  }
}

export function saveAddonScanCache(gamePath: string, addons: InstalledAddon[]): void {
  store(`ondri.addon-scan.v3:${scanPathKey(gamePath)}`, addons);
  store(`ondri.scan.addons.at.${scanPathKey(gamePath)}`, new Date().toISOString());
}

export function saveWtfScanCache(gamePath: string, result: WtfScanResult): void {
  store(`ondri.wtf-scan.v1:${scanPathKey(gamePath)}`, result);
  store(`ondri.scan.wtf.at.${scanPathKey(gamePath)}`, new Date().toISOString());
}

function read(key: string): unknown {
  try {
    const text = window.localStorage.getItem(key);
    return text === null ? null : (JSON.parse(text) as unknown);
  } catch {
    return null;
  }
}

/** The WTF scan kept from an earlier run, or null when there is none or it no longer reads. */
export function readWtfScanCache(gamePath: string): WtfScanResult | null {
  const value = read(`ondri.wtf-scan.v1:${scanPathKey(gamePath)}`);
  return isWtfScanResult(value) ? value : null;
}

/** The AddOn scan kept from an earlier run, or null. */
export function readAddonScanCache(gamePath: string): InstalledAddon[] | null {
  const value = read(`ondri.addon-scan.v3:${scanPathKey(gamePath)}`);
  return Array.isArray(value) && value.every(isInstalledAddon) ? value : null;
}

/** When a scan of that kind last finished for the installation (ISO text), or null. */
export function lastScanAt(kind: "addons" | "wtf", gamePath: string): string | null {
  const value = read(`ondri.scan.${kind}.at.${scanPathKey(gamePath)}`);
  return typeof value === "string" ? value : null;
}
