/**
 * A creator's page, as its state and pure derivations: the filters, sort and layout of the
 * listings, whether the own identity is being edited, the follow list open (one reducer); whose
 * identity is shown, which listings and in what order, the figures. Nothing here calls the
 * backend; the page's components read these.
 */
import type { UserProfile } from "../../app/account/profiles";
import { formatCount } from "../../app/format/formatters";
import type { PageId } from "../../app/navigation";
import { isKnownTag, sortTagsByVocabulary } from "../../components/tags";
import type { PublishedListing } from "../../app/sharing/profilePublishing";
import { linkInputs, type LinkInput } from "./creatorIdentity";
import type { FollowListKind } from "./FollowDialog";

export type CreatorIdentity = {
  name: string;
  avatarUrl: string | null;
  bannerUrl: string | null;
  bio: string;
  handle: string | null;
  links: Partial<Record<LinkInput["field"], string | null>>;
  followers: number;
};

/** The keys of a listing's author links, by the profile's link field. */
const LINK_KEYS: Record<LinkInput["field"], string> = {
  link_twitch: "twitch",
  link_youtube: "youtube",
  link_twitter: "twitter",
  link_discord: "discord",
  link_website: "website",
};

/**
 * The own page shows the profile as it stands (also with nothing published); another creator's
 * page shows the author of their listings, so a creator without public UIs has none.
 */
export function creatorIdentityOf(
  own: boolean,
  profile: UserProfile | null,
  first: PublishedListing | undefined,
): CreatorIdentity | null {
  if (own && profile)
    return {
      name: profile.display_name?.trim() || "You",
      avatarUrl: profile.avatar_url,
      bannerUrl: profile.banner_url,
      bio: profile.bio,
      handle: profile.handle,
      links: Object.fromEntries(linkInputs.map((l) => [l.field, profile[l.field]])),
      followers: first?.authorFollowerCount ?? 0,
    };
  if (!first) return null;
  return {
    name: first.authorName,
    avatarUrl: first.authorAvatarUrl,
    bannerUrl: first.authorBannerUrl,
    bio: first.authorBio,
    handle: first.authorHandle,
    links: Object.fromEntries(
      linkInputs.map((l) => [l.field, first.authorLinks[LINK_KEYS[l.field]] ?? null]),
    ),
    followers: first.authorFollowerCount,
  };
}

export type CreatorSort = "newest" | "downloads" | "name";
export type CreatorLayout = "grid" | "list";

export type CreatorFilters = { search: string; category: string; game: string; sort: CreatorSort };

export type CreatorPageState = CreatorFilters & {
  layout: CreatorLayout;
  editing: boolean;
  dialog: FollowListKind | null;
};

export type CreatorPageAction =
  | { type: "search"; search: string }
  | { type: "category"; category: string }
  | { type: "game"; game: string }
  | { type: "sort"; sort: CreatorSort }
  | { type: "layout"; layout: CreatorLayout }
  | { type: "editing"; on: boolean }
  | { type: "dialog"; dialog: FollowListKind | null };

export const initialCreatorPage: CreatorPageState = {
  search: "",
  category: "",
  game: "",
  sort: "newest",
  layout: "grid",
  editing: false,
  dialog: null,
};

export function creatorPageReducer(
  state: CreatorPageState,
  action: CreatorPageAction,
): CreatorPageState {
  switch (action.type) {
    case "search":
      return { ...state, search: action.search };
    case "category":
      return { ...state, category: action.category };
    case "game":
      return { ...state, game: action.game };
    case "sort":
      return { ...state, sort: action.sort };
    case "layout":
      return { ...state, layout: action.layout };
    case "editing":
      return { ...state, editing: action.on };
    case "dialog":
      return { ...state, dialog: action.dialog };
  }
}

/** What the filters offer: the known tags of the creator's listings, and their game versions. */
export function filterChoicesOf(list: readonly PublishedListing[]) {
  return {
    categories: sortTagsByVocabulary([...new Set(list.flatMap((l) => l.tags).filter(isKnownTag))]),
    games: [...new Set(list.map((l) => l.gameVersion).filter((g) => g !== ""))],
  };
}

export function isFiltering(filters: CreatorFilters): boolean {
  return filters.search.trim() !== "" || filters.category !== "" || filters.game !== "";
}

const newestFirst = (a: PublishedListing, b: PublishedListing) =>
  (b.publishedAt ?? "").localeCompare(a.publishedAt ?? "");

/** The listings that match the filters (the search in the name or summary), in the asked order. */
export function shownListings(
  list: readonly PublishedListing[],
  { search, category, game, sort }: CreatorFilters,
): PublishedListing[] {
  const needle = search.trim().toLowerCase();
  return list
    .filter(
      (l) =>
        (needle === "" ||
          l.name.toLowerCase().includes(needle) ||
          l.summary.toLowerCase().includes(needle)) &&
        (category === "" || l.tags.includes(category)) &&
        (game === "" || l.gameVersion === game),
    )
    .sort((a, b) =>
      sort === "downloads"
        ? b.downloadCount - a.downloadCount
        : sort === "name"
          ? a.name.localeCompare(b.name)
          : newestFirst(a, b),
    );
}

/** The listing marked new: the last published. */
export function newestIdOf(list: readonly PublishedListing[]): string | undefined {
  return [...list].sort(newestFirst)[0]?.id;
}

/** Behind a creator without a banner: the cover of their most downloaded UI that has one. */
export function coverOf(list: readonly PublishedListing[]): string | null | undefined {
  return [...list].sort((a, b) => b.downloadCount - a.downloadCount).find((l) => l.coverImageUrl)
    ?.coverImageUrl;
}

export type Figure = { label: string; value: string; opens?: FollowListKind; hint?: string };

export type FigureInput = {
  list: readonly PublishedListing[];
  own: boolean;
  name: string;
  /** The followers as the listings count them, until the own list is read. */
  followers: number;
  /** The lengths of the lists read, null while unread. */
  followersRead: number | null;
  followingRead: number | null;
  /** Only the own followers are readable; whom anyone follows is, with a backend. */
  followersReadable: boolean;
  followingReadable: boolean;
};

export function creatorFigures(input: FigureInput): Figure[] {
  const { list, own } = input;
  const followers = own && input.followersRead !== null ? input.followersRead : input.followers;
  const downloads = list.reduce((sum, l) => sum + l.downloadCount, 0);
  const likes = list.reduce((sum, l) => sum + l.likeCount, 0);
  return [
    { label: "Downloads", value: formatCount(downloads) },
    {
      label: "Followers",
      value: formatCount(followers),
      ...(input.followersReadable
        ? { opens: "followers" as const, hint: "Show the accounts following you" }
        : {}),
    },
    {
      label: "Following",
      value: input.followingRead !== null ? String(input.followingRead) : "—",
      ...(input.followingReadable
        ? {
            opens: "following" as const,
            hint: own ? "Show the creators you follow" : `Show the creators ${input.name} follows`,
          }
        : {}),
    },
    { label: "Likes", value: formatCount(likes) },
    { label: list.length === 1 ? "Published UI" : "Published UIs", value: String(list.length) },
  ];
}

/** What stands where no listing is shown. */
export function noListingsText(filtering: boolean, own: boolean): string {
  if (filtering) return "No UI matches these filters.";
  return own
    ? "You have not published a UI yet. Build one in My UIs and press Publish — it appears here."
    : "This creator has no public UIs.";
}

const BACK_LABELS: Partial<Record<PageId, string>> = {
  explore: "Back to Explore",
  exploreProfile: "Back to the UI",
  profiles: "Back to My UIs",
  account: "Back to Account",
  home: "Back to Home",
};

/** The back button names the page it goes back to, where it knows one. */
export function backLabelFor(previous: PageId | null): string {
  return (previous && BACK_LABELS[previous]) ?? "Back";
}
