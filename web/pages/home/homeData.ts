/** What the home page counts, read from the caches and stores other pages fill. */
import { addonGroupsOf, useAddonIdentities } from "../../hooks/useAddonCatalog";
import { useAddonScan } from "../../hooks/useAddonScan";

/** A file counts as a package when its name ends with ".ondri", in any letter case. */
export const isPackageFile = (path: string): boolean => path.toLowerCase().endsWith(".ondri");

export const plural = (count: number, one: string, many: string): string =>
  count === 1 ? one : many;

/** The selected installation's AddOns as its last scan found them; empty until it was scanned. */
export function useInstalledAddonCount(gamePath: string | null): number {
  const { addons } = useAddonScan(gamePath);
  // AddOn packages rather than folders, grouped as the AddOns page groups them (and worked out
  // once for both): the folders of one project count once, the project known from the .toc or
  // the identification.
  const identities = useAddonIdentities(gamePath).identities;
  return addonGroupsOf(addons, identities).length;
}
