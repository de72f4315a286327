import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { getBackendClient } from "../../app/backend";
import { MEMORY_BACKEND_URL, type MemoryBackend } from "../../app/backend/memory";
import { notificationStore } from "../../app/notifications";
import { useAuthContext } from "../../app/session";
import {
  quietClient,
  signOutBackend,
  signedInBackend,
  withSession,
} from "../../app/testing/backups";
import { fakePainter, pictureAddress } from "../../app/testing/pictures";
import type { PicturePainter } from "../../app/sharing/cropPicture";
import { usePictureEditing } from "./PictureEditing";

const MS = 1_760_000_000_000;
const PUBLIC = `${MEMORY_BACKEND_URL}/storage/v1/object/public/ondri-avatars`;

beforeEach(() => {
  notificationStore.setState({ notifications: [] });
  URL.createObjectURL = vi.fn(() => "blob:picture");
  URL.revokeObjectURL = vi.fn();
});
afterEach(() => {
  cleanup();
  signOutBackend();
  vi.unstubAllGlobals();
});

function Pictures({ painter }: { painter: PicturePainter }) {
  const auth = useAuthContext();
  const pictures = usePictureEditing({ storage: { desktop: false, now: () => MS }, painter });
  if (!auth.profile) return null;
  return (
    <>
      {pictures.menu("avatar")}
      {pictures.menu("banner")}
      {pictures.elements}
    </>
  );
}

async function withPictures(backend: MemoryBackend, userId: string, row: Record<string, unknown>) {
  await backend
    .serviceClient()
    .from("user_profiles")
    .insert({ user_id: userId, display_name: "Alice", ...row });
}

const toasts = () =>
  notificationStore.getState().notifications.map((n) => [n.title, n.description]);

function open(painter: PicturePainter = fakePainter()) {
  render(<Pictures painter={painter} />, { wrapper: withSession(quietClient()) });
}

async function choose(menu: string, action: string) {
  fireEvent.click(await screen.findByRole("button", { name: menu }));
  fireEvent.click(screen.getByRole("menuitem", { name: action }));
}

async function frame(name = "me", width = 1000, height = 800) {
  const input = document.querySelector<HTMLInputElement>('input[type="file"]')!;
  // Read as a data address, these bytes are the address the fake painter decodes.
  const bytes = atob(pictureAddress(name, width, height).split(",")[1]!);
  const file = new File([bytes], `${name}.png`, { type: "image/png" });
  fireEvent.change(input, { target: { files: [file] } });
  const dialog = await screen.findByRole("dialog");
  const image = dialog.querySelector<HTMLImageElement>(".picture-dialog-image")!;
  Object.defineProperty(image, "naturalWidth", { value: width });
  Object.defineProperty(image, "naturalHeight", { value: height });
  fireEvent.load(image);
  fireEvent.click(within(dialog).getByRole("button", { name: "Use picture" }));
}

describe("changing the own pictures on the creator page", () => {
  it("frames, stores the picture with its original, saves it and removes the old ones", async () => {
    const { backend, userId } = signedInBackend();
    const old = [`${userId}/avatar-5.jpg`, `${userId}/avatar-source-5.jpg`];
    await withPictures(backend, userId, { avatar_url: `${PUBLIC}/${old[0]}` });
    open();
    await screen.findByRole("button", { name: "Your profile picture" });
    const bucket = getBackendClient().storage.from("ondri-avatars");
    for (const path of old)
      await bucket.upload(path, new Blob(["x"], { type: "image/jpeg" }), {
        contentType: "image/jpeg",
      });

    fireEvent.click(screen.getByRole("button", { name: "Your profile picture" }));
    expect(screen.getAllByRole("menuitem").map((i) => i.textContent)).toEqual([
      "Replace picture",
      "Reposition picture",
      "Remove picture",
    ]);
    fireEvent.click(screen.getByRole("menuitem", { name: "Replace picture" }));
    await frame();
    await waitFor(() =>
      expect(toasts()).toContainEqual([
        "Profile picture updated",
        "Everyone sees it from now on, including on the UIs you have published.",
      ]),
    );
    const row = backend.db.rows("user_profiles").find((r) => r.user_id === userId)!;
    expect(row.avatar_url).toBe(`${PUBLIC}/${userId}/avatar-${MS}.jpg`);
    expect(
      [`${userId}/avatar-${MS}.jpg`, `${userId}/avatar-source-${MS}.jpg`, ...old].map((p) =>
        backend.hasObject("ondri-avatars", p),
      ),
    ).toEqual([true, true, false, false]);
  });

  it("stops a framed picture over the size limit before anything is stored", async () => {
    const { backend, userId } = signedInBackend();
    await withPictures(backend, userId, {});
    const painter = fakePainter();
    const big: PicturePainter = {
      load: (picture) => painter.load(picture),
      paint: async () => new Blob([new Uint8Array(2 * 1024 * 1024 + 1)], { type: "image/jpeg" }),
    };
    open(big);
    await choose("Your profile picture", "Upload a picture");
    await frame();
    await waitFor(() =>
      expect(toasts()).toContainEqual([
        "That picture is too large",
        "A profile picture may be up to 2 MB.",
      ]),
    );
    expect(backend.hasObject("ondri-avatars", `${userId}/avatar-${MS}.jpg`)).toBe(false);
  });

  it("removes the banner from the profile, and says when an original cannot be read", async () => {
    const { backend, userId } = signedInBackend();
    await withPictures(backend, userId, {
      avatar_url: `${PUBLIC}/${userId}/avatar-7.jpg`,
      banner_url: `${PUBLIC}/${userId}/banner-7.jpg`,
    });
    open();
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => new Response("", { status: 404 })),
    );
    await choose("Your profile picture", "Reposition picture");
    await waitFor(() =>
      expect(toasts()).toContainEqual([
        "Could not adjust your picture",
        "This picture was uploaded before originals were kept, so there is nothing to reposition. Choose the file again and it will be adjustable from then on.",
      ]),
    );
    expect(vi.mocked(fetch)).toHaveBeenCalledWith(`${PUBLIC}/${userId}/avatar-source-7.jpg`);

    await choose("Your banner", "Remove banner");
    await waitFor(() =>
      expect(toasts()).toContainEqual([
        "Banner removed",
        "It is gone everywhere it was shown, including on the UIs you have published.",
      ]),
    );
    const row = backend.db.rows("user_profiles").find((r) => r.user_id === userId)!;
    expect([row.banner_url, row.avatar_url]).toEqual([null, `${PUBLIC}/${userId}/avatar-7.jpg`]);
    fireEvent.click(screen.getByRole("button", { name: "Your banner" }));
    expect(screen.getAllByRole("menuitem").map((i) => i.textContent)).toEqual(["Upload a picture"]);
  });
});
