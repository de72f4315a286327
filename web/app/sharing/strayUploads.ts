/**
 * Packages uploaded for a release that never went online, and that could not be removed at once
 * (the sign-in had ended, so storage refused the removal). Each is kept on this PC under its
 * account and removed the next time that account is signed in here, so storage does not keep a
 * package no listing names, which a later take-down would never reach.
 */
import { isRecord } from "../shape";
import type { PackageTarget } from "../commands/shared";

export const STRAY_UPLOADS_KEY = "ondri.stray-uploads.v1";

export type StrayUpload = { userId: string; objectPath: string; target: PackageTarget };

const localStorageOrNull = (): Storage | null => {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
};

function read(storage: Storage | null): StrayUpload[] {
  try {
    const value: unknown = JSON.parse(storage?.getItem(STRAY_UPLOADS_KEY) ?? "null");
    if (!Array.isArray(value)) return [];
    return value.filter(
      (e): e is StrayUpload =>
        isRecord(e) &&
        typeof e.userId === "string" &&
        typeof e.objectPath === "string" &&
        (e.target === "package" || e.target === "backup"),
    );
  } catch {
    return [];
  }
}

function write(storage: Storage | null, list: readonly StrayUpload[]): void {
  try {
    if (list.length === 0) storage?.removeItem(STRAY_UPLOADS_KEY);
    else storage?.setItem(STRAY_UPLOADS_KEY, JSON.stringify(list));
  } catch {
    // Without storage the package stays until its folder is cleaned by hand.
  }
}

export function rememberStrayUpload(
  upload: StrayUpload,
  storage: Storage | null = localStorageOrNull(),
): void {
  const others = read(storage).filter((e) => e.objectPath !== upload.objectPath);
  write(storage, [...others, upload]);
}

export function strayUploadsOf(
  userId: string,
  storage: Storage | null = localStorageOrNull(),
): StrayUpload[] {
  return read(storage).filter((e) => e.userId === userId);
}

/** Removes the account's stray packages; one whose removal fails again is kept for next time. */
export async function cleanStrayUploads(
  userId: string,
  remove: (upload: StrayUpload) => Promise<void>,
  storage: Storage | null = localStorageOrNull(),
): Promise<number> {
  let removed = 0;
  for (const upload of strayUploadsOf(userId, storage)) {
    try {
      await remove(upload);
    } catch {
      continue;
    }
    removed += 1;
    write(
      storage,
      read(storage).filter((e) => e.objectPath !== upload.objectPath),
    );
  }
  return removed;
}
