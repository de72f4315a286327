/**
 * Publishing through the program's own module (web/app/sharing/listingWrites) on a
 * real database: the pictures and the package stored first, then the listing,
 * the release and the current release written by one procedure.
 */
import type { BackendClient } from "../../web/app/backend/client";
import { fakePainter, pictureAddress } from "../../web/app/testing/pictures";
import type { SavedProfile } from "../../web/app/sharing/profile";
import type { PictureTools } from "../../web/app/sharing/listingPictures";
import {
  PACKAGES_BUCKET,
  publishRelease,
  versionTaken,
  type PublishInput,
} from "../../web/app/sharing/listingWrites";
import type { OwnListing } from "../../web/app/sharing/accountListings";
import { PICTURES_BUCKET } from "../../web/app/sharing/profilePublishing";
import {
  ACCOUNT_IDS,
  equal,
  ok,
  rows,
  truthy,
  type Account,
  type ContractWorld,
} from "./cases";

export interface PublishingWorld extends ContractWorld {
  /** Runs SQL as the database's owner (to inject failures the schema itself never makes). */
  sql(text: string, params?: unknown[]): Promise<Record<string, unknown>[]>;
}

export type PublishingCase = {
  name: string;
  run(world: PublishingWorld): Promise<void>;
};

const LIBRARY = "c0ffee00-0000-4000-8000-0000000000a1";
const PACKAGE = new Uint8Array([
  80, 75, 3, 4, 20, 0, 0, 0, 8, 0, 1, 2, 3, 4, 5, 6,
]);

export function profileRecord(more: Partial<SavedProfile> = {}): SavedProfile {
  return {
    id: LIBRARY,
    name: "Clean Frames",
    version: "1.0.0",
    summary: "Tidy raid frames",
    description: "Frames for raids.",
    changelog: "First release",
    tags: ["Raid"],
    screenshotPaths: ["/pictures/one.png", "/pictures/two.png"],
    bannerPath: "/pictures/banner.png",
    coverCrop: { x: 0.1, y: 0.1, width: 0.5, height: 0.5 },
    bannerCrop: null,
    highlights: ["Small", "Clear"],
    content: {
      gamePath: "/games/wow/_retail_",
      addonDirectories: ["Frames"],
      savedVariablePaths: [],
      includeSettings: true,
      scope: { kind: "all" } as never,
      capturedAt: "2026-12-01T00:00:00.000Z",
    },
    exports: [],
    createdAt: "2026-12-01T00:00:00.000Z",
    updatedAt: "2026-12-01T00:00:00.000Z",
    ...more,
  };
}

/** The client with every picture upload it makes written down. */
function recording(client: BackendClient, uploaded: string[]): BackendClient {
  return {
    ...client,
    from: (table) => client.from(table),
    rpc: (fn, args) => client.rpc(fn, args),
    storage: {
      from: (bucket) => {
        const api = client.storage.from(bucket);
        return {
          ...api,
          upload: async (...args: Parameters<typeof api.upload>) => {
            uploaded.push(`${bucket}/${args[0]}`);
            return api.upload(...args);
          },
          copy: async (from: string, to: string) => {
            uploaded.push(`${bucket}/${to}`);
            return api.copy(from, to);
          },
        };
      },
    },
  } as BackendClient;
}

let clock = Date.UTC(2026, 11, 1);

/** Stores a package as the native upload does, then publishes it as `who`. */
export async function publishAs(
  world: ContractWorld,
  who: Account,
  record: SavedProfile,
  options: {
    visibility?: "public" | "unlisted";
    uploaded?: string[];
    bytes?: Uint8Array;
  } = {},
): Promise<OwnListing> {
  const userId = ACCOUNT_IDS[who];
  const uploaded = options.uploaded ?? [];
  const client = recording(world.as(who), uploaded);
  clock += 1000;
  const objectPath = `${userId}/${record.id}/${clock}.ondri`;
  const stored = await client.storage
    .from(PACKAGES_BUCKET)
    .upload(objectPath, options.bytes ?? PACKAGE, {
      contentType: "application/zip",
    });
  if (stored.error) throw new Error(`package upload: ${stored.error.message}`);
  const input: PublishInput = {
    profile: record,
    userId,
    visibility: options.visibility ?? "public",
    gameVersion: "_retail_",
    gameBuild: "11.0.2.56461",
    addonCount: 1,
    settingsCount: 2,
    sharedAddons: [],
    uploadedPackage: {
      objectPath,
      sizeBytes: PACKAGE.length,
      sha256: "b".repeat(64),
    },
    packagePictures: null,
  };
  const tools: Partial<PictureTools> = {
    client,
    painter: fakePainter(),
    readLocalPicture: async (path) => pictureAddress(path, 3000, 1000),
    now: () => clock,
  };
  try {
    return await publishRelease(input, tools);
  } catch (failure) {
    // the Publish sequence removes the package of a publish that failed
    await world.as(who).storage.from(PACKAGES_BUCKET).remove([objectPath]);
    throw failure;
  }
}

async function stored(
  world: PublishingWorld,
  objects: string[],
): Promise<string[]> {
  const found = await world.sql(
    "select bucket_id || '/' || name as path from storage.objects where bucket_id || '/' || name = any($1)",
    [objects],
  );
  return found.map((r) => String(r.path)).sort();
}

async function everything(world: PublishingWorld) {
  const count = async (table: string) =>
    Number((await world.sql(`select count(*)::int as n from ${table}`))[0]!.n);
  return {
    listings: await count("ondri_private.published_profiles"),
    releases: await count("public.profile_versions"),
    objects: await count("storage.objects"),
  };
}

async function failure(run: () => Promise<unknown>): Promise<string> {
  try {
    await run();
  } catch (thrown) {
    return thrown instanceof Error ? thrown.message : String(thrown);
  }
  throw new Error("the publish went through");
}

export const publishingCases: PublishingCase[] = [
  {
    name: "publishing: a first release and a second, each the listing's current release, the second reusing the first's pictures",
    async run(world) {
      const uploaded: string[] = [];
      const first = await publishAs(world, "alice", profileRecord(), {
        uploaded,
      });
      equal(
        {
          slug: first.slug,
          version: first.version,
          visibility: first.visibility,
          name: first.name,
        },
        {
          slug: "clean-frames",
          version: "1.0.0",
          visibility: "public",
          name: "Clean Frames",
        },
        "first listing",
      );
      truthy(
        first.thumbImageUrl !== null && first.bannerImageUrl !== null,
        "card and banner pictures",
      );
      // two screenshots, a cover, a thumbnail and a banner
      equal(
        uploaded.filter((p) => p.startsWith(PICTURES_BUCKET)).length,
        5,
        "pictures uploaded",
      );
      equal(
        (await stored(world, uploaded)).filter((p) =>
          p.startsWith(PICTURES_BUCKET),
        ).length,
        5,
        "pictures stored",
      );

      const second = await publishAs(
        world,
        "alice",
        profileRecord({
          version: "1.0.1",
          screenshotPaths: [],
          bannerPath: null,
          changelog: "Fixes",
        }),
        { visibility: "unlisted" },
      );
      equal(
        {
          id: second.id,
          version: second.version,
          visibility: second.visibility,
        },
        { id: first.id, version: "1.0.1", visibility: "unlisted" },
        "second",
      );
      const releases = rows(
        await world
          .as("alice")
          .from("profile_versions")
          .select("id, version, screenshot_paths, package_path")
          .eq("profile_id", first.id),
        "releases",
      );
      equal(
        releases.map((r) => r.version).sort(),
        ["1.0.0", "1.0.1"],
        "both releases",
      );
      const current = releases.find((r) => r.id === second.currentVersionId)!;
      equal(
        (current.screenshot_paths as string[]).length,
        2,
        "copied screenshots",
      );
      const listing = ok(
        await world
          .as("alice")
          .from("published_profiles")
          .select("banner_path, highlights")
          .eq("id", first.id)
          .single(),
        "listing",
      );
      truthy(typeof listing.banner_path === "string", "the banner stays");
      equal(listing.highlights, ["Small", "Clear"], "highlights");
    },
  },
  {
    name: "publishing: a version the listing has is refused with its sentence, and leaves no row, picture or package",
    async run(world) {
      await publishAs(world, "alice", profileRecord());
      const before = await everything(world);
      const uploaded: string[] = [];
      const message = await failure(() =>
        publishAs(world, "alice", profileRecord({ name: "Renamed" }), {
          uploaded,
        }),
      );
      equal(message, versionTaken("1.0.0"), "sentence");
      equal(await everything(world), before, "rows and objects");
      equal(await stored(world, uploaded), [], "this publish's objects");
      const listing = ok(
        await world
          .as("alice")
          .from("published_profiles")
          .select("name")
          .eq("library_id", LIBRARY)
          .single(),
        "listing",
      );
      equal(listing.name, "Clean Frames", "the details stay as they were");
    },
  },
  {
    name: "publishing: a link name another account holds moves the listing to the next candidate",
    async run(world) {
      ok(
        await world.as("bob").from("published_profiles").insert({
          user_id: ACCOUNT_IDS.bob,
          slug: "clean-frames",
          name: "Bob's",
          game_version: "_retail_",
        }),
        "bob's listing",
      );
      const listing = await publishAs(world, "alice", profileRecord());
      equal(listing.slug, "clean-frames-c0ffee", "slug");
    },
  },
  {
    name: "publishing: a failure after the release row leaves no listing, release, picture or package",
    async run(world) {
      await world.sql(`
        create function ondri_private.refuse_current_release() returns trigger language plpgsql as $$
        begin raise exception using errcode = '57014', message = 'canceling statement due to statement timeout'; end $$`);
      await world.sql(`
        create trigger refuse_current_release before update of current_version_id on ondri_private.published_profiles
        for each row when (new.current_version_id is not null) execute function ondri_private.refuse_current_release()`);
      try {
        const uploaded: string[] = [];
        const message = await failure(() =>
          publishAs(world, "alice", profileRecord(), { uploaded }),
        );
        equal(
          message,
          "canceling statement due to statement timeout",
          "failure",
        );
        truthy(uploaded.length >= 5, "pictures were made");
        equal(
          await everything(world),
          { listings: 0, releases: 0, objects: 0 },
          "left behind",
        );
      } finally {
        await world.sql(
          "drop trigger refuse_current_release on ondri_private.published_profiles",
        );
        await world.sql("drop function ondri_private.refuse_current_release()");
      }
    },
  },
];
