/** How the history page reads the log against the installation's restore points. */
import type { ActivityEntry, ActivityKind } from "../../app/activityLog";
import type { BackupSummary } from "../../app/commands";
import { installationKey } from "../../app/queryKeys";
import { formatDateTime } from "../../app/format/formatters";

export type HistoryFilter = "all" | ActivityKind;

export const FILTERS: { value: HistoryFilter; label: string }[] = [
  { value: "all", label: "All" },
  { value: "clone", label: "Clones" },
  { value: "import", label: "Imports" },
  { value: "export", label: "Exports" },
];

export const KIND_BADGES: Record<ActivityKind, string> = {
  import: "Import",
  export: "Export",
  clone: "Clone",
};

export function filterCount(entries: readonly ActivityEntry[], filter: HistoryFilter): number {
  return filter === "all" ? entries.length : entries.filter((e) => e.kind === filter).length;
}

export function filterEntries(
  entries: readonly ActivityEntry[],
  filter: HistoryFilter,
): ActivityEntry[] {
  return filter === "all" ? [...entries] : entries.filter((e) => e.kind === filter);
}

const samePath = (a: string, b: string) =>
  a.replace(/\\/g, "/").toLowerCase() === b.replace(/\\/g, "/").toLowerCase();

/**
 * What the page knows of an entry's restore point: none named; its installation's list not read
 * yet; present in that list; kept by an installation that is no longer known (whose list cannot
 * be read, so nothing says it was deleted); or gone.
 */
export type BackupState =
  | { kind: "none" }
  | { kind: "unknown" }
  | { kind: "present"; backup: BackupSummary }
  | { kind: "elsewhere" }
  | { kind: "deleted" };

/**
 * Reads the entry against its own installation's restore points, whichever installation is
 * selected: `backups` holds the lists of the known installations (undefined while not read).
 */
export function backupState(
  entry: ActivityEntry,
  knownGamePaths: readonly string[],
  backups: readonly { gamePath: string; backup: BackupSummary }[] | undefined,
): BackupState {
  if (entry.backupFileName === null && entry.backupPath === null) return { kind: "none" };
  const key = installationKey(entry.gamePath);
  if (!knownGamePaths.some((path) => installationKey(path) === key)) return { kind: "elsewhere" };
  if (backups === undefined) return { kind: "unknown" };
  const backup =
    entry.backupPath === null
      ? undefined
      : backups.find(
          (b) =>
            installationKey(b.gamePath) === key && samePath(b.backup.backupPath, entry.backupPath!),
        )?.backup;
  return backup ? { kind: "present", backup } : { kind: "deleted" };
}

/**
 * The entry's time, the installation it ran on when the log spans several (`installation`), and,
 * when it names one, its restore point.
 */
export function metaLine(
  entry: ActivityEntry,
  state: BackupState,
  installation: string | null = null,
): string {
  const at = [
    formatDateTime(entry.at),
    installation,
    entry.undoneAt !== undefined ? `undone ${formatDateTime(entry.undoneAt)}` : null,
  ]
    .filter(Boolean)
    .join(" · ");
  if (state.kind === "none") return at;
  if (state.kind === "deleted") return `${at} · backup deleted`;
  // The restore point's file name means nothing to a player; that one exists is what counts.
  return `${at} · restore point kept`;
}

/** The restore action of an entry whose restore point is present. */
export function restoreTexts(
  entry: ActivityEntry,
  backup: BackupSummary,
): { button: string; question: string; addedBy: string } {
  if (!backup.restoresFiles) {
    return { button: "Restore backup", question: "Replace current files?", addedBy: "the import" };
  }
  // A restore point taken before a clone undoes the clone, not an import.
  const what = entry.kind === "clone" ? "clone" : "import";
  return {
    button: `Undo this ${what}`,
    question: `Undo that ${what}? The files it replaced come back and the ones it added are removed.`,
    addedBy: `the ${what}`,
  };
}
