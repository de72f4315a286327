/**
 * The editor's listing: read while a user is signed in and the editor holds a library id, and
 * the three writes (publish a release, update the details, take it down), one at a time.
 */
import { useMutation, useQuery, useQueryClient, type QueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { shareLinkFor } from "../app/account/deepLinks";
import { recordActivity } from "../app/activityLog";
import { freshAccessToken, getBackendClient } from "../app/backend";
import { isDiscordWebhookUrl, sendDiscordRelease } from "../app/commands/discordWebhook";
import {
  cancelWowExportJob,
  listWowExportJobs,
  readWowExportBanner,
  readWowExportScreenshots,
  startWowExport,
  type ExportFileInfo,
} from "../app/commands/exportEngine";
import {
  cancelPackageUploadJob,
  listPackageUploadJobs,
  startPackageUpload,
} from "../app/commands/packageUpload";
import { deleteUploadedObject, storageRequestFields } from "../app/commands/packageTransfers";
import { notify } from "../app/notifications";
import { queryKeys } from "../app/queryKeys";
import { useAuthContext } from "../app/session";
import { currentAppSettings } from "../app/settings";
import type { SavedProfile } from "../app/sharing/profile";
import { readReleasesByIds } from "../app/sharing/profilePublishing";
import { rememberStrayUpload } from "../app/sharing/strayUploads";
import { useCloudProfilePictures } from "./useProfileLibrary";
import { takeDownListing, updateListingDetails } from "../app/sharing/listingWrites";
import {
  backendConfigured,
  findOwnListing,
  listOwnReleases,
  type OwnListing,
  type Visibility,
} from "../app/sharing/accountListings";
import {
  announceRelease,
  buildUiPackage,
  releaseAnnouncement,
  runPublishSequence,
  type PublishCommands,
  type PublishProgress,
  type PublishRequest,
} from "../app/sharing/publishSequence";

export const desktopPublishCommands: PublishCommands = {
  startExport: startWowExport,
  listExportJobs: listWowExportJobs,
  cancelExport: cancelWowExportJob,
  startUpload: startPackageUpload,
  listUploads: listPackageUploadJobs,
  cancelUpload: cancelPackageUploadJob,
  deleteUploadedObject,
  readPackageScreenshots: readWowExportScreenshots,
  readPackageBanner: readWowExportBanner,
};

/** Every cached list a listing can appear in. */
const LISTING_LISTS = [
  ["own-publications"],
  ["explore-published-profiles"],
  ["published-profile"],
  ["published-profile-versions"],
  ["published-profiles-by-author"],
  ["followed-creator-profiles"],
  ["profile-publication"],
] as const;

function listingsChanged(client: QueryClient, libraryId: string, listing: OwnListing | null) {
  client.setQueryData(queryKeys.profilePublication(libraryId), listing);
  for (const key of LISTING_LISTS) void client.invalidateQueries({ queryKey: [...key] });
  if (listing) void client.invalidateQueries({ queryKey: queryKeys.profileReleases(listing.id) });
}

export type PublishedPictures = { bannerUrl: string | null; screenshotUrls: string[] };

export type UpdateListingRequest = {
  listing: OwnListing;
  profile: SavedProfile;
  gameVersion: string;
  visibility: Visibility;
  dropBanner?: boolean;
};

/**
 * How often a listing read that failed is tried again: the web view does not always hear that the
 * network is back, and "Checking this listing failed." must not outlive the failure.
 */
export const LISTING_RECHECK_MS = 5_000;

/**
 * The pictures this UI already shows elsewhere: the account's library copy, else the listing's
 * banner and its current release's screenshots.
 */
function usePublishedPictures(
  libraryId: string | null,
  listing: OwnListing | null,
  enabled: boolean,
): PublishedPictures {
  const cloudPictures = useCloudProfilePictures();
  const currentVersionId = listing?.currentVersionId ?? null;
  const currentRelease = useQuery({
    queryKey: queryKeys.publishedVersionsByIds(currentVersionId === null ? [] : [currentVersionId]),
    queryFn: () => readReleasesByIds([currentVersionId!]),
    enabled: enabled && currentVersionId !== null,
    retry: false,
  });
  const library = libraryId === null ? undefined : cloudPictures.data?.[libraryId];
  return library && (library.bannerUrl !== null || library.screenshotUrls.length > 0)
    ? { bannerUrl: library.bannerUrl, screenshotUrls: [...library.screenshotUrls] }
    : {
        bannerUrl: listing?.bannerImageUrl ?? null,
        screenshotUrls: [...(currentRelease.data?.[0]?.screenshotUrls ?? [])],
      };
}

/** Tells the Discord channel the settings name about a new release, when one is set. */
function announcePublished(
  request: PublishRequest,
  published: OwnListing,
  author: ReturnType<typeof useAuthContext>["profile"],
) {
  const settings = currentAppSettings();
  announceRelease(
    releaseAnnouncement(
      settings,
      {
        listing: published,
        profile: request.profile,
        gameVersion: request.gameVersion,
        gameBuild: request.gameBuild,
        addonCount: request.addonCount,
        author: {
          name: author?.display_name ?? null,
          avatarUrl: author?.avatar_url ?? null,
        },
        shareAddress: shareLinkFor(published.slug),
      },
      isDiscordWebhookUrl,
    ),
    settings.discordWebhookUrl,
    sendDiscordRelease,
    notify.warning,
  );
}

/** Writes the listing's new details and reads the listing back as the backend holds it. */
async function writeListingDetails(request: UpdateListingRequest, userId: string) {
  await updateListingDetails({
    publicationId: request.listing.id,
    currentVersionId: request.listing.currentVersionId,
    profile: request.profile,
    userId,
    gameVersion: request.gameVersion,
    visibility: request.visibility,
    dropBanner: request.dropBanner ?? false,
  });
  return findOwnListing(request.profile.id, userId);
}

export function useProfilePublication(libraryId: string | null, commands = desktopPublishCommands) {
  const client = useQueryClient();
  const auth = useAuthContext();
  const userId = auth.user?.id ?? null;
  const enabled = backendConfigured() && userId !== null && libraryId !== null;
  const [progress, setProgress] = useState<PublishProgress | null>(null);

  const listing = useQuery({
    queryKey: queryKeys.profilePublication(libraryId),
    queryFn: () => findOwnListing(libraryId!, userId!),
    enabled,
    retry: false,
    refetchOnReconnect: "always",
    refetchInterval: (query) => (query.state.status === "error" ? LISTING_RECHECK_MS : false),
  });
  const listingId = listing.data?.id ?? null;
  const releases = useQuery({
    queryKey: queryKeys.profileReleases(listingId),
    queryFn: () => listOwnReleases(listingId!, userId!),
    enabled: enabled && listingId !== null,
    retry: false,
  });

  const publishedPictures = usePublishedPictures(libraryId, listing.data ?? null, enabled);

  const buildFile = useMutation({
    mutationFn: async (request: Pick<PublishRequest, "profile" | "gamePath" | "selection">) => {
      const built = await buildUiPackage(request, {
        commands,
        onProgress: setProgress,
        recordActivity,
      });
      void client.invalidateQueries({ queryKey: queryKeys.wowExports(request.gamePath) });
      return built;
    },
  });

  const publish = useMutation({
    mutationFn: async (request: PublishRequest) => {
      let built: ExportFileInfo | null = null;
      const published = await runPublishSequence(request, {
        commands,
        client: getBackendClient(),
        storage: async () => storageRequestFields("package", await freshAccessToken()),
        strayUpload: rememberStrayUpload,
        userId,
        onProgress: setProgress,
        recordActivity,
        exportsChanged: () =>
          void client.invalidateQueries({ queryKey: queryKeys.wowExports(request.gamePath) }),
        onBuilt: (file) => {
          built = file;
        },
      });
      listingsChanged(client, request.profile.id, published);
      announcePublished(request, published, auth.profile);
      return { listing: published, built: built as ExportFileInfo | null };
    },
  });

  const updateListing = useMutation({
    mutationFn: async (request: UpdateListingRequest) => {
      if (userId === null) throw new Error("Sign in to change a published UI.");
      const updated = await writeListingDetails(request, userId);
      listingsChanged(client, request.profile.id, updated);
      return updated;
    },
  });

  const unpublish = useMutation({
    mutationFn: async (target: OwnListing) => {
      await takeDownListing(target.id);
      listingsChanged(client, target.libraryId ?? libraryId ?? "", null);
    },
  });

  /** The listing and its releases as the backend holds them now; the fresh listing or null. */
  const readBack = async (): Promise<OwnListing | null> => {
    if (!enabled) return listing.data ?? null;
    const fresh = await listing.refetch();
    if (fresh.data)
      await client.refetchQueries({ queryKey: queryKeys.profileReleases(fresh.data.id) });
    return fresh.data ?? null;
  };

  return {
    enabled,
    readBack,
    listing: listing.data ?? null,
    listingLoading: listing.isLoading,
    listingError: listing.error,
    releases: releases.data ?? [],
    publishedPictures,
    configured: backendConfigured(),
    signedIn: userId !== null,
    progress,
    buildFile,
    publish,
    updateListing,
    unpublish,
    building: buildFile.isPending,
    isBusy: publish.isPending || updateListing.isPending || unpublish.isPending,
  };
}
