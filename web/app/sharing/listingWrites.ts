/**
 * What the owner writes of a listing: a release published (pictures and package stored first,
 * then the listing and its release in one procedure), new details, where it appears, and its
 * taking down with everything it stored. A failed write removes what it made.
 */
import { getBackendClient, type BackendClient } from "../backend/index";
import { BackendFailure, type BackendError, type Row } from "../backend/client";
import { LIMITS } from "../backend/limits";
import type { SharedAddonReference } from "../commands/shared";
import { linkNameCandidates } from "./linkNames";
import {
  bannerColumns,
  copyReleasePictures,
  releasePicturePaths,
  removeListingPictures,
  removeStorageObjects,
  replaceReleasePictures,
  toolsOf,
  uploadCoverPictures,
  uploadListingBanner,
  uploadListingScreenshots,
  type BannerChange,
  type PackagePictures,
  type PictureTools,
  type PictureUi,
} from "./listingPictures";
import { findOwnListing, type OwnListing, type Visibility } from "./accountListings";
import type { SavedProfile } from "./profile";
import { publishingProblems } from "./publishingRules";

const isText = (value: unknown): value is string => typeof value === "string";
const isRow = (value: unknown): value is Row => typeof value === "object" && value !== null;

export const PACKAGES_BUCKET = "ondri-profile-packages";

export type PublishInput = {
  profile: Pick<
    SavedProfile,
    | "id"
    | "name"
    | "version"
    | "summary"
    | "description"
    | "changelog"
    | "tags"
    | "highlights"
    | "screenshotPaths"
    | "bannerPath"
    | "coverCrop"
    | "bannerCrop"
    | "content"
  >;
  userId: string;
  visibility: "unlisted" | "public";
  gameVersion: string;
  gameBuild: string | null;
  addonCount: number;
  settingsCount: number;
  sharedAddons: readonly SharedAddonReference[];
  uploadedPackage: { objectPath: string; sizeBytes: number; sha256: string };
  packagePictures: PackagePictures | null;
};

export const REMOVED_LISTING =
  "This UI was removed by moderation and cannot be published again. The note on the listing says why.";
export const LISTING_BAD_ANSWER = "Creating the listing returned an unexpected response.";
export const LINK_NAMES_TAKEN =
  "Every link name based on this profile's name is already taken. Rename the profile and try again.";
export const RELEASE_BAD_ANSWER = "Creating the release returned an unexpected response.";
export const READ_BACK_FAILED = "The UI was published, but reading the listing back failed.";
export const REMOVED_LISTING_KEPT =
  "This UI was removed by moderation, so its listing cannot be changed. The note on the listing says why.";
export const LISTING_NOT_WRITTEN =
  "The listing was not changed: it is no longer there, or no longer yours to change. Nothing else was changed either.";
export const versionTaken = (version: string) =>
  `Version ${version} is already published. Change the version number to publish an update — the old release stays available for the people running it.`;

/** The release went online but could not be read back: nothing of it may be removed. */
export class PublishedUnreadable extends Error {
  constructor(message = READ_BACK_FAILED) {
    super(message);
    this.name = "PublishedUnreadable";
  }
}

/** A listing's highlights: trimmed, cut to the longest a highlight may be, empty ones dropped. */
export function listingHighlights(lines: readonly string[]): string[] {
  return lines
    .map((line) => line.trim().slice(0, LIMITS.highlight))
    .filter((line) => line !== "")
    .slice(0, LIMITS.highlights);
}

function listingDetails(profile: PublishInput["profile"], gameVersion: string): Row {
  return {
    name: profile.name.trim(),
    summary: profile.summary.trim(),
    description: profile.description,
    tags: [...profile.tags],
    game_version: gameVersion,
    highlights: listingHighlights(profile.highlights),
  };
}

type MadePictures = {
  screenshots: string[];
  cover: { cover: string | null; thumb: string | null };
  banner: BannerChange;
  /** Every object made for this publish, removed again when it fails. */
  made: string[];
};

const hasText = (text: string | null | undefined): text is string =>
  typeof text === "string" && text.trim() !== "";

async function publishPictures(
  input: PublishInput,
  existing: OwnListing | null,
  tools: PictureTools,
): Promise<MadePictures> {
  const { profile, userId, packagePictures } = input;
  const ui: PictureUi = profile;
  const made: string[] = [];
  try {
    let screenshots: string[] = [];
    let cover = { cover: null as string | null, thumb: null as string | null };
    let copiedFromRelease = false;
    if (profile.screenshotPaths.length === 0 && existing?.currentVersionId) {
      const copies = await copyReleasePictures(
        userId,
        profile.id,
        existing.currentVersionId,
        tools,
      );
      made.push(...copies.copied);
      if (copies.screenshotPaths.length > 0) {
        screenshots = copies.screenshotPaths;
        cover = copies.cover;
        copiedFromRelease = true;
      }
    }
    if (!copiedFromRelease) {
      screenshots = await uploadListingScreenshots(userId, ui, packagePictures, tools);
      made.push(...screenshots);
      cover = await uploadCoverPictures(userId, ui, packagePictures, tools);
      made.push(...[cover.cover, cover.thumb].filter((p): p is string => p !== null));
    }
    let banner: BannerChange = { kind: "kept" };
    if (hasText(profile.bannerPath) || packagePictures?.banner) {
      banner = await uploadListingBanner(userId, ui, packagePictures, tools);
      if (banner.kind === "uploaded") made.push(banner.path);
      else banner = { kind: "kept" };
    }
    return { screenshots, cover, banner, made };
  } catch (failure) {
    await removeListingPictures(made, tools.client);
    throw failure;
  }
}

function releaseRow(input: PublishInput, pictures: MadePictures): Row {
  const { profile, uploadedPackage } = input;
  const content = profile.content;
  return {
    version: profile.version.trim(),
    changelog: profile.changelog,
    package_path: uploadedPackage.objectPath,
    package_size_bytes: uploadedPackage.sizeBytes,
    package_sha256: uploadedPackage.sha256,
    manifest: {
      kind: "ondri-profile",
      formatVersion: 1,
      gameVersion: input.gameVersion,
      addonDirectories: content ? [...content.addonDirectories] : [],
      includeInterfaceLayout: content?.includeSettings ?? false,
      capturedAt: content?.capturedAt ?? null,
    },
    screenshot_paths: pictures.screenshots,
    ...(pictures.cover.cover !== null ? { cover_path: pictures.cover.cover } : {}),
    ...(pictures.cover.thumb !== null ? { thumb_path: pictures.cover.thumb } : {}),
    game_build: input.gameBuild,
    addon_count: input.addonCount,
    settings_count: input.settingsCount,
    shared_addons: [...input.sharedAddons],
  };
}

function publishFailure(error: BackendError, input: PublishInput, isNew: boolean): Error {
  if (error.code === "23505") {
    const linkName = `${error.message} ${error.details ?? ""}`.includes("slug");
    if (linkName && isNew) return new Error(LINK_NAMES_TAKEN);
    if (!linkName) return new Error(versionTaken(input.profile.version.trim()));
  }
  return new BackendFailure(error);
}

/**
 * Publishes one release. The pictures and the package are stored first; the listing's
 * details, the release row and the listing's current release are then written in one
 * procedure, so a refusal leaves no row behind and only the pictures made here to remove.
 */
export async function publishRelease(
  input: PublishInput,
  given: Partial<PictureTools> = {},
): Promise<OwnListing> {
  const tools = toolsOf(given);
  const { profile, userId } = input;
  const problem = publishingProblems({
    name: profile.name,
    version: profile.version,
    summary: profile.summary,
    description: profile.description,
    changelog: profile.changelog,
    tags: profile.tags,
    screenshotCount: profile.screenshotPaths.length,
    hasContent: profile.content !== null,
    hasShareCharacter: input.uploadedPackage.objectPath.trim() !== "",
    signedIn: userId.trim() !== "",
  })[0];
  if (problem !== undefined) throw new Error(problem);

  const existing = await findOwnListing(profile.id, userId, tools.client);
  if (existing?.moderationState === "removed") throw new Error(REMOVED_LISTING);

  const replacedBanner =
    existing !== null ? await readListingBanner(tools.client, existing.id) : null;
  const pictures = await publishPictures(input, existing, tools);
  const listing: Row = {
    ...listingDetails(profile, input.gameVersion),
    ...bannerColumns(pictures.banner),
    id: existing?.id ?? null,
    library_id: profile.id,
    slugs: existing ? [] : linkNameCandidates(profile.name, profile.id),
    visibility: input.visibility,
  };
  let failure: Error | null = null;
  try {
    const answer = await tools.client.rpc("publish_release", {
      p_listing: listing,
      p_release: releaseRow(input, pictures),
    });
    const row: unknown = Array.isArray(answer.data) ? answer.data[0] : answer.data;
    if (answer.error) failure = publishFailure(answer.error, input, existing === null);
    else if (!isRow(row) || !isText(row.listing_id))
      failure = new Error(existing ? RELEASE_BAD_ANSWER : LISTING_BAD_ANSWER);
    else if (!isText(row.release_id)) failure = new Error(RELEASE_BAD_ANSWER);
  } catch (thrown) {
    failure = thrown instanceof Error ? thrown : new Error(String(thrown));
  }
  if (failure) {
    await removeListingPictures(pictures.made, tools.client);
    throw failure;
  }
  // a new banner takes the old one's place, which nothing names any more
  if (pictures.banner.kind === "uploaded" && replacedBanner !== null)
    await removeListingPictures([replacedBanner], tools.client);

  let published: OwnListing | null;
  try {
    published = await findOwnListing(profile.id, userId, tools.client);
  } catch {
    published = null;
  }
  if (!published) throw new PublishedUnreadable();
  return published;
}

export type ListingDetailsUpdate = {
  publicationId: string;
  currentVersionId: string | null;
  profile: PublishInput["profile"];
  userId: string;
  gameVersion: string;
  visibility: Visibility;
  /** The UI's banner was taken away: the listing's goes too. */
  dropBanner?: boolean;
};

/** Whether an update or delete that asked for its rows back reached one. */
function wroteRow(data: unknown): boolean {
  return Array.isArray(data) ? data.length > 0 : isRow(data);
}

/** The listing's banner object, or null when it has none or the read fails. */
async function readListingBanner(client: BackendClient, listingId: string): Promise<string | null> {
  try {
    const answer = await client
      .from("published_profiles")
      .select("banner_path")
      .eq("id", listingId)
      .limit(1);
    const row: unknown = Array.isArray(answer.data) ? answer.data[0] : null;
    if (answer.error || !isRow(row) || !hasText(row.banner_path as string | null)) return null;
    return row.banner_path as string;
  } catch {
    return null;
  }
}

/** New details (and, when given, new pictures) for a published listing. */
export async function updateListingDetails(
  update: ListingDetailsUpdate,
  given: Partial<PictureTools> = {},
): Promise<void> {
  const tools = toolsOf(given);
  const { profile, userId, publicationId } = update;
  const problem = publishingProblems({
    ...profile,
    screenshotCount: profile.screenshotPaths.length,
    hasContent: true,
    hasShareCharacter: true,
    signedIn: true,
  })[0];
  if (problem !== undefined) throw new Error(problem);

  // Nothing is uploaded for a listing that is gone or that moderation removed.
  const state = await tools.client
    .from("published_profiles")
    .select("moderation_state")
    .eq("id", publicationId)
    .limit(1);
  if (!state.error) {
    const row: unknown = Array.isArray(state.data) ? state.data[0] : null;
    if (!isRow(row)) throw new Error(LISTING_NOT_WRITTEN);
    if (row.moderation_state === "removed") throw new Error(REMOVED_LISTING_KEPT);
  }
  const oldBanner = await readListingBanner(tools.client, publicationId);

  let banner: BannerChange = { kind: "kept" };
  if (hasText(profile.bannerPath)) {
    banner = await uploadListingBanner(userId, profile, null, tools);
    if (banner.kind !== "uploaded") banner = { kind: "kept" };
  } else if (update.dropBanner && oldBanner !== null) banner = { kind: "none" };
  const newBanner = banner.kind === "uploaded" ? [banner.path] : [];
  let oldPictures: string[] = [];
  try {
    if (profile.screenshotPaths.length > 0 && update.currentVersionId)
      oldPictures = await replaceReleasePictures(
        update.currentVersionId,
        { userId, ui: profile },
        tools,
      );
  } catch (failure) {
    await removeListingPictures(newBanner, tools.client);
    throw failure;
  }
  const answer = await tools.client
    .from("published_profiles")
    .update({
      ...listingDetails(profile, update.gameVersion),
      visibility: update.visibility,
      ...bannerColumns(banner),
    })
    .eq("id", publicationId)
    .select("id");
  if (answer.error || !wroteRow(answer.data)) {
    await removeListingPictures(newBanner, tools.client);
    throw answer.error ? new BackendFailure(answer.error) : new Error(LISTING_NOT_WRITTEN);
  }
  const superseded =
    (banner.kind === "uploaded" && oldBanner !== null && oldBanner !== banner.path) ||
    (banner.kind === "none" && oldBanner !== null);
  await removeListingPictures([...(superseded ? [oldBanner] : []), ...oldPictures], tools.client);
}

export async function setListingVisibility(
  listingId: string,
  visibility: Visibility,
  client: BackendClient = getBackendClient(),
): Promise<void> {
  if (listingId.trim() === "") throw new Error("A listing is required to change where it appears.");
  const answer = await client
    .from("published_profiles")
    .update({ visibility })
    .eq("id", listingId)
    .select("id");
  if (answer.error) throw new BackendFailure(answer.error);
  if (!wroteRow(answer.data)) throw new Error(LISTING_NOT_WRITTEN);
}

/** Deletes the listing with its releases, then their stored pictures and packages. */
export async function takeDownListing(
  listingId: string,
  client: BackendClient = getBackendClient(),
): Promise<void> {
  if (listingId.trim() === "") throw new Error("A listing is required to take it down.");
  const releases = await client
    .from("profile_versions")
    .select("screenshot_paths, cover_path, thumb_path, package_path")
    .eq("profile_id", listingId);
  if (releases.error) throw new BackendFailure(releases.error);
  const listing = await client.from("published_profiles").select("banner_path").eq("id", listingId);
  const rows: Row[] = Array.isArray(releases.data) ? releases.data : [];
  const listingRow: unknown = Array.isArray(listing.data) ? listing.data[0] : null;
  const deleted = await client.from("published_profiles").delete().eq("id", listingId).select("id");
  if (deleted.error) throw new BackendFailure(deleted.error);
  if (!wroteRow(deleted.data)) throw new Error(LISTING_NOT_WRITTEN);
  const banner =
    isRow(listingRow) && hasText(listingRow.banner_path as string)
      ? [listingRow.banner_path as string]
      : [];
  const screenshots = rows.flatMap(releasePicturePaths);
  const packages = rows.map((r) => r.package_path).filter((p): p is string => hasText(p as string));
  await removeListingPictures([...screenshots, ...banner], client);
  await removeStorageObjects(PACKAGES_BUCKET, packages, client);
}
