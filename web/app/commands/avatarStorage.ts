/** The signed-in user's avatar picture in the hosted storage. */
import { isString } from "../shape";
import { commandTable, isNull, requireDesktop } from "./call";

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

const avatars = commandTable({
  upload_user_avatar: [isString, "avatar upload", "Avatar upload"],
  delete_user_avatar: [isNull, "avatar removal", "Avatar cleanup"],
});

/** Stores the picture and answers its public address. */
export async function uploadUserAvatar(request: AvatarUploadRequest): Promise<string> {
  requireDesktop(AVATARS_ONLY);
  return avatars.upload_user_avatar({ request });
}

export async function deleteUserAvatar(request: AvatarDeleteRequest): Promise<void> {
  requireDesktop(AVATARS_ONLY);
  await avatars.delete_user_avatar({ request });
}
