import { afterEach, describe, expect, it, vi } from "vitest";
import { getBackendClient, type BackendClient } from "../../app/backend";
import { MEMORY_BACKEND_URL } from "../../app/backend/memory";
import type { AvatarDeleteRequest, AvatarUploadRequest } from "../../app/commands/avatarStorage";
import { signOutBackend, signedInBackend } from "../../app/testing/backups";
import {
  NO_PUBLIC_ADDRESS,
  UPLOAD_NEEDS_SIGN_IN,
  removeCreatorPicture,
  removePictureAndSource,
  uploadCreatorPicture,
  type PictureStorage,
} from "./creatorPictures";

afterEach(() => signOutBackend());

const MS = 1_760_000_000_000;
const BACKEND = { url: "https://abc.supabase.co", anonKey: "anon" };
const PUBLIC = `${BACKEND.url}/storage/v1/object/public/ondri-avatars`;
const framed = () => new File(["framed"], "avatar.jpg", { type: "image/jpeg" });
const source = () => new File(["source"], "avatar-source.jpg", { type: "image/jpeg" });

/** The program's commands, recording what they were sent; `fail` makes each answer an error. */
function commands(fail: string | null = null) {
  const uploads: AvatarUploadRequest[] = [];
  const removals: AvatarDeleteRequest[] = [];
  const storage: Partial<PictureStorage> = {
    backend: BACKEND,
    desktop: true,
    now: () => MS,
    upload: async (request) => {
      uploads.push(request);
      if (fail) throw new Error(fail);
      return `${PUBLIC}/${request.objectPath}`;
    },
    remove: async (request) => {
      removals.push(request);
      if (fail) throw new Error(fail);
    },
  };
  return { uploads, removals, storage };
}

describe("storing a creator's picture", () => {
  it("sends the original first, then the framed picture, through the program's upload", async () => {
    const { userId } = signedInBackend();
    const { uploads, storage } = commands();
    const stored = await uploadCreatorPicture(
      userId,
      "token",
      framed(),
      "avatar",
      source(),
      storage,
    );
    expect(uploads.map((u) => [u.objectPath, u.contentType, u.accessToken, u.supabaseUrl])).toEqual(
      [
        [`${userId}/avatar-source-${MS}.jpg`, "image/jpeg", "token", BACKEND.url],
        [`${userId}/avatar-${MS}.jpg`, "image/jpeg", "token", BACKEND.url],
      ],
    );
    expect(atob(uploads[1]!.fileBase64)).toBe("framed");
    expect(stored).toEqual({
      address: `${PUBLIC}/${userId}/avatar-${MS}.jpg`,
      sourceAddress: `${PUBLIC}/${userId}/avatar-source-${MS}.jpg`,
    });
  });

  it("uses the backend client when this build of the program lacks the command", async () => {
    const { backend, userId } = signedInBackend();
    const { storage } = commands("Command upload_user_avatar not found");
    const banner = new File(["b"], "banner.webp", { type: "image/webp" });
    const stored = await uploadCreatorPicture(userId, "token", banner, "banner", null, {
      ...storage,
      backend: null,
    });
    // Without the backend's address the program's command is not even tried.
    expect(stored.address).toBe(
      `${MEMORY_BACKEND_URL}/storage/v1/object/public/ondri-avatars/${userId}/banner-${MS}.webp`,
    );
    expect(backend.hasObject("ondri-avatars", `${userId}/banner-${MS}.webp`)).toBe(true);

    const fallback = await uploadCreatorPicture(userId, "token", framed(), "avatar", null, storage);
    expect(fallback.address).toContain(`${userId}/avatar-${MS}.jpg`);
    expect(backend.hasObject("ondri-avatars", `${userId}/avatar-${MS}.jpg`)).toBe(true);
  });

  it.each([
    [
      "403 Forbidden: new row violates row-level security policy",
      "Your profile image was refused by the storage rules. This usually means the sign-in has expired — sign out and back in, then try again.",
    ],
    [
      "413 Payload Too Large: {}",
      "This profile image is larger than the server accepts. Use a smaller picture.",
    ],
    ["The connection was reset.", "The connection was reset."],
  ])("puts the upload's failure %j in words a user can act on", async (failure, shown) => {
    const { userId } = signedInBackend();
    const { storage } = commands(failure);
    await expect(
      uploadCreatorPicture(userId, "token", framed(), "avatar", null, storage),
    ).rejects.toThrow(shown);
  });

  it("asks for a sign-in, and retries a lost connection through a signed upload address", async () => {
    const { userId } = signedInBackend();
    await expect(
      uploadCreatorPicture(userId, null, framed(), "avatar", null, commands().storage),
    ).rejects.toThrow(UPLOAD_NEEDS_SIGN_IN);

    const calls: string[] = [];
    const bucket = {
      upload: vi.fn(async () => {
        calls.push("upload");
        throw new TypeError("Failed to fetch");
      }),
      createSignedUploadUrl: vi.fn(async (path: string) => {
        calls.push("sign");
        return { data: { signedUrl: "https://x", token: "t", path }, error: null };
      }),
      uploadToSignedUrl: vi.fn(async (path: string) => {
        calls.push("signed upload");
        return { data: { path }, error: null };
      }),
      getPublicUrl: (path: string) => ({
        data: { publicUrl: path === "none" ? "" : `${PUBLIC}/${path}` },
      }),
    };
    const client = { storage: { from: () => bucket } } as unknown as BackendClient;
    const stored = await uploadCreatorPicture(userId, "token", framed(), "avatar", null, {
      client,
      desktop: false,
      now: () => MS,
    });
    expect(calls).toEqual(["upload", "sign", "signed upload"]);
    expect(stored.address).toBe(`${PUBLIC}/${userId}/avatar-${MS}.jpg`);

    bucket.getPublicUrl = () => ({ data: { publicUrl: "" } });
    await expect(
      uploadCreatorPicture(userId, "token", framed(), "avatar", null, {
        client,
        desktop: false,
        now: () => MS,
      }),
    ).rejects.toThrow(NO_PUBLIC_ADDRESS);
  });
});

describe("removing a creator's picture", () => {
  it("removes only pictures of the user's own folder of the avatars bucket", async () => {
    const { userId } = signedInBackend();
    const { removals, storage } = commands();
    for (const address of [
      `${PUBLIC}/someone-else/avatar-1.jpg`,
      `https://elsewhere.example/storage/v1/object/public/ondri-avatars/${userId}/avatar-1.jpg`,
      "https://cdn.example/me.png",
      null,
    ])
      expect(await removeCreatorPicture(userId, address, "token", storage)).toBe(false);
    expect(removals).toEqual([]);
    expect(
      await removeCreatorPicture(userId, `${PUBLIC}/${userId}/avatar-1.jpg`, "token", storage),
    ).toBe(true);
    expect(removals.map((r) => r.objectPath)).toEqual([`${userId}/avatar-1.jpg`]);
  });

  it("removes the original beside the picture, only logging what fails", async () => {
    const { backend, userId } = signedInBackend();
    const client = getBackendClient();
    const bucket = client.storage.from("ondri-avatars");
    const made = [`${userId}/banner-5.jpg`, `${userId}/banner-source-5.jpg`];
    for (const path of made)
      await bucket.upload(path, new Blob(["x"], { type: "image/jpeg" }), {
        contentType: "image/jpeg",
      });
    expect(made.map((path) => backend.hasObject("ondri-avatars", path))).toEqual([true, true]);
    const warn = vi.fn();
    const address = `${MEMORY_BACKEND_URL}/storage/v1/object/public/ondri-avatars/${made[0]}`;
    await removePictureAndSource(userId, address, "token", warn, {
      ...commands("Command delete_user_avatar not found").storage,
      backend: null,
      client,
    });
    expect(made.map((path) => backend.hasObject("ondri-avatars", path))).toEqual([false, false]);
    expect(warn).not.toHaveBeenCalled();

    await removePictureAndSource(
      userId,
      `${PUBLIC}/${userId}/avatar-2.jpg`,
      "token",
      warn,
      commands("503").storage,
    );
    expect(warn).toHaveBeenCalledTimes(2);
  });
});
