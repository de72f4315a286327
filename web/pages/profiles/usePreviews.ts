/**
 * The pictures My UIs shows, each read once for the visit: the first local screenshot of each
 * library UI (one read per distinct path), the thumbnails of the packages that carry
 * screenshots (one batch), and the screenshots of the listings' current releases (one request).
 */
import { useMemo } from "react";
import { useQueries, useQuery } from "@tanstack/react-query";
import { isBackendConfigured } from "../../app/backend";
import { isDesktopApp } from "../../app/bridge";
import {
  readProfileScreenshotPreview,
  readWowExportScreenshots,
  readWowExportThumbnail,
  type ExportEntry,
} from "../../app/commands";
import { queryKeys } from "../../app/queryKeys";
import type { SavedProfile } from "../../app/sharing/profile";
import { readReleasesByIds } from "../../app/sharing/profilePublishing";
import type { OwnListing } from "./ownListings";

export function useLocalFirstPictures(
  profiles: readonly Pick<SavedProfile, "screenshotPaths">[],
): Record<string, string> {
  const paths = useMemo(
    () =>
      [
        ...new Set(
          profiles.map((p) => p.screenshotPaths[0]).filter((p): p is string => p !== undefined),
        ),
      ].sort(),
    [profiles],
  );
  const reads = useQueries({
    queries: paths.map((path) => ({
      queryKey: queryKeys.profileScreenshotPreview(path),
      queryFn: () => readProfileScreenshotPreview(path),
      enabled: isDesktopApp(),
      staleTime: Infinity,
      retry: false,
    })),
  });
  const out: Record<string, string> = {};
  reads.forEach((read, i) => {
    if (read.data) out[paths[i]!] = read.data;
  });
  return out;
}

/** Thumbnails of the packages that carry screenshots, by export path (null: none readable). */
export function usePackageThumbnails(
  gamePath: string | null,
  entries: readonly ExportEntry[],
): Record<string, string | null> {
  const paths = useMemo(
    () =>
      entries
        .filter((e) => e.screenshotCount > 0)
        .map((e) => e.exportPath)
        .sort(),
    [entries],
  );
  const query = useQuery({
    queryKey: queryKeys.wowExportThumbnails(gamePath, paths),
    queryFn: async () => {
      const read = await Promise.all(
        paths.map((path) => readWowExportThumbnail(gamePath ?? "", path).catch(() => null)),
      );
      return Object.fromEntries(paths.map((path, i) => [path, read[i] ?? null]));
    },
    enabled: gamePath !== null && paths.length > 0 && isDesktopApp(),
    staleTime: Infinity,
    retry: false,
  });
  return query.data ?? {};
}

/** A package's screenshots, read when its viewer opens. */
export function usePackageScreenshots(gamePath: string | null, exportPath: string | null) {
  return useQuery({
    queryKey: queryKeys.wowExportScreenshots(gamePath, exportPath),
    queryFn: () => readWowExportScreenshots(gamePath ?? "", exportPath ?? ""),
    enabled: gamePath !== null && exportPath !== null,
    staleTime: Infinity,
    retry: false,
  });
}

/** The screenshots of each own listing's current release, by listing id. */
export function useListingScreenshots(listings: readonly OwnListing[]): Record<string, string[]> {
  const ids = useMemo(
    () =>
      [
        ...new Set(listings.map((l) => l.currentVersionId).filter((id): id is string => !!id)),
      ].sort(),
    [listings],
  );
  const releases = useQuery({
    queryKey: queryKeys.publishedVersionsByIds(ids),
    queryFn: () => readReleasesByIds(ids),
    enabled: isBackendConfigured() && ids.length > 0,
    staleTime: 60_000,
    retry: false,
  });
  return useMemo(() => {
    const byRelease = new Map((releases.data ?? []).map((r) => [r.id, r.screenshotUrls]));
    const out: Record<string, string[]> = {};
    for (const listing of listings)
      if (listing.currentVersionId) out[listing.id] = byRelease.get(listing.currentVersionId) ?? [];
    return out;
  }, [releases.data, listings]);
}
