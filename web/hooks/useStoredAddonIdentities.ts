/**
 * The AddOn identities an installation's last identification left in local storage, under the
 * cache key the identification itself fills, so a fresh result reaches every reader at once.
 */
import { useQuery } from "@tanstack/react-query";
import { installationKey, queryKeys } from "../app/queryKeys";
import type { AddonIdentities, AddonIdentityLike } from "./restorePointAddons";

const nullableText = (value: unknown) => value === null || typeof value === "string";

function isIdentity(value: unknown): value is AddonIdentityLike & { directoryName: string } {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return false;
  const v = value as Record<string, unknown>;
  return (
    typeof v.directoryName === "string" &&
    (v.projectId === null || typeof v.projectId === "number") &&
    nullableText(v.name) &&
    nullableText(v.websiteUrl) &&
    nullableText(v.iconUrl)
  );
}

export function readStoredAddonIdentities(gamePath: string | null): AddonIdentities {
  if (gamePath === null) return {};
  try {
    const text = window.localStorage.getItem(
      `ondri.addon-identity.v1:${installationKey(gamePath)}`,
    );
    if (text === null) return {};
    const parsed = JSON.parse(text) as unknown;
    if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) return {};
    const kept: AddonIdentities = {};
    for (const [key, value] of Object.entries(parsed as Record<string, unknown>))
      if (isIdentity(value)) kept[key] = value;
    return kept;
  } catch {
    return {};
  }
}

export function useStoredAddonIdentities(gamePath: string | null): AddonIdentities {
  const query = useQuery({
    queryKey: queryKeys.wowAddonIdentities(gamePath),
    queryFn: () => readStoredAddonIdentities(gamePath),
    enabled: gamePath !== null,
    staleTime: Infinity,
    gcTime: Infinity,
    retry: false,
  });
  return query.data ?? {};
}
