/**
 * The pictures of a listing in the public pictures bucket: up to six screenshots, a cover and a
 * thumbnail per release, one banner per listing. They are made from the UI's own picture files,
 * or from the built package's when it has none, as JPEGs of fixed sizes; what a failed or
 * superseded write leaves behind is removed again.
 */
import { getBackendClient, type BackendClient } from "../backend/index";
import { BackendFailure, type Row } from "../backend/client";
import { readProfileScreenshotPreview } from "../commands/index";
import {
  canvasPainter,
  cropPictureToJpeg,
  scalePictureToJpeg,
  type PictureCrop,
  type PicturePainter,
} from "./cropPicture";
import { PICTURES_BUCKET } from "./profilePublishing";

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

export function toolsOf(tools: Partial<PictureTools>): PictureTools {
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

/** The pictures a release row names: its screenshots, then its cover and thumbnail. */
export function releasePicturePaths(row: Row): string[] {
  return [
    ...strings(row.screenshot_paths),
    ...[nonEmpty(row.cover_path), nonEmpty(row.thumb_path)].filter((p): p is string => p !== null),
  ];
}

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
