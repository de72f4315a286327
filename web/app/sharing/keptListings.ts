/**
 * What the player kept, per account: the listings the Saved and Liked tabs last showed and each
 * one saved or liked here as it was (with the time it was noted), so that a listing gone since
 * (its author took it down, moderation removed or hid it) is named instead of vanishing without a
 * word, even when no tab ever showed it. A listing the player unsaved or unliked here is taken
 * out first, and never named.
 */
import { isRecord } from "../shape";

export type KeptKind = "saved" | "liked";
export type KeptEntry = { id: string; name: string };
/** `notedAt`: when a save or like here noted it (milliseconds); absent for what a tab showed. */
type NotedEntry = KeptEntry & { notedAt?: number };

export const KEPT_LISTINGS_KEY = "ondri.kept-listings.v1";

const keyOf = (userId: string, kind: KeptKind) => `${KEPT_LISTINGS_KEY}.${kind}.${userId}`;

function read(storage: Storage | null, key: string): NotedEntry[] | null {
  try {
    const value: unknown = JSON.parse(storage?.getItem(key) ?? "null");
    if (!Array.isArray(value)) return null;
    return value.filter(
      (e): e is NotedEntry =>
        isRecord(e) &&
        typeof e.id === "string" &&
        typeof e.name === "string" &&
        (e.notedAt === undefined || typeof e.notedAt === "number"),
    );
  } catch {
    return null;
  }
}

function write(storage: Storage | null, key: string, list: readonly NotedEntry[]): void {
  try {
    storage?.setItem(key, JSON.stringify(list));
  } catch {
    // Without storage a listing that goes is simply not named.
  }
}

const localStorageOrNull = (): Storage | null => {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
};

/**
 * The listings noted before that the account no longer answers; the answer becomes what is
 * noted. A listing saved or liked here after the answer was read (`answeredAt`, milliseconds) is
 * not in it yet: it stays noted and is not called gone.
 */
export function noteKeptListings(
  userId: string,
  kind: KeptKind,
  now: readonly KeptEntry[],
  storage: Storage | null = localStorageOrNull(),
  answeredAt: number = Date.now(),
): KeptEntry[] {
  const key = keyOf(userId, kind);
  const before = read(storage, key);
  const present = new Set(now.map((e) => e.id));
  const newer = (before ?? []).filter(
    (e) => !present.has(e.id) && e.notedAt !== undefined && e.notedAt > answeredAt,
  );
  write(storage, key, [...now.map(({ id, name }) => ({ id, name })), ...newer]);
  if (before === null) return [];
  return before
    .filter((e) => !present.has(e.id) && !newer.includes(e))
    .map(({ id, name }) => ({ id, name }));
}

/** A listing saved or liked here, noted with its name as it is made. */
export function noteKeptListing(
  userId: string,
  kind: KeptKind,
  entry: KeptEntry,
  storage: Storage | null = localStorageOrNull(),
  at: number = Date.now(),
): void {
  const key = keyOf(userId, kind);
  const before = (read(storage, key) ?? []).filter((e) => e.id !== entry.id);
  write(storage, key, [...before, { id: entry.id, name: entry.name, notedAt: at }]);
}

/** The player took a listing out here: it is not one that went away. */
export function forgetKeptListing(
  userId: string,
  kind: KeptKind,
  id: string,
  storage: Storage | null = localStorageOrNull(),
): void {
  const key = keyOf(userId, kind);
  const before = read(storage, key);
  if (before?.some((e) => e.id === id))
    write(
      storage,
      key,
      before.filter((e) => e.id !== id),
    );
}

export function vanishedSentence(kind: KeptKind, gone: readonly KeptEntry[]): string {
  const names = gone.map((e) => e.name).join(", ");
  const what = kind === "saved" ? "saved" : "liked";
  return gone.length === 1
    ? `A UI you ${what}, ${names}, is no longer on Ondri: its author took it down, or moderation removed or hid it.`
    : `${gone.length} UIs you ${what} are no longer on Ondri: ${names}. Their authors took them down, or moderation removed or hid them.`;
}

/** Whether anything saved or liked is noted for the account on this PC. */
export function hasNotedKeptListings(
  userId: string,
  kind: KeptKind,
  storage: Storage | null = localStorageOrNull(),
): boolean {
  return (read(storage, keyOf(userId, kind))?.length ?? 0) > 0;
}
