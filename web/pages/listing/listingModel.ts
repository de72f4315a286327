/**
 * A published UI's page, as its state and pure derivations: the tab read and the picture open in
 * the viewer (one reducer), the release on show and its pictures, what Install does from here,
 * the counters and the texts that depend on the listing. Nothing here calls the core or the
 * backend; the page's components read these.
 */
import type { ExportEntry } from "../../app/commands";
import { formatBytes, formatCount, formatDate } from "../../app/format/formatters";
import { shortBuild } from "../../app/format/gameVersions";
import type { AddonIdentityMap } from "../../app/addons/addonIdentity";
import { normalizeFolderKey } from "../../app/addons/curseForgeClient";
import type { ListingRelease, PublishedListing } from "../../app/sharing/profilePublishing";
import type { InstallRequest } from "../../hooks/useListingInstall";
import { referenceProjectId, type ReferencedAddonState } from "../../hooks/useReferencedAddons";

export type ListingTab = "overview" | "addons" | "screenshots" | "releases";
export type Viewer = { kind: "banner" | "screenshots"; index: number } | null;

export type ListingViewState = { tab: ListingTab; viewer: Viewer };

export type ListingViewAction =
  | { type: "tab"; tab: ListingTab }
  | { type: "openScreenshot"; index: number }
  | { type: "openBanner" }
  | { type: "closeViewer" };

export const initialListingView: ListingViewState = { tab: "overview", viewer: null };

export function listingViewReducer(
  state: ListingViewState,
  action: ListingViewAction,
): ListingViewState {
  switch (action.type) {
    case "tab":
      return { ...state, tab: action.tab };
    case "openScreenshot":
      return { ...state, viewer: { kind: "screenshots", index: action.index } };
    case "openBanner":
      return { ...state, viewer: { kind: "banner", index: 0 } };
    case "closeViewer":
      return { ...state, viewer: null };
  }
}

/** The listing's current release, else its newest (the list comes newest first). */
export function currentReleaseOf(
  releases: readonly ListingRelease[],
  listing: Pick<PublishedListing, "currentVersionId">,
): ListingRelease | null {
  return releases.find((r) => r.id === listing.currentVersionId) ?? releases[0] ?? null;
}

/** The release's screenshots; without any, the listing's cover alone. */
export function picturesOf(
  current: ListingRelease | null,
  listing: Pick<PublishedListing, "coverImageUrl">,
): string[] {
  if (current && current.screenshotUrls.length > 0) return current.screenshotUrls;
  return listing.coverImageUrl ? [listing.coverImageUrl] : [];
}

/** What the viewer pages through: the banner alone, or the pictures. */
export function viewerPictures(
  viewer: NonNullable<Viewer>,
  listing: Pick<PublishedListing, "bannerImageUrl">,
  pictures: readonly string[],
): readonly string[] {
  return viewer.kind === "banner" ? [listing.bannerImageUrl ?? ""] : pictures;
}

export type InstallPlan =
  | { kind: "noInstallation" }
  /** This release's package is already on this PC: it goes to the import wizard as it is. */
  | { kind: "local"; entry: ExportEntry }
  | { kind: "download"; request: InstallRequest };

export function installPlanOf(
  gamePath: string | null,
  local: ExportEntry | null,
  listing: PublishedListing,
  current: ListingRelease | null,
): InstallPlan {
  if (gamePath === null) return { kind: "noInstallation" };
  if (local) return { kind: "local", entry: local };
  return {
    kind: "download",
    request: {
      profileId: listing.id,
      versionId: current?.id ?? null,
      slug: listing.slug,
      profileName: listing.name,
      version: current?.version ?? "",
      gamePath,
    },
  };
}

/** What a copied link lets others do. */
export function copiedLinkText(listing: Pick<PublishedListing, "name" | "visibility">): string {
  return listing.visibility === "public"
    ? `Anyone with it can open ${listing.name}.`
    : `${listing.name} is link-only, so this link is the only way to reach it.`;
}

export function highlightsOf(listing: Pick<PublishedListing, "highlights">): string[] {
  return listing.highlights.filter((h) => h.trim() !== "");
}

export function counterRows(
  listing: Pick<PublishedListing, "downloadCount">,
  current: ListingRelease | null,
): { label: string; value: string }[] {
  const downloads = { label: "Downloads", value: formatCount(listing.downloadCount) };
  if (!current) return [downloads];
  return [
    downloads,
    { label: "AddOns needed", value: formatCount(current.addonCount) },
    { label: "AddOn settings", value: formatCount(current.settingsCount) },
    { label: "Last updated", value: formatDate(current.createdAt) },
  ];
}

/** A release's date, package size and game build, as far as they are known. */
export function releaseFacts(release: ListingRelease): string {
  const build = shortBuild(release.gameBuild);
  return (
    formatDate(release.createdAt) +
    (release.packageSizeBytes !== null ? ` · ${formatBytes(release.packageSizeBytes)}` : "") +
    (build !== null ? ` · Game ${build}` : "")
  );
}

type SharedAddon = ListingRelease["sharedAddons"][number];

/** The catalog lookups of a release's AddOns: a project id only where it reads as one. */
export function addonLookupsOf(addons: readonly SharedAddon[]) {
  return addons.map((reference) => ({
    folder: reference.folder,
    name: reference.name,
    projectId: referenceProjectId(reference.projectId),
  }));
}

/** Each AddOn's icon address: the catalog's, else the one the author's package named. */
export function iconReferencesOf(
  addons: readonly SharedAddon[],
  identities: Readonly<AddonIdentityMap>,
) {
  return addons.map((reference) => ({
    folder: reference.folder,
    iconUrl: identities[normalizeFolderKey(reference.folder)]?.iconUrl ?? reference.iconUrl ?? null,
  }));
}

/** An AddOn's icon: the installed folder's, the named folder's if installed, else the catalog's. */
export function iconOf(
  entry: ReferencedAddonState,
  installedIcons: Readonly<Record<string, string>>,
  referencedIcons: Readonly<Record<string, string>>,
): string | undefined {
  const here = entry.installedFolder?.toLowerCase();
  const folder = entry.reference.folder.toLowerCase();
  return (
    (here ? installedIcons[here] : undefined) ?? installedIcons[folder] ?? referencedIcons[folder]
  );
}
