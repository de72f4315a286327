/**
 * The AddOns a package or restore point names without carrying them: each folder's CurseForge
 * project (name, page, icon, categories), even when it is not installed here, and how the list
 * compares with the installed AddOns. Name searches are limited to 40 folders a run; the ids found
 * by name are remembered in local storage.
 */
import { useQuery } from "@tanstack/react-query";
import { useMemo } from "react";
import type { InstalledAddon, SharedAddonReference } from "../app/commands";
import { registerRebuildableStorage } from "../app/storage";
import { logger } from "../app/logger";
import { queryKeys } from "../app/queryKeys";
import { isRecord } from "../app/shape";
import {
  firstNonEmpty,
  identityFor,
  type AddonIdentity,
  type AddonIdentityMap,
} from "../app/addons/addonIdentity";
import {
  curseForgeConfigured,
  fetchProjects,
  isProjectId,
  loadCurseForgeConfiguration,
  normalizeFolderKey,
  projectById,
  projectForFolder,
  searchProjectForFolder,
} from "../app/addons/curseForgeClient";
import { knownIdentity, knownProjectId } from "../app/addons/knownAddons";

export type LookupReference = { folder: string; name?: string | null; projectId?: number | null };

export type ReferencedAddonState = {
  reference: SharedAddonReference;
  state: "installed" | "differentVersion" | "missing";
  installedVersion: string | null;
  installedFolder: string | null;
};

export const referencedAddonLimit = 40;
const LOOKUP_CACHE = "ondri.addon-lookup.v1";
// The catalog answers these again; they give way to the player's own data.
registerRebuildableStorage(LOOKUP_CACHE);

/** A `SharedAddonReference`'s decimal project id as a number, or null. */
export function referenceProjectId(text: string | null | undefined): number | null {
  if (typeof text !== "string" || !/^\d+$/.test(text.trim())) return null;
  const value = Number(text.trim());
  return isProjectId(value) ? value : null;
}

export function readLookupCache(): Record<string, number> {
  try {
    const text = window.localStorage.getItem(LOOKUP_CACHE);
    const value: unknown = text === null ? null : JSON.parse(text);
    if (!isRecord(value)) return {};
    const out: Record<string, number> = {};
    for (const [key, id] of Object.entries(value)) if (isProjectId(id)) out[key] = id;
    return out;
  } catch {
    return {};
  }
}

function mergeLookupCache(found: Record<string, number>): void {
  try {
    window.localStorage.setItem(LOOKUP_CACHE, JSON.stringify({ ...readLookupCache(), ...found }));
  } catch {
    // A full storage only means the next lookup searches again.
  }
}

/** The project of a reference: installed identity, own id, catalog claim, lookup table, built-in. */
export function resolveReferenceProject(
  reference: LookupReference,
  installed: Readonly<AddonIdentityMap>,
  lookup: Readonly<Record<string, number>>,
): number | null {
  const ident = identityFor(installed, reference.folder);
  if (ident?.projectId !== null && ident?.projectId !== undefined) return ident.projectId;
  if (typeof reference.projectId === "number" && reference.projectId > 0)
    return reference.projectId;
  return (
    projectForFolder(reference.folder) ??
    lookup[normalizeFolderKey(reference.folder)] ??
    knownProjectId(reference.folder)
  );
}

/** Looks the referenced folders up and answers their identities by folder key. */
export async function lookupReferencedAddons(
  references: readonly LookupReference[],
  installed: Readonly<AddonIdentityMap>,
): Promise<AddonIdentityMap> {
  const stored = readLookupCache();
  const ids = references
    .map((r) => resolveReferenceProject(r, installed, stored))
    .filter((id): id is number => id !== null);
  await fetchProjects(ids).catch(() => null);

  const unresolved = references.filter(
    (r) =>
      normalizeFolderKey(r.folder) !== "" &&
      resolveReferenceProject(r, installed, stored) === null &&
      knownIdentity(r.folder) === null,
  );
  const found: Record<string, number> = {};
  await loadCurseForgeConfiguration();
  if (unresolved.length > 0 && curseForgeConfigured()) {
    const ordered = [...unresolved].sort((a, b) => a.folder.length - b.folder.length);
    const searched = ordered.slice(0, referencedAddonLimit);
    for (const reference of searched) {
      if (projectForFolder(reference.folder) !== null) continue;
      const id = await searchProjectForFolder(reference.folder, reference.name ?? null);
      if (id !== null) found[normalizeFolderKey(reference.folder)] = id;
    }
    logger.info("Looked up referenced AddOn folders by name.", {
      searched: searched.length,
      named: Object.keys(found).length,
      deferred: ordered.length - searched.length,
    });
    mergeLookupCache(found);
  }

  const lookup = { ...stored, ...found };
  const out: AddonIdentityMap = {};
  for (const reference of references) {
    const key = normalizeFolderKey(reference.folder);
    if (key === "") continue;
    const projectId = resolveReferenceProject(reference, installed, lookup);
    const project = projectId !== null ? projectById(projectId) : null;
    const ident = identityFor(installed, reference.folder);
    const builtin = knownIdentity(reference.folder);
    const ownName = (reference.name ?? "").trim();
    const entry: AddonIdentity = {
      directoryName: reference.folder,
      projectId,
      name: project?.name ?? ident?.name ?? builtin?.name ?? (ownName !== "" ? ownName : null),
      websiteUrl: project?.websiteUrl ?? ident?.websiteUrl ?? builtin?.websiteUrl ?? null,
      iconUrl: project?.iconUrl ?? ident?.iconUrl ?? builtin?.iconUrl ?? null,
      categories: firstNonEmpty(project?.categories, ident?.categories, builtin?.categories),
    };
    out[key] = entry;
  }
  return out;
}

/** The referenced folders' identities; until looked up, those of the installed folders. */
export function useReferencedAddons(
  references: readonly LookupReference[],
  installed: Readonly<AddonIdentityMap>,
): AddonIdentityMap {
  const keys = useMemo(
    () =>
      [
        ...new Set(references.map((r) => normalizeFolderKey(r.folder)).filter((k) => k !== "")),
      ].sort(),
    [references],
  );
  const hasInstalled = Object.keys(installed).length > 0;
  const query = useQuery({
    queryKey: queryKeys.referencedAddons(keys, hasInstalled),
    queryFn: () => lookupReferencedAddons(references, installed),
    enabled: keys.length > 0,
    staleTime: Infinity,
    gcTime: Infinity,
    retry: false,
  });
  return useMemo(() => {
    if (query.data) return query.data;
    const out: AddonIdentityMap = {};
    for (const reference of references) {
      const ident = identityFor(installed, reference.folder);
      if (ident) out[normalizeFolderKey(reference.folder)] = ident;
    }
    return out;
  }, [query.data, references, installed]);
}

const normaliseVersion = (version: string | null | undefined): string =>
  (version ?? "")
    .trim()
    .replace(/^[vV](?=\d)/, "")
    .toLowerCase();

/** Two versions count as equal when either is empty or both read the same. */
export function versionsEqual(a: string | null | undefined, b: string | null | undefined): boolean {
  const left = normaliseVersion(a);
  const right = normaliseVersion(b);
  return left === "" || right === "" || left === right;
}

/** How each reference stands against the installed AddOns, in the references' order. */
export function compareReferencedAddons(
  references: readonly SharedAddonReference[],
  addons: readonly Pick<InstalledAddon, "directoryName" | "version">[],
  identities: Readonly<AddonIdentityMap>,
): ReferencedAddonState[] {
  const byFolder = new Map<string, (typeof addons)[number]>();
  const byProject = new Map<number, (typeof addons)[number]>();
  for (const addon of addons) {
    const key = normalizeFolderKey(addon.directoryName);
    if (key !== "" && !byFolder.has(key)) byFolder.set(key, addon);
    const project = identityFor(identities, addon.directoryName)?.projectId ?? null;
    if (project !== null && !byProject.has(project)) byProject.set(project, addon);
  }
  return references.map((reference) => {
    const id = referenceProjectId(reference.projectId);
    const match =
      byFolder.get(normalizeFolderKey(reference.folder)) ??
      (id !== null ? byProject.get(id) : undefined);
    if (!match)
      return { reference, state: "missing", installedVersion: null, installedFolder: null };
    return {
      reference,
      state: versionsEqual(reference.version, match.version) ? "installed" : "differentVersion",
      installedVersion: match.version,
      installedFolder: match.directoryName,
    };
  });
}

export function referencedAddonCounts(entries: readonly ReferencedAddonState[]) {
  return {
    total: entries.length,
    installed: entries.filter((e) => e.state === "installed").length,
    differentVersion: entries.filter((e) => e.state === "differentVersion").length,
    missing: entries.filter((e) => e.state === "missing").length,
  };
}
