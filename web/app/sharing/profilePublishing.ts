/**
 * The read side of sharing: published listings and their releases, likes, and the download link
 * of a release, straight from the backend. Every row is checked and turned into a record with
 * public picture addresses, so no page handles raw rows; nothing is cached here.
 */
import { getBackendClient, type BackendClient } from "../backend/index";
import { BackendFailure, type BackendError, type Query, type Row } from "../backend/client";
import type { SharedAddonReference } from "../commands/index";
import { appConfig } from "../config";
import { isRecord } from "../shape";

export const explorePageSize = 24;
export const PICTURES_BUCKET = "ondri-profile-screenshots";
/** The class filter that keeps only listings tagged for no class. */
export const NO_CLASS_TAG = "__no-class__";

export type ExploreQuery = {
  search: string;
  tags: readonly string[];
  gameVersion: string | null;
  classTag: string | null;
  /** "trending", "mostLiked"; anything else means newest. */
  sort: string;
  limit: number;
};

export type PublishedListing = {
  id: string;
  authorId: string;
  libraryId: string | null;
  slug: string;
  visibility: string;
  name: string;
  summary: string;
  description: string;
  tags: string[];
  gameVersion: string;
  authorName: string;
  authorAvatarUrl: string | null;
  authorBannerUrl: string | null;
  authorBio: string;
  authorHandle: string | null;
  authorLinks: Record<string, string>;
  authorFollowerCount: number;
  coverImageUrl: string | null;
  thumbImageUrl: string | null;
  bannerImageUrl: string | null;
  gameBuild: string | null;
  highlights: string[];
  downloadCount: number;
  likeCount: number;
  publishedAt: string | null;
  currentVersionId: string | null;
};

export type ListingRelease = {
  id: string;
  profileId: string;
  version: string;
  changelog: string;
  addonCount: number;
  settingsCount: number;
  packageSizeBytes: number | null;
  screenshotUrls: string[];
  gameBuild: string | null;
  sharedAddons: Required<SharedAddonReference>[];
  createdAt: string;
};

export type PackageLink = {
  url: string;
  expiresInSeconds: number;
  profileName: string;
  slug: string;
  version: string;
  sizeBytes: number | null;
  sha256: string | null;
};

const SHORT_LISTING =
  "id, user_id, library_id, slug, name, summary, description, tags, game_version, visibility, author_name, author_avatar_url, cover_image_path, download_count, like_count, published_at, current_version_id";
const FULL_LISTING =
  "id, user_id, library_id, slug, name, summary, description, tags, game_version, visibility, author_name, author_avatar_url, author_banner_url, author_bio, author_handle, author_links, author_follower_count, cover_image_path, thumb_image_path, banner_path, game_build, highlights, download_count, like_count, published_at, current_version_id";

/** The column tiers of the listing readers: an earlier schema lacks the later columns. */
export const listingColumns = {
  full: FULL_LISTING,
  withoutThumb: FULL_LISTING.replace("thumb_image_path, ", ""),
  short: SHORT_LISTING,
} as const;

export const releaseColumns = {
  full: "id, profile_id, version, changelog, addon_count, settings_count, package_size_bytes, screenshot_paths, game_build, shared_addons, created_at",
  short:
    "id, profile_id, version, changelog, addon_count, settings_count, package_size_bytes, screenshot_paths, created_at",
} as const;

export const LISTINGS_BAD_SHAPE = "The profile list has an unexpected shape.";
export const RELEASES_BAD_SHAPE = "The version list has an unexpected shape.";
export const PACKAGE_LINK_BAD_ANSWER = "The download service returned an invalid response.";

/** The backend answered that a column it was asked for does not exist. */
export function isMissingColumn(error: unknown): boolean {
  if (!isRecord(error)) return false;
  if (error.code === "42703") return true;
  const message = typeof error.message === "string" ? error.message.toLowerCase() : "";
  return message.includes("does not exist") && message.includes("column");
}

/** The backend's base address without a trailing "/", or "" when none is configured. */
export function backendAddress(): string {
  return (appConfig.supabase?.url ?? "").replace(/\/+$/, "");
}

/**
 * Whether a picture path names its object as it stands, by the backend's own path rule: no
 * percent-escape, "?", "#", back-slash or control character, and no empty, "." or ".." segment.
 * An address built from any other could reach another path of the backend once it is decoded.
 */
export function isCheckedPicturePath(path: string): boolean {
  for (let i = 0; i < path.length; i += 1) {
    const c = path.charCodeAt(i);
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f) || "%?#\\".includes(path[i]!)) return false;
  }
  return path.split("/").every((segment) => segment !== "" && segment !== "." && segment !== "..");
}

/** The public address of an object of the pictures bucket; "" for a path that fails the check. */
export function publicPictureAddress(path: string, base: string = backendAddress()): string {
  if (base === "" || !isCheckedPicturePath(path)) return "";
  return `${base}/storage/v1/object/public/${PICTURES_BUCKET}/${path}`;
}

/** A picture's address from a row's path: null for no path and for one that fails the check. */
export function pictureAddressOf(path: unknown): string | null {
  return typeof path === "string" && path !== "" && isCheckedPicturePath(path)
    ? publicPictureAddress(path)
    : null;
}

/** The addresses of a row's pictures, leaving out every path that fails the check. */
export function pictureAddressesOf(paths: readonly string[]): string[] {
  return paths.filter(isCheckedPicturePath).map((path) => publicPictureAddress(path));
}

// ---------------------------------------------------------------------------
// Rows to records.

const isText = (value: unknown): value is string => typeof value === "string";
const isTexts = (value: unknown): value is string[] => Array.isArray(value) && value.every(isText);
const isNumber = (value: unknown): value is number =>
  typeof value === "number" && Number.isFinite(value);
const isTextOrNull = (value: unknown): value is string | null => value === null || isText(value);
const absentOr =
  (check: (value: unknown) => boolean) =>
  (value: unknown): boolean =>
    value === undefined || check(value);

const isAuthorLinks = (value: unknown): value is Record<string, string> =>
  isRecord(value) &&
  Object.values(value).every((link) => isText(link) && link.startsWith("https://"));

const REQUIRED_LISTING_TEXTS = [
  "id",
  "user_id",
  "slug",
  "visibility",
  "name",
  "summary",
  "description",
  "game_version",
  "author_name",
];
const PRESENT_LISTING_TEXTS_OR_NULL = [
  "author_avatar_url",
  "cover_image_path",
  "published_at",
  "current_version_id",
];
const OPTIONAL_LISTING_CHECKS: Record<string, (value: unknown) => boolean> = {
  author_banner_url: absentOr(isTextOrNull),
  author_handle: absentOr(isTextOrNull),
  thumb_image_path: absentOr(isTextOrNull),
  banner_path: absentOr(isTextOrNull),
  game_build: absentOr(isTextOrNull),
  author_bio: absentOr(isText),
  author_follower_count: absentOr(isNumber),
  highlights: absentOr(isTexts),
  author_links: absentOr(isAuthorLinks),
};

function isListingRow(row: unknown): row is Row {
  if (!isRecord(row)) return false;
  return (
    REQUIRED_LISTING_TEXTS.every((key) => isText(row[key])) &&
    isTexts(row.tags) &&
    PRESENT_LISTING_TEXTS_OR_NULL.every((key) => key in row && isTextOrNull(row[key])) &&
    isNumber(row.download_count) &&
    isNumber(row.like_count) &&
    Object.entries(OPTIONAL_LISTING_CHECKS).every(([key, check]) => check(row[key]))
  );
}

const pictureOf = pictureAddressOf;

function listingOf(row: Row): PublishedListing {
  const cover = pictureOf(row.cover_image_path);
  return {
    id: row.id as string,
    authorId: row.user_id as string,
    libraryId: isText(row.library_id) ? row.library_id : null,
    slug: row.slug as string,
    visibility: row.visibility as string,
    name: row.name as string,
    summary: row.summary as string,
    description: row.description as string,
    tags: [...(row.tags as string[])],
    gameVersion: row.game_version as string,
    authorName: row.author_name as string,
    authorAvatarUrl: (row.author_avatar_url as string | null) ?? null,
    authorBannerUrl: (row.author_banner_url as string | null | undefined) ?? null,
    authorBio: (row.author_bio as string | undefined) ?? "",
    authorHandle: (row.author_handle as string | null | undefined) ?? null,
    authorLinks: { ...((row.author_links as Record<string, string> | undefined) ?? {}) },
    authorFollowerCount: (row.author_follower_count as number | undefined) ?? 0,
    coverImageUrl: cover,
    thumbImageUrl: pictureOf(row.thumb_image_path) ?? cover,
    bannerImageUrl: pictureOf(row.banner_path),
    gameBuild: (row.game_build as string | null | undefined) ?? null,
    highlights: [...((row.highlights as string[] | undefined) ?? [])],
    downloadCount: row.download_count as number,
    likeCount: row.like_count as number,
    publishedAt: row.published_at as string | null,
    currentVersionId: row.current_version_id as string | null,
  };
}

/** The valid rows of an answer as listings, in order; rows of another shape are left out. */
export function readListingRows(rows: unknown): PublishedListing[] {
  if (!Array.isArray(rows)) throw new Error(LISTINGS_BAD_SHAPE);
  return rows.filter(isListingRow).map(listingOf);
}

function sharedAddonOf(value: unknown): Required<SharedAddonReference> | null {
  if (!isRecord(value) || !isText(value.folder) || value.folder.trim() === "") return null;
  const field = (key: string) => {
    const member = value[key];
    return isText(member) ? member : "";
  };
  return {
    folder: value.folder,
    name: field("name"),
    provider: field("provider"),
    projectId: field("projectId"),
    version: field("version"),
    websiteUrl: field("websiteUrl"),
    iconUrl: field("iconUrl"),
  };
}

function isReleaseRow(row: unknown): row is Row {
  return (
    isRecord(row) &&
    ["id", "profile_id", "version", "changelog", "created_at"].every((key) => isText(row[key])) &&
    isNumber(row.addon_count) &&
    isNumber(row.settings_count) &&
    (row.package_size_bytes === null || isNumber(row.package_size_bytes)) &&
    isTexts(row.screenshot_paths) &&
    absentOr(isTextOrNull)(row.game_build) &&
    absentOr((v) => v === null || Array.isArray(v))(row.shared_addons)
  );
}

function releaseOf(row: Row): ListingRelease {
  const shared = Array.isArray(row.shared_addons) ? row.shared_addons : [];
  return {
    id: row.id as string,
    profileId: row.profile_id as string,
    version: row.version as string,
    changelog: row.changelog as string,
    addonCount: row.addon_count as number,
    settingsCount: row.settings_count as number,
    packageSizeBytes: row.package_size_bytes as number | null,
    screenshotUrls: pictureAddressesOf(row.screenshot_paths as string[]),
    gameBuild: (row.game_build as string | null | undefined) ?? null,
    sharedAddons: shared
      .map(sharedAddonOf)
      .filter((a): a is Required<SharedAddonReference> => a !== null),
    createdAt: row.created_at as string,
  };
}

export function readReleaseRows(rows: unknown): ListingRelease[] {
  if (!Array.isArray(rows)) throw new Error(RELEASES_BAD_SHAPE);
  return rows.filter(isReleaseRow).map(releaseOf);
}

// ---------------------------------------------------------------------------
// Requests.

type Answer = { data: unknown; error: BackendError | null };

const fail = (error: BackendError): never => {
  throw new BackendFailure(error);
};

/** Only listings everybody may see: public and not hidden by moderation. */
const publicOnly = (query: Query) =>
  query.eq("visibility", "public").eq("moderation_state", "visible");

const newestFirst = (query: Query) =>
  query.order("published_at", { ascending: false, nullsFirst: false });

/** A tag inside a text-array literal: quoted, with quotes and backslashes escaped. */
export function arrayLiteralItem(value: string): string {
  return `"${value.replace(/[\\"]/g, (c) => `\\${c}`)}"`;
}

/**
 * A search as the listing index reads it: every word of the text must start a word of the
 * listing ("fro" finds "Frost"). Only letters and digits pass, so nothing typed can change what
 * the query asks.
 */
export function wordStartQuery(text: string): string {
  const words = text.toLowerCase().match(/[\p{L}\p{N}]+/gu) ?? [];
  return words.map((word) => `${word}:*`).join(" & ");
}

function filtered(
  request: Query,
  query: Omit<ExploreQuery, "sort" | "limit">,
  classFilter: boolean,
): Query {
  let filtered = publicOnly(request);
  const search = wordStartQuery(query.search);
  if (search !== "")
    filtered = filtered.textSearch("search_document", search, { type: "query", config: "simple" });
  if (query.tags.length > 0) filtered = filtered.contains("tags", [...query.tags]);
  if (query.gameVersion) filtered = filtered.eq("game_version", query.gameVersion);
  if (classFilter && query.classTag) {
    filtered =
      query.classTag === NO_CLASS_TAG
        ? filtered.eq("is_class_specific", false)
        : filtered.or(`tags.cs.{${arrayLiteralItem(query.classTag)}},is_class_specific.eq.false`);
  }
  return filtered;
}

function exploreRequest(
  client: BackendClient,
  columns: string,
  query: ExploreQuery,
  classFilter: boolean,
): Query {
  let request = filtered(client.from("published_profiles").select(columns), query, classFilter);
  if (query.sort === "trending") request = request.order("download_count", { ascending: false });
  else if (query.sort === "mostLiked")
    request = request.gt("like_count", 0).order("like_count", { ascending: false });
  else request = newestFirst(request);
  return request.limit(query.limit);
}

/** The Explore list: the fullest column tier the backend has; the class filter needs tier 1 or 2. */
export async function queryPublishedListings(
  query: ExploreQuery,
  client: BackendClient = getBackendClient(),
): Promise<PublishedListing[]> {
  const tiers: [string, boolean][] = [
    [listingColumns.full, true],
    [listingColumns.withoutThumb, true],
    [listingColumns.short, false],
  ];
  let last: BackendError | null = null;
  for (const [columns, classFilter] of tiers) {
    const answer: Answer = await exploreRequest(client, columns, query, classFilter);
    if (!answer.error) return readListingRows(answer.data);
    last = answer.error;
    if (!isMissingColumn(answer.error)) break;
  }
  return fail(last!);
}

/** The most matches counted one by one; the service answers no more rows than this at once. */
export const EXPLORE_COUNT_CAP = 1000;

/** How many public listings match the filters (of "most liked": only liked ones), up to the cap. */
export async function countPublishedListings(
  query: Omit<ExploreQuery, "limit">,
  client: BackendClient = getBackendClient(),
): Promise<number> {
  const count = (classFilter: boolean): PromiseLike<Answer> => {
    let request = filtered(client.from("published_profiles").select("id"), query, classFilter);
    if (query.sort === "mostLiked") request = request.gt("like_count", 0);
    return request.limit(EXPLORE_COUNT_CAP);
  };
  let answer = await count(true);
  if (answer.error && isMissingColumn(answer.error)) answer = await count(false);
  if (answer.error) return fail(answer.error);
  return Array.isArray(answer.data) ? answer.data.length : 0;
}

/** A listing by its link name, link-only ones too (the procedure decides what it answers). */
export async function readListingBySlug(
  slug: string,
  client: BackendClient = getBackendClient(),
): Promise<PublishedListing | null> {
  const name = slug.trim().toLowerCase();
  if (name === "") throw new Error("A profile link is required.");
  const answer: Answer = await client.rpc("profile_by_slug", { p_slug: name });
  if (answer.error) fail(answer.error);
  return readListingRows(answer.data)[0] ?? null;
}

export async function readListingReleases(
  listingId: string,
  client: BackendClient = getBackendClient(),
): Promise<ListingRelease[]> {
  const id = listingId.trim();
  if (id === "") throw new Error("A profile is required to read its versions.");
  const read = (columns: string): PromiseLike<Answer> =>
    client
      .from("profile_versions")
      .select(columns)
      .eq("profile_id", id)
      .order("created_at", { ascending: false });
  let answer = await read(releaseColumns.full);
  if (answer.error && isMissingColumn(answer.error)) answer = await read(releaseColumns.short);
  if (answer.error) fail(answer.error);
  return readReleaseRows(answer.data);
}

/**
 * A listing's releases by its link name, newest first: the way to a link-only listing's releases,
 * which are not readable by the listing's id for a reader who has not opened it by its link.
 */
export async function readListingReleasesBySlug(
  slug: string,
  client: BackendClient = getBackendClient(),
): Promise<ListingRelease[]> {
  const name = slug.trim().toLowerCase();
  if (name === "") throw new Error("A profile link is required.");
  const answer: Answer = await client.rpc("releases_by_slug", { p_slug: name });
  if (answer.error) fail(answer.error);
  return readReleaseRows(answer.data);
}

export async function readReleasesByIds(
  releaseIds: readonly string[],
  client?: BackendClient,
): Promise<ListingRelease[]> {
  const ids = releaseIds.map((id) => id.trim()).filter((id) => id !== "");
  if (ids.length === 0) return [];
  const answer: Answer = await (client ?? getBackendClient())
    .from("profile_versions")
    .select(releaseColumns.full)
    .in("id", ids);
  if (answer.error) fail(answer.error);
  return readReleaseRows(answer.data);
}

async function readListingsWithFallback(
  request: (columns: string) => Query,
): Promise<PublishedListing[]> {
  let answer: Answer = await request(listingColumns.full);
  if (answer.error && isMissingColumn(answer.error)) answer = await request(listingColumns.short);
  if (answer.error) fail(answer.error);
  return readListingRows(answer.data);
}

export async function readAuthorListings(
  authorId: string,
  client: BackendClient = getBackendClient(),
): Promise<PublishedListing[]> {
  const id = authorId.trim();
  if (id === "") throw new Error("An author is required to list their UIs.");
  return readListingsWithFallback((columns) =>
    newestFirst(publicOnly(client.from("published_profiles").select(columns).eq("user_id", id))),
  );
}

export async function readListingsOfAuthors(
  authorIds: readonly string[],
  limit: number,
  client?: BackendClient,
): Promise<PublishedListing[]> {
  const ids = authorIds.map((id) => id.trim()).filter((id) => id !== "");
  if (ids.length === 0) return [];
  const backend = client ?? getBackendClient();
  return readListingsWithFallback((columns) =>
    newestFirst(
      publicOnly(backend.from("published_profiles").select(columns).in("user_id", ids)),
    ).limit(limit),
  );
}

// ---------------------------------------------------------------------------
// Likes: the backend shows and removes only the caller's own.

export async function hasLikedListing(
  listingId: string,
  client: BackendClient = getBackendClient(),
): Promise<boolean> {
  const answer: Answer = await client
    .from("profile_likes")
    .select("profile_id")
    .eq("profile_id", listingId)
    .limit(1);
  if (answer.error) fail(answer.error);
  return Array.isArray(answer.data) && answer.data.length > 0;
}

export async function likeListing(
  listingId: string,
  userId: string,
  client: BackendClient = getBackendClient(),
): Promise<void> {
  const answer: Answer = await client
    .from("profile_likes")
    .insert({ profile_id: listingId, user_id: userId });
  if (answer.error) fail(answer.error);
}

export async function unlikeListing(
  listingId: string,
  client: BackendClient = getBackendClient(),
): Promise<void> {
  const answer: Answer = await client.from("profile_likes").delete().eq("profile_id", listingId);
  if (answer.error) fail(answer.error);
}

// ---------------------------------------------------------------------------
// The download link of a release.

export function isPackageLink(value: unknown): value is PackageLink {
  return (
    isRecord(value) &&
    isText(value.url) &&
    value.url.startsWith("https://") &&
    isNumber(value.expiresInSeconds) &&
    isText(value.profileName) &&
    isText(value.slug) &&
    isText(value.version) &&
    (value.sizeBytes === null || isNumber(value.sizeBytes)) &&
    (value.sha256 === null || isText(value.sha256))
  );
}

/** The function's own words when its failed answer carries them ({error} or {message}). */
async function functionFailure(failure: Error & { context?: unknown }): Promise<Error> {
  const context = failure.context;
  if (typeof Response !== "undefined" && context instanceof Response) {
    try {
      const body: unknown = await context.clone().json();
      const said = isRecord(body) ? (body.error ?? body.message) : null;
      if (isText(said) && said.trim() !== "") return new Error(said, { cause: failure });
    } catch {
      // An answer that is no JSON says nothing better than the failure itself.
    }
  }
  return failure;
}

/** A short-lived signed https address of a release's package (the current one without an id). */
export async function requestPackageLink(
  listingId: string,
  releaseId: string | null,
  client: BackendClient = getBackendClient(),
  slug: string | null = null,
): Promise<PackageLink> {
  const profileId = listingId.trim();
  if (profileId === "") throw new Error("A profile is required to start a download.");
  // The link name lets a reader who reached a link-only listing through it download its release.
  const name = slug?.trim().toLowerCase() ?? "";
  const body = {
    profileId,
    ...(releaseId ? { versionId: releaseId } : {}),
    ...(name !== "" ? { slug: name } : {}),
  };
  const { data, error } = await client.functions.invoke("download-profile", { body });
  if (error) throw await functionFailure(error);
  if (!isPackageLink(data)) throw new Error(PACKAGE_LINK_BAD_ANSWER);
  return {
    url: data.url,
    expiresInSeconds: data.expiresInSeconds,
    profileName: data.profileName,
    slug: data.slug,
    version: data.version,
    sizeBytes: data.sizeBytes,
    sha256: data.sha256,
  };
}

/** A creator as Explore ranks them: counted by the backend over all their public listings. */
export type RankedCreator = {
  authorId: string;
  name: string;
  avatarUrl: string | null;
  followerCount: number;
  /** Public listings moderation left visible, all of them, not just the ones loaded. */
  publicCount: number;
  downloads: number;
};

const isWhole = (value: unknown): value is number =>
  typeof value === "number" && Number.isInteger(value) && value >= 0;
// a bigint comes back as a number or, past 2^53, as text
const countOf = (value: unknown): number | null =>
  isWhole(value) ? value : typeof value === "string" && /^\d+$/.test(value) ? Number(value) : null;

export const TOP_CREATORS_BAD_SHAPE = "The top creators came back in an unexpected shape.";

/**
 * The creators with the most downloads over all their public listings, from `top_creators`;
 * null when the backend has no such procedure yet (an earlier schema).
 */
export async function readTopCreators(
  limit = 10,
  client: BackendClient = getBackendClient(),
): Promise<RankedCreator[] | null> {
  const answer = await client.rpc("top_creators", { p_limit: limit });
  if (answer.error?.code === "PGRST202" || answer.error?.code === "42883") return null;
  if (answer.error) throw new BackendFailure(answer.error);
  if (!Array.isArray(answer.data)) throw new Error(TOP_CREATORS_BAD_SHAPE);
  const creators: RankedCreator[] = [];
  for (const row of answer.data as unknown[]) {
    if (!isRecord(row) || typeof row.creator_id !== "string") continue;
    const publicCount = countOf(row.public_count);
    const downloads = countOf(row.downloads);
    if (publicCount === null || downloads === null) continue;
    creators.push({
      authorId: row.creator_id,
      name: typeof row.name === "string" ? row.name : "",
      avatarUrl:
        typeof row.avatar_url === "string" && row.avatar_url !== "" ? row.avatar_url : null,
      followerCount: countOf(row.follower_count) ?? 0,
      publicCount,
      downloads,
    });
  }
  return creators;
}
