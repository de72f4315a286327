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
  backupRow,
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
  type Account,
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
async function linkOnly(world: ContractWorld): Promise<{ id: string; version: string; slug: string }> {
  const id = await listing(world, "alice", { slug: "secret-frames", visibility: "draft" });
  const version = await release(world, "alice", id, "1.0.0");
  ok(await world.as("alice").from("published_profiles").update({ current_version_id: version, visibility: "unlisted" }).eq("id", id), "link-only");
  return { id, version, slug: (await listingAsService(world, id)).slug as string };
}

/** Stores a package as the account, as the program uploads one before it publishes. */
async function uploadPackage(world: ContractWorld, who: Account, path: string): Promise<void> {
  const stored = await world.as(who).storage.from("ondri-profile-packages").upload(path, "PK package", { contentType: "application/zip", upsert: true });
  truthy(stored.error === null, `the package ${path}: ${stored.error?.message}`);
}

/** The arguments of publish_release for a first release of a UI. */
function firstPublish(world: ContractWorld, who: Account, library: string, visibility: string, release: Row = {}): Row {
  return {
    p_listing: { slugs: ["raid-frames"], library_id: library, name: "Raid Frames", game_version: "_retail_", visibility },
    p_release: { version: "1.0.0", package_path: `${world.ids[who]}/${library}/1.ondri`, package_sha256: SHA, ...release },
  };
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
      const { id, slug } = await linkOnly(world);
      equal(rows(await world.as("bob").rpc("profile_by_slug", { p_slug: slug }), "by link name").map((r) => r.id), [id], "bob opens the link");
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

  // What players install
  {
    name: "a released package is replaced by no client path: not a signed upload address made before the release, an upsert, nor the service's key",
    memory: false,
    async run(world) {
      const owner = world.ids.alice;
      const path = `${owner}/${LIBRARY_A}/1700000000000.ondri`;
      const zip = { contentType: "application/zip" };
      const packages = world.as("alice").storage.from("ondri-profile-packages");
      const spare = `${owner}/${LIBRARY_A}/1700000000001.ondri`;
      const signed = await packages.createSignedUploadUrl(spare);
      truthy(signed.error === null && signed.data !== null, `a signed upload address, before the release: ${signed.error?.message}`);
      truthy((await packages.upload(path, "PK original", zip)).error === null, "the upload");
      const id = await listing(world, "alice", { visibility: "draft" });
      await publish(world, "alice", id, await release(world, "alice", id, "1.0.0", { package_path: path }));
      // A second release names the object the address was made for, before anything was stored there.
      await release(world, "alice", id, "1.0.1", { package_path: spare });
      failed(await packages.uploadToSignedUrl(spare, signed.data!.token, new Blob(["PK other"]), zip), "through the signed address");
      failed(await packages.upload(path, "PK replaced", { ...zip, upsert: true }), "an upsert");
      const service = world.as("service").storage.from("ondri-profile-packages");
      failed(await service.upload(path, "PK replaced", { ...zip, upsert: true }), "with the service's key");
      equal((await service.remove([path])).data?.map((r) => r.name) ?? [], [], "removing it with the service's key");
    },
  },
  {
    name: "a release names its package's hash (23514)",
    async run(world) {
      const id = await listing(world, "alice", { visibility: "draft" });
      refused(await world.as("alice").from("profile_versions").insert({ profile_id: id, user_id: world.ids.alice, version: "1.0.0", package_path: `${world.ids.alice}/${LIBRARY_A}/1.ondri` }), "23514", "without a hash");
    },
  },

  // Moderation and link names
  {
    name: "a listing moderation hid stays hidden when its author deletes it and publishes again under its link name",
    memory: false,
    async run(world) {
      const id = await listing(world, "alice", { slug: "clean-frames" });
      await release(world, "alice", id, "1.0.0");
      ok(await world.as("service").from("published_profiles").update({ moderation_state: "hidden", moderation_note: "Credit the original." }).eq("id", id), "moderation hides it");
      ok(await world.as("alice").from("published_profiles").delete().eq("id", id), "the author deletes it");
      const again = await listing(world, "alice", { slug: "clean-frames", library: LIBRARY_C });
      await publish(world, "alice", again, await release(world, "alice", again, "1.0.0"));
      equal(pick(await listingAsService(world, again), ["moderation_state", "moderation_note"]), { moderation_state: "hidden", moderation_note: "Credit the original." }, "published again");
      equal(rows(await world.as("bob").rpc("listing_updates", { p_slugs: ["clean-frames"] }), "updates"), [], "no update is announced to its players");
      equal(rows(await world.as("anon").from("listing_cards").select("id").eq("id", again), "Explore"), [], "Explore");
      ok(await world.as("service").from("published_profiles").update({ moderation_state: "visible", moderation_note: "" }).eq("id", again), "moderation lifts it");
      equal(rows(await world.as("bob").rpc("listing_updates", { p_slugs: ["clean-frames"] }), "updates").map((r) => r.version), ["1.0.0"], "after moderation lifted it");
    },
  },
  {
    name: "a link name only a draft used is freed when the draft is renamed or deleted; a released one is kept",
    memory: false,
    async run(world) {
      const draft = await listing(world, "alice", { slug: "first-name", visibility: "draft" });
      ok(await world.as("alice").from("published_profiles").update({ slug: "second-name" }).eq("id", draft), "renamed");
      await listing(world, "bob", { slug: "first-name", visibility: "draft" });
      ok(await world.as("alice").from("published_profiles").delete().eq("id", draft), "deleted");
      const bobs = await listing(world, "bob", { slug: "second-name", library: LIBRARY_C, visibility: "draft" });
      await release(world, "bob", bobs, "1.0.0");
      ok(await world.as("bob").from("published_profiles").update({ slug: "third-name" }).eq("id", bobs), "bob renames his released listing");
      refused(await world.as("alice").from("published_profiles").insert({ user_id: world.ids.alice, library_id: LIBRARY_A, slug: "second-name", name: "Mine", game_version: "_retail_" }), "23505", "the released name");
    },
  },
  {
    name: "an account holds a bounded number of unreleased link names (54000), and publish_release tries a bounded number (22023)",
    memory: false,
    async run(world) {
      const ids: string[] = [];
      for (let i = 0; i < 20; i++) {
        const library = `10000000-0000-4000-8000-1000000000${String(i).padStart(2, "0")}`;
        ids.push(await listing(world, "alice", { slug: `draft-${i}`, visibility: "draft", library }));
      }
      refused(await world.as("alice").from("published_profiles").insert({ user_id: world.ids.alice, library_id: LIBRARY_C, slug: "draft-20", name: "One more", game_version: "_retail_", visibility: "draft" }), "54000", "a 21st");
      refused(await world.as("alice").from("published_profiles").update({ slug: "renamed-0" }).eq("id", ids[0]!), "54000", "renaming into a new name does not pass either");
      ok(await world.as("alice").from("published_profiles").delete().eq("id", ids[0]!), "one deleted");
      await listing(world, "alice", { slug: "draft-20", visibility: "draft", library: LIBRARY_C });
      const slugs = Array.from({ length: 11 }, (_, i) => `candidate-${i}`);
      refused(await world.as("bob").rpc("publish_release", { p_listing: { slugs, name: "Frames", game_version: "_retail_", visibility: "public" }, p_release: { version: "1.0.0", package_sha256: SHA } }), "22023", "eleven candidates");
    },
  },
  {
    name: "a new link-only listing's link name carries a random part; guessing from the UI's name finds nothing",
    memory: false,
    async run(world) {
      const publishAs = async (visibility: string, library: string) => {
        await uploadPackage(world, "alice", `${world.ids.alice}/${library}/1.ondri`);
        return ok(await world.as("alice").rpc("publish_release", firstPublish(world, "alice", library, visibility)), `publishing ${visibility}`) as Row[];
      };
      const [linkOnly] = await publishAs("unlisted", LIBRARY_A);
      const slug = (await listingAsService(world, linkOnly!.listing_id as string)).slug as string;
      truthy(/^raid-frames-[0-9a-f]{16}$/.test(slug), `a random part (${slug})`);
      const [second] = await publishAs("unlisted", LIBRARY_B);
      truthy((await listingAsService(world, second!.listing_id as string)).slug !== slug, "another random part");
      for (const guess of ["raid-frames", "raid-frames-2", "raid-frames-1"]) {
        equal(rows(await world.as("bob").rpc("listing_updates", { p_slugs: [guess] }), guess), [], `listing_updates(${guess})`);
        equal(rows(await world.as("anon").rpc("profile_by_slug", { p_slug: guess }), guess), [], `profile_by_slug(${guess})`);
      }
      equal(rows(await world.as("anon").rpc("listing_updates", { p_slugs: [slug] }), "by its name").length, 1, "the holder of its name finds it");
      const [open] = await publishAs("public", LIBRARY_C);
      equal((await listingAsService(world, open!.listing_id as string)).slug, "raid-frames", "a public listing keeps a readable name");
    },
  },

  // Bounded rows
  {
    name: "game versions, builds, object paths, manifests and AddOn lists past their bounds are refused (23514)",
    memory: false,
    async run(world) {
      const id = await listing(world, "alice", { visibility: "draft" });
      refused(await world.as("alice").from("published_profiles").update({ game_version: "x".repeat(33) }).eq("id", id), "23514", "a game version of 33");
      refused(await world.as("alice").from("published_profiles").update({ description: "line\u0001" }).eq("id", id), "23514", "a control character");
      const owner = world.ids.alice;
      for (const [what, fields] of [
        ["a build of 33", { game_build: "1".repeat(33) }],
        ["a version of 21", { version: `1.0.${"0".repeat(17)}` }],
        ["a package path of 301", { package_path: `${owner}/${"x".repeat(300 - owner.length)}` }],
        ["a picture path with a back-slash", { cover_path: `${owner}/a\\b.jpg` }],
        ["a picture path with a dot segment", { thumb_path: `${owner}/./b.jpg` }],
        ["a manifest of 300 KB", { manifest: { kind: "ondri-profile", pad: "x".repeat(300_000) } }],
        ["an AddOn list of 600 KB", { shared_addons: [{ name: "x".repeat(600_000) }] }],
      ] as [string, Row][]) {
        refused(await world.as("alice").from("profile_versions").insert({ profile_id: id, user_id: owner, version: "2.0.0", package_sha256: SHA, ...fields }), "23514", what);
      }
      refused(await world.as("alice").from("profile_library").insert({ id: LIBRARY_B, owner_id: owner, name: "x".repeat(81), updated_at: "2024-05-01T10:00:00.000Z" }), "23514", "a library name of 81");
      await release(world, "alice", id, "2.0.0", { game_build: "11.0.2.56421", shared_addons: Array.from({ length: 400 }, (_, i) => ({ name: `AddOn${i}`, version: "1.2.3", curseForgeId: i })) });
    },
  },
  {
    name: "one read of Explore's 24 cards stays under 1 MB after an account publishes the largest listings it may",
    memory: false,
    async run(world) {
      const wide = (n: number) => "\u{1F600}".repeat(n);
      const owner = world.ids.alice;
      const host = new URL(world.backendUrl).host;
      await profile(world, "alice", {
        display_name: wide(80),
        bio: wide(400),
        // the longest object name a picture address may hold
        avatar_url: `https://${host}/storage/v1/object/public/ondri-avatars/${owner}/avatar-${"1".repeat(300 - 13 - owner.length)}.png`,
        link_website: `https://${"x".repeat(292)}`,
        link_twitch: `https://${"x".repeat(292)}`,
      });
      const path = (tag: string) => `${owner}/${tag}${"p".repeat(299 - owner.length - tag.length)}`;
      for (let i = 0; i < 24; i++) {
        const library = `10000000-0000-4000-8000-2000000000${String(i).padStart(2, "0")}`;
        const id = await listing(world, "alice", { slug: `wide-${i}`, library, visibility: "draft", name: wide(80), tags: Array(6).fill(wide(40)) });
        ok(await world.as("alice").from("published_profiles").update({ summary: wide(140), description: wide(4000), highlights: Array(8).fill(wide(60)), game_version: "v".repeat(32), banner_path: path("b") }).eq("id", id), "the widest details");
        // What no bound should let through, tried first; where it is refused, the widest allowed.
        await world.as("alice").from("published_profiles").update({ game_version: "v".repeat(100_000) }).eq("id", id);
        const hostile = await world.as("alice").from("profile_versions").insert({ profile_id: id, user_id: owner, version: "1.0.0", package_sha256: SHA, cover_path: `${owner}/${"c".repeat(100_000)}`, game_build: "9".repeat(100_000) }).select("id").single();
        const v = hostile.error === null ? ((hostile.data as Row).id as string) : await release(world, "alice", id, "1.0.0", { cover_path: path("c"), thumb_path: path("t"), game_build: "9".repeat(32) });
        await publish(world, "alice", id, v);
      }
      const cards = ok(await world.as("anon").from("listing_cards").select("*").order("published_at", { ascending: false }).limit(24), "Explore") as Row[];
      equal(cards.length, 24, "a full page");
      const bytes = new TextEncoder().encode(JSON.stringify(cards)).length;
      truthy(bytes < 1_000_000, `24 cards are ${bytes} bytes`);
    },
  },

  // Counts
  {
    name: "a download counts once per account and release, and once a day per signed-out address, kept only as a keyed hash",
    memory: false,
    async run(world) {
      const id = await listing(world, "alice", { visibility: "draft" });
      const v = await release(world, "alice", id, "1.0.0");
      await publish(world, "alice", id, v);
      const count = async (args: Row) => ok(await world.as("service").rpc("count_download", { p_version_id: v, ...args }), "count") as Row[];
      for (let i = 0; i < 3; i++) await count({ p_user_id: world.ids.bob });
      for (let i = 0; i < 3; i++) await count({ p_user_id: null, p_caller_address: "203.0.113.7" });
      await count({ p_user_id: null, p_caller_address: "203.0.113.8" });
      await count({ p_user_id: null });
      equal(pick(await listingAsService(world, id), ["download_count"]), { download_count: 3 }, "bob once, two addresses once each");
      refused(await world.as("anon").rpc("count_download", { p_version_id: v, p_user_id: null, p_caller_address: "192.0.2.1" }), "42501", "a signed-out caller counting itself");
    },
  },
  {
    name: "nobody likes their own listing (42501)",
    async run(world) {
      const id = await listing(world, "alice");
      refused(await world.as("alice").from("profile_likes").insert({ profile_id: id, user_id: world.ids.alice }), "42501", "a self-like");
      const draft = await listing(world, "alice", { slug: "alice-draft", library: LIBRARY_B, visibility: "draft" });
      refused(await world.as("alice").from("profile_likes").insert({ profile_id: draft, user_id: world.ids.alice }), "42501", "a like of an own draft");
    },
  },

  // Addresses and names
  {
    name: "a picture address with encoded dot segments or separators is refused (23514)",
    memory: false,
    async run(world) {
      const base = `${new URL(world.backendUrl).origin}/storage/v1/object/public/ondri-avatars`;
      for (const address of [
        `${base}/${world.ids.alice}/%2e%2e/%2e%2e/ondri-backups/${world.ids.alice}/1-x.zip`,
        `${base}/${world.ids.alice}/%2E%2E%2Fx.png`,
        `${base}/${world.ids.alice}%2f..%2fa.png`,
        `${base}/${world.ids.alice}/a%5c..%5cb.png`,
        `${base}/${world.ids.alice}\\..\\a.png`,
      ]) {
        refused(await world.as("alice").from("user_profiles").upsert({ user_id: world.ids.alice, avatar_url: address }, { onConflict: "user_id" }), "23514", address);
      }
    },
  },
  {
    name: "the profile picture's 2 MiB hold whatever the case of its name",
    memory: false,
    async run(world) {
      const avatars = world.as("alice").storage.from("ondri-avatars");
      for (const name of ["avatar-1.PNG", "Avatar-1.png", "AVATAR-2.Png"])
        failed(await avatars.upload(`${world.ids.alice}/${name}`, new Uint8Array(2 * 1024 * 1024 + 1), { contentType: "image/png" }), name);
    },
  },
  {
    name: "object names with dot segments, back-slashes or control characters are refused in every bucket",
    memory: false,
    async run(world) {
      const owner = world.ids.alice;
      const buckets: [string, string][] = [
        ["ondri-profile-packages", "application/zip"],
        ["ondri-backups", "application/zip"],
        ["ondri-avatars", "image/png"],
        ["ondri-profile-screenshots", "image/png"],
      ];
      for (const [bucket, contentType] of buckets) {
        // An address resolves "." and ".." segments (and reads a back-slash as "/") before the
        // storage service sees them: through one, such a name either leaves the owner's folder or
        // is a plain name (and empty segments are dropped).
        for (const name of [`${owner}/../x.zip`, `${owner}/a/../../x.zip`, `${owner}/a\\..\\..\\x.zip`, `${owner}/a\u0001.zip`, `${owner}/a\u007f.zip`])
          failed(await world.as("alice").storage.from(bucket).upload(name, "PK", { contentType }), `${bucket}: ${JSON.stringify(name)}`);
        for (const name of [`${owner}/a\u0001.zip`, `${owner}/a\u001f/b.zip`])
          failed(await world.as("service").storage.from(bucket).upload(name, "PK", { contentType }), `${bucket} with the service's key: ${JSON.stringify(name)}`);
      }
      // As the storage service writes the row itself, for a signed address say: the names as they are.
      if (world.database) {
        for (const name of [`${owner}/./x.zip`, `${owner}/../x.zip`, `${owner}/a\\b.zip`, `${owner}/a\u0001.zip`, `${owner}//x.zip`, `${owner}/`]) {
          const service = await world.database.begin("service");
          const stored = await service.query("insert into storage.objects (bucket_id, name, owner) values ('ondri-backups', $1, $2)", [name, owner]).then(() => true, () => false);
          if (stored) await service.commit();
          truthy(!stored, `a row named ${JSON.stringify(name)}`);
        }
      }
    },
  },
  {
    name: "when a client's row was made is the server's: a release's, a like's, a save's, a follow's, a restore point's created_at",
    memory: false,
    async run(world) {
      const id = await listing(world, "alice", { visibility: "draft" });
      const v = await release(world, "alice", id, "1.0.0", { created_at: "2001-01-01T00:00:00Z" });
      await publish(world, "alice", id, v);
      ok(await world.as("bob").from("profile_likes").insert({ profile_id: id, user_id: world.ids.bob, created_at: "2001-01-01T00:00:00Z" }), "a like");
      ok(await world.as("bob").from("saved_profiles").insert({ profile_id: id, user_id: world.ids.bob, created_at: "2001-01-01T00:00:00Z" }), "a save");
      ok(await world.as("bob").from("creator_follows").insert({ creator_id: world.ids.alice, follower_id: world.ids.bob, created_at: "2001-01-01T00:00:00Z" }), "a follow");
      ok(await world.as("bob").from("saved_profiles").update({ created_at: "2001-01-01T00:00:00Z" }).eq("profile_id", id), "a save's time changed");
      const old = (row: Row | undefined) => String(row?.created_at ?? "").startsWith("2001");
      truthy(!old(ok(await world.as("service").from("profile_versions").select("created_at").eq("id", v).single(), "release") as Row), "the release");
      truthy(!old((ok(await world.as("bob").from("profile_likes").select("created_at"), "likes") as Row[])[0]), "the like");
      truthy(!old((ok(await world.as("bob").from("saved_profiles").select("created_at"), "saves") as Row[])[0]), "the save");
      truthy(!old((ok(await world.as("bob").from("creator_follows").select("created_at"), "follows") as Row[])[0]), "the follow");
      ok(await world.as("bob").from("backups").insert(backupRow(world, "bob", { created_at: "2001-01-01T00:00:00Z" })), "a restore point");
      truthy(!old((ok(await world.as("bob").from("backups").select("created_at"), "restore points") as Row[])[0]), "the restore point");
    },
  },
  // Verdicts, owners, packages, link-only names, paths
  {
    name: "moderation's verdict follows the listing: a hidden one is not renamed, and no name it held brings it back after delete and publish",
    memory: false,
    async run(world) {
      const id = await listing(world, "alice", { slug: "first-frames", visibility: "draft" });
      await publish(world, "alice", id, await release(world, "alice", id, "1.0.0"));
      ok(await world.as("alice").from("published_profiles").update({ slug: "second-frames" }).eq("id", id), "renamed while visible");
      ok(await world.as("service").from("published_profiles").update({ moderation_state: "hidden", moderation_note: "Credit the original author." }).eq("id", id), "moderation hides it");
      refused(await world.as("alice").from("published_profiles").update({ slug: "second-frames-2" }).eq("id", id), "42501", "renaming the hidden listing");
      ok(await world.as("alice").from("published_profiles").delete().eq("id", id), "the author deletes it");
      for (const name of ["first-frames", "second-frames"]) {
        const again = await listing(world, "alice", { slug: name, library: LIBRARY_B });
        await publish(world, "alice", again, await release(world, "alice", again, "1.0.1"));
        equal(pick(await listingAsService(world, again), ["moderation_state"]), { moderation_state: "hidden" }, `published again as ${name}`);
        equal(rows(await world.as("anon").rpc("listing_updates", { p_slugs: [name] }), name), [], `update notices under ${name}`);
        equal(rows(await world.as("anon").from("listing_cards").select("id").eq("id", again), "Explore"), [], `Explore, as ${name}`);
        ok(await world.as("alice").from("published_profiles").delete().eq("id", again), "deleted again");
      }
    },
  },
  {
    name: "a stored object's owner is the server's: an account neither sets nor changes it, and whose an object is goes by its folder",
    memory: false,
    needs: "database",
    async run(world) {
      const alice = world.ids.alice;
      const bob = world.ids.bob;
      const path = `${alice}/${LIBRARY_A}/1700000000000.ondri`;
      await uploadPackage(world, "alice", path);
      const hostile = await world.database!.begin("alice");
      await hostile.query("update storage.objects set owner = $1::uuid, owner_id = $1::text where name = $2", [bob, path]);
      await hostile.query("insert into storage.objects (bucket_id, name, owner, owner_id) values ('ondri-backups', $1, $2::uuid, $2::text)", [`${alice}/1-x.zip`, bob]);
      await hostile.commit();
      const id = await listing(world, "alice", { visibility: "draft" });
      await publish(world, "alice", id, await release(world, "alice", id, "1.0.0", { package_path: path }));
      const service = await world.database!.begin("service");
      const owners = await service.query("select distinct owner::text as owner, owner_id from storage.objects where name like $1", [`${alice}/%`]);
      await service.commit();
      equal(owners, [{ owner: alice, owner_id: alice }], "the owners of alice's objects");
      equal(rows(await world.as("service").rpc("account_objects", { p_user_id: bob }), "bob's objects"), [], "bob's objects for his account's deletion");
      equal(rows(await world.as("service").rpc("account_objects", { p_user_id: alice }), "alice's objects").length, 2, "alice's");
    },
  },
  {
    name: "a release names a package the caller stored: none, another account's, or one never uploaded is refused (23514)",
    memory: false,
    async run(world) {
      await uploadPackage(world, "bob", `${world.ids.bob}/${LIBRARY_B}/1.ondri`);
      await uploadPackage(world, "alice", `${world.ids.alice}/${LIBRARY_B}/1.ondri`);
      for (const [what, fields] of [
        ["no package", { package_path: null }],
        ["no package named at all", { package_path: undefined }],
        ["another account's package", { package_path: `${world.ids.bob}/${LIBRARY_B}/1.ondri` }],
        ["a package never uploaded", {}],
        ["a package in the wrong bucket's place", { package_path: `${world.ids.alice}/${LIBRARY_C}/1.ondri` }],
      ] as [string, Row][]) {
        refused(await world.as("alice").rpc("publish_release", firstPublish(world, "alice", LIBRARY_A, "public", fields)), "23514", what);
      }
      equal(rows(await world.as("anon").from("listing_cards").select("id"), "Explore"), [], "nothing on Explore");
      await listing(world, "bob", { slug: "raid-frames" });
      await uploadPackage(world, "alice", `${world.ids.alice}/${LIBRARY_A}/1.ondri`);
      ok(await world.as("alice").rpc("publish_release", { ...firstPublish(world, "alice", LIBRARY_A, "public"), p_listing: { ...(firstPublish(world, "alice", LIBRARY_A, "public").p_listing as Row), slugs: ["raid-frames", "raid-frames-2"] } }), "with its package");
    },
  },
  {
    name: "every way a listing becomes link-only gives it an unguessable name; the readable one answers update notices only",
    memory: false,
    async run(world) {
      const random = (base: string, slug: unknown) => truthy(new RegExp(`^${base}-[0-9a-f]{16}$`).test(String(slug)), `${base}: a random part (${String(slug)})`);
      const open = await listing(world, "alice", { slug: "open-frames", visibility: "draft" });
      await publish(world, "alice", open, await release(world, "alice", open, "1.0.0"));
      ok(await world.as("alice").from("published_profiles").update({ visibility: "unlisted" }).eq("id", open), "switched to link-only");
      const switched = (await listingAsService(world, open)).slug;
      random("open-frames", switched);
      for (const who of ["bob", "anon"] as const) {
        equal(rows(await world.as(who).rpc("profile_by_slug", { p_slug: "open-frames" }), who), [], `${who} opens it by its old name`);
        equal(rows(await world.as(who).rpc("releases_by_slug", { p_slug: "open-frames" }), who), [], `${who} reads its releases by its old name`);
        equal(rows(await world.as(who).from("listing_cards").select("id").eq("slug", "open-frames"), who), [], `${who} finds it on Explore`);
      }
      equal(rows(await world.as("anon").rpc("listing_updates", { p_slugs: ["open-frames"] }), "old name").map((r) => pick(r, ["slug", "version"])), [{ slug: "open-frames", version: "1.0.0" }], "players who installed it from its old name hear of updates");
      refused(await world.as("bob").from("published_profiles").insert({ user_id: world.ids.bob, library_id: LIBRARY_B, slug: "open-frames", name: "Mine", game_version: "_retail_" }), "23505", "bob takes its old name");

      const direct = await listing(world, "alice", { slug: "hidden-frames", visibility: "unlisted", library: LIBRARY_B });
      random("hidden-frames", (await listingAsService(world, direct)).slug);
      equal(rows(await world.as("anon").rpc("profile_by_slug", { p_slug: "hidden-frames" }), "direct"), [], "inserted as link-only, found by the name it was given");
      equal(rows(await world.as("anon").rpc("listing_updates", { p_slugs: ["hidden-frames"] }), "direct"), [], "nobody installed it from that name");
      ok(await world.as("alice").from("published_profiles").update({ slug: "plain-frames" }).eq("id", direct), "renamed while link-only");
      random("plain-frames", (await listingAsService(world, direct)).slug);
      const chosen = `chosen-frames-${"0".repeat(16)}`;
      const picked = await listing(world, "alice", { slug: chosen, visibility: "unlisted", library: LIBRARY_C });
      truthy((await listingAsService(world, picked)).slug !== chosen, "a random-looking name the client chose is not kept");
    },
  },
  {
    name: "percent-escapes, queries, fragments and C1 controls are refused in every picture path and object name (23514)",
    memory: false,
    async run(world) {
      const owner = world.ids.alice;
      const bad = [`${owner}/%2e%2e/x.png`, `${owner}/a%2fb.png`, `${owner}/a%5cb.png`, `${owner}/a?b.png`, `${owner}/a#b.png`, `${owner}/a\u0085b.png`];
      const id = await listing(world, "alice", { visibility: "draft" });
      const v = await release(world, "alice", id, "1.0.0");
      for (const path of bad) {
        refused(await world.as("alice").from("published_profiles").update({ banner_path: path }).eq("id", id), "23514", `banner_path ${path}`);
        for (const fields of [{ cover_path: path }, { thumb_path: path }, { screenshot_paths: [path] }] as Row[])
          refused(await world.as("alice").from("profile_versions").update(fields).eq("id", v), "23514", `${JSON.stringify(fields)}`);
        refused(await world.as("alice").from("profile_versions").insert({ profile_id: id, user_id: owner, version: "2.0.0", package_sha256: SHA, package_path: path }), "23514", `package_path ${path}`);
        refused(await world.as("alice").from("profile_library").insert({ id: LIBRARY_B, owner_id: owner, name: "Raid UI", updated_at: "2024-05-01T10:00:00.000Z", banner_path: path }), "23514", `library banner ${path}`);
        refused(await world.as("alice").from("user_profiles").upsert({ user_id: owner, avatar_url: avatarAddress(world, "alice", path.slice(owner.length + 1)) }, { onConflict: "user_id" }), "23514", `avatar ${path}`);
      }
      if (world.database) {
        for (const actor of ["alice", "service"] as const) {
          for (const name of [...bad, `${owner}/%2e%2e/%2e%2e/x.zip`]) {
            const writer = await world.database.begin(actor);
            const stored = await writer.query("insert into storage.objects (bucket_id, name, owner) values ('ondri-backups', $1, $2)", [name, owner]).then(() => true, () => false);
            if (stored) await writer.commit();
            truthy(!stored, `${actor} stores an object named ${JSON.stringify(name)}`);
          }
        }
      }
    },
  },
  {
    name: "an oversized profile picture is not stored through a signed upload address, nor by the service's key",
    memory: false,
    async run(world) {
      const avatars = world.as("alice").storage.from("ondri-avatars");
      const name = `${world.ids.alice}/avatar-99.png`;
      const signed = await avatars.createSignedUploadUrl(name);
      truthy(signed.data !== null, `the signed upload address: ${signed.error?.message}`);
      const token = signed.data!.token;
      failed(await avatars.uploadToSignedUrl(name, token, new Uint8Array(5 * 1024 * 1024), { contentType: "image/png" }), "5 MiB through the signed address");
      failed(await world.as("service").storage.from("ondri-avatars").upload(`${world.ids.alice}/avatar-98.png`, new Uint8Array(3 * 1024 * 1024), { contentType: "image/png" }), "3 MiB with the service's key");
      truthy((await avatars.uploadToSignedUrl(name, token, new Uint8Array(1024), { contentType: "image/png" })).error === null, "a picture within the rule");
    },
  },
  {
    name: "control characters are refused in the texts other players read: changelogs and list names (23514)",
    memory: false,
    async run(world) {
      const id = await listing(world, "alice", { visibility: "draft" });
      refused(await world.as("alice").from("profile_versions").insert({ profile_id: id, user_id: world.ids.alice, version: "1.0.0", package_sha256: SHA, changelog: "Fixed\u0007 the bars" }), "23514", "a bell in a changelog");
      refused(await world.as("alice").from("profile_versions").insert({ profile_id: id, user_id: world.ids.alice, version: "1.0.0", package_sha256: SHA, changelog: "\u001b[2Jgone" }), "23514", "an escape in a changelog");
      refused(await world.as("bob").from("ui_collections").insert({ user_id: world.ids.bob, name: "Mine\u0001" }), "23514", "a list name");
      await release(world, "alice", id, "1.0.0", { changelog: "Line one\nLine two\tand a tab" });
    },
  },
  {
    name: "when a library record was made is the server's",
    memory: false,
    async run(world) {
      ok(await world.as("alice").from("profile_library").insert({ id: LIBRARY_A, owner_id: world.ids.alice, name: "Raid UI", created_at: "2001-01-01T00:00:00.000Z", updated_at: "2024-05-01T10:00:00.000Z" }), "the record");
      ok(await world.as("alice").from("profile_library").update({ created_at: "2001-01-01T00:00:00.000Z" }).eq("id", LIBRARY_A), "its time changed");
      const [row] = ok(await world.as("alice").from("profile_library").select("created_at"), "read") as Row[];
      truthy(!String(row?.created_at).startsWith("2001"), `created_at ${String(row?.created_at)}`);
    },
  },
];
