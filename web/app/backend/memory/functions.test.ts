import { describe, expect, it } from "vitest";
import { MemoryBackend } from ".";
import type { BackendClient } from "../client";

const ALICE = "00000000-0000-4000-8000-0000000000a1";
const BOB = "00000000-0000-4000-8000-0000000000b2";

async function signedIn(backend: MemoryBackend, email: string): Promise<BackendClient> {
  const client = backend.client();
  await client.auth.signInWithPassword({ email, password: "Secret123" });
  return client;
}

/** Alice's listing with one release whose package is stored. */
async function listing(backend: MemoryBackend, visibility: "public" | "unlisted") {
  const alice = await signedIn(backend, "alice@example.com");
  const path = `${ALICE}/lib/1.ondri`;
  await alice.storage
    .from("ondri-profile-packages")
    .upload(path, "PK", { contentType: "application/zip" });
  const made = await alice
    .from("published_profiles")
    .insert({ user_id: ALICE, slug: "clean-frames", name: "Clean", game_version: "_retail_" })
    .select("id")
    .single();
  const id = (made.data as { id: string }).id;
  const release = await alice
    .from("profile_versions")
    .insert({
      profile_id: id,
      user_id: ALICE,
      version: "1.0.0",
      package_path: path,
      package_sha256: "a".repeat(64),
    })
    .select("id")
    .single();
  await alice
    .from("published_profiles")
    .update({ current_version_id: (release.data as { id: string }).id, visibility })
    .eq("id", id);
  return id;
}

async function status(client: BackendClient, body: unknown): Promise<number> {
  const { error } = await client.functions.invoke("download-profile", { body });
  return error ? ((error.context as Response).status ?? 0) : 200;
}

function backend(): MemoryBackend {
  const b = new MemoryBackend();
  b.addAccount({ id: ALICE, email: "alice@example.com", password: "Secret123" });
  b.addAccount({ id: BOB, email: "bob@example.com", password: "Secret123" });
  return b;
}

// The same rules as backend/functions/download-profile, which backend/functions/functions.test.ts
// holds on the loopback front.
describe("download-profile on the in-memory backend", () => {
  it("answers a public release to anyone and counts each account's first link once", async () => {
    const b = backend();
    const id = await listing(b, "public");
    const bob = await signedIn(b, "bob@example.com");
    const { data } = await bob.functions.invoke("download-profile", { body: { profileId: id } });
    expect(data).toMatchObject({ slug: "clean-frames", version: "1.0.0", expiresInSeconds: 300 });
    expect((data as { url: string }).url.startsWith("https://")).toBe(true);
    await bob.functions.invoke("download-profile", { body: { profileId: id } });
    expect(await status(b.client(), { profileId: id })).toBe(200);
    expect(b.db.rows("published_profiles")[0]?.download_count).toBe(2);
  });

  it("answers a link-only release by its id only after its link name was opened, or with it", async () => {
    const b = backend();
    const id = await listing(b, "unlisted");
    const bob = await signedIn(b, "bob@example.com");
    expect(await status(bob, { profileId: id })).toBe(404);
    expect(await status(b.client(), { profileId: id, slug: "Clean-Frames" })).toBe(200);
    await bob.rpc("profile_by_slug", { p_slug: "clean-frames" });
    expect(await status(bob, { profileId: id })).toBe(200);
  });
});
