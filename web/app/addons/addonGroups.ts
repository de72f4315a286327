/**
 * How installed AddOn folders are shown together: by the CurseForge project that installed them
 * (one package, several folders), and by catalog category.
 */
import type { InstalledAddon } from "../commands/index";
import type { AddonIdentityMap } from "./addonIdentity";
import { normalizeFolderKey } from "./curseForgeClient";

type GroupMember = Pick<InstalledAddon, "directoryName" | "name" | "curseProjectId">;

export type AddonGroup<T extends GroupMember> = {
  key: string;
  primary: T;
  members: T[];
};

/**
 * Groups folders by project: "project:{id}" from the folder's own `.toc` id, else from
 * `projectOf`; "folder:{lower-cased name}" otherwise. Groups come in first-seen order; the
 * primary member is the first with a `.toc` id, else the one with the shortest folder name.
 */
export function groupAddonsByProject<T extends GroupMember>(
  addons: readonly T[],
  projectOf: (folder: string) => number | null = () => null,
): AddonGroup<T>[] {
  const groups = new Map<string, T[]>();
  for (const addon of addons) {
    const project = addon.curseProjectId ?? projectOf(addon.directoryName);
    const key =
      project !== null && project !== undefined
        ? `project:${project}`
        : `folder:${addon.directoryName.toLowerCase()}`;
    const members = groups.get(key);
    if (members) members.push(addon);
    else groups.set(key, [addon]);
  }
  return [...groups].map(([key, members]) => {
    const withId = members.find((m) => m.curseProjectId !== null && m.curseProjectId !== undefined);
    const shortest = members.reduce((best, m) =>
      m.directoryName.length < best.directoryName.length ? m : best,
    );
    return { key, primary: withId ?? shortest, members };
  });
}

/**
 * A `.toc` title as the AddOn's name: without the game's colour codes, and without the version
 * many titles end in ("ElvUI v13.74"), which the pages show apart.
 */
export function tocTitleName(title: string, version: string | null | undefined): string {
  const plain = title.replace(/\|c[0-9a-fA-F]{8}|\|r/g, "").trim();
  const v = (version ?? "")
    .replace(/\|c[0-9a-fA-F]{8}|\|r/g, "")
    .trim()
    .replace(/^v/i, "");
  if (v === "") return plain;
  // Most titles do not hold their version: no pattern to build for them (a page lists hundreds).
  // In ASCII, ignoring case is comparing lower case.
  // eslint-disable-next-line no-control-regex
  const ascii = /^[\x00-\x7f]*$/;
  if (ascii.test(plain) && ascii.test(v) && !plain.toLowerCase().includes(v.toLowerCase()))
    return plain;
  const escaped = v.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
  const cut = plain.replace(new RegExp(`\\s*[-–(]?\\s*v?${escaped}\\)?$`, "i"), "").trim();
  return cut === "" ? plain : cut;
}

/** The identity's name when not blank, else the primary folder's `.toc` title, as one name. */
export function addonDisplayName(
  identity: { name?: string | null } | null | undefined,
  primary: Pick<InstalledAddon, "name"> & { version?: string | null },
): string {
  const name = identity?.name ?? "";
  return name.trim() !== "" ? name.trim() : tocTitleName(primary.name, primary.version);
}

export const CATEGORY_ORDER = [
  "Unit Frames",
  "Raid Frames",
  "HUDs",
  "Combat",
  "Boss Encounters",
  "Damage Meters",
  "Buffs & Debuffs",
  "Bags & Inventory",
  "Map & Minimap",
  "Chat & Communication",
  "Tooltip",
  "Artwork",
  "Quests & Leveling",
  "PvP",
  "Guild",
  "Auction & Economy",
  "Professions",
  "Achievements",
  "Character Advancement",
  "Transmogrification",
  "Battle Pets",
  "Roleplay",
  "Libraries",
  "Miscellaneous",
] as const;

export const GAME_HEADING = "World of Warcraft";
export const UNIDENTIFIED_HEADING = "Not identified";

// One collator for every comparison: localeCompare with options builds one per call.
const byLabel = new Intl.Collator(undefined, { sensitivity: "base" });

const RECORD_KEEPING = new Set(
  [
    "Auction & Economy",
    "Professions",
    "Achievements",
    "Character Advancement",
    "Battle Pets",
    "Transmogrification",
    "Guild",
    "Mail",
    "Data Export",
    "Twitch Integration",
    "Development Tools",
  ].map((c) => c.toLowerCase()),
);

const ORDER = new Map<string, number>(CATEGORY_ORDER.map((c, i) => [c.toLowerCase(), i]));
const rank = (category: string): number => ORDER.get(category.toLowerCase()) ?? ORDER.size;

/** An AddOn is part of an interface unless every known category of it only keeps records. */
export function isRecordKeeping(categories: readonly string[]): boolean {
  return categories.length > 0 && categories.every((c) => RECORD_KEEPING.has(c.toLowerCase()));
}

/** The category that comes first in the fixed order (the first of equal place wins). */
export function primaryCategory(categories: readonly string[]): string | null {
  let best: string | null = null;
  for (const category of categories) {
    if (best === null || rank(category) < rank(best)) best = category;
  }
  return best;
}

export type CategoryGroup<T> = { heading: string; recordKeeping: boolean; items: T[] };

/**
 * Groups items under the category heading of their identity (or `headingOf`'s), ordered by the
 * fixed category order, other categories after those, then the game's own, then the unidentified.
 */
export function groupAddonsByCategory<T>(
  items: readonly T[],
  folderOf: (item: T) => string,
  identities: Readonly<AddonIdentityMap>,
  headingOf?: (item: T) => string | null,
): CategoryGroup<T>[] {
  const groups = new Map<string, CategoryGroup<T>>();
  for (const item of items) {
    const identity = identities[normalizeFolderKey(folderOf(item))];
    const categories = identity?.categories ?? [];
    const heading = headingOf?.(item) ?? primaryCategory(categories) ?? UNIDENTIFIED_HEADING;
    let group = groups.get(heading);
    if (!group) {
      group = { heading, recordKeeping: isRecordKeeping([heading]), items: [] };
      groups.set(heading, group);
    }
    group.items.push(item);
  }
  const place = (heading: string): number =>
    heading === UNIDENTIFIED_HEADING
      ? ORDER.size + 2
      : heading === GAME_HEADING
        ? ORDER.size + 1
        : rank(heading);
  return [...groups.values()].sort((a, b) => place(a.heading) - place(b.heading));
}

export type SettingsFileLike = {
  accountName: string | null;
  realmName: string | null;
  characterName: string | null;
  fileName: string;
  sizeBytes: number;
  modifiedAtUnix: number | null;
  isBackup: boolean;
  owner: {
    kind: "installed" | "partOfAddon" | "game" | "notInstalled";
    addonFolder: string | null;
  };
};

export type AddonSettingsGroup<F extends SettingsFileLike> = {
  key: string;
  label: string;
  kind: F["owner"]["kind"];
  files: F[];
  accountFileCount: number;
  characterCount: number;
  backupFileCount: number;
  sizeBytes: number;
  newestModifiedAtUnix: number | null;
};

const KIND_ORDER = { installed: 0, partOfAddon: 1, notInstalled: 2, game: 3 } as const;

/**
 * SavedVariables files by owner: the game's own files form one group "World of Warcraft", the
 * others their AddOn folder (or file name) mapped through `packages` to the AddOn package they
 * belong to. Ordered by kind (installed, part of an AddOn, not installed, game), then label.
 */
export function groupAddonSettings<F extends SettingsFileLike>(
  files: readonly F[],
  packages: Readonly<Record<string, { key: string; label: string }>> = {},
): AddonSettingsGroup<F>[] {
  const groups = new Map<string, AddonSettingsGroup<F>>();
  for (const file of files) {
    const game = file.owner.kind === "game";
    const folder = file.owner.addonFolder ?? file.fileName.replace(/\.lua(\.bak)?$/i, "");
    const mapped = game ? null : packages[folder.toLowerCase()];
    const key = game ? "game" : (mapped?.key ?? folder.toLowerCase());
    const label = game ? GAME_HEADING : (mapped?.label ?? folder);
    let group = groups.get(key);
    if (!group) {
      group = {
        key,
        label,
        kind: file.owner.kind,
        files: [],
        accountFileCount: 0,
        characterCount: 0,
        backupFileCount: 0,
        sizeBytes: 0,
        newestModifiedAtUnix: null,
      };
      groups.set(key, group);
    }
    if (KIND_ORDER[file.owner.kind] < KIND_ORDER[group.kind]) group.kind = file.owner.kind;
    group.files.push(file);
    if (file.characterName === null) group.accountFileCount += 1;
    if (file.isBackup) group.backupFileCount += 1;
    group.sizeBytes += file.sizeBytes;
    if (
      file.modifiedAtUnix !== null &&
      (group.newestModifiedAtUnix === null || file.modifiedAtUnix > group.newestModifiedAtUnix)
    )
      group.newestModifiedAtUnix = file.modifiedAtUnix;
  }
  for (const group of groups.values()) {
    group.characterCount = new Set(
      group.files
        .filter((f) => f.characterName !== null)
        .map((f) => `${f.accountName}/${f.realmName}/${f.characterName}`),
    ).size;
  }
  return [...groups.values()].sort(
    (a, b) => KIND_ORDER[a.kind] - KIND_ORDER[b.kind] || byLabel.compare(a.label, b.label),
  );
}
