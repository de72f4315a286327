/**
 * The signed-in author's own listings as My UIs needs them, with where each appears, and the two
 * changes the page makes to them: where a listing appears, and taking it down.
 */
import { getBackendClient, type BackendClient } from "../../app/backend";
import { BackendFailure } from "../../app/backend/client";
import {
  isMissingColumn,
  listingColumns,
  readListingRows,
  type PublishedListing,
} from "../../hooks/profilePublishing";
import type { ExportEntry } from "../../app/commands";
import type { SavedProfile } from "../../hooks/profile";
import { packageTitle } from "./profileFromPackage";

export type OwnListing = PublishedListing & { moderationState: string; updatedAt: string };
export type ListingVisibility = "public" | "unlisted" | "draft";

export const OVERVIEW_BAD_SHAPE = "The listing overview has an unexpected shape.";

export async function listOwnListings(
  userId: string,
  client: BackendClient = getBackendClient(),
): Promise<OwnListing[]> {
  if (userId.trim() === "") return [];
  const read = (columns: string) =>
    client
      .from("published_profiles")
      .select(`${columns}, moderation_state, updated_at`)
      .eq("user_id", userId)
      .order("updated_at", { ascending: false });
  let answer = await read(listingColumns.full);
  if (answer.error && isMissingColumn(answer.error)) answer = await read(listingColumns.short);
  if (answer.error) throw new BackendFailure(answer.error);
  if (!Array.isArray(answer.data)) throw new Error(OVERVIEW_BAD_SHAPE);
  const raw = new Map(answer.data.map((row) => [row.id, row]));
  return readListingRows(answer.data).map((listing) => {
    const row = raw.get(listing.id) ?? {};
    return {
      ...listing,
      moderationState: typeof row.moderation_state === "string" ? row.moderation_state : "visible",
      updatedAt: typeof row.updated_at === "string" ? row.updated_at : "",
    };
  });
}

export async function setListingVisibility(
  listingId: string,
  visibility: ListingVisibility,
  client: BackendClient = getBackendClient(),
): Promise<void> {
  if (listingId.trim() === "") throw new Error("A listing is required to change where it appears.");
  const answer = await client.from("published_profiles").update({ visibility }).eq("id", listingId);
  if (answer.error) throw new BackendFailure(answer.error);
}

/** Removes the listing row; its releases go with it, so the link stops working. */
export async function takeDownListing(
  listingId: string,
  client: BackendClient = getBackendClient(),
): Promise<void> {
  if (listingId.trim() === "") throw new Error("A listing is required to take it down.");
  const answer = await client.from("published_profiles").delete().eq("id", listingId);
  if (answer.error) throw new BackendFailure(answer.error);
}

/** What the row's badge says; null while the listing state is not known. */
export function listingBadge(listing: OwnListing | null): string {
  if (listing === null) return "Draft";
  if (listing.moderationState === "hidden" || listing.moderationState === "removed")
    return "Hidden";
  if (listing.visibility === "public") return "Published";
  if (listing.visibility === "unlisted") return "Link only";
  return "Draft";
}

export type UiFilter = "all" | "published" | "linkOnly" | "drafts";

export function uiFilterOf(listing: OwnListing | null | undefined): Exclude<UiFilter, "all"> {
  if (!listing) return "drafts";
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
