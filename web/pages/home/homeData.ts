/** What the home page counts, read from the caches and stores other pages fill. */
import { useQuery } from "@tanstack/react-query";
import type { InstalledAddon } from "../../app/commands";
import { queryKeys } from "../../app/queryKeys";
import { readAddonScanCache } from "../../hooks/scans";
import { addonGroupsOf, useAddonIdentities } from "../../hooks/useAddonCatalog";

const NO_ADDONS: InstalledAddon[] = [];

/** A file counts as a package when its name ends with ".ondri", in any letter case. */
export const isPackageFile = (path: string): boolean => path.toLowerCase().endsWith(".ondri");

export const plural = (count: number, one: string, many: string): string =>
  count === 1 ? one : many;

/** The selected installation's AddOns as its last scan found them; empty until it was scanned. */
export function useInstalledAddonCount(gamePath: string | null): number {
  const scan = useQuery({
    queryKey: queryKeys.wowAddonScan(gamePath),
    queryFn: async (): Promise<InstalledAddon[] | null> =>
      gamePath === null ? null : readAddonScanCache(gamePath),
    enabled: gamePath !== null,
    staleTime: Infinity,
  });
  // AddOn packages rather than folders, grouped as the AddOns page groups them (and worked out
  // once for both): the folders of one project count once, the project known from the .toc or
  // the identification.
  const identities = useAddonIdentities(gamePath).identities;
  return addonGroupsOf(scan.data ?? NO_ADDONS, identities).length;
}
