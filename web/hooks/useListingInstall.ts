/**
 * Installing a listing stops short of the game folder: the release's package is downloaded into
 * the installation's exports folder, and the import wizard (which backs up first) takes it on.
 */
import { forgetKeptListing, noteKeptListing } from "../app/sharing/keptListings";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import {
  cancelPackageDownloadJob,
  listPackageDownloadJobs,
  startPackageDownload,
  type ExportEntry,
  type PackageDownloadJob,
} from "../app/commands";
import { isBackendConfigured } from "../app/backend";
import { queryKeys } from "../app/queryKeys";
import { useAuthContext } from "../app/session";
import {
  hasLikedListing,
  likeListing,
  requestPackageLink,
  unlikeListing,
  type ListingRelease,
  type PublishedListing,
} from "../app/sharing/profilePublishing";
import type { PendingImportListing } from "./useInstalledUis";

export const INSTALL_POLL_MS = 500;
export const DOWNLOAD_CANCELLED =
  "The download was cancelled. Nothing was written into your game folder.";
export const DOWNLOAD_FAILED = "Downloading the package failed.";
export const DOWNLOAD_VANISHED = "The download stopped without saying why.";

export type InstallProgress = { percent: number; label: string; cancel: (() => void) | null };

export type InstallRequest = {
  profileId: string;
  versionId: string | null;
  slug: string;
  profileName: string;
  version: string;
  gamePath: string;
};

export type PackageDownloadResult = NonNullable<PackageDownloadJob["result"]>;

const wait = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/** The package of this release already in the exports folder, by library id and version. */
export function findLocalPackage(
  exports: readonly ExportEntry[],
  listing: Pick<PublishedListing, "libraryId">,
  release: Pick<ListingRelease, "version"> | null,
): ExportEntry | null {
  const libraryId = listing.libraryId?.trim() ?? "";
  const version = release?.version.trim() ?? "";
  if (libraryId === "" || version === "") return null;
  return (
    exports.find((entry) => entry.profileId === libraryId && entry.version?.trim() === version) ??
    null
  );
}

/** What the import wizard is told of the listing; none without a library id to record it by. */
export function pendingImportListingOf(
  listing: PublishedListing,
  release: ListingRelease | null,
): PendingImportListing | null {
  if (!listing.libraryId || listing.libraryId.trim() === "") return null;
  return {
    libraryId: listing.libraryId,
    slug: listing.slug,
    name: listing.name,
    version: release?.version ?? "",
    versionId: release?.id ?? null,
  };
}

export async function runInstall(
  request: InstallRequest,
  report: (progress: InstallProgress) => void,
): Promise<PackageDownloadResult> {
  report({ percent: 0, label: "Asking for a download link...", cancel: null });
  const link = await requestPackageLink(
    request.profileId,
    request.versionId,
    undefined,
    request.slug,
  );
  let job = await startPackageDownload(request.gamePath, {
    target: "package",
    url: link.url,
    profileName: request.profileName,
    version: request.version,
    sha256: link.sha256,
  });
  const jobId = job.jobId;
  const cancel = () => void cancelPackageDownloadJob(jobId).catch(() => undefined);
  const label = `Downloading ${request.profileName}`;
  report({ percent: job.progressPercent, label, cancel });
  while (job.state === "running") {
    await wait(INSTALL_POLL_MS);
    const found = (await listPackageDownloadJobs(request.gamePath)).find((j) => j.jobId === jobId);
    if (!found) throw new Error(DOWNLOAD_VANISHED);
    job = found;
    report({ percent: job.progressPercent, label, cancel });
  }
  if (job.state === "cancelled") throw new Error(DOWNLOAD_CANCELLED);
  if (job.state !== "completed" || job.result === null) {
    throw new Error(job.errorMessage?.trim() ? job.errorMessage : DOWNLOAD_FAILED);
  }
  return job.result;
}

export function useListingInstall() {
  const client = useQueryClient();
  const [progress, setProgress] = useState<InstallProgress | null>(null);
  const install = useMutation({
    mutationFn: (request: InstallRequest) => runInstall(request, setProgress),
    // The package is a new file in the exports folder, which My UIs and the next install read.
    onSuccess: (_result, request) =>
      client.invalidateQueries({ queryKey: queryKeys.wowExports(request.gamePath) }),
    onSettled: () => setProgress(null),
  });
  return { install, progress };
}

export const LIKE_NEEDS_SIGN_IN = "Sign in to like a UI.";

export function useListingLike(
  listingId: string | null,
  available: boolean,
  listingName: string | null = null,
) {
  const client = useQueryClient();
  const auth = useAuthContext();
  const userId = auth.user?.id ?? null;
  const signedIn = isBackendConfigured() && userId !== null;
  const key = queryKeys.profileLike(listingId);
  const state = useQuery({
    queryKey: key,
    queryFn: () => hasLikedListing(listingId ?? ""),
    enabled: listingId !== null && signedIn && available,
    retry: false,
  });
  const liked = state.data ?? false;
  const toggle = useMutation({
    mutationFn: async (): Promise<boolean> => {
      if (listingId === null || userId === null) throw new Error(LIKE_NEEDS_SIGN_IN);
      if (liked) {
        await unlikeListing(listingId);
        forgetKeptListing(userId, "liked", listingId);
        return false;
      }
      await likeListing(listingId, userId);
      // noted with its name now, so that the Liked tab can name it if it goes before it is shown
      if (listingName !== null)
        noteKeptListing(userId, "liked", { id: listingId, name: listingName });
      return true;
    },
    onSuccess: async (now) => {
      client.setQueryData(key, now);
      await Promise.all(
        // The Liked tab of My UIs lists what the user likes.
        [key, queryKeys.likedListings(), ...queryKeys.publishedListings()].map((queryKey) =>
          client.invalidateQueries({ queryKey }),
        ),
      );
    },
  });
  return { liked, toggle, signedIn, available };
}
