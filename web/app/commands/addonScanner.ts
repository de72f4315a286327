/** Installed AddOns: the scan, a character's enabled list, and fingerprints for identification. */
import { Channel, isDesktopApp } from "../bridge";
import {
  arrayOf,
  isBoolean,
  isCount,
  isDecimalText,
  isString,
  nullable,
  record,
  type Guard,
  type Infer,
} from "../shape";
import { commandTable, isNull, requireDesktop, requireText } from "./call";
import type { CharacterTarget } from "./shared";

export const isInstalledAddon = record({
  name: isString,
  version: nullable(isString),
  author: nullable(isString),
  dependencies: arrayOf(isString),
  directoryName: isString,
  tocPath: isString,
  wagoId: nullable(isString),
  curseProjectId: nullable(isCount),
});
export type InstalledAddon = Infer<typeof isInstalledAddon>;

export const isEnabledAddonList = record({
  folders: arrayOf(record({ folder: isString, enabled: isBoolean })),
  recordedAtUnix: nullable(isDecimalText),
});
export type EnabledAddonList = Infer<typeof isEnabledAddonList>;

/** A fingerprint is a 32-bit number; anything past 2^53 - 1 would not survive as a number. */
const isFingerprint: Guard<number> = (value): value is number =>
  isCount(value) && value <= Number.MAX_SAFE_INTEGER;

export const isAddonFingerprint = record({ directoryName: isString, fingerprint: isFingerprint });
export type AddonFingerprint = Infer<typeof isAddonFingerprint>;

export const isFingerprintProgress = record({
  completed: isCount,
  total: isCount,
  currentDirectory: isString,
});
export type FingerprintProgress = Infer<typeof isFingerprintProgress>;

const addons = commandTable({
  scan_wow_addons: {
    guard: arrayOf(isInstalledAddon),
    noun: "AddOn scan command",
    doing: "Scanning AddOns",
    unknown: true,
  },
  read_enabled_addons: [
    nullable(isEnabledAddonList),
    "AddOn list command",
    "Reading the character's AddOn list",
  ],
  fingerprint_wow_addons: {
    guard: arrayOf(isAddonFingerprint),
    invalid: "The AddOn fingerprint scan returned unexpected data.",
    doing: "Fingerprinting AddOns",
    unknown: true,
  },
  cancel_addon_fingerprint: [isNull, "fingerprint cancel command", "Stopping the fingerprint scan"],
});

export async function scanWowAddons(gamePath: string): Promise<InstalledAddon[]> {
  requireDesktop("AddOn scanning is only available in the Ondri desktop application.");
  const path = requireText(gamePath, "A WoW installation path is required to scan AddOns.");
  return addons.scan_wow_addons({ gamePath: path });
}

/** The character's enabled-AddOn list, or null when the game has written none. */
export async function readEnabledAddons(
  gamePath: string,
  character: CharacterTarget,
): Promise<EnabledAddonList | null> {
  requireDesktop("Reading a character's AddOn list is only available in the desktop app.");
  const path = requireText(
    gamePath,
    "A WoW installation path is required to read a character's AddOn list.",
  );
  const blank = "An account, realm and character are required to read an AddOn list.";
  const args = {
    gamePath: path,
    accountName: requireText(character.accountName, blank),
    realmName: requireText(character.realmName, blank),
    characterName: requireText(character.characterName, blank),
  };
  return addons.read_enabled_addons(args);
}

/**
 * Fingerprints the named AddOn folders; progress messages reach `onProgress` in order. Outside
 * the desktop application, or with nothing to do, the answer is an empty list.
 */
export async function fingerprintWowAddons(
  gamePath: string,
  directoryNames: readonly string[],
  jobKey: string,
  onProgress: (progress: FingerprintProgress) => void,
): Promise<AddonFingerprint[]> {
  if (!isDesktopApp() || directoryNames.length === 0) return [];
  const path = requireText(gamePath, "Select a WoW installation before fingerprinting its AddOns.");
  const channel = new Channel<unknown>((message) => {
    if (isFingerprintProgress(message)) onProgress(message);
  });
  return addons.fingerprint_wow_addons({
    gamePath: path,
    directoryNames,
    jobKey,
    onProgress: channel,
  });
}

/** Asks a running fingerprinting job to stop; nothing to report when it cannot. */
export async function cancelAddonFingerprint(jobKey: string): Promise<void> {
  if (!isDesktopApp()) return;
  await addons.cancel_addon_fingerprint({ jobKey }).catch(() => {});
}
