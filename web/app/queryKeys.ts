/** Keys of the data cache; invalidating a leading prefix reaches every key below it. */

export function installationKey(gamePath: string | null): string {
  if (gamePath === null) return "__none__";
  return gamePath
    .trim()
    .toLowerCase()
    .replace(/[\\/]+/g, "\\");
}

export type CharacterRef = { accountName: string; realmName: string; characterName: string };

const characterKey = (character: CharacterRef | null | undefined): string | null =>
  character
    ? [character.accountName, character.realmName, character.characterName].join("/")
    : null;

const sortedJoin = (values: readonly string[], separator: string): string =>
  [...values].sort().join(separator);
const orEmpty = (value: string | null | undefined): string => value ?? "";

export const queryKeys = {
  wowInstallationState: () => ["wow-installation-state"] as const,
  appUpdate: () => ["app-update"] as const,
  appVersion: () => ["app-version"] as const,
  wowAddonScan: (path: string | null) => ["wow-addon-scan", installationKey(path)] as const,
  wowWtfScan: (path: string | null) => ["wow-wtf-scan", installationKey(path)] as const,
  enabledAddons: (path: string | null, character: CharacterRef | null) =>
    ["enabled-addons", installationKey(path), characterKey(character) ?? "__none__"] as const,
  wowBackups: (path: string | null) => ["wow-backups", installationKey(path)] as const,
  wowBackupsForInstallations: (paths: readonly string[]) =>
    ["wow-backups", "all", sortedJoin(paths.map(installationKey), "|")] as const,
  wowBackupsAll: () => ["wow-backups"] as const,
  wowBackupJobs: (path: string | null) => ["wow-backup-jobs", installationKey(path)] as const,
  wowExports: (path: string | null) => ["wow-exports", installationKey(path)] as const,
  wowExportJobs: (path: string | null) => ["wow-export-jobs", installationKey(path)] as const,
  wowExportThumbnails: (path: string | null, exportPaths: readonly string[]) =>
    ["wow-export-thumbnails", installationKey(path), exportPaths.join("|")] as const,
  wowExportScreenshots: (path: string | null, exportPath: string | null) =>
    ["wow-export-screenshots", installationKey(path), orEmpty(exportPath)] as const,
  wowExportBanner: (path: string | null, exportPath: string | null) =>
    ["wow-export-banner", installationKey(path), orEmpty(exportPath)] as const,
  /** The previews of several pictures as one map by path. */
  profileScreenshotPreviews: (paths: readonly string[]) =>
    ["profile-screenshot-previews", paths.join("|")] as const,
  /** One picture's preview as a data address: not the map above, so never the same key. */
  profileScreenshotPreview: (path: string) => ["profile-screenshot-preview", path] as const,
  savedProfiles: () => ["saved-profiles"] as const,
  installedUis: () => ["installed-uis"] as const,
  listingReleases: (ids: readonly string[]) => ["listing-releases", sortedJoin(ids, "|")] as const,
  savedListings: () => ["saved-listings"] as const,
  likedListings: () => ["liked-listings"] as const,
  goneListings: (user: string | null) => ["gone-listings", orEmpty(user)] as const,
  savedListingIds: (user: string | null) => ["saved-listing-ids", orEmpty(user)] as const,
  uiCollections: (user: string | null) => ["ui-collections", orEmpty(user)] as const,
  uiCollectionItems: (user: string | null) => ["ui-collection-items", orEmpty(user)] as const,
  blizzardConnection: () => ["blizzard-connection"] as const,
  ownedCharacters: () => ["blizzard-owned-characters"] as const,
  // under Explore's own key: whatever refreshes the listings refreshes the ranking too
  topCreators: () => ["explore-published-profiles", "top-creators"] as const,
  explorePublishedProfiles: (
    search: string,
    tags: readonly string[],
    gameVersion: string | null,
    classTag: string | null,
    sort: string,
    limit: number | "count" = 24,
  ) =>
    [
      "explore-published-profiles",
      search.trim().toLowerCase(),
      sortedJoin(tags, "|"),
      orEmpty(gameVersion),
      orEmpty(classTag),
      sort,
      String(limit),
    ] as const,
  profilePublication: (id: string | null) => ["profile-publication", orEmpty(id)] as const,
  profileReleases: (id: string | null) => ["profile-releases", orEmpty(id)] as const,
  releaseScreenshots: (paths: readonly string[]) =>
    ["release-screenshots", sortedJoin(paths, ",")] as const,
  ownPublications: (user: string | null) => ["own-publications", orEmpty(user)] as const,
  cloudProfilePictures: (user: string | null) => ["cloud-profile-pictures", orEmpty(user)] as const,
  publishedProfile: (slug: string | null) =>
    ["published-profile", slug ? slug.trim().toLowerCase() : ""] as const,
  publishedProfileVersions: (id: string | null) =>
    ["published-profile-versions", orEmpty(id)] as const,
  profileLike: (id: string | null) => ["profile-like", orEmpty(id)] as const,
  creatorFollow: (id: string | null) => ["creator-follow", orEmpty(id)] as const,
  followedCreatorIds: (user: string | null) => ["creator-follow-ids", orEmpty(user)] as const,
  followedCreatorIdsAll: () => ["creator-follow-ids"] as const,
  myFollowers: (user: string | null) => ["my-followers", orEmpty(user)] as const,
  creatorFollowing: (user: string | null) => ["creator-following", orEmpty(user)] as const,
  followListsAll: () => ["creator-following"] as const,
  followedCreatorProfiles: (user: string | null, ids: readonly string[]) =>
    ["followed-creator-profiles", orEmpty(user), sortedJoin(ids, ",")] as const,
  publishedProfilesByAuthor: (author: string | null) =>
    ["published-profiles-by-author", orEmpty(author)] as const,
  publishedVersionsByIds: (ids: readonly string[]) =>
    ["published-versions-by-ids", sortedJoin(ids, "|")] as const,
  characterClonePlan: (
    path: string | null,
    source: CharacterRef | null,
    target: CharacterRef | null,
    includeAccountSettings: boolean,
    excludedCategories: readonly string[],
  ) =>
    [
      "character-clone-plan",
      installationKey(path),
      orEmpty(characterKey(source)),
      orEmpty(characterKey(target)),
      includeAccountSettings,
      sortedJoin(excludedCategories, ","),
    ] as const,
  characterCloneJobs: (path: string | null) =>
    ["character-clone-jobs", installationKey(path)] as const,
  wowImportJobs: (path: string | null) => ["wow-import-jobs", installationKey(path)] as const,
  wowAddonIcons: (addresses: readonly string[]) =>
    ["wow-addon-icons", sortedJoin(addresses, "|")] as const,
  cloudBackups: (user: string | null) => ["cloud-backups", orEmpty(user)] as const,
  runningWowClients: () => ["running-wow-clients"] as const,
  wowAddonIdentities: (path: string | null) =>
    ["wow-addon-identities", installationKey(path)] as const,
  referencedAddons: (folders: readonly string[], hasIdentities: boolean) =>
    ["referenced-addons", folders.join(","), hasIdentities] as const,
  publishedListings: () =>
    [
      ["own-publications"],
      ["explore-published-profiles"],
      ["published-profile"],
      ["published-profile-versions"],
      ["published-profiles-by-author"],
      ["followed-creator-profiles"],
      ["profile-publication"],
    ] as const,
};
