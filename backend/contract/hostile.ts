/**
 * What a hostile account tries, and what the backend must refuse: one case per
 * move, each through the client's own operations (or, where two requests must
 * meet, through transactions held open on PostgreSQL). They run beside the
 * contract cases on PostgreSQL, through supabase-js on the loopback front, and
 * on the in-memory backend where it models the rule (`memory: false` where it
 * does not).
 */
import type { Row } from "../../web/app/backend/client";
import {
  LIBRARY_A,
  LIBRARY_B,
  SHA,
  avatarAddress,
  equal,
  listing,
  listingAsService,
  ok,
  pick,
  profile,
  publish,
  refused,
  release,
  rows,
  truthy,
  type ContractWorld,
} from "./cases";

export type HostileCase = {
  name: string;
  /** Not modelled by the in-memory backend. */
  memory?: false;
  /** Needs transactions held open on the database. */
  needs?: "database";
  run(world: ContractWorld): Promise<void>;
};

const LIBRARY_C = "10000000-0000-4000-8000-000000000003";

/** A listing of Alice's that is reached through its link name only, with one release. */
async function linkOnly(world: ContractWorld): Promise<{ id: string; version: string }> {
  const id = await listing(world, "alice", { slug: "secret-frames", visibility: "draft" });
  const version = await release(world, "alice", id, "1.0.0");
  ok(await world.as("alice").from("published_profiles").update({ current_version_id: version, visibility: "unlisted" }).eq("id", id), "link-only");
  return { id, version };
}

function failed(result: { error: unknown }, what: string): void {
  truthy(result.error !== null && result.error !== undefined, `${what}: expected a refusal, got success`);
}

export const hostileCases: HostileCase[] = [
  // Link names
  {
    name: "a link name a release was published under is refused to another account (23505), also after its listing is gone",
    async run(world) {
      const id = await listing(world, "alice", { slug: "clean-frames" });
      await release(world, "alice", id, "1.0.0");
      ok(await world.as("alice").from("published_profiles").delete().eq("id", id), "alice takes her listing down");
      refused(await world.as("bob").from("published_profiles").insert({ user_id: world.ids.bob, library_id: LIBRARY_B, slug: "clean-frames", name: "Mine", game_version: "_retail_" }), "23505", "bob takes the freed name");
      const bobs = await listing(world, "bob", { slug: "bobs-frames" });
      refused(await world.as("bob").from("published_profiles").update({ slug: "clean-frames" }).eq("id", bobs), "23505", "bob renames his listing to it");
      await listing(world, "alice", { slug: "clean-frames", library: LIBRARY_C });
    },
  },
  {
    name: "a link name a release was published under stays taken when the account that used it is deleted",
    async run(world) {
      await release(world, "alice", await listing(world, "alice", { slug: "clean-frames" }), "1.0.0");
      await world.removeAccount("alice");
      refused(await world.as("bob").from("published_profiles").insert({ user_id: world.ids.bob, library_id: LIBRARY_B, slug: "clean-frames", name: "Mine", game_version: "_retail_" }), "23505", "bob takes the name of a deleted account");
    },
  },

  // Link-only listings
  {
    name: "a link-only listing's releases are not read by its id, nor by release ids, by anyone but its author",
    async run(world) {
      const { id, version } = await linkOnly(world);
      for (const who of ["bob", "anon"] as const) {
        equal(rows(await world.as(who).from("profile_versions").select("id").eq("profile_id", id), `${who} by listing`), [], `${who} by the listing's id`);
        equal(rows(await world.as(who).from("profile_versions").select("id").in("id", [version]), `${who} by release`), [], `${who} by the release's id`);
      }
      equal(rows(await world.as("alice").from("profile_versions").select("id").eq("profile_id", id), "alice").length, 1, "the author's own");
    },
  },
  {
    name: "a link-only listing is not reached through likes or saves made by its id",
    async run(world) {
      const { id } = await linkOnly(world);
      refused(await world.as("bob").from("profile_likes").insert({ profile_id: id, user_id: world.ids.bob }), "42501", "bob likes it by its id");
      refused(await world.as("bob").from("saved_profiles").upsert({ user_id: world.ids.bob, profile_id: id }, { onConflict: "user_id,profile_id", ignoreDuplicates: true }), "42501", "bob saves it by its id");
      const list = rows(await world.as("bob").from("ui_collections").insert({ user_id: world.ids.bob, name: "Mine" }).select("id"), "list")[0]?.id;
      refused(await world.as("bob").from("ui_collection_items").insert({ collection_id: list, user_id: world.ids.bob, profile_id: id }), "42501", "bob lists it by its id");
      equal(rows(await world.as("bob").rpc("my_saved_listings"), "saved"), [], "bob's saved listings");
      equal(rows(await world.as("bob").rpc("my_liked_listings"), "liked"), [], "bob's liked listings");
    },
  },
  {
    name: "a saved listing cannot be turned into a link-only one by changing the saved row",
    async run(world) {
      const { id } = await linkOnly(world);
      const open = await listing(world, "alice", { slug: "open-frames", library: LIBRARY_B });
      ok(await world.as("bob").from("saved_profiles").insert({ user_id: world.ids.bob, profile_id: open }), "bob saves the public one");
      refused(await world.as("bob").from("saved_profiles").update({ profile_id: id }).eq("user_id", world.ids.bob).eq("profile_id", open), "42501", "bob points the save at the link-only one");
      equal(rows(await world.as("bob").rpc("my_saved_listings"), "saved").map((r) => r.id), [open], "bob's saved listings");
    },
  },
  {
    name: "a link-only listing opened through its link name can be saved and its releases read, but not liked",
    async run(world) {
      const { id } = await linkOnly(world);
      equal(rows(await world.as("bob").rpc("profile_by_slug", { p_slug: "secret-frames" }), "by link name").map((r) => r.id), [id], "bob opens the link");
      ok(await world.as("bob").from("saved_profiles").upsert({ user_id: world.ids.bob, profile_id: id }, { onConflict: "user_id,profile_id", ignoreDuplicates: true }), "bob saves it");
      equal(rows(await world.as("bob").rpc("my_saved_listings"), "saved").map((r) => r.id), [id], "bob's saved listings");
      equal(rows(await world.as("bob").from("profile_versions").select("version").eq("profile_id", id), "releases").map((r) => r.version), ["1.0.0"], "its releases");
      refused(await world.as("bob").from("profile_likes").insert({ profile_id: id, user_id: world.ids.bob }), "42501", "bob likes it");
    },
  },

  // Published releases
  {
    name: "a published release's package, hash, version and date cannot be changed (42501), nor the release removed",
    async run(world) {
      const id = await listing(world, "alice", { visibility: "draft" });
      const v = await release(world, "alice", id, "1.0.0");
      await publish(world, "alice", id, v);
      const owner = world.ids.alice;
      for (const fields of [
        { package_path: `${owner}/${LIBRARY_A}/1800000000000.ondri` },
        { package_sha256: "b".repeat(64) },
        { package_size_bytes: 1 },
        { version: "1.0.1" },
        { created_at: "2030-01-01T00:00:00Z" },
        { profile_id: await listing(world, "alice", { slug: "other-frames", library: LIBRARY_B }) },
      ] as Row[]) {
        refused(await world.as("alice").from("profile_versions").update(fields).eq("id", v), "42501", JSON.stringify(fields));
      }
      refused(await world.as("alice").from("profile_versions").delete().eq("id", v), "42501", "removing the release");
      const kept = ok(await world.as("service").from("profile_versions").select("version, package_path, package_sha256").eq("id", v).single(), "the release");
      equal(kept, { version: "1.0.0", package_path: `${owner}/${LIBRARY_A}/1700000000000.ondri`, package_sha256: SHA }, "as published");
      ok(await world.as("alice").from("profile_versions").update({ screenshot_paths: [`${owner}/${LIBRARY_A}/2-1.jpg`] }).eq("id", v), "new pictures pass");
    },
  },
  {
    name: "a published release's package object is neither replaced nor removed while the release exists",
    async run(world) {
      const owner = world.ids.alice;
      const path = `${owner}/${LIBRARY_A}/1700000000000.ondri`;
      const packages = world.as("alice").storage.from("ondri-profile-packages");
      const zip = { contentType: "application/zip" };
      truthy((await packages.upload(path, "PK original", zip)).error === null, "the upload");
      const id = await listing(world, "alice", { visibility: "draft" });
      await publish(world, "alice", id, await release(world, "alice", id, "1.0.0", { package_path: path }));
      failed(await packages.upload(path, "PK replaced", { ...zip, upsert: true }), "replacing the package");
      equal((await packages.remove([path])).data?.map((r) => r.name) ?? [], [], "removing the package");
      ok(await world.as("alice").from("published_profiles").delete().eq("id", id), "the listing taken down");
      equal((await packages.remove([path])).data?.map((r) => r.name) ?? [], [path], "the package goes with it");
    },
  },

  // Moderation
  {
    name: "a listing moderation removed stays: its author can neither undo that, change it, nor delete it to publish again under its name",
    async run(world) {
      const id = await listing(world, "alice", { slug: "clean-frames" });
      ok(await world.as("service").from("published_profiles").update({ moderation_state: "removed", moderation_note: "Stolen." }).eq("id", id), "moderation removes it");
      refused(await world.as("alice").from("published_profiles").update({ moderation_state: "visible" }).eq("id", id), "42501", "undoing the state");
      refused(await world.as("alice").from("published_profiles").update({ visibility: "public", slug: "clean-frames-2" }).eq("id", id), "42501", "changing it");
      failed(await world.as("alice").from("published_profiles").delete().eq("id", id), "deleting it");
      refused(await world.as("alice").from("published_profiles").insert({ user_id: world.ids.alice, library_id: LIBRARY_B, slug: "clean-frames", name: "Again", game_version: "_retail_" }), "23505", "publishing again under its name");
      equal(pick(await listingAsService(world, id), ["moderation_state", "slug"]), { moderation_state: "removed", slug: "clean-frames" }, "the listing");
    },
  },
  {
    name: "the moderator's note is read by the listing's author only",
    async run(world) {
      const id = await listing(world, "alice");
      ok(await world.as("service").from("published_profiles").update({ moderation_note: "Credit the original author." }).eq("id", id), "a note");
      for (const who of ["bob", "anon"] as const) {
        const seen = rows(await world.as(who).from("published_profiles").select("id, moderation_note").eq("id", id), who);
        equal(seen, [{ id, moderation_note: "" }], `${who} reads the note`);
      }
      equal(ok(await world.as("alice").from("published_profiles").select("moderation_note").eq("id", id).single(), "alice"), { moderation_note: "Credit the original author." }, "the author reads it");
    },
  },

  // Follows and counters
  {
    name: "nobody follows themselves (23514)",
    async run(world) {
      await listing(world, "alice");
      refused(await world.as("alice").from("creator_follows").insert({ creator_id: world.ids.alice, follower_id: world.ids.alice }), "23514", "self-follow");
    },
  },
  {
    name: "creator_following names only creators with a public listing",
    async run(world) {
      await profile(world, "bob", { display_name: "Bob" });
      const draft = await listing(world, "bob", { visibility: "draft" });
      ok(await world.as("alice").from("creator_follows").insert({ creator_id: world.ids.bob, follower_id: world.ids.alice }), "alice follows bob");
      equal(rows(await world.as("anon").rpc("creator_following", { p_creator_id: world.ids.alice }), "before"), [], "bob without a public listing");
      ok(await world.as("bob").from("published_profiles").update({ visibility: "public" }).eq("id", draft), "bob publishes");
      equal(rows(await world.as("anon").rpc("creator_following", { p_creator_id: world.ids.alice }), "after").map((r) => r.user_id), [world.ids.bob], "bob with one");
    },
  },
  {
    name: "likes that arrive at once are all counted",
    memory: false,
    needs: "database",
    async run(world) {
      const id = await listing(world, "carol", { library: LIBRARY_C });
      const like = "insert into public.profile_likes (profile_id, user_id) values ($1, auth.uid())";
      const first = await world.database!.begin("alice");
      await first.query(like, [id]);
      const second = await world.database!.begin("bob");
      const waiting = second.query(like, [id]);
      await second.waitsForLock();
      await first.commit();
      await waiting;
      await second.commit();
      equal(pick(await listingAsService(world, id), ["like_count"]), { like_count: 2 }, "the count");
    },
  },

  // Addresses, lengths and counts
  {
    name: "a profile picture or banner is only an https address of the backend's own public buckets (23514)",
    memory: false,
    async run(world) {
      const own = avatarAddress(world, "alice");
      const host = new URL(world.backendUrl).host;
      for (const [what, fields] of [
        ["another site", { avatar_url: "https://evil.example/a.png" }],
        ["another site, shaped like ours", { avatar_url: `https://evil.example/storage/v1/object/public/ondri-avatars/${world.ids.alice}/a.png` }],
        ["plain http", { avatar_url: own.replace("https://", "http://") }],
        ["a private bucket", { banner_url: `https://${host}/storage/v1/object/public/ondri-backups/${world.ids.alice}/1-x.zip` }],
        ["a signed address", { avatar_url: `https://${host}/storage/v1/object/sign/ondri-avatars/${world.ids.alice}/a.png?token=x` }],
        ["a data address", { banner_url: "data:image/png;base64,AAAA" }],
      ] as [string, Row][]) {
        refused(await world.as("alice").from("user_profiles").upsert({ user_id: world.ids.alice, ...fields }, { onConflict: "user_id" }), "23514", what);
      }
      await profile(world, "alice", { avatar_url: own, banner_url: avatarAddress(world, "alice", "banner-1.jpg") });
    },
  },
  {
    name: "texts and lists longer than the program writes, and negative counts, are refused (23514)",
    async run(world) {
      const id = await listing(world, "alice");
      refused(await world.as("alice").from("user_profiles").upsert({ user_id: world.ids.alice, display_name: "x".repeat(81) }, { onConflict: "user_id" }), "23514", "a display name of 81");
      for (const [what, fields] of [
        ["seven tags", { tags: ["a", "b", "c", "d", "e", "f", "g"] }],
        ["a tag of 41", { tags: ["x".repeat(41)] }],
        ["nine highlights", { highlights: Array(9).fill("x") }],
        ["a highlight of 61", { highlights: ["x".repeat(61)] }],
        ["a description of 4001", { description: "x".repeat(4001) }],
        ["a name of 81", { name: "x".repeat(81) }],
      ] as [string, Row][]) {
        refused(await world.as("alice").from("published_profiles").update(fields).eq("id", id), "23514", what);
      }
      for (const [what, fields] of [
        ["a changelog of 4001", { changelog: "x".repeat(4001) }],
        ["a negative AddOn count", { addon_count: -1 }],
        ["a negative settings count", { settings_count: -1 }],
      ] as [string, Row][]) {
        refused(await world.as("alice").from("profile_versions").insert({ profile_id: id, user_id: world.ids.alice, version: "2.0.0", ...fields }), "23514", what);
      }
      refused(await world.as("alice").from("profile_library").insert({ id: LIBRARY_A, owner_id: world.ids.alice, name: "Raid UI", description: "x".repeat(4001), updated_at: "2024-05-01T10:00:00.000Z" }), "23514", "a library description of 4001");
      refused(await world.as("alice").from("profile_library").insert({ id: LIBRARY_A, owner_id: world.ids.alice, name: "Raid UI", tags: ["x".repeat(41)], updated_at: "2024-05-01T10:00:00.000Z" }), "23514", "a library tag of 41");
      ok(await world.as("alice").from("published_profiles").update({ tags: ["x".repeat(40)], description: "x".repeat(4000), name: "x".repeat(80) }).eq("id", id), "the limits themselves pass");
    },
  },
  {
    name: "listing_updates takes at most 200 link names (22023)",
    async run(world) {
      await listing(world, "alice", { slug: "clean-frames" });
      const names = Array.from({ length: 201 }, (_, i) => `ui-${i}`);
      refused(await world.as("bob").rpc("listing_updates", { p_slugs: names }), "22023", "201 names");
      equal(rows(await world.as("bob").rpc("listing_updates", { p_slugs: [...names.slice(0, 199), "clean-frames"] }), "200 names").map((r) => r.slug), ["clean-frames"], "200 names");
    },
  },

  // Storage limits
  {
    name: "the buckets refuse files of other types and pictures over their size",
    async run(world) {
      const owner = world.ids.alice;
      const avatars = world.as("alice").storage.from("ondri-avatars");
      failed(await avatars.upload(`${owner}/avatar-1.svg`, "<svg/>", { contentType: "image/svg+xml" }), "a picture of another type");
      failed(await avatars.upload(`${owner}/avatar-1.html`, "<html>", { contentType: "text/html" }), "a page");
      failed(await avatars.upload(`${owner}/banner-1.png`, new Uint8Array(6 * 1024 * 1024 + 1), { contentType: "image/png" }), "a banner over 6 MiB");
      failed(await avatars.upload(`${owner}/avatar-1.png`, new Uint8Array(2 * 1024 * 1024 + 1), { contentType: "image/png" }), "a profile picture over 2 MiB");
      truthy((await avatars.upload(`${owner}/avatar-2.png`, new Uint8Array(2 * 1024 * 1024), { contentType: "image/png" })).error === null, "a profile picture of 2 MiB");
      const packages = world.as("alice").storage.from("ondri-profile-packages");
      failed(await packages.upload(`${owner}/${LIBRARY_A}/1.ondri`, "#!/bin/sh", { contentType: "application/x-sh" }), "a package that is not a zip file");
      const pictures = world.as("alice").storage.from("ondri-profile-screenshots");
      failed(await pictures.upload(`${owner}/${LIBRARY_A}/1-1.jpg`, new Uint8Array(8 * 1024 * 1024 + 1), { contentType: "image/jpeg" }), "a listing picture over 8 MiB");
    },
  },
];
