/** The pictures of a shared interface, written into the installation's Pictures folder. */
import { arrayOf, isString } from "../shape";
import { commandTable, requireDesktop, requireText } from "./call";

const NO_ID = "This UI has no id yet, so its pictures have nowhere to go.";

const pictures = commandTable({
  download_profile_pictures: {
    guard: arrayOf(isString),
    invalid: "The pictures could not be read back after fetching them.",
    fallback: "The pictures could not be fetched.",
  },
  extract_package_pictures: {
    guard: arrayOf(isString),
    invalid: "The pictures could not be read back after copying them.",
    fallback: "The pictures could not be read from the package.",
  },
});

/** Fetches the pictures at `urls`; answers the files written, in the same order. */
export async function downloadProfilePictures(
  gamePath: string,
  profileId: string,
  urls: readonly string[],
): Promise<string[]> {
  requireDesktop("Fetching pictures needs the desktop app.");
  const path = requireText(gamePath, "Pick a WoW installation first.");
  const id = requireText(profileId, NO_ID);
  if (urls.length === 0) return [];
  return pictures.download_profile_pictures({ gamePath: path, profileId: id, urls });
}

/** Copies a package's screenshots out; answers the files written, in the package's order. */
export async function extractPackagePictures(
  gamePath: string,
  profileId: string,
  exportPath: string,
): Promise<string[]> {
  requireDesktop("Reading a package needs the desktop app.");
  const located = "The package could not be located.";
  const args = {
    gamePath: requireText(gamePath, located),
    profileId: requireText(profileId, NO_ID),
    exportPath: requireText(exportPath, located),
  };
  return pictures.extract_package_pictures(args);
}

/** The editor's name for fetching a UI's published pictures onto this PC. */
export const fetchPublishedPictures = downloadProfilePictures;
