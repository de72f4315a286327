/** The signed-in user's avatar picture in the hosted storage. */
import { isString } from "../shape";
import { isNull, requireDesktop, send } from "./call";

type StorageAccess = {
  supabaseUrl: string;
  supabaseAnonKey: string;
  accessToken: string;
  objectPath: string;
};

export type AvatarUploadRequest = StorageAccess & {
  /** The picture's media type, for example "image/png". */
  contentType: string;
  /** The picture's bytes in standard base64 with padding. */
  fileBase64: string;
};

export type AvatarDeleteRequest = StorageAccess;

const AVATARS_ONLY = "Avatar pictures are only stored through the desktop app.";

/** Stores the picture and answers its public address. */
export async function uploadUserAvatar(request: AvatarUploadRequest): Promise<string> {
  requireDesktop(AVATARS_ONLY);
  return send("upload_user_avatar", { request }, isString, {
    invalid: "The avatar upload returned an invalid response.",
    fallback: "Avatar upload failed.",
  });
}

export async function deleteUserAvatar(request: AvatarDeleteRequest): Promise<void> {
  requireDesktop(AVATARS_ONLY);
  await send("delete_user_avatar", { request }, isNull, {
    invalid: "The avatar removal returned an invalid response.",
    fallback: "Avatar cleanup failed.",
  });
}
