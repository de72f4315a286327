/** The installed AddOns of an installation with their identities, groups and icons. */
import { useCallback, useEffect, useMemo, useState, useSyncExternalStore } from "react";
import { keepPreviousData, useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import type { InstalledAddon } from "../app/commands";
import { loadAddonIcons } from "../app/commands";
import { requireInstallation } from "../app/errors";
import { installationKey, queryKeys } from "../app/queryKeys";
import { provideAddonIdentifier } from "../app/refresh";
import { memoByReference } from "../app/memoByReference";
import { addonDisplayName, groupAddonsByProject, type AddonGroup } from "../app/addons/addonGroups";
import {
  cancelIdentification,
  identificationState,
  identityFor,
  isIdentificationRunning,
  projectResolver,
  readIdentityCache,
  startIdentification,
  subscribeIdentification,
  type AddonIdentityMap,
} from "../app/addons/addonIdentity";
import { curseForgeConfigured, loadCurseForgeConfiguration } from "../app/addons/curseForgeClient";
import { knownIcon } from "../app/addons/knownAddons";
import { useAddonScan } from "./useAddonScan";

/** Lets the start-up refresh identify each installation it scans. */
export function installAddonIdentifier(): void {
  provideAddonIdentifier({
    identify: (gamePath, addons) => startIdentification(gamePath, addons),
    isIdentifying: isIdentificationRunning,
    cancel: cancelIdentification,
    hasIdentities: (gamePath) => Object.keys(readIdentityCache(gamePath)).length > 0,
  });
}

export function useIdentificationState(gamePath: string | null) {
  const key = installationKey(gamePath);
  return useSyncExternalStore(subscribeIdentification, () => identificationState(key));
}

/** One empty map, so that what is worked out from "no identities yet" is kept between renders. */
const NO_IDENTITIES: AddonIdentityMap = {};

export function useAddonIdentities(gamePath: string | null) {
  const client = useQueryClient();
  const state = useIdentificationState(gamePath);
  const query = useQuery({
    queryKey: queryKeys.wowAddonIdentities(gamePath),
    queryFn: (): AddonIdentityMap => readIdentityCache(gamePath),
    enabled: gamePath !== null,
    staleTime: Infinity,
    gcTime: Infinity,
    retry: false,
  });
  const run = useMutation({
    mutationFn: ({ addons, force }: { addons: InstalledAddon[]; force?: boolean }) =>
      startIdentification(requireInstallation(gamePath, "identifying AddOns"), addons, {
        force: force ?? false,
      }),
    onSuccess: (identities) =>
      client.setQueryData(queryKeys.wowAddonIdentities(gamePath), identities),
  });
  const cancelIdentify = useCallback(() => {
    if (gamePath !== null) cancelIdentification(gamePath);
  }, [gamePath]);
  return {
    identities: query.data ?? NO_IDENTITIES,
    identifyAddons: run.mutateAsync,
    isIdentifying: state.status === "running",
    identifyProgress: state.progress,
    identifyError: state.error,
    identifiedAt: state.completedAt,
    cancelIdentify,
  };
}

function iconAddresses(urls: readonly (string | null | undefined)[]): string[] {
  return [...new Set(urls.filter((u): u is string => typeof u === "string" && u !== ""))].sort();
}

function useIconQuery(addresses: string[], enabled: boolean) {
  return useQuery({
    queryKey: queryKeys.wowAddonIcons(addresses),
    queryFn: () => loadAddonIcons(addresses),
    enabled: enabled && addresses.length > 0,
    placeholderData: keepPreviousData,
    staleTime: Infinity,
    gcTime: Infinity,
    retry: false,
  });
}

/** Each identified folder's picture (lower-cased folder name → image source). */
const NO_ICONS: Readonly<Record<string, string>> = Object.freeze({});

const iconAddressesOf = memoByReference((identities: Readonly<AddonIdentityMap>) =>
  iconAddresses(Object.values(identities).map((i) => i.iconUrl)),
);

const folderIcons = memoByReference(
  (identities: Readonly<AddonIdentityMap>, loaded: Readonly<Record<string, string>>) => {
    const out: Record<string, string> = {};
    for (const identity of Object.values(identities)) {
      const source =
        knownIcon(identity.directoryName) ??
        (identity.iconUrl ? loaded[identity.iconUrl] : undefined);
      if (source) out[identity.directoryName.toLowerCase()] = source;
    }
    return out;
  },
);

export function useAddonIcons(
  identities: Readonly<AddonIdentityMap>,
  identifying = false,
): Record<string, string> {
  const loaded = useIconQuery(iconAddressesOf(identities), !identifying).data;
  return folderIcons(identities, loaded ?? NO_ICONS);
}

/** The pictures of referenced AddOns, keyed by lower-cased folder. */
export function useReferencedAddonIcons(
  references: readonly { folder: string; iconUrl?: string | null }[],
): Record<string, string> {
  const addresses = useMemo(() => iconAddresses(references.map((r) => r.iconUrl)), [references]);
  const loaded = useIconQuery(addresses, true).data;
  return useMemo(() => {
    const out: Record<string, string> = {};
    for (const reference of references) {
      const source = reference.iconUrl ? loaded?.[reference.iconUrl] : undefined;
      if (source) out[reference.folder.toLowerCase()] = source;
    }
    return out;
  }, [references, loaded]);
}

export type SettingsPackage = { key: string; label: string };

/** An installation's AddOn folders by package, worked out once per scan and identification. */
export const addonGroupsOf = memoByReference(
  (addons: readonly InstalledAddon[], identities: Readonly<AddonIdentityMap>) =>
    groupAddonsByProject(addons, projectResolver(identities)),
);

const settingsPackagesOf = memoByReference(
  (groups: readonly AddonGroup<InstalledAddon>[], identities: Readonly<AddonIdentityMap>) => {
    const out: Record<string, SettingsPackage> = {};
    for (const group of groups) {
      const label = addonDisplayName(
        identityFor(identities, group.primary.directoryName),
        group.primary,
      );
      for (const member of group.members)
        out[member.directoryName.toLowerCase()] = {
          key: group.primary.directoryName.toLowerCase(),
          label,
        };
    }
    return out;
  },
);

/** The catalog's derived data keeps its identity between visits while the scans are unchanged. */
export function useAddonCatalog(gamePath: string | null) {
  const scan = useAddonScan(gamePath);
  const identity = useAddonIdentities(gamePath);
  const { identities, isIdentifying } = identity;
  const groups = addonGroupsOf(scan.addons, identities);
  const settingsPackages = settingsPackagesOf(groups, identities);
  const icons = useAddonIcons(identities, isIdentifying);
  return {
    addons: scan.addons,
    identities,
    groups,
    settingsPackages,
    icons,
    /** The scan hook itself (state, rescan) and the identification hook (progress, stop). */
    scan,
    identification: identity,
  };
}

/** Whether CurseForge lookups are on (a key is set); false until the key has been read. */
export function useCurseForgeConfigured(): boolean {
  const [configured, setConfigured] = useState(curseForgeConfigured);
  useEffect(() => {
    let live = true;
    void loadCurseForgeConfiguration().then((on) => {
      if (live) setConfigured(on);
    });
    return () => {
      live = false;
    };
  }, []);
  return configured;
}
