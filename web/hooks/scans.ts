/** AddOn and WTF scans of one installation, with the local caches the pages read. */
import { invokeCommand, isDesktopApp } from "../app/bridge";
import { toError } from "../app/errors";
import {
  arrayOf,
  checkShape,
  isNumber,
  isRecord,
  isString,
  nullable,
  record,
  type Guard,
} from "../app/shape";

export type InstalledAddon = {
  name: string;
  version: string | null;
  author: string | null;
  dependencies: string[];
  directoryName: string;
  tocPath: string;
  wagoId: string | null;
  curseProjectId: number | null;
};

export const isInstalledAddon: Guard<InstalledAddon> = record<InstalledAddon>({
  name: isString,
  version: nullable(isString),
  author: nullable(isString),
  dependencies: arrayOf(isString),
  directoryName: isString,
  tocPath: isString,
  wagoId: nullable(isString),
  curseProjectId: nullable(isNumber),
});

export type WtfScanResult = {
  wtfPath: string;
  savedVariables: Record<string, unknown>;
  characterProfiles: Record<string, unknown>;
  layoutData: Record<string, unknown>;
};

export const isWtfScanResult: Guard<WtfScanResult> = record<WtfScanResult>({
  wtfPath: isString,
  savedVariables: isRecord,
  characterProfiles: isRecord,
  layoutData: isRecord,
});

/** The cache suffix of an installation: trimmed, forward slashes, no trailing slash, lower case. */
export function scanPathKey(gamePath: string): string {
  return gamePath.trim().replace(/\\/g, "/").replace(/\/+$/, "").toLowerCase();
}

const inFlight = new Map<string, Promise<unknown>>();

function shared<T>(kind: string, gamePath: string, run: () => Promise<T>): Promise<T> {
  const key = `${kind}:${scanPathKey(gamePath)}`;
  const running = inFlight.get(key) as Promise<T> | undefined;
  if (running) return running;
  const started = run().finally(() => inFlight.delete(key));
  inFlight.set(key, started);
  return started;
}

export function scanInstalledAddons(gamePath: string): Promise<InstalledAddon[]> {
  if (!isDesktopApp())
    return Promise.reject(
      new Error("AddOn scanning is only available in the Ondri desktop application."),
    );
  const path = gamePath.trim();
  if (path === "")
    return Promise.reject(new Error("A WoW installation path is required to scan AddOns."));
  return shared("addons", path, async () => {
    try {
      return checkShape(
        await invokeCommand("scan_wow_addons", { gamePath: path }),
        arrayOf(isInstalledAddon),
        "AddOn scan",
      );
    } catch (error) {
      throw toError("Scanning AddOns failed with an unknown error.", error);
    }
  });
}

export function scanWtf(gamePath: string): Promise<WtfScanResult> {
  if (!isDesktopApp())
    return Promise.reject(
      new Error("WTF scanning is only available in the Ondri desktop application."),
    );
  const path = gamePath.trim();
  if (path === "")
    return Promise.reject(new Error("A WoW installation path is required to scan WTF data."));
  return shared("wtf", path, async () => {
    try {
      return checkShape(
        await invokeCommand("scan_wow_wtf", { gamePath: path }),
        isWtfScanResult,
        "WTF scan",
      );
    } catch (error) {
      throw toError("Scanning WTF data failed with an unknown error.", error);
    }
  });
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
