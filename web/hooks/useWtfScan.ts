import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import type { WtfScanResult } from "../app/commands";
import { queryKeys } from "../app/queryKeys";
import { refreshProgress } from "../app/refresh";
import { lastScanAt, readWtfScanCache, scanAndKeepWtf } from "../app/addons/scans";

/**
 * An installation's WTF scan: the one the start-up refresh or an earlier run left, and a scan
 * action that reads the folder again. Nothing is scanned just by reading.
 */
export function useWtfScan(gamePath: string | null) {
  const client = useQueryClient();
  const key = queryKeys.wowWtfScan(gamePath);
  const cached = useQuery({
    queryKey: key,
    queryFn: (): Promise<WtfScanResult | null> =>
      gamePath === null ? Promise.resolve(null) : readWtfScanCache(gamePath),
    enabled: gamePath !== null,
    staleTime: Infinity,
    retry: false,
  });
  const scan = useMutation({
    mutationFn: async (path: string) => ({ path, result: await scanAndKeepWtf(path) }),
    onSuccess: ({ path, result }) => client.setQueryData(queryKeys.wowWtfScan(path), result),
  });
  const refresh = refreshProgress();
  const refreshing = refresh.running && gamePath !== null && refresh.activeGamePath === gamePath;
  const pending = scan.isPending && scan.variables === gamePath;
  return {
    metadata: cached.data ?? null,
    cacheLoading: gamePath !== null && cached.isPending,
    hasCachedScan: (cached.data ?? null) !== null,
    isScanning: pending || refreshing,
    scan: () => {
      if (gamePath !== null) scan.mutate(gamePath);
    },
    scanAsync: () => (gamePath === null ? Promise.resolve(null) : scan.mutateAsync(gamePath)),
    scanError: scan.isError && scan.variables === gamePath ? scan.error : null,
    lastScannedAt: gamePath === null ? null : lastScanAt("wtf", gamePath),
  };
}
