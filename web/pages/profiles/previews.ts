/**
 * Which picture stands for a UI in My UIs: what this PC holds first (its own screenshot, then a
 * package built from it), then what the account holds, then what its listing shows.
 */
import type { ExportEntry } from "../../app/commands";
import type { PictureCrop } from "../../app/sharing/cropPicture";
import type { SavedProfile } from "../../app/sharing/profile";
import type { OwnListing } from "./ownListings";

export type ProfilePreview =
  /** The UI's first screenshot on this PC, framed as its card. */
  | { kind: "local"; src: string; crop: PictureCrop | null }
  /** The thumbnail of a package of this UI; its viewer shows that package's screenshots. */
  | { kind: "package"; src: string; exportPath: string; count: number }
  | { kind: "account"; src: string; pictures: string[] }
  | { kind: "listing"; src: string; pictures: string[] };

export type PreviewSources = {
  /** The first local screenshot of each library UI that could be read, by path. */
  localPictures: Readonly<Record<string, string>>;
  packages: readonly ExportEntry[];
  /** Package thumbnails by export path; a package without one is left out. */
  packageThumbnails: Readonly<Record<string, string | null>>;
  /** The account's library pictures by UI id. */
  accountPictures: Readonly<Record<string, { screenshotUrls: string[] }>>;
  listing: OwnListing | null;
  /** The screenshots of the listing's current release. */
  releaseScreenshots: readonly string[];
};

const unix = (value: string | null | undefined) => {
  const n = Number(value ?? "");
  return Number.isFinite(n) ? n : 0;
};

/** The newest package of the UI that carries screenshots and whose thumbnail was read. */
export function newestPackageWithPictures(
  profileId: string,
  packages: readonly ExportEntry[],
  thumbnails: Readonly<Record<string, string | null>>,
): { entry: ExportEntry; thumbnail: string } | null {
  const own = packages
    .filter((p) => p.profileId === profileId && p.screenshotCount > 0)
    .sort((a, b) => unix(b.createdAtUnix) - unix(a.createdAtUnix));
  for (const entry of own) {
    const thumbnail = thumbnails[entry.exportPath];
    if (thumbnail) return { entry, thumbnail };
  }
  return null;
}

export function pickProfilePreview(
  profile: Pick<SavedProfile, "id" | "screenshotPaths" | "coverCrop">,
  sources: PreviewSources,
): ProfilePreview | null {
  const first = profile.screenshotPaths[0];
  const local = first !== undefined ? sources.localPictures[first] : undefined;
  if (local) return { kind: "local", src: local, crop: profile.coverCrop };
  const built = newestPackageWithPictures(profile.id, sources.packages, sources.packageThumbnails);
  if (built)
    return {
      kind: "package",
      src: built.thumbnail,
      exportPath: built.entry.exportPath,
      count: built.entry.screenshotCount,
    };
  const account = sources.accountPictures[profile.id]?.screenshotUrls ?? [];
  if (account.length > 0) return { kind: "account", src: account[0]!, pictures: account };
  const listing = sources.listing;
  const shots = [...sources.releaseScreenshots];
  if (listing?.thumbImageUrl)
    return {
      kind: "listing",
      src: listing.thumbImageUrl,
      pictures: shots.length > 0 ? shots : [listing.thumbImageUrl],
    };
  if (shots.length > 0) return { kind: "listing", src: shots[0]!, pictures: shots };
  return null;
}
