/**
 * The AddOns whose settings a restore point carries: the records stored with a cloud copy, and the
 * folders of an archive gathered into one entry per AddOn for its details.
 */
import { identityFor, type AddonIdentity, type AddonIdentityMap } from "./addonIdentity";
import type { CloudRestorePointAddon } from "../sharing/cloudRestorePoints";
import { normalizeFolderKey } from "./curseForgeClient";

export const RESTORE_POINT_ADDON_LIMIT = 500;

function reference(
  folder: string,
  name: string,
  identity: AddonIdentity | null,
): CloudRestorePointAddon {
  const project = identity?.projectId ?? null;
  return {
    folder,
    name,
    provider: project !== null ? "curseforge" : "",
    projectId: project !== null ? String(project) : "",
    version: "",
    websiteUrl: identity?.websiteUrl ?? "",
    iconUrl: identity?.iconUrl ?? "",
  };
}

/** The AddOn records stored with a cloud copy: its first 500 folders, named where known. */
export function restorePointAddons(
  names: readonly string[],
  identities: Readonly<AddonIdentityMap>,
): CloudRestorePointAddon[] {
  return names.slice(0, RESTORE_POINT_ADDON_LIMIT).map((folder) => {
    const identity = identityFor(identities, folder);
    return reference(folder, identity?.name ?? "", identity);
  });
}

const isGameFolder = (name: string) =>
  name.length > 9 && name.toLowerCase().startsWith("blizzard_");

/** The shorter folder that `name` extends with '-' or '_' (ElvUI for ElvUI_Options), followed to its end. */
export function addonOwnerFolder(name: string, longestFirst: readonly string[]): string {
  let current = name;
  for (;;) {
    const lower = current.toLowerCase();
    const shorter = longestFirst.find(
      (other) =>
        other.length < current.length &&
        lower.startsWith(other.toLowerCase()) &&
        (current[other.length] === "-" || current[other.length] === "_"),
    );
    if (shorter === undefined) return current;
    current = shorter;
  }
}

/** The part before the first '-' or '_', or null when there is no such separator past the start. */
function stemOf(name: string): string | null {
  const cuts = [name.indexOf("-"), name.indexOf("_")].filter((at) => at > 0);
  return cuts.length === 0 ? null : name.slice(0, Math.min(...cuts));
}

export type RestorePointAddonGroup = {
  key: string;
  label: string;
  owner: string;
  members: string[];
  reference: CloudRestorePointAddon;
};

let labelOrder: Intl.Collator | null = null;

export function groupRestorePointAddons(
  names: readonly string[],
  identities: Readonly<AddonIdentityMap>,
): RestorePointAddonGroup[] {
  const remaining = names.filter((name) => !isGameFolder(name));
  const longestFirst = [...remaining].sort((a, b) => b.length - a.length);
  const projectOf = (folder: string) => identityFor(identities, folder)?.projectId ?? null;
  const groups = new Map<string, RestorePointAddonGroup>();
  for (const name of remaining) {
    let owner = addonOwnerFolder(name, longestFirst);
    if (projectOf(owner) === null) {
      const stem = stemOf(owner)?.toLowerCase();
      if (stem !== undefined) {
        let best: string | null = null;
        for (const other of longestFirst) {
          if (other === owner || projectOf(other) === null) continue;
          if ((stemOf(other) ?? other).toLowerCase() !== stem) continue;
          if (best === null || other.length < best.length) best = other;
        }
        if (best !== null) owner = best;
      }
    }
    const identity = identityFor(identities, owner);
    const project = identity?.projectId ?? null;
    const key = project !== null ? `project:${project}` : `folder:${normalizeFolderKey(owner)}`;
    const existing = groups.get(key);
    if (existing) {
      existing.members.push(name);
      continue;
    }
    const label = identity?.name?.trim() ? identity.name : owner;
    groups.set(key, {
      key,
      label,
      owner,
      members: [name],
      reference: reference(owner, label, identity),
    });
  }
  const order = (labelOrder ??= new Intl.Collator("en", { sensitivity: "base" }));
  return [...groups.values()].sort((a, b) => order.compare(a.label, b.label));
}
