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
import { isNull, requireDesktop, requireText, send } from "./call";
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

export async function scanWowAddons(gamePath: string): Promise<InstalledAddon[]> {
  requireDesktop("AddOn scanning is only available in the Ondri desktop application.");
  const path = requireText(gamePath, "A WoW installation path is required to scan AddOns.");
  return send("scan_wow_addons", { gamePath: path }, arrayOf(isInstalledAddon), {
    invalid: "The AddOn scan command returned an invalid response.",
    fallback: "Scanning AddOns failed with an unknown error.",
  });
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
  return send("read_enabled_addons", args, nullable(isEnabledAddonList), {
    invalid: "The AddOn list command returned an invalid response.",
    fallback: "Reading the character's AddOn list failed.",
  });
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
  return send(
    "fingerprint_wow_addons",
    { gamePath: path, directoryNames, jobKey, onProgress: channel },
    arrayOf(isAddonFingerprint),
    {
      invalid: "The AddOn fingerprint scan returned unexpected data.",
      fallback: "Fingerprinting AddOns failed with an unknown error.",
    },
  );
}

/** Asks a running fingerprinting job to stop; nothing to report when it cannot. */
export async function cancelAddonFingerprint(jobKey: string): Promise<void> {
  if (!isDesktopApp()) return;
  await send("cancel_addon_fingerprint", { jobKey }, isNull, {
    invalid: "The fingerprint cancel command returned an invalid response.",
    fallback: "Stopping the fingerprint scan failed.",
  }).catch(() => {});
}
