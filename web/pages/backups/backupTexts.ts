/** What the backups page counts, filters and writes, apart from how it draws it. */
import type { InstalledAddon, WtfScanResult } from "../../app/commands";
import { formatCount } from "../../app/format/formatters";
import { memoByReference } from "../../app/memoByReference";
import { describeBackupContents } from "../../app/format/scopeLabels";
import type { RestorePoint } from "../../hooks/restorePoints";

/** "1 file", "12 files", "1.2k files". */
export const counted = (count: number, one: string, many: string): string =>
  `${formatCount(count)} ${count === 1 ? one : many}`;

export type Selection = {
  accountName: string | null;
  realmName: string | null;
  characterName: string | null;
};

type Named = {
  accountName?: string | null;
  realmName?: string | null;
  characterName?: string | null;
};

/** Whether a file or character of the WTF tree lies inside the picked account, realm or character. */
export function matchesBackupSelection(item: Named, selection: Selection): boolean {
  if (!selection.accountName) return true;
  if (!item.accountName || item.accountName !== selection.accountName) return false;
  if (!selection.realmName) return true;
  if (!item.realmName || item.realmName !== selection.realmName) return false;
  if (!selection.characterName) return true;
  return item.characterName === selection.characterName;
}

type InstalledGroup = { key: string; members: readonly Pick<InstalledAddon, "directoryName">[] };

/** Each installed folder (lower case) to the key of the AddOn package it belongs to. */
function addonPackageKeys(groups: readonly InstalledGroup[]): Map<string, string> {
  const keys = new Map<string, string>();
  for (const group of groups)
    for (const member of group.members) keys.set(member.directoryName.toLowerCase(), group.key);
  return keys;
}

export type CoverageCounts = {
  addonSettings: number;
  gameSettings: number;
  characters: number;
  installedPackages: number;
};

export function backupCoverageCounts(
  scan: WtfScanResult | null,
  selection: Selection,
  /** The installed AddOns by package, as the catalog groups them. */
  groups: readonly InstalledGroup[],
): CoverageCounts {
  const packages = addonPackageKeys(groups);
  const owners = new Set<string>();
  let gameSettings = 0;
  let characters = 0;
  if (scan) {
    const { globalFiles, accountFiles, characterFiles } = scan.savedVariables;
    for (const file of [...globalFiles, ...accountFiles, ...characterFiles]) {
      if (file.isBackup || file.owner.kind === "game") continue;
      if (!matchesBackupSelection(file, selection)) continue;
      const folder = (file.owner.addonFolder ?? file.fileName.replace(/\.lua$/i, "")).toLowerCase();
      owners.add(packages.get(folder) ?? `folder:${folder}`);
    }
    const { rootFiles, characterFiles: layouts } = scan.layoutData;
    gameSettings = [...rootFiles, ...layouts].filter((f) =>
      matchesBackupSelection(f, selection),
    ).length;
    for (const account of scan.characterProfiles.accounts)
      for (const realm of account.realms)
        for (const character of realm.characters)
          if (
            matchesBackupSelection(
              {
                accountName: account.accountName,
                realmName: realm.realmName,
                characterName: character.characterName,
              },
              selection,
            )
          )
            characters += 1;
  }
  return {
    addonSettings: owners.size,
    gameSettings,
    characters,
    installedPackages: groups.length,
  };
}

/**
 * `backupCoverageCounts` kept by the scan, the groups and the selected names: the scan holds
 * thousands of files, and the page renders again on every poll of a running job.
 */
export const backupCoverageCountsOf = memoByReference(
  (
    scan: WtfScanResult | null,
    groups: readonly InstalledGroup[],
    accountName: string | null,
    realmName: string | null,
    characterName: string | null,
  ): CoverageCounts =>
    backupCoverageCounts(scan, { accountName, realmName, characterName }, groups),
);

export type Place = "all" | "local" | "cloud";
export type RestorePointFilter = { search: string; place: Place; version: string };
export const NO_FILTER: RestorePointFilter = { search: "", place: "all", version: "" };

export function filterRestorePoints(
  rows: readonly RestorePoint[],
  { search, place, version }: RestorePointFilter,
): RestorePoint[] {
  const needle = search.trim().toLowerCase();
  return rows.filter((row) => {
    if (place === "local" && row.local === null) return false;
    if (place === "cloud" && row.cloud === null) return false;
    if (version !== "" && row.gameVersion !== "" && row.gameVersion !== version) return false;
    if (needle === "") return true;
    const haystack = [describeBackupContents(row.includes), row.reason ?? "", row.fileName]
      .join(" ")
      .toLowerCase();
    return haystack.includes(needle);
  });
}

/** The distinct game versions of the rows, sorted; rows without one add nothing. */
export function restorePointVersions(rows: readonly RestorePoint[]): string[] {
  return [...new Set(rows.map((r) => r.gameVersion).filter((v) => v !== ""))].sort();
}

export const DATE_UNKNOWN = "Date unknown";

// Made when first needed: a module that fails while it loads could not be loaded again.
let dayHeading: Intl.DateTimeFormat | null = null;
let timeOfDay: Intl.DateTimeFormat | null = null;

/** "Thursday 9 Oct 2025", the same in every engine (some put a comma after the weekday). */
export function dayHeadingOf(day: Date): string {
  dayHeading ??= new Intl.DateTimeFormat("en-GB", {
    weekday: "long",
    day: "numeric",
    month: "short",
    year: "numeric",
  });
  const parts = dayHeading.formatToParts(day);
  const part = (type: Intl.DateTimeFormatPartTypes) =>
    parts.find((p) => p.type === type)?.value ?? "";
  return [part("weekday"), part("day"), part("month"), part("year")].join(" ");
}

export type DayGroup = { heading: string; rows: RestorePoint[] };

/** The rows under one heading per local calendar day, in the order the days first appear. */
export function groupRestorePointsByDay(rows: readonly RestorePoint[]): DayGroup[] {
  const groups = new Map<string, DayGroup>();
  for (const row of rows) {
    let key = DATE_UNKNOWN;
    let heading = DATE_UNKNOWN;
    if (row.createdAtMs > 0) {
      const day = new Date(row.createdAtMs);
      key = `${day.getFullYear()}-${day.getMonth()}-${day.getDate()}`;
      heading = dayHeadingOf(day);
    }
    const group = groups.get(key) ?? { heading, rows: [] };
    group.rows.push(row);
    groups.set(key, group);
  }
  return [...groups.values()];
}

export function filteredAwayText(total: number): string {
  return `No restore point matches this filter. ${total} ${total === 1 ? "exists" : "exist"} in total.`;
}

/** What took a restore point of single files, told by the reason it was given. */
export type FilesPointOrigin = "import" | "clone" | "restore" | null;

export function filesPointOrigin(reason: string | null): FilesPointOrigin {
  const text = (reason ?? "").toLowerCase();
  if (text.startsWith("before importing")) return "import";
  if (text.startsWith("before cloning")) return "clone";
  if (text.startsWith("before restoring")) return "restore";
  return null;
}

export function restoreQuestion(row: RestorePoint): string {
  if (!row.restoresFiles) return "Replace current files?";
  switch (filesPointOrigin(row.reason)) {
    case "clone":
      return "Undo that clone? The files it replaced come back and the ones it added are removed.";
    case "restore":
      return "Undo that restore? The files it replaced come back as they were before it.";
    default:
      return "Undo that import? The files it replaced come back and the ones it added are removed.";
  }
}

/**
 * What a restore point of single files holds. The one taken before a restore holds what that
 * restore replaced: restoring it puts back the state before it (an undone import comes back).
 */
export function filesPointHolds(row: RestorePoint): string | null {
  if (!row.restoresFiles) return null;
  switch (filesPointOrigin(row.reason)) {
    case "clone":
      return "Only the files one clone replaced. Restoring undoes that clone.";
    case "restore":
      return "Only the files one restore replaced. Restoring puts them back as they were before it, so what that restore undid comes back.";
    case "import":
      return "Only the files one import replaced. Restoring undoes that import.";
    default:
      return "Only the files one change replaced. Restoring puts them back.";
  }
}

/**
 * What the files a restore of this point removes were, for "removed 2 files …": a backup
 * replaces whole folders, so it removes what it did not hold; a restore point removes what its
 * change had added.
 */
export function restoreRemovedText(row: RestorePoint): string {
  if (!row.restoresFiles) return "the backup did not hold";
  switch (filesPointOrigin(row.reason)) {
    case "clone":
      return "the clone had added";
    case "import":
      return "the import had added";
    case "restore":
      return "that restore had put back";
    default:
      return "the change had added";
  }
}

export function deleteQuestion(row: RestorePoint): string {
  return row.cloud === null
    ? "Delete permanently?"
    : "Delete the copy on this PC? The one in the cloud stays.";
}

export function restorePointTime(row: RestorePoint): string {
  if (row.createdAtMs <= 0) return "Time unknown";
  timeOfDay ??= new Intl.DateTimeFormat("en-GB", {
    hour: "2-digit",
    minute: "2-digit",
    hour12: false,
  });
  return timeOfDay.format(new Date(row.createdAtMs));
}
