import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import type { InstalledAddon } from "../app/commands";
import { queryKeys } from "../app/queryKeys";
import { refreshProgress } from "../app/refresh";
import { lastScanAt, readAddonScanCache, scanAndKeepAddons } from "../app/addons/scans";

// One empty list for every installation without a scan, so that what is worked out from it is not
// worked out again on every render.
const NO_ADDONS: InstalledAddon[] = [];

/**
 * An installation's AddOn scan: the one the start-up refresh or an earlier run left, and a scan
 * action that reads the AddOns folder again. Nothing is scanned just by reading.
 */
export function useAddonScan(gamePath: string | null) {
  const client = useQueryClient();
  const cached = useQuery({
    queryKey: queryKeys.wowAddonScan(gamePath),
    queryFn: (): Promise<InstalledAddon[] | null> =>
      gamePath === null ? Promise.resolve(null) : readAddonScanCache(gamePath),
    enabled: gamePath !== null,
    staleTime: Infinity,
    retry: false,
  });
  const scan = useMutation({
    mutationFn: async (path: string) => ({ path, addons: await scanAndKeepAddons(path) }),
    onSuccess: ({ path, addons }) => client.setQueryData(queryKeys.wowAddonScan(path), addons),
  });
  const refresh = refreshProgress();
  const refreshing = refresh.running && gamePath !== null && refresh.activeGamePath === gamePath;
  const data = cached.data ?? null;
  const lastScannedAt = gamePath === null ? null : lastScanAt("addons", gamePath);
  return {
    addons: data ?? NO_ADDONS,
    cacheLoading: cached.isLoading,
    // Another reader of the same cache entry may have filled it with an empty list.
    hasCachedScan: data !== null && (data.length > 0 || lastScannedAt !== null),
    isScanning: (scan.isPending && scan.variables === gamePath) || refreshing,
    scan: () => (gamePath === null ? Promise.resolve(null) : scan.mutateAsync(gamePath)),
    scanError: scan.isError && scan.variables === gamePath ? scan.error : null,
    lastScannedAt,
  };
}
