/**
 * A creator's profile picture and banner in the avatars bucket. The desktop program stores them
 * through its own upload command (with retries and the storage service's limits in one place);
 * a build without that command, or a page outside the program, uses the backend client.
 */
import { getBackendClient, isBackendConfigured, NOT_CONFIGURED } from "../../app/backend";
import type { BackendClient } from "../../app/backend";
import { isDesktopApp } from "../../app/bridge";
import { deleteUserAvatar, uploadUserAvatar } from "../../app/commands";
import type { AvatarDeleteRequest, AvatarUploadRequest } from "../../app/commands/avatarStorage";
import { appConfig } from "../../app/config";
import { errorMessage, isNetworkError } from "../../app/errors";
import {
  AVATARS_BUCKET,
  avatarObjectPath,
  pictureContentType,
  pictureExtension,
  pictureObjectPath,
  pictureSourceAddress,
  rewordUploadError,
  type PictureKind,
} from "./creatorIdentity";

export const UPLOAD_NEEDS_SIGN_IN = "You must be signed in to upload a picture.";
export const REMOVE_NEEDS_SIGN_IN = "You must be signed in to remove an avatar.";
export const NO_PUBLIC_ADDRESS = "Avatar upload succeeded but no public URL was returned.";

export type PictureStorage = {
  client: BackendClient;
  /** The backend the program's own commands reach; null when only the client knows it. */
  backend: { url: string; anonKey: string } | null;
  desktop: boolean;
  upload: (request: AvatarUploadRequest) => Promise<string>;
  remove: (request: AvatarDeleteRequest) => Promise<void>;
  now: () => number;
};

function defaultStorage(): PictureStorage {
  return {
    client: getBackendClient(),
    backend: appConfig.supabase,
    desktop: isDesktopApp(),
    upload: uploadUserAvatar,
    remove: deleteUserAvatar,
    now: Date.now,
  };
}

/** A failure that names the command and says this build of the program does not have it. */
export function isMissingCommand(failure: unknown, command: string): boolean {
  const text = errorMessage(failure, "").toLowerCase();
  return text.includes(command) && (text.includes("not found") || text.includes("unknown command"));
}

async function base64Of(file: Blob): Promise<string> {
  const bytes = new Uint8Array(await file.arrayBuffer());
  let binary = "";
  const chunk = 0x8000;
  for (let i = 0; i < bytes.length; i += chunk)
    binary += String.fromCharCode(...bytes.subarray(i, i + chunk));
  return btoa(binary);
}

async function throughClient(
  storage: PictureStorage,
  objectPath: string,
  file: Blob,
  contentType: string,
): Promise<string> {
  const bucket = storage.client.storage.from(AVATARS_BUCKET);
  let failure: unknown;
  try {
    failure = (await bucket.upload(objectPath, file, { contentType })).error;
  } catch (thrown) {
    failure = thrown;
  }
  if (failure && isNetworkError(failure)) {
    const signed = await bucket.createSignedUploadUrl(objectPath);
    if (signed.error || !signed.data)
      throw new Error(errorMessage(signed.error, NO_PUBLIC_ADDRESS));
    const again = await bucket.uploadToSignedUrl(objectPath, signed.data.token, file, {
      contentType,
    });
    failure = again.error;
  }
  if (failure) throw new Error(errorMessage(failure, "The upload failed."));
  const address = bucket.getPublicUrl(objectPath).data.publicUrl;
  if (!address) throw new Error(NO_PUBLIC_ADDRESS);
  return address;
}

async function storeOne(
  storage: PictureStorage,
  accessToken: string,
  objectPath: string,
  file: Blob,
  contentType: string,
): Promise<string> {
  if (storage.desktop && storage.backend) {
    try {
      return await storage.upload({
        supabaseUrl: storage.backend.url,
        supabaseAnonKey: storage.backend.anonKey,
        accessToken,
        objectPath,
        contentType,
        fileBase64: await base64Of(file),
      });
    } catch (failure) {
      if (!isMissingCommand(failure, "upload_user_avatar")) throw failure;
    }
  }
  return throughClient(storage, objectPath, file, contentType);
}

export type StoredPicture = { address: string; sourceAddress: string | null };

/**
 * Stores a framed picture and, when given, the original it was framed from (first, so a
 * picture never points at an original that is not there yet). Answers their public addresses.
 */
export async function uploadCreatorPicture(
  userId: string,
  accessToken: string | null,
  file: File,
  kind: PictureKind,
  source: File | null,
  given: Partial<PictureStorage> = {},
): Promise<StoredPicture> {
  if (!isBackendConfigured()) throw new Error(NOT_CONFIGURED);
  if (!accessToken) throw new Error(UPLOAD_NEEDS_SIGN_IN);
  const storage = { ...defaultStorage(), ...given };
  const extension = pictureExtension(file);
  const ms = storage.now();
  try {
    let sourceAddress: string | null = null;
    if (source) {
      sourceAddress = await storeOne(
        storage,
        accessToken,
        pictureObjectPath(userId, kind, extension, ms, true),
        source,
        pictureContentType(source, extension),
      );
    }
    const address = await storeOne(
      storage,
      accessToken,
      pictureObjectPath(userId, kind, extension, ms),
      file,
      pictureContentType(file, extension),
    );
    return { address, sourceAddress };
  } catch (failure) {
    throw new Error(rewordUploadError(errorMessage(failure, "The upload failed."), kind), {
      cause: failure,
    });
  }
}

/** The origin public addresses of the avatars bucket have, as the client forms them. */
function backendOrigin(storage: PictureStorage): string {
  if (storage.backend) return storage.backend.url;
  return storage.client.storage.from(AVATARS_BUCKET).getPublicUrl("x").data.publicUrl;
}

/**
 * Removes a picture of the user's own folder; an address anywhere else (an old picture from
 * another service, somebody else's folder) removes nothing. Answers whether anything was asked.
 */
export async function removeCreatorPicture(
  userId: string,
  address: string | null,
  accessToken: string | null,
  given: Partial<PictureStorage> = {},
): Promise<boolean> {
  if (!isBackendConfigured()) throw new Error(NOT_CONFIGURED);
  const storage = { ...defaultStorage(), ...given };
  const objectPath = avatarObjectPath(address, userId, backendOrigin(storage));
  if (objectPath === null) return false;
  if (storage.desktop && storage.backend) {
    if (!accessToken) throw new Error(REMOVE_NEEDS_SIGN_IN);
    try {
      await storage.remove({
        supabaseUrl: storage.backend.url,
        supabaseAnonKey: storage.backend.anonKey,
        accessToken,
        objectPath,
      });
      return true;
    } catch (failure) {
      if (!isMissingCommand(failure, "delete_user_avatar")) throw failure;
    }
  }
  const { error } = await storage.client.storage.from(AVATARS_BUCKET).remove([objectPath]);
  if (error) throw new Error(errorMessage(error, "The picture could not be removed."));
  return true;
}

/** The picture and the original it was framed from, both removed; failures only logged. */
export async function removePictureAndSource(
  userId: string,
  address: string | null,
  accessToken: string | null,
  warn: (message: string, detail: unknown) => void,
  given: Partial<PictureStorage> = {},
): Promise<void> {
  for (const target of [address, pictureSourceAddress(address)]) {
    if (!target) continue;
    try {
      await removeCreatorPicture(userId, target, accessToken, given);
    } catch (failure) {
      warn("An old picture could not be removed.", errorMessage(failure, ""));
    }
  }
}
