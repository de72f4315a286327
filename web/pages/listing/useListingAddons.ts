/**
 * A release's AddOns beside this installation's: what the catalog knows of each, their icons, and
 * which are installed once the installation has been read.
 */
import { useMemo } from "react";
import {
  useAddonIcons,
  useAddonIdentities,
  useReferencedAddonIcons,
} from "../../hooks/useAddonCatalog";
import type { ListingRelease } from "../../app/sharing/profilePublishing";
import { useAddonScan } from "../../hooks/useAddonScan";
import { compareReferencedAddons, useReferencedAddons } from "../../hooks/useReferencedAddons";
import { addonLookupsOf, iconOf, iconReferencesOf } from "./listingModel";
import type { AddonComparison } from "./ListingTabs";

export function useListingAddons(
  current: ListingRelease | null,
  gamePath: string | null,
): AddonComparison & { count: number } {
  const scan = useAddonScan(gamePath);
  const addons = useMemo(() => current?.sharedAddons ?? [], [current]);
  const { identities: installedIdentities } = useAddonIdentities(gamePath);
  const installedIcons = useAddonIcons(installedIdentities);
  const lookups = useMemo(() => addonLookupsOf(addons), [addons]);
  const identities = useReferencedAddons(lookups, installedIdentities);
  const iconReferences = useMemo(() => iconReferencesOf(addons, identities), [addons, identities]);
  const referencedIcons = useReferencedAddonIcons(iconReferences);
  const comparable = gamePath !== null && scan.addons.length > 0;
  return {
    count: addons.length,
    entries: compareReferencedAddons(addons, comparable ? scan.addons : [], installedIdentities),
    comparable,
    hasInstallation: gamePath !== null,
    identities,
    iconFor: (entry) => iconOf(entry, installedIcons, referencedIcons),
  };
}
