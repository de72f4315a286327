/**
 * The owner's side of the listings: their own listings and releases as the account reads them
 * back (drafts and moderation included, which the public read side never shows), checked row by
 * row into records.
 */
import { getBackendClient, isBackendConfigured, type BackendClient } from "../backend/index";
import { BackendFailure, type BackendError, type Row } from "../backend/client";
import { isMissingColumn, pictureAddressOf } from "./profilePublishing";

export type Visibility = "draft" | "unlisted" | "public";
export type ModerationState = "visible" | "hidden" | "removed";

export type OwnListing = {
  id: string;
  libraryId: string | null;
  slug: string;
  name: string;
  version: string | null;
  visibility: Visibility;
  moderationState: ModerationState;
  moderationNote: string;
  currentVersionId: string | null;
  downloadCount: number;
  likeCount: number;
  publishedAt: string | null;
  updatedAt: string;
  bannerImageUrl: string | null;
  thumbImageUrl: string | null;
};

export type OwnRelease = {
  id: string;
  version: string;
  createdAt: string;
  packagePath: string | null;
  addonCount?: number;
  settingsCount?: number;
  /** The AddOns the release names, by folder and version; absent where it names none. */
  addons?: ReleaseAddon[];
};

export type ReleaseAddon = { folder: string; version: string };

export const OWN_LISTING_COLUMNS =
  "id, library_id, slug, name, visibility, moderation_state, moderation_note, current_version_id, download_count, like_count, published_at, updated_at";
const OWN_LISTING_PICTURE_COLUMNS = ", banner_path, cover_image_path, thumb_image_path";

export const LISTING_LOOKUP_NEEDS_IDS =
  "A profile and an account are required to look up a listing.";
export const LISTING_BAD_SHAPE = "The listing has an unexpected shape.";
export const OVERVIEW_BAD_SHAPE = "The listing overview has an unexpected shape.";

const isText = (value: unknown): value is string => typeof value === "string";
const isTextOrNull = (value: unknown): value is string | null => value === null || isText(value);
const isNumber = (value: unknown): value is number => typeof value === "number";
const isRow = (value: unknown): value is Row => typeof value === "object" && value !== null;
const VISIBILITIES: readonly unknown[] = ["draft", "unlisted", "public"];
const MODERATION_STATES: readonly unknown[] = ["visible", "hidden", "removed"];

/** A listing row as its owner reads it, or null when it does not have the shape. */
export function ownListingOf(row: unknown, version: string | null = null): OwnListing | null {
  if (!isRow(row)) return null;
  const r = row;
  const valid =
    isText(r.id) &&
    isText(r.slug) &&
    isText(r.name) &&
    isTextOrNull(r.library_id ?? null) &&
    VISIBILITIES.includes(r.visibility) &&
    MODERATION_STATES.includes(r.moderation_state) &&
    isText(r.moderation_note) &&
    isTextOrNull(r.current_version_id ?? null) &&
    isNumber(r.download_count) &&
    isNumber(r.like_count) &&
    isTextOrNull(r.published_at ?? null) &&
    isText(r.updated_at);
  if (!valid) return null;
  const picture = pictureAddressOf;
  return {
    id: r.id as string,
    libraryId: (r.library_id as string | null) ?? null,
    slug: r.slug as string,
    name: r.name as string,
    version,
    visibility: r.visibility as Visibility,
    moderationState: r.moderation_state as ModerationState,
    moderationNote: r.moderation_note as string,
    currentVersionId: (r.current_version_id as string | null) ?? null,
    downloadCount: r.download_count as number,
    likeCount: r.like_count as number,
    publishedAt: (r.published_at as string | null) ?? null,
    updatedAt: r.updated_at as string,
    bannerImageUrl: picture(r.banner_path),
    thumbImageUrl: picture(r.thumb_image_path) ?? picture(r.cover_image_path),
  };
}

type ListingRead = (columns: string) => PromiseLike<{ data: unknown; error: BackendError | null }>;

/** Reads with the picture columns, once more without them on a schema that lacks them. */
async function readOwnRows(read: ListingRead): Promise<unknown> {
  let answer = await read(OWN_LISTING_COLUMNS + OWN_LISTING_PICTURE_COLUMNS);
  if (answer.error && isMissingColumn(answer.error)) answer = await read(OWN_LISTING_COLUMNS);
  if (answer.error) throw new BackendFailure(answer.error);
  return answer.data;
}

export function backendConfigured(): boolean {
  return isBackendConfigured();
}

export async function findOwnListing(
  libraryId: string,
  userId: string,
  client: BackendClient = getBackendClient(),
): Promise<OwnListing | null> {
  if (libraryId.trim() === "" || userId.trim() === "") throw new Error(LISTING_LOOKUP_NEEDS_IDS);
  const data = await readOwnRows((columns) =>
    client
      .from("published_profiles")
      .select(columns)
      .eq("library_id", libraryId)
      .eq("user_id", userId)
      .limit(1),
  );
  if (!Array.isArray(data)) throw new Error(LISTING_BAD_SHAPE);
  const listing = ownListingOf(data[0]);
  if (!listing) return null;
  if (listing.currentVersionId === null) return listing;
  try {
    const release = await client
      .from("profile_versions")
      .select("version")
      .eq("id", listing.currentVersionId)
      .limit(1);
    const row: unknown = Array.isArray(release.data) ? release.data[0] : null;
    const version = isRow(row) && isText(row.version) ? row.version : null;
    return { ...listing, version: release.error ? null : version };
  } catch {
    return listing;
  }
}

export async function listOwnListings(
  userId: string,
  client: BackendClient = getBackendClient(),
): Promise<OwnListing[]> {
  if (userId.trim() === "") return [];
  const data = await readOwnRows((columns) =>
    client
      .from("published_profiles")
      .select(columns)
      .eq("user_id", userId)
      .order("updated_at", { ascending: false }),
  );
  if (!Array.isArray(data)) throw new Error(OVERVIEW_BAD_SHAPE);
  return data.map((row) => ownListingOf(row)).filter((l): l is OwnListing => l !== null);
}

export function ownReleaseOf(row: unknown): OwnRelease | null {
  if (!isRow(row)) return null;
  const counts = [row.addon_count, row.settings_count];
  if (!isText(row.id) || !isText(row.version) || !isText(row.created_at)) return null;
  if (!isTextOrNull(row.package_path ?? null)) return null;
  if (counts.some((c) => c !== undefined && c !== null && !isNumber(c))) return null;
  const addons = releaseAddonsOf(row.shared_addons);
  return {
    id: row.id,
    version: row.version,
    createdAt: row.created_at,
    packagePath: (row.package_path as string | null) ?? null,
    ...(isNumber(row.addon_count) ? { addonCount: row.addon_count } : {}),
    ...(isNumber(row.settings_count) ? { settingsCount: row.settings_count } : {}),
    ...(addons !== null ? { addons } : {}),
  };
}

/** The folders and versions a release names; null when it names none in a readable shape. */
function releaseAddonsOf(value: unknown): ReleaseAddon[] | null {
  if (!Array.isArray(value)) return null;
  const addons: ReleaseAddon[] = [];
  for (const entry of value) {
    if (!isRow(entry) || !isText(entry.folder) || entry.folder === "") return null;
    addons.push({ folder: entry.folder, version: isText(entry.version) ? entry.version : "" });
  }
  return addons;
}

const OWN_RELEASE_COLUMNS = "id, version, created_at, package_path, addon_count, settings_count";

export async function listOwnReleases(
  listingId: string,
  userId: string,
  client: BackendClient = getBackendClient(),
): Promise<OwnRelease[]> {
  if (listingId.trim() === "" || userId.trim() === "") return [];
  const read = (columns: string) =>
    client
      .from("profile_versions")
      .select(columns)
      .eq("profile_id", listingId)
      .eq("user_id", userId);
  let answer = await read(`${OWN_RELEASE_COLUMNS}, shared_addons`);
  // an earlier schema keeps no AddOn list: the advice then compares counts
  if (answer.error && isMissingColumn(answer.error)) answer = await read(OWN_RELEASE_COLUMNS);
  if (answer.error) throw new BackendFailure(answer.error);
  const rows: unknown[] = Array.isArray(answer.data) ? answer.data : [];
  return rows.map(ownReleaseOf).filter((r): r is OwnRelease => r !== null);
}
