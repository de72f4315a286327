/**
 * The UIs installed from listings as the pages see them (the records and the listings' current
 * releases, read and kept in app/sharing/installedUis), and the hand-over from a listing to the
 * import wizard that makes a record once its import has ended.
 */
import { useMutation, useQuery, useQueryClient, type QueryClient } from "@tanstack/react-query";
import { isBackendConfigured } from "../app/backend";
import { isDesktopApp } from "../app/bridge";
import { queryKeys } from "../app/queryKeys";
import { isRecord } from "../app/shape";
import {
  findUiUpdates,
  forgetInstalledUi,
  readInstalledUis,
  readLatestReleases,
  recordInstalledUi,
  vanishedListings,
  type InstalledUi,
} from "../app/sharing/installedUis";

const isText = (value: unknown): value is string => typeof value === "string";

/** After a record changed: the list, and every listing's current release, are read again. */
export function refreshInstalledUis(queryClient: QueryClient): Promise<unknown> {
  return Promise.all([
    queryClient.invalidateQueries({ queryKey: queryKeys.installedUis() }),
    queryClient.invalidateQueries({ queryKey: ["listing-releases"] }),
  ]);
}

export function useInstalledUis() {
  const queryClient = useQueryClient();
  const list = useQuery({
    queryKey: queryKeys.installedUis(),
    queryFn: () => readInstalledUis(),
    enabled: isDesktopApp(),
    staleTime: 30_000,
    retry: false,
  });
  const installed = list.data ?? [];
  const slugs = [...new Set(installed.map((ui) => ui.slug))].sort();
  const releases = useQuery({
    queryKey: queryKeys.listingReleases(slugs),
    queryFn: () => readLatestReleases(slugs),
    enabled: isBackendConfigured() && slugs.length > 0,
    staleTime: 5 * 60_000,
    retry: false,
  });
  const record = useMutation({
    mutationFn: (ui: InstalledUi) => recordInstalledUi(ui),
    onSuccess: () => refreshInstalledUis(queryClient),
  });
  const forget = useMutation({
    mutationFn: (libraryId: string) => forgetInstalledUi(libraryId),
    onSuccess: () => refreshInstalledUis(queryClient),
  });
  return {
    installed,
    updates: releases.data ? findUiUpdates(installed, releases.data) : [],
    /** Library ids of installed UIs whose listing went away; empty until the listings are read. */
    vanished: releases.data ? vanishedListings(installed, releases.data) : new Set<string>(),
    latest: releases.data ?? null,
    isLoading: list.isLoading,
    error: list.error,
    checked: releases.isSuccess,
    checking: releases.isFetching,
    record,
    forget,
  };
}

/** What the import wizard is told about the listing a package was installed from. */
export type PendingImportListing = {
  libraryId: string;
  slug: string;
  name: string;
  version: string;
  versionId: string | null;
};

/** The hand-over as the navigation store holds it, or null for none (or one of another shape). */
export function readPendingImportListing(value: unknown): PendingImportListing | null {
  if (!isRecord(value)) return null;
  const { libraryId, slug, name, version, versionId } = value;
  if (!isText(libraryId) || libraryId.trim() === "" || !isText(slug) || slug.trim() === "")
    return null;
  if (!isText(name) || !isText(version) || (versionId !== null && !isText(versionId))) return null;
  return { libraryId, slug, name, version, versionId };
}

/** The record of a completed import of a listing: when it completed, and where it went. */
export function installedUiOf(
  listing: PendingImportListing,
  gamePath: string,
  completedAtUnix: string | null,
  now: Date = new Date(),
  backupPath: string | null = null,
): InstalledUi {
  const seconds = completedAtUnix !== null ? Number(completedAtUnix) : NaN;
  const at = Number.isFinite(seconds) && seconds > 0 ? new Date(seconds * 1000) : now;
  return { ...listing, installedAt: at.toISOString(), gamePath, backupPath };
}
