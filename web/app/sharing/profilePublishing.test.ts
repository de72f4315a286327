import { afterEach, describe, expect, it } from "vitest";
import { resetBackendClient, installBackendClient } from "../backend/index";
import type { Filter, TableRequest } from "../backend/client";
import { MemoryBackend, type RequestRecord } from "../backend/memory/index";
import { appConfig } from "../config";
import {
  explorePageSize,
  listingColumns,
  publicPictureAddress,
  queryPublishedListings,
  readAuthorListings,
  readListingBySlug,
  readListingReleases,
  readListingRows,
  readReleaseRows,
  readReleasesByIds,
  releaseColumns,
  requestPackageLink,
  type ExploreQuery,
} from "./profilePublishing";

const configured = appConfig.supabase;
afterEach(() => {
  appConfig.supabase = configured;
  resetBackendClient();
});

const anon = () => {
  const backend = new MemoryBackend();
  return { backend, client: backend.clientAs({ role: "anon", userId: null }) };
};
const tableRequests = (backend: MemoryBackend) =>
  backend.requests.filter((r) => r.kind === "table").map((r) => r.request as TableRequest);
const explore = (more: Partial<ExploreQuery> = {}): ExploreQuery => ({
  search: "",
  tags: [],
  gameVersion: null,
  classTag: null,
  sort: "newest",
  limit: explorePageSize,
  ...more,
});
const PUBLIC: Filter[] = [
  { kind: "eq", column: "visibility", value: "public" },
  { kind: "eq", column: "moderation_state", value: "visible" },
];

describe("the Explore request", () => {
  it.each<[string, Partial<ExploreQuery>, Filter[], TableRequest["order"]]>([
    [
      "newest, the default",
      {},
      [],
      [{ column: "published_at", ascending: false, nullsFirst: false }],
    ],
    [
      "a search, each word the start of one, and nothing else of what was typed",
      { search: "  Clean fra' | !me:* " },
      [
        {
          kind: "fts",
          column: "search_document",
          query: "clean:* & fra:* & me:*",
          type: "query",
          config: "simple",
        },
      ],
      [{ column: "published_at", ascending: false, nullsFirst: false }],
    ],
    [
      "tags, all of them, and a game version",
      { tags: ["Raid", "Healer"], gameVersion: "_retail_", sort: "trending" },
      [
        { kind: "cs", column: "tags", value: ["Raid", "Healer"] },
        { kind: "eq", column: "game_version", value: "_retail_" },
      ],
      [{ column: "download_count", ascending: false, nullsFirst: null }],
    ],
    [
      "listings tagged for no class",
      { classTag: "__no-class__", sort: "mostLiked" },
      [
        { kind: "eq", column: "is_class_specific", value: false },
        { kind: "gt", column: "like_count", value: 0 },
      ],
      [{ column: "like_count", ascending: false, nullsFirst: null }],
    ],
  ])("%s", async (_name, query, filters, order) => {
    const { backend, client } = anon();
    await queryPublishedListings(explore(query), client);
    const [request] = tableRequests(backend);
    expect(request!.table).toBe("published_profiles");
    expect(request!.columns!.join(", ")).toBe(listingColumns.full);
    expect(request!.filters).toEqual([...PUBLIC, ...filters]);
    expect(request!.order).toEqual(order);
    expect(request!.limit).toBe(explorePageSize);
  });

  it.each<[string, string]>([
    ["a class: tagged for it, or for no class", 'tags.cs.{"Priest"},is_class_specific.eq.false'],
    [
      "a class with a quote in it, kept inside its quotes",
      'tags.cs.{"Pri\\"est"},is_class_specific.eq.false',
    ],
  ])("%s", async (name, raw) => {
    const { backend, client } = anon();
    await queryPublishedListings(
      explore({ classTag: name.includes("quote") ? 'Pri"est' : "Priest" }),
      client,
    );
    const filter = tableRequests(backend)[0]!.filters.at(-1) as Filter & { raw?: string };
    expect(filter.raw).toBe(raw);
  });

  it("falls back a tier on each missing column, and the class filter goes with the last tier", async () => {
    const { backend, client } = anon();
    const asks = (column: string) => (r: RequestRecord) =>
      ((r.request as TableRequest).columns ?? []).includes(column);
    backend.fail(asks("thumb_image_path"), {
      code: "42703",
      message: "column thumb_image_path does not exist",
    });
    backend.fail(asks("author_bio"), {
      code: "",
      message: "column published_profiles.author_bio does not exist",
    });
    await queryPublishedListings(explore({ classTag: "Priest" }), client);
    const [first, second, third] = tableRequests(backend);
    expect(second!.columns!.join(", ")).toBe(listingColumns.withoutThumb);
    expect(second!.filters).toHaveLength(3);
    expect(third!.columns!.join(", ")).toBe(listingColumns.short);
    expect(third!.filters).toEqual(PUBLIC);
    expect(first!.filters).toHaveLength(3);
  });

  it("passes any other refusal on at once", async () => {
    const { backend, client } = anon();
    backend.fail(() => true, {
      code: "42501",
      message: "permission denied for table published_profiles",
    });
    await expect(queryPublishedListings(explore(), client)).rejects.toMatchObject({
      code: "42501",
      message: "permission denied for table published_profiles",
    });
    expect(tableRequests(backend)).toHaveLength(1);
  });
});

const listingRow = (more: Record<string, unknown> = {}) => ({
  id: "l1",
  user_id: "u1",
  library_id: "lib",
  slug: "clean",
  visibility: "public",
  name: "Clean",
  summary: "",
  description: "",
  game_version: "_retail_",
  author_name: "Alice",
  tags: ["Raid"],
  author_avatar_url: null,
  cover_image_path: "u1/lib/1--1.jpg",
  published_at: null,
  current_version_id: null,
  download_count: 3,
  like_count: 1,
  ...more,
});

describe("listing rows", () => {
  it("gives addresses of the pictures bucket, the card picture standing in for a missing thumbnail", () => {
    appConfig.supabase = { url: "https://backend.example/", anonKey: "k" };
    const [listing] = readListingRows([listingRow({ banner_path: "" })]);
    expect(listing).toMatchObject({
      coverImageUrl:
        "https://backend.example/storage/v1/object/public/ondri-profile-screenshots/u1/lib/1--1.jpg",
      bannerImageUrl: null,
      authorBio: "",
      authorLinks: {},
      authorFollowerCount: 0,
      highlights: [],
    });
    expect(listing!.thumbImageUrl).toBe(listing!.coverImageUrl);
    expect(readListingRows([listingRow({ cover_image_path: null })])[0]!.thumbImageUrl).toBeNull();
    expect(publicPictureAddress("a/b.jpg", "")).toBe("");
  });

  it.each([
    "u1/%2e%2e/%2e%2e/auth/v1/verify",
    "u1/a%2Fb.jpg",
    "u1/../b.jpg",
    "u1/./b.jpg",
    "u1//b.jpg",
    "/u1/b.jpg",
    "u1\\..\\b.jpg",
    "u1/b.jpg?x=1",
    "u1/b.jpg#x",
    "u1/b\u0085.jpg",
    "u1/b\u0001.jpg",
  ])("builds no picture address from the unchecked path %j", (path) => {
    expect(publicPictureAddress(path, "https://backend.example")).toBe("");
    const [listing] = readListingRows([
      listingRow({ cover_image_path: path, thumb_image_path: path, banner_path: path }),
    ]);
    expect([listing!.coverImageUrl, listing!.thumbImageUrl, listing!.bannerImageUrl]).toEqual([
      null,
      null,
      null,
    ]);
  });

  it.each<[string, Record<string, unknown>]>([
    ["an author link that is not https", { author_links: { website: "http://alice.example" } }],
    ["an author link that is not text", { author_links: { website: 5 } }],
    ["no cover column at all", { cover_image_path: undefined }],
    ["counts written as text", { like_count: "1" }],
    ["a thumbnail that is a number", { thumb_image_path: 4 }],
    ["a biography that is null", { author_bio: null }],
    ["highlights that are no texts", { highlights: [1] }],
    ["no author name", { author_name: null }],
  ])("leaves out a listing with %s", (_name, more) => {
    const broken = listingRow(more);
    for (const [key, value] of Object.entries(more))
      if (value === undefined) delete (broken as Record<string, unknown>)[key];
    expect(readListingRows([listingRow({ id: "good" }), broken]).map((l) => l.id)).toEqual([
      "good",
    ]);
  });

  it("refuses an answer that is not a list", () => {
    expect(() => readListingRows({})).toThrow("The profile list has an unexpected shape.");
  });
});

describe("release rows", () => {
  const releaseRow = (more: Record<string, unknown> = {}) => ({
    id: "r1",
    profile_id: "l1",
    version: "1.0.0",
    changelog: "",
    created_at: "2025-01-01T00:00:00+00:00",
    addon_count: 2,
    settings_count: 1,
    package_size_bytes: null,
    screenshot_paths: [],
    ...more,
  });

  it("keeps the shared AddOns that name a folder, every member as text", () => {
    const [release] = readReleaseRows([
      releaseRow({
        shared_addons: [
          { folder: "ElvUI", projectId: 231, name: "ElvUI" },
          { folder: "  " },
          "Details",
          { name: "no folder" },
        ],
      }),
    ]);
    expect(release!.sharedAddons).toEqual([
      {
        folder: "ElvUI",
        name: "ElvUI",
        provider: "",
        projectId: "",
        version: "",
        websiteUrl: "",
        iconUrl: "",
      },
    ]);
    expect(release!.gameBuild).toBeNull();
  });

  it.each<[string, Record<string, unknown>]>([
    ["shared AddOns that are no list", { shared_addons: { folder: "x" } }],
    ["a size written as text", { package_size_bytes: "10" }],
    ["pictures that are no texts", { screenshot_paths: [1] }],
    ["a build that is a number", { game_build: 11 }],
  ])("leaves out a release with %s", (_name, more) => {
    expect(readReleaseRows([releaseRow(more)])).toEqual([]);
  });
});

describe("the other readers", () => {
  it("asks for a link name trimmed and lower-cased, and refuses a blank one without asking", async () => {
    const { backend, client } = anon();
    expect(await readListingBySlug("  Clean-FRAMES ", client)).toBeNull();
    expect(backend.requests[0]!.request).toMatchObject({
      fn: "profile_by_slug",
      args: { p_slug: "clean-frames" },
    });
    await expect(readListingBySlug("   ", client)).rejects.toThrow("A profile link is required.");
    expect(backend.requests).toHaveLength(1);
  });

  it("answers no releases for no ids without a backend", async () => {
    installBackendClient(null);
    expect(await readReleasesByIds([])).toEqual([]);
    expect(await readReleasesByIds([" ", ""])).toEqual([]);
  });

  it("falls back to the short release columns, and an author's listings straight to the short list", async () => {
    const { backend, client } = anon();
    backend.fail((r) => ((r.request as TableRequest).columns ?? []).includes("game_build"), {
      code: "42703",
      message: "column game_build does not exist",
    });
    await readListingReleases("l1", client);
    await readAuthorListings("u1", client);
    const columns = tableRequests(backend).map((r) => r.columns!.join(", "));
    expect(columns).toEqual([
      releaseColumns.full,
      releaseColumns.short,
      listingColumns.full,
      listingColumns.short,
    ]);
    await expect(readListingReleases(" ", client)).rejects.toThrow(
      "A profile is required to read its versions.",
    );
    await expect(readAuthorListings("", client)).rejects.toThrow(
      "An author is required to list their UIs.",
    );
  });
});

describe("the download link", () => {
  const link = {
    url: "https://storage.example/sign/p.ondri?token=t",
    expiresInSeconds: 60,
    profileName: "Clean",
    slug: "clean",
    version: "1.0.0",
    sizeBytes: 4096,
    sha256: null,
  };

  it("asks for the current release, or the given one, and answers the checked link", async () => {
    const { backend, client } = anon();
    const bodies: unknown[] = [];
    backend.setFunction("download-profile", (body) => {
      bodies.push(body);
      return { status: 200, body: link };
    });
    expect(await requestPackageLink(" l1 ", null, client)).toEqual(link);
    await requestPackageLink("l1", "r2", client);
    expect(bodies).toEqual([{ profileId: "l1" }, { profileId: "l1", versionId: "r2" }]);
    await expect(requestPackageLink(" ", null, client)).rejects.toThrow(
      "A profile is required to start a download.",
    );
  });

  it.each<[string, Record<string, unknown>]>([
    ["an address that is not https", { url: "http://storage.example/p.ondri" }],
    ["a size that is text", { sizeBytes: "4096" }],
    ["no version", { version: undefined }],
  ])("refuses an answer with %s", async (_name, more) => {
    const { backend, client } = anon();
    backend.setFunction("download-profile", () => ({ status: 200, body: { ...link, ...more } }));
    await expect(requestPackageLink("l1", null, client)).rejects.toThrow(
      "The download service returned an invalid response.",
    );
  });

  it("says what the function said when it refused", async () => {
    const { backend, client } = anon();
    backend.setFunction("download-profile", () => ({
      status: 404,
      body: { error: "This release has no package." },
    }));
    await expect(requestPackageLink("l1", null, client)).rejects.toThrow(
      "This release has no package.",
    );
  });
});
