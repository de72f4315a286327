/**
 * What every storage request of the native core carries, and the removal of an uploaded object.
 * The core keeps no address or key of its own: they come from the configuration, the token from
 * the session, on every request.
 */
import { isDesktopApp } from "../bridge";
import { appConfig } from "../config";
import { toError } from "../errors";
import { commandTable, isNull } from "./call";
import type { PackageTarget } from "./shared";

export const STORAGE_NOT_CONFIGURED = "Supabase is not configured, so nothing can be uploaded.";
export const STORAGE_NEEDS_SIGN_IN = "You must be signed in to upload.";
export const REMOVAL_FAILED = "Removing the uploaded package failed.";

export type StorageRequestFields = {
  target: PackageTarget;
  supabaseUrl: string;
  supabaseAnonKey: string;
  accessToken: string;
};

export function storageRequestFields(
  target: PackageTarget,
  accessToken: string,
): StorageRequestFields {
  const backend = appConfig.supabase;
  if (backend === null) throw new Error(STORAGE_NOT_CONFIGURED);
  if (accessToken.trim() === "") throw new Error(STORAGE_NEEDS_SIGN_IN);
  return { target, supabaseUrl: backend.url, supabaseAnonKey: backend.anonKey, accessToken };
}

/** The failure's own message when it carries one, else the removal's. */
function removalFailure(failure: unknown): Error {
  const error = toError(REMOVAL_FAILED, failure);
  return error.message.trim() !== "" ? error : new Error(REMOVAL_FAILED);
}

const transfers = commandTable({
  delete_package_object: {
    guard: isNull,
    noun: "upload removal command",
    fallback: REMOVAL_FAILED,
    normalise: (_fallback, failure) => removalFailure(failure),
  },
});

/** Removes one uploaded object; one that is already gone counts as removed. */
export async function deleteUploadedObject(
  objectPath: string,
  accessToken: string,
  target: PackageTarget = "package",
): Promise<void> {
  // outside the desktop application nothing was uploaded, so there is nothing to remove
  if (!isDesktopApp()) return;
  try {
    const request = { ...storageRequestFields(target, accessToken), objectPath };
    await transfers.delete_package_object({ request });
  } catch (failure) {
    throw removalFailure(failure);
  }
}
