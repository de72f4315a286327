/** What the home page counts, read from the caches and stores other pages fill. */
import { useQuery } from "@tanstack/react-query";
import type { InstalledAddon } from "../../app/commands";
import { queryKeys } from "../../app/queryKeys";
import { projectResolver } from "../../hooks/addonIdentity";
import { readAddonScanCache } from "../../hooks/scans";
import { useAddonIdentities } from "../../hooks/useAddonCatalog";

/** A file counts as a package when its name ends with ".ondri", in any letter case. */
export const isPackageFile = (path: string): boolean => path.toLowerCase().endsWith(".ondri");

/**
 * AddOn packages rather than folders: folders of one CurseForge project count once (a project's
 * modules ship as several folders), others once per folder name.
 */
export function addonPackageCount(
  addons: readonly Pick<InstalledAddon, "directoryName" | "curseProjectId">[],
  projectOf: (folder: string) => string | number | null = () => null,
): number {
  const groups = new Set<string>();
  for (const addon of addons) {
    const project = addon.curseProjectId ?? projectOf(addon.directoryName);
    groups.add(
      project !== null && project !== undefined && String(project) !== ""
        ? `project:${String(project)}`
        : `folder:${addon.directoryName.toLowerCase()}`,
    );
  }
  return groups.size;
}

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
  // Folders of one project count once, the project known from the .toc or the identification.
  const identities = useAddonIdentities(gamePath).identities;
  return addonPackageCount(scan.data ?? [], projectResolver(identities));
}
