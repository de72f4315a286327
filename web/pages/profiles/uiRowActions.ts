/** What a row of My UIs does when the author deletes a UI or moves its listing, and what it says. */
import { useState } from "react";
import { errorMessage } from "../../app/errors";
import { notify } from "../../app/notifications";
import { shareLinkFor } from "../../app/account/deepLinks";
import type { SavedProfile } from "../../app/sharing/profile";
import type { useProfileLibrary } from "../../hooks/useProfileLibrary";
import type { ListingReach, OwnListing } from "./ownListings";
import type { useOwnListings } from "./useOwnListings";

type Library = ReturnType<typeof useProfileLibrary>;
type Own = ReturnType<typeof useOwnListings>;

export async function copyLink(listing: OwnListing, name: string) {
  try {
    await navigator.clipboard.writeText(shareLinkFor(listing.slug));
    notify.success("Link copied", `Anyone with it can open ${name}.`);
  } catch (failure) {
    notify.error("Could not copy the link", errorMessage(failure, "Copying failed."));
  }
}

/** The question asked before a UI is deleted, by what its listing takes with it. */
export function deleteQuestion(name: string, reach: ListingReach | null, listed: boolean): string {
  return reach === "removed"
    ? `Delete the UI ${name}? Its listing was removed by moderation and stays as moderation left it. Files you already exported stay on disk.`
    : reach === "explore"
      ? `Delete the UI ${name}? It comes off Explore too — its releases go and the link stops working. Files you already exported stay on disk.`
      : listed
        ? `Delete the UI ${name}? Its listing goes too — its releases go and the link stops working. Files you already exported stay on disk.`
        : `Delete the UI ${name}? Files you already exported stay on disk.`;
}

/** Why the UI stayed when its listing could not be taken down. */
function keptSentence(name: string, reach: ListingReach | null): string {
  return reach === "explore"
    ? `${name} is still on Explore, so it was kept in your library too.`
    : reach === "link"
      ? `${name} can still be opened through its link, so it was kept in your library too.`
      : `The listing of ${name} could not be taken down, so the UI was kept in your library too.`;
}

/** What went with a deleted UI. */
function goneSentence(name: string, reach: ListingReach | null): string {
  return reach === null
    ? `${name} is gone from your library.`
    : reach === "removed"
      ? `${name} is gone from your library. Its listing was removed by moderation and stays as moderation left it; nobody else can open it.`
      : reach === "explore"
        ? `${name} is gone from your library and off Explore.`
        : `${name} is gone from your library, and its listing is taken down.`;
}

async function moveListing(
  own: Own,
  listing: OwnListing,
  name: string,
  visibility: "public" | "unlisted",
) {
  try {
    await own.setVisibility.mutateAsync({ id: listing.id, visibility });
    if (visibility === "public")
      notify.success("Back on Explore", `${name} can be found by anyone browsing Explore again.`);
    else
      notify.success(
        "Taken off Explore",
        `${name} is no longer listed. Anyone with the link can still open and install it.`,
      );
  } catch (failure) {
    notify.error(
      "Could not change where this UI appears",
      errorMessage(failure, "Writing the listing failed."),
    );
  }
}

/** Deletes the UI, its listing first; a listing moderation removed is moderation's to keep. */
async function deleteUi(
  library: Library,
  own: Own,
  profile: SavedProfile,
  listing: OwnListing | null,
  reach: ListingReach | null,
) {
  const name = profile.name;
  if (listing && reach !== "removed") {
    try {
      await own.unpublish.mutateAsync(listing.id);
    } catch (failure) {
      notify.error(
        "Could not delete the UI",
        `${keptSentence(name, reach)} ${errorMessage(failure, "Taking the listing down failed.")}`,
      );
      return;
    }
  }
  try {
    await library.remove.mutateAsync(profile.id);
    notify.success(
      "UI deleted",
      `${goneSentence(name, reach)} Files you already exported are untouched.`,
    );
  } catch (failure) {
    notify.error("Could not delete the UI", errorMessage(failure, "Removing the UI failed."));
  }
}

/** The row's question before a delete, and the delete and move it asks for. */
export function useUiRowActions(
  library: Library,
  own: Own,
  profile: SavedProfile,
  listing: OwnListing | null,
  reach: ListingReach | null,
) {
  const [asking, setAsking] = useState(false);
  const [busy, setBusy] = useState(false);
  const moveTo = async (visibility: "public" | "unlisted") => {
    if (!listing) return;
    await moveListing(own, listing, profile.name, visibility);
  };
  const remove = async () => {
    setBusy(true);
    try {
      await deleteUi(library, own, profile, listing, reach);
    } finally {
      setBusy(false);
      setAsking(false);
    }
  };
  return { asking, setAsking, busy, moveTo, remove };
}
