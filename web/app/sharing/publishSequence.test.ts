import { describe, expect, it } from "vitest";
import type { ActivityEntry } from "../activityLog";
import type { BackendClient } from "../backend/index";
import { MemoryBackend } from "../backend/memory/index";
import type { ExportJob } from "../commands/exportEngine";
import type { PackageUploadJob } from "../commands/packageUpload";
import { defaultAppSettings } from "../settings";
import { fakePainter, pictureAddress } from "../testing/pictures";
import type { SavedProfile } from "./profile";
import {
  LINK_NAMES_TAKEN,
  PACKAGES_BUCKET,
  setListingVisibility,
  takeDownListing,
  LISTING_NOT_WRITTEN,
  REMOVED_LISTING_KEPT,
  updateListingDetails,
  versionTaken,
} from "./listingWrites";
import {
  findOwnListing,
  listOwnListings,
  listOwnReleases,
  type OwnListing,
} from "./accountListings";
import { PICTURES_BUCKET } from "./profilePublishing";
import {
  announceRelease,
  releaseAnnouncement,
  runPublishSequence,
  type PublishCommands,
  type PublishProgress,
  type PublishRequest,
} from "./publishSequence";

const LIB = "a1b2c3d4-0000-4000-8000-000000000001";
const GAME = "/games/wow/_retail_";

function profile(more: Partial<SavedProfile> = {}): SavedProfile {
  return {
    id: LIB,
    name: "Clean Frames",
    version: "1.0.0",
    summary: "Tidy raid frames",
    description: "",
    changelog: "First release",
    tags: ["Raid"],
    screenshotPaths: ["/pics/one.png", "/pics/two.png"],
    bannerPath: "/pics/banner.png",
    coverCrop: null,
    bannerCrop: null,
    highlights: ["  Small  ", ""],
    content: {
      gamePath: GAME,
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

const job = { gamePath: GAME, startedAtUnix: "1", finishedAtUnix: null, errorMessage: null };

type Script = {
  exportEnd?: Partial<ExportJob> | "vanish";
  uploadEnd?: Partial<PackageUploadJob> | "vanish";
};

/** The native core as the sequence sees it: jobs that end at their first poll. */
function fakeCommands(client: BackendClient, script: Script = {}) {
  const calls: string[] = [];
  let uploadPath = "";
  const built: ExportJob = {
    ...job,
    jobId: "export-1",
    state: "completed",
    progressPercent: 100,
    cancelRequested: false,
    result: {
      exportPath: `${GAME}/Ondri/Exports/clean-frames.ondri`,
      fileName: "clean-frames.ondri",
      createdAtUnix: "1",
      sizeBytes: 2048,
      gameVersionLabel: "Retail",
      metadata: {
        includes: [],
        addonDirectories: 1,
        savedVariablesFiles: 3,
        savedVariablesBytes: 10,
        wtfFiles: 1,
        wtfDirectories: 1,
        settingsAddonCount: 1,
        validation: { requiredRoots: [], containsSavedVariables: true },
      },
    },
  };
  const commands: PublishCommands = {
    startExport: async () => {
      calls.push("startExport");
      return { ...built, state: "running", progressPercent: 0, result: null };
    },
    listExportJobs: async () =>
      script.exportEnd === "vanish" ? [] : [{ ...built, ...script.exportEnd }],
    cancelExport: async () => calls.push("cancelExport"),
    startUpload: async (_game, _pkg, request) => {
      calls.push("startUpload");
      uploadPath = request.objectPath;
      return {
        ...job,
        jobId: "upload-1",
        state: "running",
        progressPercent: 0,
        packagePath: "",
        fileName: "clean-frames.ondri",
        phase: "sending",
        processedBytes: "0",
        totalBytes: "2048",
        result: null,
      };
    },
    listUploads: async () => {
      if (script.uploadEnd === "vanish") return [];
      const failed =
        script.uploadEnd?.state !== undefined && script.uploadEnd.state !== "completed";
      if (!failed) {
        const { error } = await client.storage
          .from(PACKAGES_BUCKET)
          .upload(uploadPath, new Uint8Array([80, 75, 3, 4]), { contentType: "application/zip" });
        if (error) throw new Error(error.message);
      }
      return [
        {
          ...job,
          jobId: "upload-1",
          state: "completed",
          progressPercent: 100,
          packagePath: "",
          fileName: "clean-frames.ondri",
          phase: "done",
          processedBytes: "2048",
          totalBytes: "2048",
          result: failed
            ? null
            : { objectPath: uploadPath, sizeBytes: "2048", sha256: "a".repeat(64) },
          ...script.uploadEnd,
        },
      ];
    },
    cancelUpload: async () => calls.push("cancelUpload"),
    deleteUploadedObject: async (objectPath) => {
      calls.push("deleteUploadedObject");
      await client.storage.from(PACKAGES_BUCKET).remove([objectPath]);
    },
    readPackageScreenshots: async () => [],
    readPackageBanner: async () => null,
  };
  return { commands, calls };
}

/** A client whose picture uploads are refused from the given upload on (counted from 1). */
function refusingPictureUploads(client: BackendClient, from: number): BackendClient {
  let count = 0;
  return {
    ...client,
    from: (table) => client.from(table),
    rpc: (fn, args) => client.rpc(fn, args),
    storage: {
      from: (bucket) => {
        const api = client.storage.from(bucket);
        if (bucket !== PICTURES_BUCKET) return api;
        return {
          ...api,
          upload: async (...args: Parameters<typeof api.upload>) => {
            count += 1;
            if (count >= from)
              return { data: null, error: { statusCode: "500", message: "Storage is down." } };
            return api.upload(...args);
          },
        };
      },
    },
  };
}

function world(options: { script?: Script; client?: (c: BackendClient) => BackendClient } = {}) {
  const backend = new MemoryBackend();
  const userId = backend.addAccount({ email: "alice@example.com", password: "pw-alice-1" });
  const own = backend.clientAs({ role: "authenticated", userId });
  const client = options.client ? options.client(own) : own;
  const { commands, calls } = fakeCommands(own, options.script);
  const progress: (PublishProgress | null)[] = [];
  const activity: ActivityEntry[] = [];
  const slept: number[] = [];
  let ms = 1_700_000_000_000;
  const deps = {
    commands,
    client,
    pictures: {
      painter: fakePainter(),
      readLocalPicture: async (path: string) => pictureAddress(path, 3000, 1000),
      now: () => ms,
    },
    storage: () => ({
      target: "package" as const,
      supabaseUrl: backend.url,
      supabaseAnonKey: "anon",
      accessToken: "token",
    }),
    userId,
    onProgress: (p: PublishProgress | null) => progress.push(p),
    recordActivity: (e: ActivityEntry) => activity.push(e),
    exportsChanged: () => calls.push("exportsChanged"),
    sleep: async (wait: number) => void slept.push(wait),
    now: () => (ms += 1000),
  };
  const request = (
    more: Partial<SavedProfile> = {},
    visibility: "public" | "unlisted" = "public",
  ): PublishRequest => ({
    profile: profile(more),
    visibility,
    gameVersion: "_retail_",
    gameBuild: "11.0.2.56461",
    addonCount: 1,
    settingsCount: 3,
    gamePath: GAME,
    selection: {
      addonDirectories: ["Frames"],
      savedVariablePaths: [],
      includeSettings: true,
      profileName: "Clean Frames",
      description: "",
      sharedAddons: [],
    },
  });
  const service = backend.serviceClient();
  const left = async () => ({
    listings: ((await service.from("published_profiles").select("id, name, visibility")).data ??
      []) as Record<string, unknown>[],
    releases: ((await service.from("profile_versions").select("id, version")).data ?? []) as Record<
      string,
      unknown
    >[],
    pictures: backend.objectsIn(PICTURES_BUCKET),
    packages: backend.objectsIn(PACKAGES_BUCKET),
  });
  return { backend, userId, deps, request, calls, progress, activity, slept, left };
}

const nothing = { listings: [], releases: [], pictures: [], packages: [] };

describe("the Publish sequence", () => {
  it("builds, uploads and publishes a first release, showing each stage", async () => {
    const w = world();
    const listing = await runPublishSequence(w.request(), w.deps);
    expect(listing).toMatchObject({
      slug: "clean-frames",
      name: "Clean Frames",
      version: "1.0.0",
      visibility: "public",
    });
    expect(w.progress.map((p) => p?.stage ?? null)).toEqual([
      "building",
      "building",
      "uploading",
      "uploading",
      "listing",
      null,
    ]);
    expect(w.progress[2]!.label).toBe("Uploading clean-frames.ondri");
    expect(w.slept).toEqual([500, 500]);
    expect(w.calls).toEqual(["startExport", "exportsChanged", "startUpload"]);
    expect(w.activity).toMatchObject([
      {
        kind: "export",
        outcome: "completed",
        title: "clean-frames.ondri",
        detail: "2.0 KB · 0 AddOns named · 3 settings files",
      },
    ]);
    const left = await w.left();
    expect(left.releases).toHaveLength(1);
    // two screenshots, a thumbnail and the banner
    expect(left.pictures).toHaveLength(4);
    expect(left.packages).toEqual([`${w.userId}/${LIB}/1700000002000.ondri`]);
  });

  it.each<[string, Parameters<typeof world>[0], Partial<SavedProfile>, string]>([
    [
      "the build fails",
      { script: { exportEnd: { state: "failed", result: null, errorMessage: "Disk full." } } },
      {},
      "Disk full.",
    ],
    [
      "the build is cancelled",
      { script: { exportEnd: { state: "cancelled", result: null } } },
      {},
      "Building the package was cancelled. Nothing was published.",
    ],
    [
      "the build job vanishes",
      { script: { exportEnd: "vanish" } },
      {},
      "The package build stopped without saying why.",
    ],
    [
      "the upload fails",
      { script: { uploadEnd: { state: "failed", errorMessage: null } } },
      {},
      "Uploading the package failed.",
    ],
    [
      "the upload is cancelled",
      { script: { uploadEnd: { state: "cancelled" } } },
      {},
      "The upload was cancelled. Nothing was published.",
    ],
    [
      "the upload job vanishes",
      { script: { uploadEnd: "vanish" } },
      {},
      "The upload stopped without saying why.",
    ],
    [
      "the first screenshot upload is refused",
      { client: (c) => refusingPictureUploads(c, 1) },
      {},
      "Storage is down.",
    ],
    [
      "the second screenshot upload is refused",
      { client: (c) => refusingPictureUploads(c, 2) },
      {},
      "Storage is down.",
    ],
    [
      "the banner upload is refused",
      { client: (c) => refusingPictureUploads(c, 4) },
      {},
      "Storage is down.",
    ],
    [
      "the checks fail",
      {},
      { version: "1.0" },
      "Write the version as three numbers, like 1.0.0. \u201c1.0\u201d is not.",
    ],
  ])("%s: nothing is left behind", async (_case, options, more, message) => {
    const w = world(options);
    await expect(runPublishSequence(w.request(more), w.deps)).rejects.toThrow(message);
    expect(await w.left()).toEqual(nothing);
    expect(w.progress.at(-1)).toBeNull();
  });

  it.each<[string, string, string]>([
    [
      "the listing row",
      "published_profiles/insert",
      "permission denied for table published_profiles",
    ],
    ["the release row", "profile_versions/insert", "new row violates check constraint"],
    [
      "the listing's current release, after the release row",
      "published_profiles/update",
      "canceling statement due to statement timeout",
    ],
  ])(
    "a refusal of %s removes the rows, pictures and package",
    async (_case, statement, message) => {
      const w = world();
      w.backend.failInsideProcedures((table, action) => `${table}/${action}` === statement, {
        code: "57014",
        message,
      });
      await expect(runPublishSequence(w.request(), w.deps)).rejects.toThrow(message);
      expect(await w.left()).toEqual(nothing);
      expect(w.calls).toContain("deleteUploadedObject");
    },
  );

  it("a refused procedure call leaves nothing either", async () => {
    const w = world();
    w.backend.fail((r) => r.kind === "rpc" && r.name === "publish_release", {
      code: "",
      message: "Failed to fetch",
    });
    await expect(runPublishSequence(w.request(), w.deps)).rejects.toThrow("Failed to fetch");
    expect(await w.left()).toEqual(nothing);
  });

  it("keeps the release and its files when only the read-back fails", async () => {
    const w = world();
    let reads = 0;
    w.backend.fail(
      (r) =>
        r.kind === "table" &&
        r.name === "published_profiles" &&
        r.action === "select" &&
        ++reads === 2,
      { code: "", message: "Failed to fetch" },
    );
    await expect(runPublishSequence(w.request(), w.deps)).rejects.toThrow(
      "The UI was published, but reading the listing back failed.",
    );
    const left = await w.left();
    expect(left.releases).toHaveLength(1);
    expect(left.packages).toHaveLength(1);
    expect(left.pictures).toHaveLength(4);
    expect(w.calls).not.toContain("deleteUploadedObject");
  });

  it("publishes a second release; a duplicate version is refused and changes nothing", async () => {
    const w = world();
    const first = await runPublishSequence(w.request(), w.deps);
    const before = await w.left();

    await expect(
      runPublishSequence(w.request({ name: "Renamed", screenshotPaths: [] }), w.deps),
    ).rejects.toThrow(versionTaken("1.0.0"));
    expect(await w.left()).toEqual(before);

    const second = await runPublishSequence(
      w.request({ version: " 1.0.1 ", screenshotPaths: [], bannerPath: null }, "unlisted"),
      w.deps,
    );
    expect(second).toMatchObject({
      id: first.id,
      slug: "clean-frames",
      version: "1.0.1",
      visibility: "unlisted",
    });
    const after = await w.left();
    expect(after.releases.map((r) => r.version).sort()).toEqual(["1.0.0", "1.0.1"]);
    expect(after.packages).toHaveLength(2);
    // the pictures of 1.0.0 were copied for 1.0.1 (two screenshots and the thumbnail)
    expect(after.pictures).toHaveLength(before.pictures.length + 3);
  });

  it("moves to the next link name when another account holds the first, and fails when all are taken", async () => {
    const w = world();
    const bob = w.backend.addAccount({ email: "bob@example.com", password: "pw-bob-12" });
    const bobs = w.backend.clientAs({ role: "authenticated", userId: bob });
    for (const slug of [
      "clean-frames",
      "clean-frames-a1b2c3",
      "clean-frames-a1b2c3-2",
      "clean-frames-a1b2c3-3",
    ]) {
      const { error } = await bobs
        .from("published_profiles")
        .insert({ user_id: bob, slug, name: "Bob's", game_version: "_retail_" });
      expect(error).toBeNull();
      if (slug === "clean-frames") {
        const other = world();
        // a separate world where only the first name is taken
        const carol = other.backend.addAccount({
          email: "carol@example.com",
          password: "pw-carol-1",
        });
        await other.backend
          .clientAs({ role: "authenticated", userId: carol })
          .from("published_profiles")
          .insert({ user_id: carol, slug, name: "Carol's", game_version: "_retail_" });
        const listing: OwnListing = await runPublishSequence(other.request(), other.deps);
        expect(listing.slug).toBe("clean-frames-a1b2c3");
      }
    }
    await expect(runPublishSequence(w.request(), w.deps)).rejects.toThrow(LINK_NAMES_TAKEN);
    const left = await w.left();
    expect(left.releases).toEqual([]);
    expect(left.listings).toHaveLength(4);
    expect(left.pictures).toEqual([]);
    expect(left.packages).toEqual([]);
  });

  it("refuses to publish signed out before building anything", async () => {
    const w = world();
    await expect(runPublishSequence(w.request(), { ...w.deps, userId: null })).rejects.toThrow(
      "Sign in to publish a UI.",
    );
    expect(w.calls).toEqual([]);
  });
});

describe("a published listing afterwards", () => {
  it("updates the details and pictures, replacing the banner and the release's old pictures", async () => {
    const w = world();
    const first = await runPublishSequence(w.request(), w.deps);
    const before = await w.left();
    await updateListingDetails(
      {
        publicationId: first.id,
        currentVersionId: first.currentVersionId,
        profile: profile({
          name: " Cleaner Frames ",
          screenshotPaths: ["/pics/three.png"],
          bannerPath: "/pics/banner2.png",
        }),
        userId: w.userId,
        gameVersion: "_retail_",
        visibility: "unlisted",
      },
      { client: w.deps.client, ...w.deps.pictures, now: () => 1_800_000_000_000 },
    );
    const updated = await findOwnListing(LIB, w.userId, w.deps.client);
    expect(updated).toMatchObject({
      name: "Cleaner Frames",
      visibility: "unlisted",
      version: "1.0.0",
    });
    const after = await w.left();
    // one screenshot, a thumbnail and a banner, none of the old ones
    expect(after.pictures).toHaveLength(3);
    expect(after.pictures.filter((p) => before.pictures.includes(p))).toEqual([]);
    expect(after.packages).toEqual(before.packages);
  });

  it("refuses details the checks refuse, writing nothing", async () => {
    const w = world();
    const first = await runPublishSequence(w.request(), w.deps);
    const before = await w.left();
    const update = updateListingDetails(
      {
        publicationId: first.id,
        currentVersionId: first.currentVersionId,
        profile: profile({ tags: ["t".repeat(41)] }),
        userId: w.userId,
        gameVersion: "_retail_",
        visibility: "public",
      },
      { client: w.deps.client, ...w.deps.pictures },
    );
    await expect(update).rejects.toThrow("Every tag needs text and stays under 40 characters.");
    expect(await w.left()).toEqual(before);
  });

  it("lists the owner's listings and releases, changes visibility and takes it down with every stored file", async () => {
    const w = world();
    const first = await runPublishSequence(w.request(), w.deps);
    await runPublishSequence(w.request({ version: "1.0.1", screenshotPaths: [] }), w.deps);
    expect((await listOwnListings(w.userId, w.deps.client)).map((l) => l.slug)).toEqual([
      "clean-frames",
    ]);
    expect(
      (await listOwnReleases(first.id, w.userId, w.deps.client)).map((r) => [
        r.version,
        r.addonCount,
      ]),
    ).toEqual(
      expect.arrayContaining([
        ["1.0.0", 1],
        ["1.0.1", 1],
      ]),
    );
    await setListingVisibility(first.id, "unlisted", w.deps.client);
    expect((await findOwnListing(LIB, w.userId, w.deps.client))?.visibility).toBe("unlisted");
    await expect(setListingVisibility(" ", "public", w.deps.client)).rejects.toThrow(
      "A listing is required to change where it appears.",
    );
    await expect(takeDownListing("", w.deps.client)).rejects.toThrow(
      "A listing is required to take it down.",
    );

    await takeDownListing(first.id, w.deps.client);
    const left = await w.left();
    expect({ listings: left.listings, releases: left.releases, packages: left.packages }).toEqual({
      listings: [],
      releases: [],
      packages: [],
    });
    // the releases' cards and thumbnails go with their screenshots and the banner
    expect(left.pictures).toEqual([]);
  });

  it("takes a banner the UI no longer has off the listing, and keeps one this PC merely lacks", async () => {
    const w = world();
    const first = await runPublishSequence(w.request(), w.deps);
    const bannerOf = async () =>
      ((await w.backend.serviceClient().from("published_profiles").select("banner_path")).data?.[0]
        ?.banner_path ?? null) as string | null;
    const banner = await bannerOf();
    expect(banner).not.toBeNull();
    const update = (dropBanner: boolean, ms: number) =>
      updateListingDetails(
        {
          publicationId: first.id,
          currentVersionId: first.currentVersionId,
          profile: profile({ bannerPath: null }),
          userId: w.userId,
          gameVersion: "_retail_",
          visibility: "public",
          dropBanner,
        },
        { client: w.deps.client, ...w.deps.pictures, now: () => ms },
      );
    await update(false, 1_800_000_000_000);
    expect(await bannerOf()).toBe(banner);
    await update(true, 1_900_000_000_000);
    expect(await bannerOf()).toBeNull();
    expect(w.backend.objectsIn(PICTURES_BUCKET)).not.toContain(banner);
  });

  const REMOVED = "This UI was removed by moderation. Only moderation can change it.";
  it.each<[string, "gone" | "removed" | "hidden", (string | null)[]]>([
    ["a listing that is gone", "gone", [LISTING_NOT_WRITTEN, LISTING_NOT_WRITTEN]],
    ["a listing moderation removed", "removed", [REMOVED_LISTING_KEPT, REMOVED]],
    ["a listing moderation hid", "hidden", [null, null]],
  ])("says what became of a write to %s", async (_name, state, refusals) => {
    const w = world();
    const first = await runPublishSequence(w.request(), w.deps);
    const service = w.backend.serviceClient();
    if (state === "gone") await service.from("published_profiles").delete().eq("id", first.id);
    else
      await service
        .from("published_profiles")
        .update({ moderation_state: state })
        .eq("id", first.id);
    const before = await w.left();
    const writes = [
      () =>
        updateListingDetails(
          {
            publicationId: first.id,
            currentVersionId: first.currentVersionId,
            profile: profile({ bannerPath: "/pics/banner2.png" }),
            userId: w.userId,
            gameVersion: "_retail_",
            visibility: "public",
          },
          { client: w.deps.client, ...w.deps.pictures, now: () => 1_900_000_000_000 },
        ),
      () => setListingVisibility(first.id, "unlisted", w.deps.client),
    ];
    for (const [index, write] of writes.entries()) {
      const refusal = refusals[index];
      if (refusal === null) await expect(write()).resolves.toBeUndefined();
      else await expect(write()).rejects.toThrow(refusal);
    }
    if (refusals[1] !== null) {
      expect((await w.left()).pictures.sort()).toEqual(before.pictures.sort());
      await expect(takeDownListing(first.id, w.deps.client)).rejects.toThrow(refusals[1]);
    }
  });
});

describe("the release announcement", () => {
  const listing: OwnListing = {
    id: "l1",
    libraryId: LIB,
    slug: "clean-frames",
    name: "Clean Frames",
    version: "1.0.1",
    visibility: "public",
    moderationState: "visible",
    moderationNote: "",
    currentVersionId: "r1",
    downloadCount: 0,
    likeCount: 0,
    publishedAt: null,
    updatedAt: "2026-12-01T00:00:00Z",
    bannerImageUrl: "https://b/banner.jpg",
    thumbImageUrl: "https://b/thumb.jpg",
  };
  const facts = {
    listing,
    profile: { summary: "Tidy", tags: ["Raid"], changelog: "Fixes" },
    gameVersion: "_retail_",
    gameBuild: "11.0.2.56461",
    addonCount: 4,
    author: { name: "Alice", avatarUrl: null },
    shareAddress: "https://ondri.example/p/clean-frames",
  };
  const webhook = "https://discord.com/api/webhooks/1/abc";
  const on = { ...defaultAppSettings, discordWebhookEnabled: true, discordWebhookUrl: webhook };
  const isWebhook = (a: string) => a.startsWith("https://discord.com/api/webhooks/");

  it.each<[string, Partial<typeof on>, Partial<OwnListing>, boolean]>([
    ["a public release", {}, {}, true],
    ["an unlisted release", {}, { visibility: "unlisted" }, true],
    ["a draft", {}, { visibility: "draft" }, false],
    ["announcements off", { discordWebhookEnabled: false }, {}, false],
    ["no webhook address", { discordWebhookUrl: "https://example.com/hook" }, {}, false],
  ])("%s is announced: %s", (_case, settings, more, sent) => {
    const message = releaseAnnouncement(
      { ...on, ...settings },
      { ...facts, listing: { ...listing, ...more } },
      isWebhook,
    );
    expect(message !== null).toBe(sent);
  });

  it("carries what the options ask for", () => {
    expect(releaseAnnouncement(on, facts, isWebhook)).toMatchObject({
      name: "Clean Frames",
      version: "1.0.1",
      imageUrl: "https://b/thumb.jpg",
      gameLabel: "Retail · 11.0.2",
      url: "https://ondri.example/p/clean-frames",
    });
    const bare = releaseAnnouncement(
      {
        ...on,
        discordAnnounce: {
          ...on.discordAnnounce,
          showPicture: false,
          showGame: false,
          showTags: false,
          showAddonCount: false,
          showChangelog: false,
        },
      },
      facts,
      isWebhook,
    );
    expect(bare).toMatchObject({
      imageUrl: null,
      gameLabel: null,
      tags: null,
      addonCount: null,
      changelog: null,
    });
  });

  it("does not hold up the publish and only warns when Discord fails", async () => {
    const warnings: string[][] = [];
    let settle: (error: Error) => void = () => {};
    const pending = new Promise<void>((_resolve, reject) => (settle = reject));
    announceRelease(
      releaseAnnouncement(on, facts, isWebhook),
      webhook,
      () => pending,
      (t, m) => warnings.push([t, m]),
    );
    expect(warnings).toEqual([]);
    settle(new Error(""));
    await new Promise((r) => setTimeout(r, 0));
    expect(warnings).toEqual([
      [
        "Discord did not get the announcement",
        "The release is published; only the message failed.",
      ],
    ]);
  });
});
