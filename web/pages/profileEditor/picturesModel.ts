/**
 * The pictures panel's state as one reducer, and what its buttons change of a UI's details: the
 * status line after adding pictures, the picture being framed, the pictures shown full size, and
 * which zones and blocks the panel shows for what the UI holds and carries elsewhere.
 */
import type { PictureCrop } from "../../app/sharing/cropPicture";
import type { ProfileDetails } from "../../app/sharing/profile";
import {
  SCREENSHOTS_MAX,
  mergePicturePaths,
  pictureAddSentence,
  pictureRefusalSentences,
  type CarriedPictures,
  type PictureRefusal,
} from "./rules";
import { PICTURE_FILE } from "./usePictureDrop";

export const NOT_A_PICTURE = "That file is not a picture Ondri can read.";

export type Framing = { kind: "card" | "banner"; file: Blob };
export type Viewing = { pictures: string[]; index: number };

export type PicturesState = {
  /** What the last pictures added came to, when something was left out. */
  status: string | null;
  framing: Framing | null;
  viewing: Viewing | null;
};

export type PicturesAction =
  | { type: "status"; status: string | null }
  | { type: "frame"; framing: Framing | null }
  | { type: "view"; viewing: Viewing | null };

export const initialPictures = (): PicturesState => ({
  status: null,
  framing: null,
  viewing: null,
});

export function picturesReducer(state: PicturesState, action: PicturesAction): PicturesState {
  switch (action.type) {
    case "status":
      return { ...state, status: action.status };
    case "frame":
      return { ...state, framing: action.framing };
    case "view":
      return { ...state, viewing: action.viewing };
  }
}

/** Files from the dialog or a drop: the picture names kept, and how many were not pictures. */
export function pickedPictures(paths: readonly string[]) {
  const accepted = paths.filter((p) => PICTURE_FILE.test(p));
  return { accepted, rejected: paths.length - accepted.length };
}

/**
 * Screenshots added after their checks: the new list when one was added, and the status line
 * when anything was left out.
 */
export function screenshotsAdded(
  current: readonly string[],
  kept: readonly string[],
  rejected: number,
  refused: readonly PictureRefusal[],
): { screenshotPaths: string[] | null; status: string | null } {
  const merge = mergePicturePaths(current, kept, SCREENSHOTS_MAX);
  const leftOut = rejected > 0 || refused.length > 0 || merge.duplicates > 0 || merge.overflow > 0;
  return {
    screenshotPaths: merge.added > 0 ? merge.paths : null,
    status: leftOut ? pictureAddSentence(merge, rejected, refused) : null,
  };
}

/** Why the first accepted file cannot be the banner, or null when it can. */
export function bannerRefusal(
  first: string | undefined,
  refused: readonly PictureRefusal[],
): string | null {
  if (first === undefined) return NOT_A_PICTURE;
  return refused.length > 0 ? pictureRefusalSentences(refused).join(" ") : null;
}

/** Removing a screenshot; the card's framing went with the first one. */
export const withoutScreenshot = (
  shots: readonly string[],
  index: number,
): Partial<ProfileDetails> => ({
  screenshotPaths: shots.filter((_, i) => i !== index),
  ...(index === 0 ? { coverCrop: null } : {}),
});

/** A screenshot made the preview: first in the list, framed anew. */
export function asPreview(shots: readonly string[], index: number): Partial<ProfileDetails> {
  const paths = [...shots];
  const [moved] = paths.splice(index, 1);
  return { screenshotPaths: [moved!, ...paths], coverCrop: null };
}

export const framedPart = (kind: Framing["kind"], crop: PictureCrop): Partial<ProfileDetails> =>
  kind === "card" ? { coverCrop: crop } : { bannerCrop: crop };

/** Which blocks the panel shows: a zone to drop on only where the UI has nothing to show. */
export function pictureBlocks(details: ProfileDetails, carried: CarriedPictures) {
  const shots = details.screenshotPaths;
  const carriedShots = shots.length === 0 && carried.screenshotUrls.length > 0;
  return {
    full: shots.length >= SCREENSHOTS_MAX,
    bannerZone: details.bannerPath === null && carried.bannerUrl === null,
    carriedShots,
    shotZone: shots.length === 0 && !carriedShots,
  };
}
