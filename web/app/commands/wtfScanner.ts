/** The WTF scan: SavedVariables, characters and layout files of one installation. */
import {
  arrayOf,
  isBoolean,
  isCount,
  isString,
  nullable,
  oneOf,
  record,
  type Infer,
} from "../shape";
import { commandTable, requireDesktop, requireText } from "./call";

export const SAVED_VARIABLES_OWNER_KINDS = [
  "installed",
  "partOfAddon",
  "game",
  "notInstalled",
] as const;

export const isSavedVariablesOwner = record({
  kind: oneOf(SAVED_VARIABLES_OWNER_KINDS),
  addonFolder: nullable(isString),
});

/** Where a file of the WTF tree lies and what it weighs; the names are null above their level. */
const fileMembers = {
  accountName: nullable(isString),
  realmName: nullable(isString),
  characterName: nullable(isString),
  fileName: isString,
  filePath: isString,
  sizeBytes: isCount,
  // Seconds as a JSON number, unlike the job times; null without a modification time.
  modifiedAtUnix: nullable(isCount),
};

export const isSavedVariablesFile = record({
  ...fileMembers,
  owner: isSavedVariablesOwner,
  isBackup: isBoolean,
});
export type SavedVariablesFile = Infer<typeof isSavedVariablesFile>;

const isSavedVariablesSummary = record({
  globalFiles: arrayOf(isSavedVariablesFile),
  accountFiles: arrayOf(isSavedVariablesFile),
  characterFiles: arrayOf(isSavedVariablesFile),
  totalFileCount: isCount,
  totalSizeBytes: isCount,
});

export const isWtfCharacter = record({
  characterName: isString,
  profilePath: isString,
  savedVariablesPath: nullable(isString),
  layoutFileCount: isCount,
});
const isWtfRealm = record({ realmName: isString, characters: arrayOf(isWtfCharacter) });
const isWtfAccount = record({ accountName: isString, realms: arrayOf(isWtfRealm) });
export type WtfAccount = Infer<typeof isWtfAccount>;

const isCharacterProfiles = record({
  accounts: arrayOf(isWtfAccount),
  totalCharacterCount: isCount,
});

export const isLayoutFile = record(fileMembers);

const isLayoutData = record({
  rootFiles: arrayOf(isLayoutFile),
  characterFiles: arrayOf(isLayoutFile),
  totalFileCount: isCount,
  totalSizeBytes: isCount,
});

export const isWtfScanResult = record({
  wtfPath: isString,
  savedVariables: isSavedVariablesSummary,
  characterProfiles: isCharacterProfiles,
  layoutData: isLayoutData,
});
export type WtfScanResult = Infer<typeof isWtfScanResult>;

const wtf = commandTable(
  { scan_wow_wtf: [isWtfScanResult, "WTF scan command", "Scanning WTF data"] },
  { unknown: true },
);

export async function scanWowWtf(gamePath: string): Promise<WtfScanResult> {
  requireDesktop("WTF scanning is only available in the Ondri desktop application.");
  const path = requireText(gamePath, "A WoW installation path is required to scan WTF data.");
  return wtf.scan_wow_wtf({ gamePath: path });
}
