/** Listings and releases as the readers answer them, for page and rule tests. */
import type { ListingRelease, PublishedListing } from "../sharing/profilePublishing";

export function publishedListing(overrides: Partial<PublishedListing> = {}): PublishedListing {
  const id = overrides.id ?? "listing-1";
  return {
    id,
    authorId: "author-1",
    libraryId: `library-${id}`,
    slug: `ui-${id}`,
    visibility: "public",
    name: `UI ${id}`,
    summary: "",
    description: "",
    tags: [],
    gameVersion: "_retail_",
    authorName: "Author",
    authorAvatarUrl: null,
    authorBannerUrl: null,
    authorBio: "",
    authorHandle: null,
    authorLinks: {},
    authorFollowerCount: 0,
    coverImageUrl: null,
    thumbImageUrl: null,
    bannerImageUrl: null,
    gameBuild: null,
    highlights: [],
    downloadCount: 0,
    likeCount: 0,
    publishedAt: "2026-01-01T00:00:00.000Z",
    currentVersionId: `release-${id}`,
    ...overrides,
  };
}

export function listingRelease(overrides: Partial<ListingRelease> = {}): ListingRelease {
  return {
    id: "release-listing-1",
    profileId: "listing-1",
    version: "1.0.0",
    changelog: "",
    addonCount: 0,
    settingsCount: 0,
    packageSizeBytes: null,
    screenshotUrls: [],
    gameBuild: null,
    sharedAddons: [],
    createdAt: "2026-01-01T00:00:00.000Z",
    ...overrides,
  };
}
