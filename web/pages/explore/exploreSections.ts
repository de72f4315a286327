/** How the Explore page arranges what its queries answered. */
import type { PublishedListing, RankedCreator } from "../../app/sharing/profilePublishing";
import { NO_CLASS_TAG } from "../../components/tags";

export const TRENDING_LARGE = 3;
export const TRENDING_SHOWN = 7;
export const SECTION_SIZE = 6;
/** The catalogue size from which per-category sections are worth asking for. */
export const CATEGORY_SECTIONS_FROM = 8;
/** A category section is shown only with at least this many listings. */
export const CATEGORY_SECTION_MINIMUM = 4;
export const TOP_CREATORS = 10;

export type ExploreFilters = {
  search: string;
  contentTags: string[];
  role: string;
  style: string;
  classTag: string;
  gameVersion: string;
};

export const emptyFilters = (): ExploreFilters => ({
  search: "",
  contentTags: [],
  role: "",
  style: "",
  classTag: "",
  gameVersion: "",
});

export function isFiltering(filters: ExploreFilters): boolean {
  return (
    filters.search.trim() !== "" ||
    filters.contentTags.length > 0 ||
    filters.role !== "" ||
    filters.style !== "" ||
    filters.classTag !== "" ||
    filters.gameVersion !== ""
  );
}

/** The tags the query filters on: the chosen content tiles, role and style. */
export function queryTags(filters: ExploreFilters): string[] {
  return [...filters.contentTags, filters.role, filters.style].filter((tag) => tag !== "");
}

export type RankedListing = { listing: PublishedListing; rank: number };

export type ExploreSections =
  | { kind: "results"; listings: PublishedListing[] }
  | {
      kind: "sections";
      trendingLarge: RankedListing[];
      trendingSmall: RankedListing[];
      followed: PublishedListing[];
      newest: PublishedListing[];
      mostLiked: PublishedListing[];
      /** Whether the per-category sections are to be asked for. */
      categories: boolean;
    }
  | { kind: "empty"; filtering: boolean };

export function exploreSections(input: {
  filtering: boolean;
  trending: readonly PublishedListing[];
  newest: readonly PublishedListing[];
  mostLiked: readonly PublishedListing[];
  followed: readonly PublishedListing[];
}): ExploreSections {
  const { filtering, trending } = input;
  if (filtering) {
    return trending.length > 0
      ? { kind: "results", listings: [...trending] }
      : { kind: "empty", filtering: true };
  }
  if (trending.length === 0 && input.newest.length === 0) return { kind: "empty", filtering };
  const ranked = trending.slice(0, TRENDING_SHOWN).map((listing, i) => ({ listing, rank: i + 1 }));
  const shown = new Set(ranked.map((entry) => entry.listing.id));
  const notShown = (list: readonly PublishedListing[]) =>
    list.filter((listing) => !shown.has(listing.id)).slice(0, SECTION_SIZE);
  return {
    kind: "sections",
    trendingLarge: ranked.slice(0, TRENDING_LARGE),
    trendingSmall: ranked.slice(TRENDING_LARGE),
    followed: input.followed.slice(0, SECTION_SIZE),
    newest: notShown(input.newest),
    mostLiked: notShown(input.mostLiked),
    categories: trending.length >= CATEGORY_SECTIONS_FROM,
  };
}

/** A category's section, or nothing when its query found too few to fill one. */
export function categorySection(listings: readonly PublishedListing[]): PublishedListing[] | null {
  return listings.length >= CATEGORY_SECTION_MINIMUM ? listings.slice(0, SECTION_SIZE) : null;
}

export type TopCreator = {
  authorId: string;
  name: string;
  avatarUrl: string | null;
  followerCount: number;
  /** Public UIs as the backend counts them; null when only the loaded page is known. */
  listingCount: number | null;
  downloads: number;
};

/** The authors of the listings by their summed downloads, each as their first listing names them. */
export function topCreators(listings: readonly PublishedListing[]): TopCreator[] {
  const byAuthor = new Map<string, TopCreator>();
  for (const listing of listings) {
    const known = byAuthor.get(listing.authorId);
    if (known) {
      known.listingCount = (known.listingCount ?? 0) + 1;
      known.downloads += listing.downloadCount;
    } else {
      byAuthor.set(listing.authorId, {
        authorId: listing.authorId,
        name: listing.authorName,
        avatarUrl: listing.authorAvatarUrl,
        followerCount: listing.authorFollowerCount,
        listingCount: 1,
        downloads: listing.downloadCount,
      });
    }
  }
  return [...byAuthor.values()].sort((a, b) => b.downloads - a.downloads).slice(0, TOP_CREATORS);
}

export const plural = (n: number, one: string, many: string = `${one}s`) =>
  `${n} ${n === 1 ? one : many}`;

export function creatorFigures(creator: TopCreator): string {
  const followers = plural(creator.followerCount, "follower");
  return creator.listingCount === null
    ? followers
    : `${followers} · ${plural(creator.listingCount, "UI")}`;
}

/** The creators the backend ranked over all their public UIs. */
export function rankedCreators(ranked: readonly RankedCreator[]): TopCreator[] {
  return ranked.slice(0, TOP_CREATORS).map((creator) => ({
    authorId: creator.authorId,
    name: creator.name,
    avatarUrl: creator.avatarUrl,
    followerCount: creator.followerCount,
    listingCount: creator.publicCount,
    downloads: creator.downloads,
  }));
}

/**
 * The ranking beside the trending UIs and what it ranks: the backend's over every public UI, or,
 * on a backend that cannot count them, the loaded page's, which says so and counts no UIs.
 */
export function creatorRanking(
  ranked: readonly RankedCreator[] | null | undefined,
  loaded: readonly PublishedListing[],
): { creators: TopCreator[]; ranks: string } {
  if (ranked)
    return {
      creators: rankedCreators(ranked),
      ranks: "Ranked by the downloads of all their public UIs.",
    };
  return {
    creators: topCreators(loaded).map((creator) => ({ ...creator, listingCount: null })),
    ranks: "Ranked by the downloads of their UIs shown here.",
  };
}

export function resultsText(count: number): string {
  return count === 1 ? "1 UI matches your filters" : `${count} UIs match your filters`;
}

/** The class filter keeps its value only while the chosen game offers that class. */
export function keepClassFor(classTag: string, offered: readonly string[]): string {
  return classTag === "" || classTag === NO_CLASS_TAG || offered.includes(classTag) ? classTag : "";
}
