/**
 * The pictures of a listing in the public pictures bucket: up to six screenshots, a cover and a
 * thumbnail per release, one banner per listing. They are made from the UI's own picture files,
 * or from the built package's when it has none, as JPEGs of fixed sizes; what a failed or
 * superseded write leaves behind is removed again.
 */
import { getBackendClient, isBackendConfigured, type BackendClient } from "../backend/index";
import { BackendFailure, type BackendError, type Row } from "../backend/client";
import { LIMITS } from "../backend/limits";
import { readProfileScreenshotPreview } from "../commands/index";
import type { SharedAddonReference } from "../commands/shared";
import {
  canvasPainter,
  cropPictureToJpeg,
  scalePictureToJpeg,
  type PictureCrop,
  type PicturePainter,
} from "./cropPicture";
import type { SavedProfile } from "./profile";
import { isMissingColumn, PICTURES_BUCKET, pictureAddressOf } from "./profilePublishing";

/** Box sizes (JPEG); the quality of a cropped picture is `cropPictureToJpeg`'s own. */
export const listingPictureSizes = {
  screenshot: { width: 1920, height: 1080, quality: 0.85 },
  cover: { width: 1280, height: 720 },
  thumbnail: { width: 480, height: 270 },
  banner: { width: 2000, height: 500, quality: 0.85 },
} as const;

export const LISTING_SCREENSHOTS_MAX = 6;

/** Positions of the pictures that are not screenshots (screenshots take 0 to 5). */
export const picturePositions = { banner: -1, cover: -2, thumbnail: -3 } as const;

export const ACCEPTED_PICTURE_TYPES = ["image/png", "image/jpeg", "image/webp"] as const;

/** The part of a UI its listing pictures are made from. */
export type PictureUi = {
  id: string;
  screenshotPaths: readonly string[];
  bannerPath: string | null;
  coverCrop: PictureCrop | null;
  bannerCrop: PictureCrop | null;
};

/** The built package's own pictures, as data addresses. */
export type PackagePictures = { screenshots: readonly string[]; banner: string | null };

export type BannerChange = { kind: "kept" } | { kind: "uploaded"; path: string } | { kind: "none" };

export type CopiedReleasePictures = {
  screenshotPaths: string[];
  cover: { cover: string | null; thumb: string | null };
  copied: string[];
};

/** What the picture operations work with; the program's own unless a test gives others. */
export type PictureTools = {
  client: BackendClient;
  painter: PicturePainter;
  /** A picture file of this PC as a data address. */
  readLocalPicture: (path: string) => Promise<string>;
  /** Milliseconds since 1970. */
  now: () => number;
};

function toolsOf(tools: Partial<PictureTools>): PictureTools {
  return {
    client: tools.client ?? getBackendClient(),
    painter: tools.painter ?? canvasPainter,
    readLocalPicture: tools.readLocalPicture ?? readProfileScreenshotPreview,
    now: tools.now ?? Date.now,
  };
}

const extensionOf = (contentType: string) =>
  contentType === "image/jpeg" ? "jpg" : contentType === "image/webp" ? "webp" : "png";

/** "{user}/{library}/{ms}-{position + 1}.{ext}": the banner ends in -0, cover --1, thumbnail --2. */
export function listingPicturePath(
  userId: string,
  libraryId: string,
  position: number,
  contentType: string,
  ms: number,
): string {
  return `${userId}/${libraryId}/${Math.trunc(ms)}-${position + 1}.${extensionOf(contentType)}`;
}

function contentTypeOfPath(path: string): string {
  const lower = path.toLowerCase();
  if (lower.endsWith(".png")) return "image/png";
  if (lower.endsWith(".webp")) return "image/webp";
  return "image/jpeg";
}

type Source = () => Promise<string>;

/** The UI's own picture files when it has any, else the package's pictures. */
function pictureSources(ui: PictureUi, pkg: PackagePictures | null, tools: PictureTools): Source[] {
  if (ui.screenshotPaths.length > 0)
    return ui.screenshotPaths.map((path) => () => tools.readLocalPicture(path));
  return (pkg?.screenshots ?? []).map((address) => () => Promise.resolve(address));
}

function bannerSource(ui: PictureUi, pkg: PackagePictures | null, tools: PictureTools) {
  const path = ui.bannerPath;
  if (path !== null && path.trim() !== "") return () => tools.readLocalPicture(path);
  const banner = pkg?.banner ?? null;
  return banner !== null ? () => Promise.resolve(banner) : null;
}

function storageFailure(error: { message: string; statusCode?: string }): Error {
  return Object.assign(new Error(error.message), { statusCode: error.statusCode });
}

async function upload(tools: PictureTools, path: string, picture: Blob): Promise<void> {
  const { error } = await tools.client.storage
    .from(PICTURES_BUCKET)
    .upload(path, picture, { contentType: "image/jpeg" });
  if (error) throw storageFailure(error);
}

/** One removal call for all paths; a removal never fails the caller. */
export async function removeStorageObjects(
  bucket: string,
  paths: readonly string[],
  client?: BackendClient,
): Promise<void> {
  if (paths.length === 0) return;
  try {
    await (client ?? getBackendClient()).storage.from(bucket).remove([...paths]);
  } catch {
    // An object left behind costs storage, not data.
  }
}

export function removeListingPictures(
  paths: readonly string[],
  client?: BackendClient,
): Promise<void> {
  return removeStorageObjects(PICTURES_BUCKET, paths, client);
}

/**
 * The screenshots, scaled to fit 1920 × 1080, in source order. An unreadable picture is skipped
 * and its number not reused; a failed upload takes back the ones before it and fails.
 */
export async function uploadListingScreenshots(
  userId: string,
  ui: PictureUi,
  pkg: PackagePictures | null,
  given: Partial<PictureTools> = {},
): Promise<string[]> {
  const tools = toolsOf(given);
  const sources = pictureSources(ui, pkg, tools).slice(0, LISTING_SCREENSHOTS_MAX);
  if (sources.length === 0) return [];
  const ms = tools.now();
  const { width, height, quality } = listingPictureSizes.screenshot;
  const uploaded: string[] = [];
  for (const [position, source] of sources.entries()) {
    let picture: Blob;
    try {
      picture = await scalePictureToJpeg(await source(), width, height, quality, tools.painter);
    } catch {
      continue;
    }
    const path = listingPicturePath(userId, ui.id, position, "image/jpeg", ms);
    try {
      await upload(tools, path, picture);
    } catch (failure) {
      await removeListingPictures(uploaded, tools.client);
      throw failure;
    }
    uploaded.push(path);
  }
  return uploaded;
}

/**
 * The card picture (only with a framing of the UI's) and the thumbnail (framed, or centred) of
 * the first picture. Any failure stops quietly with what was made before it.
 */
export async function uploadCoverPictures(
  userId: string,
  ui: PictureUi,
  pkg: PackagePictures | null,
  given: Partial<PictureTools> = {},
): Promise<{ cover: string | null; thumb: string | null }> {
  const tools = toolsOf(given);
  const source = pictureSources(ui, pkg, tools)[0];
  const made = { cover: null as string | null, thumb: null as string | null };
  if (!source) return made;
  const ms = tools.now();
  try {
    if (ui.coverCrop) {
      const { width, height } = listingPictureSizes.cover;
      const picture = await cropPictureToJpeg(
        await source(),
        ui.coverCrop,
        width,
        height,
        tools.painter,
      );
      const path = listingPicturePath(userId, ui.id, picturePositions.cover, "image/jpeg", ms);
      await upload(tools, path, picture);
      made.cover = path;
    }
    const { width, height } = listingPictureSizes.thumbnail;
    const picture = await cropPictureToJpeg(
      await source(),
      ui.coverCrop ?? null,
      width,
      height,
      tools.painter,
    );
    const path = listingPicturePath(userId, ui.id, picturePositions.thumbnail, "image/jpeg", ms);
    await upload(tools, path, picture);
    made.thumb = path;
  } catch {
    // A listing without a card picture still shows; the release is what matters.
  }
  return made;
}

/** The banner: framed to 2000 × 500, or scaled to fit it; an unreadable one keeps the old. */
export async function uploadListingBanner(
  userId: string,
  ui: PictureUi,
  pkg: PackagePictures | null,
  given: Partial<PictureTools> = {},
): Promise<BannerChange> {
  const tools = toolsOf(given);
  const source = bannerSource(ui, pkg, tools);
  if (!source) return { kind: "none" };
  const { width, height, quality } = listingPictureSizes.banner;
  let picture: Blob;
  try {
    const address = await source();
    picture = ui.bannerCrop
      ? await cropPictureToJpeg(address, ui.bannerCrop, width, height, tools.painter)
      : await scalePictureToJpeg(address, width, height, quality, tools.painter);
  } catch {
    return { kind: "kept" };
  }
  const path = listingPicturePath(
    userId,
    ui.id,
    picturePositions.banner,
    "image/jpeg",
    tools.now(),
  );
  await upload(tools, path, picture);
  return { kind: "uploaded", path };
}

/** The listing columns a banner change writes. */
export function bannerColumns(change: BannerChange): Row {
  if (change.kind === "uploaded") return { banner_path: change.path };
  if (change.kind === "none") return { banner_path: null };
  return {};
}

const strings = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : [];
const nonEmpty = (value: unknown): string | null =>
  typeof value === "string" && value !== "" ? value : null;

async function readReleasePictures(client: BackendClient, releaseId: string) {
  const answer = await client
    .from("profile_versions")
    .select("screenshot_paths, cover_path, thumb_path")
    .eq("id", releaseId);
  const row: unknown = Array.isArray(answer.data) ? answer.data[0] : null;
  return {
    error: answer.error,
    row: typeof row === "object" && row !== null ? (row as Row) : null,
  };
}

/**
 * A new release without pictures of its own reuses the previous release's, as copies; a copy
 * that fails names the old object instead, which both releases then share.
 */
export async function copyReleasePictures(
  userId: string,
  libraryId: string,
  releaseId: string | null,
  given: Partial<PictureTools> = {},
): Promise<CopiedReleasePictures> {
  const empty: CopiedReleasePictures = {
    screenshotPaths: [],
    cover: { cover: null, thumb: null },
    copied: [],
  };
  if (!releaseId) return empty;
  const tools = toolsOf(given);
  const { error, row } = await readReleasePictures(tools.client, releaseId);
  if (error || row === null) return empty;
  const ms = tools.now();
  const bucket = tools.client.storage.from(PICTURES_BUCKET);
  const copied: string[] = [];
  const copy = async (from: string, position: number): Promise<string> => {
    const to = listingPicturePath(userId, libraryId, position, contentTypeOfPath(from), ms);
    try {
      const { error: failed } = await bucket.copy(from, to);
      if (failed) return from;
    } catch {
      return from;
    }
    copied.push(to);
    return to;
  };
  const screenshotPaths: string[] = [];
  for (const [position, path] of strings(row.screenshot_paths).entries())
    screenshotPaths.push(await copy(path, position));
  const coverPath = nonEmpty(row.cover_path);
  const thumbPath = nonEmpty(row.thumb_path);
  const cover = coverPath !== null ? await copy(coverPath, picturePositions.cover) : null;
  const thumb = thumbPath !== null ? await copy(thumbPath, picturePositions.thumbnail) : null;
  return { screenshotPaths, cover: { cover, thumb }, copied };
}

/**
 * New pictures for a release from the UI's own files (a details update); answers the release's
 * old picture paths, which the caller removes once the listing update went through.
 */
export async function replaceReleasePictures(
  releaseId: string | null,
  { userId, ui }: { userId: string; ui: PictureUi },
  given: Partial<PictureTools> = {},
): Promise<string[]> {
  if (!releaseId || ui.screenshotPaths.length === 0) return [];
  const tools = toolsOf(given);
  const { error, row } = await readReleasePictures(tools.client, releaseId);
  if (error) throw new BackendFailure(error);
  const old = [
    ...strings(row?.screenshot_paths),
    ...[row?.cover_path, row?.thumb_path].filter((p): p is string => typeof p === "string"),
  ];
  const screenshots = await uploadListingScreenshots(userId, ui, null, tools);
  const cover = await uploadCoverPictures(userId, ui, null, tools);
  // The row rules answer an update of a release the caller may not change with no row, not
  // with an error: only a row back says the pictures were taken.
  const updated = await tools.client
    .from("profile_versions")
    .update({ screenshot_paths: screenshots, cover_path: cover.cover, thumb_path: cover.thumb })
    .eq("id", releaseId)
    .select("id");
  const taken = Array.isArray(updated.data) && updated.data.length === 1;
  if (updated.error || !taken) {
    const made = [cover.cover, cover.thumb].filter((p): p is string => p !== null);
    await removeListingPictures([...screenshots, ...made], tools.client);
    throw updated.error
      ? new BackendFailure(updated.error)
      : new Error("This release could not be changed.");
  }
  return old;
}

const BASE64 = /^[A-Za-z0-9+/]+={0,2}$/;

/** A picture's bytes from a strict data address of an accepted type, or null. */
export function readPictureDataUrl(
  text: string,
): { bytes: Uint8Array; contentType: string } | null {
  const match = /^data:([^;,]*);base64,(.*)$/is.exec(text);
  if (!match) return null;
  const contentType = match[1]!.toLowerCase();
  const data = match[2]!;
  if (!(ACCEPTED_PICTURE_TYPES as readonly string[]).includes(contentType)) return null;
  if (data === "" || data.length % 4 !== 0 || !BASE64.test(data)) return null;
  try {
    const binary = atob(data);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
    return { bytes, contentType };
  } catch {
    return null;
  }
}

// ---------------------------------------------------------------------------
// Publishing rules: limits, link names and versions.

export const publishingLimits = {
  nameMax: LIMITS.listing_name,
  summaryMax: LIMITS.listing_summary,
  descriptionMax: LIMITS.ui_description,
  changelogMax: LIMITS.changelog,
  versionMax: LIMITS.release_version,
  tagsMax: LIMITS.tags,
  tagLengthMax: LIMITS.tag,
  screenshotsMax: LIMITS.release_pictures,
  slugMin: LIMITS.link_name_shortest,
  slugMax: LIMITS.link_name_longest,
} as const;

/** Words of the site's own addresses, never a listing's link name. */
export const RESERVED_LINK_NAMES: ReadonlySet<string> = new Set([
  "admin",
  "api",
  "app",
  "auth",
  "about",
  "blog",
  "download",
  "downloads",
  "explore",
  "help",
  "import",
  "legal",
  "login",
  "logout",
  "marketplace",
  "new",
  "p",
  "privacy",
  "profile",
  "profiles",
  "register",
  "search",
  "settings",
  "signin",
  "signup",
  "support",
  "terms",
  "ondri",
]);

export type PublishingFacts = {
  name: string;
  version: string;
  summary: string;
  description: string;
  changelog: string;
  tags: readonly string[];
  screenshotCount: number;
  hasContent: boolean;
  hasShareCharacter: boolean;
  signedIn: boolean;
};

/** Everything that keeps a UI from being published, in the order the editor lists them. */
export function publishingProblems(facts: PublishingFacts): string[] {
  const limits = publishingLimits;
  const problems: string[] = [];
  const name = facts.name.trim();
  if (name === "") problems.push("Give the UI a name before publishing it.");
  else if (name.length > limits.nameMax)
    problems.push(`The name is ${name.length} characters. Explore shows up to ${limits.nameMax}.`);
  const version = facts.version.trim();
  if (version === "") problems.push("Give the release a version number, for example 1.0.0.");
  else if (!isReleaseVersion(version))
    problems.push(`Write the version as three numbers, like 1.0.0. \u201c${version}\u201d is not.`);
  const summary = facts.summary.trim();
  if (summary.length > limits.summaryMax)
    problems.push(
      `The summary is ${summary.length} characters. A listing card shows up to ${limits.summaryMax}.`,
    );
  if (facts.description.length > limits.descriptionMax)
    problems.push(
      `The description is ${facts.description.length} characters. A listing takes up to ${limits.descriptionMax}.`,
    );
  if (facts.changelog.length > limits.changelogMax)
    problems.push(
      `The changelog is ${facts.changelog.length} characters. A release takes up to ${limits.changelogMax}.`,
    );
  if (facts.tags.length > limits.tagsMax)
    problems.push(
      `You picked ${facts.tags.length} tags. A listing carries up to ${limits.tagsMax}.`,
    );
  if (facts.tags.some((tag) => tag.trim() === "" || tag.length > limits.tagLengthMax))
    problems.push(`Every tag needs text and stays under ${limits.tagLengthMax} characters.`);
  if (facts.screenshotCount > limits.screenshotsMax)
    problems.push(
      `A listing shows up to ${limits.screenshotsMax} pictures. Remove ${facts.screenshotCount - limits.screenshotsMax}.`,
    );
  if (!facts.hasContent)
    problems.push("Pick the AddOns and settings this UI is made of before publishing it.");
  if (!facts.hasShareCharacter)
    problems.push(
      "Say which character's setup this UI is, on the Settings step. That is what gets packaged.",
    );
  if (!facts.signedIn) problems.push("Sign in to publish a UI.");
  return problems;
}

export function isReleaseVersion(text: string): boolean {
  return /^\d+\.\d+\.\d+$/.test(text.trim());
}

/** The three boxes of the version: digits only, at most four each. */
export function versionParts(text: string): [string, string, string] {
  const parts = text.split(".");
  const part = (i: number) => (parts[i] ?? "").replace(/\D/g, "").slice(0, 4);
  return [part(0), part(1), part(2)];
}

/** What may stay of a typed version: digits and dots, three parts of at most four digits. */
export function cleanVersionInput(text: string): string {
  return text
    .replace(/[^\d.]/g, "")
    .split(".")
    .slice(0, 3)
    .map((part) => part.slice(0, 4))
    .join(".");
}

export type VersionLevel = "major" | "minor" | "patch";
const levelIndex: Record<VersionLevel, number> = { major: 0, minor: 1, patch: 2 };

/** The version stepped up at a level (1.2 at patch: 1.2.1), or null when it cannot be. */
export function nextVersion(text: string, level: VersionLevel): string | null {
  const match = /^([vV]?)(\d+(?:\.\d+)*)$/.exec(text.trim());
  if (!match) return null;
  const groups = match[2]!.split(".").map((group) => BigInt(group));
  const index = levelIndex[level];
  while (groups.length <= index) groups.push(0n);
  for (let i = index; i < groups.length; i += 1) groups[i] = i === index ? groups[i]! + 1n : 0n;
  const stepped = match[1]! + groups.join(".");
  return stepped.length > publishingLimits.versionMax ? null : stepped;
}

function versionGroups(text: string): bigint[] | null {
  const match = /^[vV]?(\d+(?:\.\d+)*)$/.exec(text.trim());
  return match ? match[1]!.split(".").map((group) => BigInt(group)) : null;
}

function compareVersionGroups(a: readonly bigint[], b: readonly bigint[]): number {
  for (let i = 0; i < Math.max(a.length, b.length); i += 1) {
    const x = a[i] ?? 0n;
    const y = b[i] ?? 0n;
    if (x !== y) return x < y ? -1 : 1;
  }
  return 0;
}

/**
 * The version a new release counts up from: the highest the listing holds, else the UI's own.
 * The account's releases decide, not this PC's record, which may be stale or hold a version a
 * publish chose and never put online.
 */
export function versionToCountFrom(own: string, published: readonly string[]): string {
  let best: { text: string; groups: bigint[] } | null = null;
  for (const text of published) {
    const groups = versionGroups(text);
    if (groups && (best === null || compareVersionGroups(groups, best.groups) > 0))
      best = { text: text.trim(), groups };
  }
  return best?.text ?? own;
}

/** A link name made of a text: letters without their marks, lower case, hyphens between words. */
export function linkNameOf(text: string): string {
  return text
    .normalize("NFKD")
    .replace(/\p{Diacritic}/gu, "")
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "");
}

const isReserved = (name: string) => RESERVED_LINK_NAMES.has(name);

/** The link names a new listing tries in turn: the name's own, then with the library id's tag. */
export function linkNameCandidates(name: string, libraryId: string): string[] {
  const { slugMin, slugMax } = publishingLimits;
  const tag = libraryId
    .replace(/[^A-Za-z0-9]/g, "")
    .slice(0, 6)
    .toLowerCase();
  let base = linkNameOf(name).slice(0, slugMax).replace(/-+$/, "");
  if (base.length < slugMin || isReserved(base)) base = linkNameOf(`ui ${tag !== "" ? tag : name}`);
  if (base.length < slugMin) base = "on-dri";
  const short = base.slice(0, Math.max(slugMax - (tag.length + 3), slugMin)).replace(/-+$/, "");
  const tagged = tag !== "" ? `${short}-${tag}` : short;
  const candidates: string[] = [];
  for (const candidate of [base, tagged, `${tagged}-2`, `${tagged}-3`]) {
    if (candidates.includes(candidate)) continue;
    if (candidate.length < slugMin || candidate.length > slugMax || isReserved(candidate)) continue;
    candidates.push(candidate);
  }
  return candidates;
}

// ---------------------------------------------------------------------------
// The owner's listings and releases.

export const PACKAGES_BUCKET = "ondri-profile-packages";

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

export const OWN_LISTING_COLUMNS =
  "id, library_id, slug, name, visibility, moderation_state, moderation_note, current_version_id, download_count, like_count, published_at, updated_at";
const OWN_LISTING_PICTURE_COLUMNS = ", banner_path, cover_image_path, thumb_image_path";

export const LISTING_LOOKUP_NEEDS_IDS =
  "A profile and an account are required to look up a listing.";
export const LISTING_BAD_SHAPE = "The listing has an unexpected shape.";
export const OVERVIEW_BAD_SHAPE = "The listing overview has an unexpected shape.";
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
  const screenshots = rows.flatMap((r) => [
    ...strings(r.screenshot_paths),
    ...[nonEmpty(r.cover_path), nonEmpty(r.thumb_path)].filter((p): p is string => p !== null),
  ]);
  const packages = rows.map((r) => r.package_path).filter((p): p is string => hasText(p as string));
  await removeListingPictures([...screenshots, ...banner], client);
  await removeStorageObjects(PACKAGES_BUCKET, packages, client);
}
