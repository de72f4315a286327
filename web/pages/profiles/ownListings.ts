/** How My UIs sorts, filters and badges the author's UIs, listings and files. */
import type { ExportEntry } from "../../app/commands";
import type { SavedProfile } from "../../app/sharing/profile";
import type { OwnListing } from "../../app/sharing/accountListings";
import { packageTitle } from "./profileFromPackage";

export type { OwnListing };

/** What the badge of a UI says once its listing state is known; null: no listing. */
export function listingBadge(listing: OwnListing | null): string {
  if (listing === null) return "Draft";
  if (listing.moderationState === "hidden" || listing.moderationState === "removed")
    return "Hidden";
  if (listing.visibility === "public") return "Published";
  if (listing.visibility === "unlisted") return "Link only";
  return "Draft";
}

/** Who can reach a listing now: moderation's word before the author's choice. */
export type ListingReach = "explore" | "link" | "draft" | "hidden" | "removed";

export function listingReach(listing: OwnListing): ListingReach {
  if (listing.moderationState === "removed") return "removed";
  if (listing.moderationState === "hidden") return "hidden";
  if (listing.visibility === "public") return "explore";
  if (listing.visibility === "unlisted") return "link";
  return "draft";
}

/** What moderation's state means for the people the author shares with; null when visible. */
export function moderationSentence(reach: ListingReach): string | null {
  if (reach === "hidden")
    return "Moderation has hidden it: nobody else can find or open it until moderation shows it again.";
  if (reach === "removed")
    return "Moderation removed it: nobody else can find or open it, and only moderation can change it.";
  return null;
}

export type UiFilter = "all" | "published" | "linkOnly" | "drafts" | "hidden";

/** Where a UI counts among the chips: what moderation hid or removed is neither published nor a draft. */
export function uiFilterOf(listing: OwnListing | null | undefined): Exclude<UiFilter, "all"> {
  if (!listing) return "drafts";
  if (listing.moderationState === "hidden" || listing.moderationState === "removed")
    return "hidden";
  if (listing.visibility === "public") return "published";
  if (listing.visibility === "unlisted") return "linkOnly";
  return "drafts";
}

export function matchesUiQuery(profile: SavedProfile, query: string): boolean {
  const q = query.trim().toLowerCase();
  if (q === "") return true;
  return [profile.name, profile.summary, profile.description, ...profile.tags].some((text) =>
    text.toLowerCase().includes(q),
  );
}

/** Own listings whose UI is no longer in this library. */
export function orphanedListings(
  listings: readonly OwnListing[],
  library: readonly SavedProfile[],
): OwnListing[] {
  const ids = new Set(library.map((p) => p.id));
  return listings.filter(
    (l) => l.libraryId === null || l.libraryId === "" || !ids.has(l.libraryId),
  );
}

export type FileSort = "newest" | "oldest" | "largest" | "name";

const unix = (value: string | null) => {
  const n = Number(value ?? "");
  return Number.isFinite(n) ? n : 0;
};

export function sortFiles(entries: readonly ExportEntry[], sort: FileSort): ExportEntry[] {
  const list = [...entries];
  if (sort === "newest") list.sort((a, b) => unix(b.createdAtUnix) - unix(a.createdAtUnix));
  if (sort === "oldest") list.sort((a, b) => unix(a.createdAtUnix) - unix(b.createdAtUnix));
  if (sort === "largest") list.sort((a, b) => b.sizeBytes - a.sizeBytes);
  if (sort === "name") list.sort((a, b) => packageTitle(a).localeCompare(packageTitle(b)));
  return list;
}

export function matchesFileQuery(entry: ExportEntry, query: string): boolean {
  const q = query.trim().toLowerCase();
  if (q === "") return true;
  return [entry.profileName ?? "", entry.description ?? "", entry.fileName].some((text) =>
    text.toLowerCase().includes(q),
  );
}
