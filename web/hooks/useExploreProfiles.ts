/** The Explore page's reads: a filtered list, the followed creators' listings, card pictures. */
import { keepPreviousData, useQuery } from "@tanstack/react-query";
import { isBackendConfigured } from "../app/backend";
import { queryKeys } from "../app/queryKeys";
import { useAuthContext } from "../app/session";
import { readFollowedCreatorIds } from "../app/sharing/creatorFollows";
import {
  readTopCreators,
  countPublishedListings,
  explorePageSize,
  queryPublishedListings,
  readListingsOfAuthors,
  readReleasesByIds,
  type ListingRelease,
  type PublishedListing,
} from "../app/sharing/profilePublishing";

export type ExploreSort = "trending" | "newest" | "mostLiked";

export type ExploreProfilesInput = {
  search: string;
  tags: readonly string[];
  gameVersion: string | null;
  classTag: string | null;
  sort: ExploreSort;
  enabled?: boolean;
  /** How many to read: a page unless more were asked for. */
  limit?: number;
  /** Whether to count every match too (the results list says how many there are). */
  counted?: boolean;
};

const FRESH_MS = 60_000;
const FOLLOWED_LIMIT = 10;
const NO_LISTINGS: PublishedListing[] = [];

export function useExploreProfiles(input: ExploreProfilesInput) {
  const configured = isBackendConfigured();
  const limit = input.limit ?? explorePageSize;
  const filters = {
    search: input.search.trim(),
    tags: input.tags,
    gameVersion: input.gameVersion,
    classTag: input.classTag,
    sort: input.sort,
  };
  const key = (what: number | "count") =>
    queryKeys.explorePublishedProfiles(
      input.search,
      input.tags,
      input.gameVersion,
      input.classTag,
      input.sort,
      what,
    );
  const query = useQuery({
    queryKey: key(limit),
    queryFn: () => queryPublishedListings({ ...filters, limit }),
    enabled: configured && input.enabled !== false,
    staleTime: FRESH_MS,
    retry: false,
    // showing more keeps the cards already there while the longer list is read
    placeholderData: input.limit !== undefined ? keepPreviousData : undefined,
  });
  const count = useQuery({
    queryKey: key("count"),
    queryFn: () => countPublishedListings(filters),
    enabled: configured && input.enabled !== false && input.counted === true,
    staleTime: FRESH_MS,
    retry: false,
  });
  return {
    query,
    profiles: query.data ?? NO_LISTINGS,
    /** Every match, once counted; at least the ones read. */
    matchCount: Math.max(count.data ?? 0, query.data?.length ?? 0),
    isUnavailable: !configured,
  };
}

export function useFollowedCreatorListings() {
  const auth = useAuthContext();
  const userId = auth.user?.id ?? null;
  const enabled = isBackendConfigured() && userId !== null;
  const ids = useQuery({
    queryKey: queryKeys.followedCreatorIds(userId),
    queryFn: () => readFollowedCreatorIds(),
    enabled,
    staleTime: FRESH_MS,
    retry: false,
  });
  const authorIds = ids.data ?? [];
  const listings = useQuery({
    queryKey: queryKeys.followedCreatorProfiles(userId, authorIds),
    queryFn: () => readListingsOfAuthors(authorIds, FOLLOWED_LIMIT),
    enabled: enabled && authorIds.length > 0,
    staleTime: FRESH_MS,
    retry: false,
  });
  return authorIds.length > 0 ? (listings.data ?? NO_LISTINGS) : NO_LISTINGS;
}

/** The current releases of the listings, read in one request, by listing id. */
export function useCurrentReleases(listings: readonly PublishedListing[]) {
  const ids = [
    ...new Set(listings.map((l) => l.currentVersionId).filter((id): id is string => !!id)),
  ];
  const releases = useQuery({
    queryKey: queryKeys.publishedVersionsByIds(ids),
    queryFn: () => readReleasesByIds(ids),
    enabled: isBackendConfigured() && ids.length > 0,
    staleTime: FRESH_MS,
    retry: false,
  });
  const byRelease = new Map<string, ListingRelease>();
  for (const release of releases.data ?? []) byRelease.set(release.id, release);
  return (listing: PublishedListing): ListingRelease | null =>
    listing.currentVersionId ? (byRelease.get(listing.currentVersionId) ?? null) : null;
}

/**
 * The creators with the most downloads over all their public UIs, as the backend counts them;
 * `data` null when the backend cannot count them yet.
 */
export function useTopCreators(enabled = true) {
  return useQuery({
    queryKey: queryKeys.topCreators(),
    queryFn: () => readTopCreators(),
    enabled: isBackendConfigured() && enabled,
    staleTime: FRESH_MS,
    retry: false,
  });
}
