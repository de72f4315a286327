/**
 * What the Saved and Liked tabs last showed, per account, so that a listing gone from them since
 * (its author took it down, moderation removed or hid it) is named instead of vanishing without a
 * word. A listing the player unsaved or unliked here is taken out first, and never named.
 */
import { isRecord } from "../shape";

export type KeptKind = "saved" | "liked";
export type KeptEntry = { id: string; name: string };

export const KEPT_LISTINGS_KEY = "ondri.kept-listings.v1";

const keyOf = (userId: string, kind: KeptKind) => `${KEPT_LISTINGS_KEY}.${kind}.${userId}`;

function read(storage: Storage | null, key: string): KeptEntry[] | null {
  try {
    const value: unknown = JSON.parse(storage?.getItem(key) ?? "null");
    if (!Array.isArray(value)) return null;
    return value.filter(
      (e): e is KeptEntry => isRecord(e) && typeof e.id === "string" && typeof e.name === "string",
    );
  } catch {
    return null;
  }
}

function write(storage: Storage | null, key: string, list: readonly KeptEntry[]): void {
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

/** The listings shown last time that the account no longer answers; the new list is kept. */
export function noteKeptListings(
  userId: string,
  kind: KeptKind,
  now: readonly KeptEntry[],
  storage: Storage | null = localStorageOrNull(),
): KeptEntry[] {
  const key = keyOf(userId, kind);
  const before = read(storage, key);
  write(
    storage,
    key,
    now.map(({ id, name }) => ({ id, name })),
  );
  if (before === null) return [];
  const present = new Set(now.map((e) => e.id));
  return before.filter((e) => !present.has(e.id));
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
