/**
 * The sharing modules against a backend, as two accounts: the library and its sync, the
 * listing readers, update notices, saved listings and lists, follows and listing pictures. Each
 * case takes its clients from the world, so the same table runs on the in-memory backend
 * (app/sharing/sharing.test.ts), on PostgreSQL with the schema's row rules
 * (tests/sharing/postgres.test.mjs) and through supabase-js clients on the service's loopback
 * front (tests/sharing/supabase.test.mjs).
 */
import assert from "node:assert/strict";
import type { BackendClient, Row } from "../backend/client";
import {
  acceptCloudRow,
  deleteLibraryRow,
  readLibraryRows,
  rememberDeletion,
  storageSyncMemory,
  syncProfileLibrary,
  type LibrarySyncDeps,
} from "../sharing/librarySync";
import {
  readSavedProfiles,
  removeSavedProfile,
  saveSavedProfile,
  type SavedProfile,
} from "../sharing/profile";
import {
  copyReleasePictures,
  replaceReleasePictures,
  uploadListingScreenshots,
  type PictureTools,
} from "../sharing/listingPictures";
import {
  countPublishedListings,
  hasLikedListing,
  likeListing,
  queryPublishedListings,
  readAuthorListings,
  readListingBySlug,
  readListingReleases,
  readListingReleasesBySlug,
  readListingsOfAuthors,
  readReleasesByIds,
  unlikeListing,
  type ExploreQuery,
} from "../sharing/profilePublishing";
import {
  addCollection,
  addToCollection,
  readCollectionItems,
  readCollections,
  readSavedListingIds,
  readSavedListings,
  removeCollection,
  renameCollection,
  saveListing,
  unsaveListing,
} from "../sharing/savedListings";
import {
  followCreator,
  isFollowingCreator,
  readCreatorFollowing,
  readFollowedCreatorIds,
  readMyFollowers,
  unfollowCreator,
} from "../sharing/creatorFollows";
import { findUiUpdates, readLatestReleases, type InstalledUi } from "../sharing/installedUis";
import { savedProfile, memoryLibraryStore, type MemoryLibraryStore } from "./library";
import { memoryStorage } from "./memoryStorage";
import { fakePainter, pictureAddress } from "./pictures";

export type SharingAccount = "alice" | "bob";
export type SharingActor = SharingAccount | "anon";

export interface SharingWorld {
  readonly ids: Record<SharingAccount, string>;
  as(actor: SharingActor): BackendClient;
}

export type SharingCase = {
  name: string;
  schema?: "current" | "earlier";
  run(world: SharingWorld): Promise<void>;
};

export const SHARING_IDS: Record<SharingAccount, string> = {
  alice: "00000000-0000-4000-8000-0000000000a1",
  bob: "00000000-0000-4000-8000-0000000000b2",
};

const UI = "20000000-0000-4000-8000-000000000001";
const OTHER_UI = "20000000-0000-4000-8000-000000000002";
const PICTURES = "ondri-profile-screenshots";

// ---------------------------------------------------------------------------
// One PC of an account: its library store, its local storage, a clock.

type Pc = {
  store: MemoryLibraryStore;
  storage: Storage;
  deps: LibrarySyncDeps;
  shrunk: string[];
  clock: { ms: number };
  library(): Promise<SavedProfile[]>;
  sync(): ReturnType<typeof syncProfileLibrary>;
};

/** A PC of one account; given another's, the same PC with another account signed in. */
function pc(
  world: SharingWorld,
  who: SharingAccount,
  records: SavedProfile[] = [],
  samePc: Pc | null = null,
): Pc {
  const store = samePc?.store ?? memoryLibraryStore({ schemaVersion: 1, profiles: records });
  const clock = samePc?.clock ?? { ms: Date.parse("2025-03-01T12:00:00.000Z") };
  const shrunk: string[] = [];
  const storage = samePc?.storage ?? memoryStorage();
  const deps: LibrarySyncDeps = {
    client: world.as(who),
    userId: world.ids[who],
    store,
    memory: storageSyncMemory(() => storage, world.ids[who]),
    shrinkPicture: async (path) => {
      if (path.includes("missing")) throw new Error("This picture could not be read.");
      shrunk.push(path);
      return new Blob([path], { type: "image/jpeg" });
    },
    now: () => new Date(clock.ms),
  };
  return {
    store,
    storage,
    deps,
    shrunk,
    clock,
    library: () => readSavedProfiles(store),
    sync: async () => syncProfileLibrary(await readSavedProfiles(store), deps),
  };
}

const at = (iso: string) => iso;

function record(more: Partial<SavedProfile> = {}): SavedProfile {
  return savedProfile({
    id: UI,
    name: "Raid Frames",
    tags: ["Raid"],
    content: {
      gamePath: "C:/Games/World of Warcraft/_retail_",
      addonDirectories: ["ElvUI", "WeakAuras"],
      savedVariablePaths: ["WTF/Account/ANA#1/SavedVariables/ElvUI.lua"],
      includeSettings: true,
      scope: { accountName: "ANA#1", realmName: "Silvermoon", characterName: "Hero" },
      capturedAt: "2025-01-01T09:00:00.000Z",
    },
    exports: [
      {
        exportPath: "C:/Exports/raid.ondri",
        fileName: "raid.ondri",
        version: "1.0.0",
        exportedAtUnix: "1735722000",
      },
    ],
    createdAt: at("2025-01-01T09:00:00.000Z"),
    updatedAt: at("2025-01-01T10:00:00.000Z"),
    ...more,
  });
}

function synced(outcome: Awaited<ReturnType<typeof syncProfileLibrary>>) {
  assert.equal(outcome.kind, "synced", "the sync ran");
  if (outcome.kind !== "synced") throw new Error("unreachable");
  return outcome;
}

async function objectExists(client: BackendClient, path: string): Promise<boolean> {
  const { error } = await client.storage.from(PICTURES).createSignedUrl(path, 60);
  return error === null;
}

async function libraryRowOfAccount(client: BackendClient, id: string): Promise<Row | null> {
  const { data, error } = await client.from("profile_library").select("*").eq("id", id);
  assert.equal(error, null);
  return (data as Row[])[0] ?? null;
}

// ---------------------------------------------------------------------------
// Listings made the way publishing makes them.

type ListingInput = {
  slug: string;
  name?: string;
  tags?: string[];
  gameVersion?: string;
  visibility?: "draft" | "unlisted" | "public";
  library?: string;
};

async function listing(world: SharingWorld, who: SharingAccount, input: ListingInput) {
  const client = world.as(who);
  const { data, error } = await client
    .from("published_profiles")
    .insert({
      user_id: world.ids[who],
      library_id: input.library ?? UI,
      slug: input.slug,
      name: input.name ?? "Clean Mythic+ Frames",
      summary: "Three panels and a quiet centre.",
      description: "",
      tags: input.tags ?? ["Mythic+"],
      game_version: input.gameVersion ?? "_retail_",
      visibility: "draft",
    })
    .select("id");
  assert.equal(error, null, `listing ${input.slug}: ${error?.message}`);
  const id = (data as Row[])[0]!.id as string;
  if ((input.visibility ?? "public") !== "draft") await release(world, who, id, "1.0.0", input);
  return id;
}

/** A listing's link name as its author reads it: a link-only one's is the backend's own. */
async function linkNameOf(world: SharingWorld, who: SharingAccount, id: string): Promise<string> {
  const { data, error } = await world
    .as(who)
    .from("published_profiles")
    .select("slug")
    .eq("id", id);
  assert.equal(error, null, error?.message);
  return (data as Row[])[0]!.slug as string;
}

async function release(
  world: SharingWorld,
  who: SharingAccount,
  listingId: string,
  version: string,
  input: Pick<ListingInput, "visibility"> & { createdAt?: string; fields?: Row } = {},
): Promise<string> {
  const client = world.as(who);
  const owner = world.ids[who];
  const { data, error } = await client
    .from("profile_versions")
    .insert({
      profile_id: listingId,
      user_id: owner,
      version,
      changelog: `Release ${version}.`,
      package_path: `${owner}/${UI}/${version}.ondri`,
      package_size_bytes: 4096,
      package_sha256: "b".repeat(64),
      manifest: { kind: "ondri-profile", formatVersion: 1 },
      screenshot_paths: [],
      addon_count: 12,
      settings_count: 4,
      created_at: input.createdAt ?? "2025-02-01T10:00:00.000Z",
      ...(input.fields ?? {}),
    })
    .select("id");
  assert.equal(error, null, `release ${version}: ${error?.message}`);
  const id = (data as Row[])[0]!.id as string;
  const published = await client
    .from("published_profiles")
    .update({ current_version_id: id, visibility: input.visibility ?? "public" })
    .eq("id", listingId);
  assert.equal(published.error, null, `publish ${version}`);
  return id;
}

const explore = (more: Partial<ExploreQuery> = {}): ExploreQuery => ({
  search: "",
  tags: [],
  gameVersion: null,
  classTag: null,
  sort: "newest",
  limit: 24,
  ...more,
});

const slugs = (listings: { slug: string }[]) => listings.map((l) => l.slug).sort();

// ---------------------------------------------------------------------------

export const sharingCases: SharingCase[] = [
  {
    name: "library: a UI pushed from one PC is pulled on another without the first PC's folders, and nothing travels again while nothing changes",
    async run(world) {
      const home = pc(world, "alice", [record()]);
      const first = synced(await home.sync());
      assert.deepEqual(first.pushed, [UI]);
      assert.equal(first.cloudCount, 1);

      const row = await libraryRowOfAccount(world.as("alice"), UI);
      assert.deepEqual((row!.content as Row).gamePath, "");
      assert.deepEqual((row!.content as Row).savedVariablePaths, []);
      assert.equal(row!.updated_at, "2025-01-01T10:00:00.000Z");

      const laptop = pc(world, "alice");
      const pulled = synced(await laptop.sync());
      assert.deepEqual(pulled.pulled, [UI]);
      assert.deepEqual(pulled.pushed, []);
      const [copy] = await laptop.library();
      assert.equal(copy!.name, "Raid Frames");
      assert.deepEqual(copy!.tags, ["Raid"]);
      assert.equal(copy!.content!.gamePath, "");
      assert.deepEqual(copy!.content!.savedVariablePaths, []);
      assert.deepEqual(copy!.content!.addonDirectories, ["ElvUI", "WeakAuras"]);
      assert.deepEqual(copy!.content!.scope.characterName, "Hero");
      assert.deepEqual(copy!.exports, []);
      assert.deepEqual(copy!.screenshotPaths, []);
      assert.equal(copy!.updatedAt, "2025-01-01T10:00:00.000Z");

      for (const machine of [laptop, home]) {
        const again = synced(await machine.sync());
        assert.deepEqual([again.pulled, again.pushed, again.conflicts], [[], [], []]);
        assert.equal(again.cloudCount, 1);
      }
    },
  },
  {
    name: "library: an account row whose time is spelled '+00:00' is the same instant as this PC's 'Z' and travels nowhere",
    async run(world) {
      const home = pc(world, "alice", [record({ updatedAt: "2025-01-01T10:00:00.123Z" })]);
      synced(await home.sync());
      const spelled = await world
        .as("alice")
        .from("profile_library")
        .update({ updated_at: "2025-01-01T10:00:00.123+00:00" })
        .eq("id", UI);
      assert.equal(spelled.error, null);
      const again = synced(await home.sync());
      assert.deepEqual([again.pulled, again.pushed, again.conflicts], [[], [], []]);

      // One millisecond later in the account is newer: it is pulled, in this PC's spelling.
      await world
        .as("alice")
        .from("profile_library")
        .update({ name: "Raid Frames II", updated_at: "2025-01-01T11:00:00.124+01:00" })
        .eq("id", UI);
      const later = synced(await home.sync());
      assert.deepEqual(later.pulled, [UI]);
      const [pulled] = await home.library();
      assert.equal(pulled!.name, "Raid Frames II");
      assert.equal(pulled!.updatedAt, "2025-01-01T10:00:00.124Z");
      assert.equal(pulled!.content!.gamePath, "C:/Games/World of Warcraft/_retail_");
      assert.equal(pulled!.exports.length, 1);
    },
  },
  {
    name: "library: a UI changed on both PCs since they last synced is held back, neither pulled nor pushed, until the account's version is taken",
    async run(world) {
      const home = pc(world, "alice", [record()]);
      synced(await home.sync());
      const laptop = pc(world, "alice");
      synced(await laptop.sync());

      // The laptop renames it and syncs; home, not knowing, edits it too.
      const [onLaptop] = await laptop.library();
      await saveSavedProfile(
        { ...onLaptop!, name: "Laptop name", updatedAt: "2025-03-02T08:00:00.000Z" },
        laptop.store,
      );
      laptop.clock.ms = Date.parse("2025-03-02T09:00:00.000Z");
      assert.deepEqual(synced(await laptop.sync()).pushed, [UI]);

      const [atHome] = await home.library();
      await saveSavedProfile(
        { ...atHome!, name: "Home name", updatedAt: "2025-03-01T13:00:00.000Z" },
        home.store,
      );
      const held = synced(await home.sync());
      assert.deepEqual(
        held.conflicts.map((row) => row.id),
        [UI],
      );
      assert.deepEqual([held.pulled, held.pushed], [[], []]);
      assert.equal((await home.library())[0]!.name, "Home name");
      assert.equal((await libraryRowOfAccount(world.as("alice"), UI))!.name, "Laptop name");

      const taken = await acceptCloudRow(held.conflicts[0]!, home.store);
      assert.equal(taken[0]!.name, "Laptop name");
      assert.equal(taken[0]!.content!.gamePath, "C:/Games/World of Warcraft/_retail_");
    },
  },
  {
    name: "library: one account never sees another's UIs, and a UI carrying another account's id stays on its PC",
    async run(world) {
      synced(await pc(world, "alice", [record()]).sync());
      const bob = pc(world, "bob");
      const empty = synced(await bob.sync());
      assert.deepEqual([empty.pulled, empty.cloudCount], [[], 0]);
      assert.deepEqual(await readLibraryRows(world.as("bob")), []);

      // Bob read Alice's UI back out of her package: same id, his PC.
      const carried = pc(world, "bob", [record({ name: "Bob's copy" })]);
      const refused = synced(await carried.sync());
      assert.deepEqual(refused.refused, [UI]);
      assert.deepEqual(refused.pushed, []);
      assert.equal(refused.cloudCount, 0);
      assert.equal((await libraryRowOfAccount(world.as("alice"), UI))!.name, "Raid Frames");
      assert.equal((await carried.library())[0]!.name, "Bob's copy");
    },
  },
  {
    name: "library: pictures are sent once per path, a replaced picture goes up and the one it replaced is removed",
    async run(world) {
      const home = pc(world, "alice", [
        record({
          screenshotPaths: ["C:/pics/a.png", "C:/pics/missing.png", "C:/pics/b.png"],
          bannerPath: "C:/pics/banner.png",
          coverCrop: { x: 0.1, y: 0, width: 0.5, height: 1 },
        }),
      ]);
      synced(await home.sync());
      assert.deepEqual(home.shrunk, ["C:/pics/a.png", "C:/pics/b.png", "C:/pics/banner.png"]);
      const row = (await libraryRowOfAccount(world.as("alice"), UI))!;
      const [a, b] = row.screenshot_paths as string[];
      assert.equal((row.screenshot_paths as string[]).length, 2, "the unreadable one is left out");
      assert.match(a!, new RegExp(`^${world.ids.alice}/${UI}/library/\\d+-1\\.jpg$`));
      assert.match(b!, /-3\.jpg$/);
      assert.match(row.banner_path as string, /-0\.jpg$/);
      assert.deepEqual(row.cover_crop, { x: 0.1, y: 0, width: 0.5, height: 1 });
      for (const path of [a!, b!, row.banner_path as string])
        assert.ok(await objectExists(world.as("alice"), path), path);

      // The second picture is replaced; the first and the banner are already there.
      home.shrunk.length = 0;
      home.clock.ms += 60_000;
      const [stored] = await home.library();
      await saveSavedProfile(
        {
          ...stored!,
          screenshotPaths: ["C:/pics/a.png", "C:/pics/c.png"],
          updatedAt: "2025-03-01T12:30:00.000Z",
        },
        home.store,
      );
      assert.deepEqual(synced(await home.sync()).pushed, [UI]);
      assert.deepEqual(home.shrunk, ["C:/pics/c.png"]);
      const after = (await libraryRowOfAccount(world.as("alice"), UI))!;
      const paths = after.screenshot_paths as string[];
      assert.equal(paths[0], a);
      assert.match(paths[1]!, /-2\.jpg$/);
      assert.equal(after.banner_path, row.banner_path);
      assert.equal(await objectExists(world.as("alice"), b!), false, "the replaced one is gone");
    },
  },
  {
    name: "library: removing a UI removes its account row and the pictures the row names",
    async run(world) {
      const home = pc(world, "alice", [record({ screenshotPaths: ["C:/pics/a.png"] })]);
      synced(await home.sync());
      const picture = (
        (await libraryRowOfAccount(world.as("alice"), UI))!.screenshot_paths as string[]
      )[0]!;
      await deleteLibraryRow(UI, home.deps);
      assert.equal(await libraryRowOfAccount(world.as("alice"), UI), null);
      assert.equal(await objectExists(world.as("alice"), picture), false);
      assert.deepEqual(home.deps.memory.pictureMap(), {});
    },
  },
  {
    name: "library: a UI removed on one PC while signed out leaves the account at its next sync, and a PC that still has it removes it instead of pushing it back",
    async run(world) {
      const home = pc(world, "alice", [record(), record({ id: OTHER_UI, name: "Kept" })]);
      synced(await home.sync());
      const laptop = pc(world, "alice");
      assert.deepEqual(synced(await laptop.sync()).pulled.sort(), [UI, OTHER_UI].sort());

      // Removed at home with nobody signed in: only this PC's library and its memory know.
      home.clock.ms += 60_000;
      await removeSavedProfile(UI, home.store);
      rememberDeletion(home.deps.memory, UI, new Date(home.clock.ms));
      const back = synced(await home.sync());
      assert.deepEqual([back.deletedInAccount, back.pulled, back.pushed], [[UI], [], []]);
      assert.equal(await libraryRowOfAccount(world.as("alice"), UI), null);
      assert.deepEqual(home.deps.memory.deletions(), []);

      laptop.clock.ms += 120_000;
      const there = synced(await laptop.sync());
      assert.deepEqual([there.deletedHere, there.pushed], [[UI], []]);
      assert.deepEqual(
        (await laptop.library()).map((r) => r.id),
        [OTHER_UI],
      );
      assert.equal(await libraryRowOfAccount(world.as("alice"), UI), null);
      assert.equal(there.cloudCount, 1);
      // nothing the player did not remove went anywhere
      assert.ok(await libraryRowOfAccount(world.as("alice"), OTHER_UI));
      assert.deepEqual(
        (await home.library()).map((r) => r.id),
        [OTHER_UI],
      );
    },
  },
  {
    name: "library: a second account on the same PC sends pictures into its own folder, never the first account's addresses",
    async run(world) {
      const home = pc(world, "alice", [
        record({ screenshotPaths: ["C:/pics/a.png"], bannerPath: "C:/pics/banner.png" }),
        record({
          id: OTHER_UI,
          name: "Bob's own",
          screenshotPaths: ["C:/pics/a.png"],
          bannerPath: "C:/pics/banner.png",
        }),
      ]);
      synced(await home.sync());
      // Alice removes the second UI from her account; it stays on the PC for Bob to keep.
      await deleteLibraryRow(OTHER_UI, home.deps);

      const bob = pc(world, "bob", [], home);
      const outcome = synced(await bob.sync());
      assert.deepEqual(outcome.pushed, [OTHER_UI]);
      // Alice's UI is known here as hers: it is never offered to Bob's account, nor its pictures
      assert.deepEqual(
        [outcome.otherAccount, outcome.refused],
        [[UI], []],
        "Alice's UI keeps its id and stays hers",
      );
      const row = (await libraryRowOfAccount(world.as("bob"), OTHER_UI))!;
      for (const path of [...(row.screenshot_paths as string[]), row.banner_path as string])
        assert.ok(path.startsWith(`${world.ids.bob}/`), path);
      assert.ok(
        Object.values(bob.deps.memory.pictureMap())
          .flatMap((entry) => Object.values(entry))
          .every((path) => path.startsWith(`${world.ids.bob}/`)),
      );
      // Alice's own sync on the same PC still finds her pictures where she sent them; the UI
      // that is Bob's now stays his.
      const again = synced(await pc(world, "alice", [], home).sync());
      assert.deepEqual([again.pushed, again.otherAccount, again.refused], [[], [OTHER_UI], []]);
    },
  },
  {
    name: "library: an account of the earlier schema still syncs names, texts, tags and content, and keeps no pictures",
    schema: "earlier",
    async run(world) {
      const home = pc(world, "alice", [
        record({ highlights: ["Clean raid frames"], screenshotPaths: ["C:/pics/a.png"] }),
      ]);
      assert.deepEqual(synced(await home.sync()).pushed, [UI]);
      assert.deepEqual(home.deps.memory.pictureMap(), {}, "the sent picture was taken back");
      const laptop = pc(world, "alice");
      assert.deepEqual(synced(await laptop.sync()).pulled, [UI]);
      const [copy] = await laptop.library();
      assert.deepEqual(
        [copy!.name, copy!.tags, copy!.content!.addonDirectories, copy!.highlights],
        ["Raid Frames", ["Raid"], ["ElvUI", "WeakAuras"], []],
      );
      const again = synced(await home.sync());
      assert.deepEqual([again.pulled, again.pushed], [[], []]);
    },
  },
  {
    name: "listings: two first publishes of one UI, as from two PCs, write one listing; another account's UI of the same id gets its own",
    async run(world) {
      // The program stores a release's package before it publishes the release.
      const firstPublish = async (
        who: SharingAccount,
        version: string,
        slug: string,
        upload = true,
      ) => {
        if (upload) {
          const stored = await world
            .as(who)
            .storage.from("ondri-profile-packages")
            .upload(`${world.ids[who]}/${UI}/${version}.ondri`, "PK package", {
              contentType: "application/zip",
            });
          assert.equal(stored.error, null, stored.error?.message);
        }
        return world.as(who).rpc("publish_release", {
          p_listing: {
            id: null,
            library_id: UI,
            slugs: [slug],
            name: "Raid Frames",
            summary: "Frames.",
            description: "",
            tags: ["Raid"],
            game_version: "_retail_",
            highlights: [],
            visibility: "public",
          },
          p_release: {
            version,
            changelog: "",
            package_path: `${world.ids[who]}/${UI}/${version}.ondri`,
            package_size_bytes: 4096,
            package_sha256: "c".repeat(64),
            manifest: { kind: "ondri-profile", formatVersion: 1 },
            screenshot_paths: [],
            addon_count: 2,
            settings_count: 1,
          },
        });
      };
      const home = await firstPublish("alice", "1.0.0", "raid-frames");
      assert.equal(home.error, null, home.error?.message);
      const laptop = await firstPublish("alice", "1.0.1", "raid-frames-2");
      assert.equal(laptop.error, null, laptop.error?.message);
      const ids = [home, laptop].map((answer) => {
        const rows = answer.data as Row[] | Row;
        return (Array.isArray(rows) ? rows[0] : rows)!.listing_id;
      });
      assert.equal(ids[0], ids[1], "the second publish wrote the first one's listing");
      const own = await world
        .as("alice")
        .from("published_profiles")
        .select("id, slug")
        .eq("library_id", UI);
      assert.deepEqual(own.data, [{ id: ids[0], slug: "raid-frames" }]);
      const stale = await firstPublish("alice", "1.0.1", "raid-frames-3", false);
      assert.equal(stale.error?.code, "23505", "a version already published stays refused");
      const bobs = await firstPublish("bob", "1.0.0", "raid-frames-bob");
      assert.equal(bobs.error, null, bobs.error?.message);
    },
  },
  {
    name: "listings: search, tags, game version and class find public listings; a link-only listing only by its link",
    async run(world) {
      await listing(world, "alice", {
        slug: "clean-frames",
        tags: ["Mythic+", "Priest"],
      });
      await listing(world, "alice", {
        slug: "raid-healer",
        name: "Raid Healer Pack",
        tags: ["Raid"],
        gameVersion: "_classic_era_",
        library: OTHER_UI,
      });
      const secret = await listing(world, "bob", {
        slug: "secret-frames",
        name: "Secret Frames",
        visibility: "unlisted",
      });
      await listing(world, "bob", {
        slug: "draft-frames",
        name: "Draft Frames",
        visibility: "draft",
        library: OTHER_UI,
      });
      const bob = world.as("bob");
      const find = async (query: Partial<ExploreQuery>) =>
        slugs(await queryPublishedListings(explore(query), bob));
      assert.deepEqual(await find({}), ["clean-frames", "raid-healer"]);
      assert.deepEqual(await find({ search: " frames " }), ["clean-frames"]);
      assert.deepEqual(await find({ tags: ["Mythic+"] }), ["clean-frames"]);
      assert.deepEqual(await find({ gameVersion: "_classic_era_" }), ["raid-healer"]);
      assert.deepEqual(await find({ classTag: "Priest" }), ["clean-frames", "raid-healer"]);
      assert.deepEqual(await find({ classTag: "Mage" }), ["raid-healer"]);
      assert.deepEqual(await find({ classTag: "__no-class__" }), ["raid-healer"]);
      assert.equal((await find({ limit: 1 })).length, 1);

      const secretName = await linkNameOf(world, "bob", secret);
      const linked = await readListingBySlug(`  ${secretName.toUpperCase()} `, world.as("anon"));
      assert.equal(linked?.name, "Secret Frames");
      assert.equal(linked?.visibility, "unlisted");
      assert.equal(await readListingBySlug("draft-frames", world.as("alice")), null);
      assert.equal((await readListingBySlug("draft-frames", bob))?.name, "Draft Frames");

      assert.deepEqual(await find({ sort: "mostLiked" }), [], "nothing liked yet");
      const clean = (await queryPublishedListings(explore({ search: "clean" }), bob))[0]!;
      assert.equal(await hasLikedListing(clean.id, bob), false);
      await likeListing(clean.id, world.ids.bob, bob);
      assert.equal(await hasLikedListing(clean.id, bob), true);
      assert.equal(await hasLikedListing(clean.id, world.as("alice")), false, "bob's like is his");
      assert.deepEqual(await find({ sort: "mostLiked" }), ["clean-frames"]);
      await unlikeListing(clean.id, world.as("alice"));
      assert.equal(await hasLikedListing(clean.id, bob), true, "alice cannot take it away");
      await unlikeListing(clean.id, bob);
      assert.equal(await hasLikedListing(clean.id, bob), false);
    },
  },
  {
    name: "listings: Explore counts every match beyond the page and reads more on asking; a word's start finds a listing",
    async run(world) {
      const made = 30;
      for (let i = 0; i < made; i += 1)
        await listing(world, i % 2 === 0 ? "alice" : "bob", {
          slug: `raid-${i}`,
          name: i === 7 ? "Frostfire Raid Frames" : `Raid Setup ${i}`,
          tags: ["Raid"],
          library: `30000000-0000-4000-8000-${String(i).padStart(12, "0")}`,
        });
      const raid = explore({ tags: ["Raid"], sort: "trending", limit: 24 });
      const anon = world.as("anon");
      assert.equal((await queryPublishedListings(raid, anon)).length, 24);
      assert.equal(await countPublishedListings(raid, anon), made);
      const more = await queryPublishedListings({ ...raid, limit: 48 }, anon);
      assert.equal(new Set(more.map((l) => l.slug)).size, made, "every match is reachable");
      for (const typed of ["fro", "FROSTF raid", "frames fro"])
        assert.deepEqual(
          slugs(await queryPublishedListings(explore({ search: typed }), anon)),
          ["raid-7"],
          typed,
        );
      assert.deepEqual(slugs(await queryPublishedListings(explore({ search: "rost" }), anon)), []);
      assert.equal(await countPublishedListings(explore({ search: "set" }), anon), made - 1);
    },
  },
  {
    name: "listings: releases newest first with their AddOns, by listing and by ids, a link-only listing's by its link; an author's public listings",
    async run(world) {
      const id = await listing(world, "alice", { slug: "clean-frames" });
      await release(world, "alice", id, "1.1.0", {
        createdAt: "2025-02-02T10:00:00.000Z",
        fields: {
          shared_addons: [
            { folder: "ElvUI", name: "ElvUI", provider: "curseforge", projectId: "1" },
            { name: "no folder" },
          ],
        },
      });
      const linkOnlyId = await listing(world, "alice", {
        slug: "link-only",
        visibility: "unlisted",
        library: OTHER_UI,
      });
      const linkName = await linkNameOf(world, "alice", linkOnlyId);
      const anon = world.as("anon");
      const releases = await readListingReleases(` ${id} `, anon);
      assert.deepEqual(
        releases.map((r) => r.version),
        ["1.1.0", "1.0.0"],
      );
      assert.deepEqual(releases[0]!.sharedAddons, [
        {
          folder: "ElvUI",
          name: "ElvUI",
          provider: "curseforge",
          projectId: "1",
          version: "",
          websiteUrl: "",
          iconUrl: "",
        },
      ]);
      const byIds = await readReleasesByIds([releases[1]!.id, "  "], anon);
      assert.deepEqual(
        byIds.map((r) => r.version),
        ["1.0.0"],
      );
      const linkOnly = (await readListingBySlug(linkName, anon))!;
      assert.deepEqual(await readListingReleases(linkOnly.id, anon), [], "not by the listing's id");
      assert.deepEqual(
        (await readListingReleasesBySlug(` ${linkName.toUpperCase()} `, anon)).map(
          (r) => r.version,
        ),
        ["1.0.0"],
      );
      assert.deepEqual(slugs(await readAuthorListings(world.ids.alice, anon)), ["clean-frames"]);
      assert.deepEqual(
        slugs(await readListingsOfAuthors([world.ids.alice, world.ids.bob, " "], 5, anon)),
        ["clean-frames"],
      );
    },
  },
  {
    name: "listings: an earlier schema answers Explore from the short columns, without the class filter",
    schema: "earlier",
    async run(world) {
      const id = await listing(world, "alice", { slug: "clean-frames", tags: ["Priest"] });
      const found = await queryPublishedListings(explore({ classTag: "Mage" }), world.as("bob"));
      assert.deepEqual(slugs(found), ["clean-frames"]);
      assert.equal(found[0]!.id, id);
      assert.equal(found[0]!.thumbImageUrl, null);
      assert.deepEqual(found[0]!.authorLinks, {});
      assert.deepEqual(
        (await readListingReleases(id, world.as("bob"))).map((r) => [r.version, r.gameBuild]),
        [["1.0.0", null]],
      );
    },
  },
  {
    name: "update notices: an installed UI is updatable exactly when its listing's current release changes",
    async run(world) {
      const id = await listing(world, "alice", { slug: "clean-frames" });
      const bob = world.as("bob");
      const first = (await readLatestReleases([" Clean-Frames ", "clean-frames", "gone"], bob)).get(
        "clean-frames",
      )!;
      assert.equal(first.version, "1.0.0");
      const installed: InstalledUi = {
        libraryId: UI,
        slug: "clean-frames",
        name: "Clean Mythic+ Frames",
        version: "1.0.0",
        versionId: first.currentVersionId,
        installedAt: "2025-02-03T10:00:00.000Z",
        gamePath: "C:/Games/World of Warcraft/_retail_",
      };
      const unknown = { ...installed, versionId: null, libraryId: OTHER_UI };
      const check = async () =>
        findUiUpdates([installed, unknown], await readLatestReleases(["clean-frames"], bob)).map(
          (u) => [u.installed.libraryId, u.listing.version],
        );
      assert.deepEqual(await check(), []);
      await release(world, "alice", id, "1.1.0", { createdAt: "2025-02-04T10:00:00.000Z" });
      assert.deepEqual(await check(), [[UI, "1.1.0"]]);
    },
  },
  {
    name: "saved listings: saving twice keeps one row, a list saves what goes in (a link-only listing once opened by its link), removing the list keeps the saves",
    async run(world) {
      const clean = await listing(world, "alice", { slug: "clean-frames" });
      const secret = await listing(world, "alice", {
        slug: "secret-frames",
        visibility: "unlisted",
        library: OTHER_UI,
      });
      const bob = world.as("bob");
      const me = world.ids.bob;
      await saveListing(me, clean, bob);
      await saveListing(me, clean, bob);
      assert.deepEqual([...(await readSavedListingIds(me, bob))], [clean]);

      const list = await addCollection(me, "  Healing  ", bob);
      assert.equal(list.name, "Healing");
      await assert.rejects(addToCollection(me, list.id, secret, bob), "not opened by its link yet");
      assert.equal((await readSavedListingIds(me, bob)).size, 1);
      const secretName = await linkNameOf(world, "alice", secret);
      assert.equal((await readListingBySlug(secretName, bob))?.id, secret);
      await addToCollection(me, list.id, secret, bob);
      await addToCollection(me, list.id, secret, bob);
      assert.deepEqual([...(await readSavedListingIds(me, bob))].sort(), [clean, secret].sort());
      assert.deepEqual([...((await readCollectionItems(me, bob)).get(secret) ?? [])], [list.id]);
      assert.deepEqual(slugs(await readSavedListings(bob)), ["clean-frames", secretName]);

      await renameCollection(me, list.id, "Healers", bob);
      const second = await addCollection(me, "Alts", bob);
      assert.deepEqual(
        (await readCollections(me, bob)).map((l) => l.name),
        ["Alts", "Healers"],
      );
      await removeCollection(me, list.id, bob);
      assert.deepEqual(
        (await readCollections(me, bob)).map((l) => l.id),
        [second.id],
      );
      assert.equal((await readCollectionItems(me, bob)).size, 0);
      assert.equal((await readSavedListingIds(me, bob)).size, 2, "the saves stay");
      await unsaveListing(me, secret, bob);
      assert.deepEqual([...(await readSavedListingIds(me, bob))], [clean]);

      for (const name of ["   ", "x".repeat(61)])
        await assert.rejects(addCollection(me, name, bob), {
          message: "A list needs a name of at most 60 characters.",
        });
    },
  },
  {
    name: "saved listings: one account neither sees nor changes the saves and lists of another",
    async run(world) {
      const clean = await listing(world, "alice", { slug: "clean-frames" });
      const bob = world.as("bob");
      const alice = world.as("alice");
      await saveListing(world.ids.bob, clean, bob);
      const list = await addCollection(world.ids.bob, "Bob's", bob);
      await addToCollection(world.ids.bob, list.id, clean, bob);

      assert.equal((await readSavedListingIds(world.ids.bob, alice)).size, 0);
      assert.deepEqual(await readCollections(world.ids.bob, alice), []);
      assert.equal((await readCollectionItems(world.ids.bob, alice)).size, 0);
      assert.deepEqual(await readSavedListings(alice), []);
      await renameCollection(world.ids.bob, list.id, "Mine now", alice);
      await removeCollection(world.ids.bob, list.id, alice);
      await unsaveListing(world.ids.bob, clean, alice);
      assert.deepEqual(
        (await readCollections(world.ids.bob, bob)).map((l) => l.name),
        ["Bob's"],
      );
      assert.equal((await readSavedListingIds(world.ids.bob, bob)).size, 1);
      await assert.rejects(addToCollection(world.ids.alice, list.id, clean, alice));
      assert.equal((await readCollectionItems(world.ids.alice, alice)).size, 0);
    },
  },
  {
    name: "follows: a follow shows in the creator's followers and, once the creator has a page, the follower's following; only the follower reads its row",
    async run(world) {
      const alice = world.as("alice");
      const bob = world.as("bob");
      const named = await alice
        .from("user_profiles")
        .upsert({ user_id: world.ids.alice, display_name: " Alice " }, { onConflict: "user_id" });
      assert.equal(named.error, null);
      assert.equal(await isFollowingCreator(world.ids.alice, bob), false);
      await followCreator(world.ids.alice, world.ids.bob, bob);
      assert.equal(await isFollowingCreator(world.ids.alice, bob), true);
      assert.deepEqual(await readFollowedCreatorIds(bob), [world.ids.alice]);
      assert.deepEqual(await readFollowedCreatorIds(alice), []);

      const followers = await readMyFollowers(alice);
      assert.deepEqual(
        followers.map((p) => [p.userId, p.name, p.hasPage]),
        [[world.ids.bob, "Ondri user", false]],
      );
      assert.deepEqual(
        await readCreatorFollowing(world.ids.bob, world.as("anon")),
        [],
        "a creator without a public listing is left out",
      );
      await listing(world, "alice", { slug: "clean-frames" });
      const following = await readCreatorFollowing(world.ids.bob, world.as("anon"));
      assert.deepEqual(
        following.map((p) => [p.userId, p.name, p.hasPage]),
        [[world.ids.alice, "Alice", true]],
      );
      assert.deepEqual(await readCreatorFollowing(" ", world.as("anon")), []);

      await unfollowCreator(world.ids.alice, alice);
      assert.equal(await isFollowingCreator(world.ids.alice, bob), true, "alice cannot undo it");
      await unfollowCreator(world.ids.alice, bob);
      assert.equal(await isFollowingCreator(world.ids.alice, bob), false);
    },
  },
  {
    name: "listing pictures: screenshots are numbered by their source with gaps kept, and a failed upload takes back the ones before it",
    async run(world) {
      const alice = world.as("alice");
      const tools = (ms: number): Partial<PictureTools> => ({
        client: alice,
        painter: fakePainter(),
        readLocalPicture: async (path) => pictureAddress(path.includes("2") ? "broken" : path),
        now: () => ms,
      });
      const ui = {
        id: UI,
        screenshotPaths: ["C:/p1.png", "C:/p2.png", "C:/p3.png"],
        bannerPath: null,
        coverCrop: null,
        bannerCrop: null,
      };
      const made = await uploadListingScreenshots(world.ids.alice, ui, null, tools(1000));
      assert.deepEqual(made, [
        `${world.ids.alice}/${UI}/1000-1.jpg`,
        `${world.ids.alice}/${UI}/1000-3.jpg`,
      ]);
      for (const path of made) assert.ok(await objectExists(alice, path));

      // The third picture's object is already there, so its upload is refused.
      const seven = Array.from({ length: 7 }, (_, i) => `C:/shot-${i + 3}.png`);
      const taken = `${world.ids.alice}/${UI}/2000-3.jpg`;
      assert.equal(
        (await alice.storage.from(PICTURES).upload(taken, new Blob(["x"], { type: "image/jpeg" })))
          .error,
        null,
      );
      await assert.rejects(
        uploadListingScreenshots(world.ids.alice, { ...ui, screenshotPaths: seven }, null, {
          ...tools(2000),
          readLocalPicture: async (path) => pictureAddress(path),
        }),
      );
      for (const n of [1, 2])
        assert.equal(await objectExists(alice, `${world.ids.alice}/${UI}/2000-${n}.jpg`), false);

      const six = await uploadListingScreenshots(
        world.ids.alice,
        { ...ui, screenshotPaths: seven },
        null,
        {
          ...tools(3000),
          readLocalPicture: async (path) => pictureAddress(path),
        },
      );
      assert.deepEqual(
        six.map((p) => p.slice(p.lastIndexOf("/") + 1)),
        ["3000-1.jpg", "3000-2.jpg", "3000-3.jpg", "3000-4.jpg", "3000-5.jpg", "3000-6.jpg"],
      );
    },
  },
  {
    name: "listing pictures: a release without pictures of its own copies the previous release's (a failed copy names the old object); a published release's pictures are replaced",
    async run(world) {
      const alice = world.as("alice");
      const owner = world.ids.alice;
      const old = {
        first: `${owner}/${UI}/1000-1.png`,
        missing: `${owner}/${UI}/1000-2.jpg`,
        cover: `${owner}/${UI}/1000--1.jpg`,
      };
      for (const path of [old.first, old.cover])
        assert.equal(
          (await alice.storage.from(PICTURES).upload(path, new Blob(["x"], { type: "image/jpeg" })))
            .error,
          null,
        );
      const id = await listing(world, "alice", { slug: "clean-frames" });
      const releaseId = await release(world, "alice", id, "1.1.0", {
        fields: { screenshot_paths: [old.first, old.missing], cover_path: old.cover },
      });
      const copies = await copyReleasePictures(owner, UI, releaseId, {
        client: alice,
        now: () => 5000,
      });
      assert.deepEqual(copies.screenshotPaths, [`${owner}/${UI}/5000-1.png`, old.missing]);
      assert.deepEqual(copies.cover, { cover: `${owner}/${UI}/5000--1.jpg`, thumb: null });
      assert.deepEqual(copies.copied, [`${owner}/${UI}/5000-1.png`, `${owner}/${UI}/5000--1.jpg`]);
      for (const path of copies.copied) assert.ok(await objectExists(alice, path));
      assert.deepEqual(await copyReleasePictures(owner, UI, null, { client: alice }), {
        screenshotPaths: [],
        cover: { cover: null, thumb: null },
        copied: [],
      });

      const ui = {
        id: UI,
        screenshotPaths: ["C:/new.png"],
        bannerPath: null,
        coverCrop: null,
        bannerCrop: null,
      };
      const replaced = await replaceReleasePictures(
        releaseId,
        { userId: owner, ui },
        {
          client: alice,
          painter: fakePainter(),
          readLocalPicture: async (path) => pictureAddress(path),
          now: () => 6000,
        },
      );
      assert.deepEqual(replaced, [old.first, old.missing, old.cover], "the old ones, to remove");
      const { data, error } = await alice
        .from("profile_versions")
        .select("screenshot_paths, cover_path, thumb_path")
        .eq("id", releaseId);
      assert.equal(error, null);
      assert.deepEqual((data as Row[])[0], {
        screenshot_paths: [`${owner}/${UI}/6000-1.jpg`],
        cover_path: null,
        thumb_path: `${owner}/${UI}/6000--2.jpg`,
      });
      const bob = world.as("bob");
      await assert.rejects(
        replaceReleasePictures(
          releaseId,
          { userId: world.ids.bob, ui },
          {
            client: bob,
            painter: fakePainter(),
            readLocalPicture: async (path) => pictureAddress(path),
            now: () => 7000,
          },
        ),
        "another account's release is not changed",
      );
      assert.equal(
        await objectExists(bob, `${world.ids.bob}/${UI}/7000-1.jpg`),
        false,
        "nor left pictures behind",
      );
      const after = await alice
        .from("profile_versions")
        .select("screenshot_paths")
        .eq("id", releaseId);
      assert.deepEqual((after.data as Row[])[0]!.screenshot_paths, [`${owner}/${UI}/6000-1.jpg`]);
    },
  },
];
