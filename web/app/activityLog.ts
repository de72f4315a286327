/**
 * The interface's own record of every import, export and clone that ran, with how it ended and
 * the restore point it took, kept in local storage. It records what happened; clearing it removes
 * no file. Every job that ends is written here once (see hooks/useJobAnnouncements); a page that
 * knows more about its job (the package it opened) records the same id again, which replaces the
 * entry.
 */
import { isString, nullable, oneOf, record, type Infer } from "./shape";
import { notify } from "./notifications";
import { storePlayerData } from "./storage";

export const ACTIVITY_LOG_KEY = "ondri.activity.v1";
export const ACTIVITY_LOG_EVENT = "ondri:activity-log-updated";
export const ACTIVITY_LOG_LIMIT = 200;

export const ACTIVITY_KINDS = ["import", "export", "clone"] as const;
export type ActivityKind = (typeof ACTIVITY_KINDS)[number];
export const ACTIVITY_OUTCOMES = ["completed", "failed", "cancelled"] as const;
export type ActivityOutcome = (typeof ACTIVITY_OUTCOMES)[number];

const isEntryRecord = record({
  id: isString,
  kind: oneOf(ACTIVITY_KINDS),
  outcome: oneOf(ACTIVITY_OUTCOMES),
  /** ISO 8601 in UTC, so that text order is time order. */
  at: isString,
  gamePath: isString,
  title: isString,
  detail: isString,
  backupPath: nullable(isString),
  backupFileName: nullable(isString),
  packagePath: nullable(isString),
  errorMessage: nullable(isString),
});
/**
 * `undoneAt`: when the restore point the entry took was put back, so the entry no longer says the
 * job's changes are in place, nor offers to undo them again. Entries written before it have none.
 */
export type ActivityEntry = Infer<typeof isEntryRecord> & { undoneAt?: string };
export const isActivityEntry = (value: unknown): value is ActivityEntry => {
  if (!isEntryRecord(value)) return false;
  const undoneAt = (value as { undoneAt?: unknown }).undoneAt;
  return undoneAt === undefined || typeof undoneAt === "string";
};

function storage(): Storage | null {
  if (typeof window === "undefined") return null;
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

/** The entries, latest first; damaged text reads as an empty log and bad entries are skipped. */
export function readActivityLog(): ActivityEntry[] {
  let text: string | null;
  try {
    text = storage()?.getItem(ACTIVITY_LOG_KEY) ?? null;
  } catch {
    return [];
  }
  if (text === null) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  return parsed.filter(isActivityEntry).sort((a, b) => (a.at < b.at ? 1 : a.at > b.at ? -1 : 0));
}

function changed(): void {
  window.dispatchEvent(new Event(ACTIVITY_LOG_EVENT));
}

/**
 * Puts the entry first, in place of any entry with its id, and keeps the newest 200. A line that
 * cannot be stored is said in an error notification (the job itself is done and its files are
 * safe); the answer tells whether it was stored.
 */
export function recordActivity(entry: ActivityEntry): boolean {
  if (!storage()) return false;
  const log = readActivityLog();
  // A job recorded again (a page that knows more of it) stays undone once it was.
  const undoneAt = entry.undoneAt ?? log.find((e) => e.id === entry.id)?.undoneAt;
  const next = undoneAt === undefined ? entry : { ...entry, undoneAt };
  const entries = [next, ...log.filter((e) => e.id !== entry.id)].slice(0, ACTIVITY_LOG_LIMIT);
  return storeEntries(entries, entry.title);
}

/**
 * Marks every entry whose restore point is `backupPath` as undone: putting that restore point
 * back reversed what the job wrote. Paths compare as the file system of the player's game does.
 */
export function markUndone(backupPath: string, at: string = activityTime()): void {
  if (!storage()) return;
  const same = (path: string | null) =>
    path !== null &&
    path.replace(/\\/g, "/").toLowerCase() === backupPath.replace(/\\/g, "/").toLowerCase();
  const log = readActivityLog();
  if (!log.some((e) => same(e.backupPath) && e.undoneAt === undefined)) return;
  const entries = log.map((e) => (same(e.backupPath) && !e.undoneAt ? { ...e, undoneAt: at } : e));
  storeEntries(entries, "That the job was undone");
}

function storeEntries(entries: ActivityEntry[], what: string): boolean {
  try {
    storePlayerData(ACTIVITY_LOG_KEY, JSON.stringify(entries), "This line of your history");
  } catch (error) {
    notify.error(
      "History not saved",
      `${(error as Error).message} ${what} is not listed in History.`,
    );
    return false;
  }
  changed();
  return true;
}

export function clearActivityLog(): void {
  const store = storage();
  if (!store) return;
  try {
    store.removeItem(ACTIVITY_LOG_KEY);
  } catch {
    return;
  }
  changed();
}

/** Now as the log writes it. */
export const activityTime = (now: Date = new Date()): string => now.toISOString();
