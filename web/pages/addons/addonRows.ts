/** What the AddOns & Settings page shows, worked out from the scans and identities. */
import type { InstalledAddon, SavedVariablesFile, WtfScanResult } from "../../app/commands";
import { addonDisplayName, primaryCategory, type AddonGroup } from "../../app/addons/addonGroups";
import { identityFor, type AddonIdentityMap } from "../../app/addons/addonIdentity";

/** A `.toc` text without the game's colour codes ("|cffffaeaeDetails!|r Damage Meter"). */
export function plainText(text: string | null | undefined): string {
  return (text ?? "").replace(/\|c[0-9a-fA-F]{8}|\|r/g, "").trim();
}

export type PackageRow = {
  key: string;
  name: string;
  folders: string[];
  version: string | null;
  author: string | null;
  category: string | null;
  websiteUrl: string | null;
  projectId: number | null;
  iconKey: string;
  identified: boolean;
};

// One collator for every comparison: asking localeCompare for options builds one per call.
const byName = new Intl.Collator("en", { sensitivity: "base" });

/** One row per AddOn package, by name: its folders, version and what identification gave. */
export function packageRows(
  groups: readonly AddonGroup<InstalledAddon>[],
  identities: Readonly<AddonIdentityMap>,
  icons: Readonly<Record<string, string>>,
): PackageRow[] {
  const rows = groups.map((group) => {
    const { primary } = group;
    const identity = identityFor(identities, primary.directoryName);
    const named =
      identity ?? group.members.map((m) => identityFor(identities, m.directoryName)).find(Boolean);
    const iconMember =
      [primary, ...group.members].find((m) => icons[m.directoryName.toLowerCase()]) ?? primary;
    const projectId = identity?.projectId ?? primary.curseProjectId ?? null;
    return {
      key: group.key,
      name: plainText(addonDisplayName(named, primary)) || primary.directoryName,
      folders: group.members.map((m) => m.directoryName),
      version: plainText(primary.version) || null,
      author: plainText(primary.author) || null,
      category: primaryCategory(named?.categories ?? []),
      websiteUrl: named?.websiteUrl ?? null,
      projectId,
      iconKey: iconMember.directoryName.toLowerCase(),
      identified: (named?.name ?? null) !== null || projectId !== null,
    };
  });
  return rows.sort((a, b) => byName.compare(a.name, b.name));
}

// What the filter looks through, per row, made on the first keystroke that reads the row.
const searchTexts = new WeakMap<PackageRow, string>();

function searchText(row: PackageRow): string {
  let text = searchTexts.get(row);
  if (text === undefined) {
    text = [row.name, ...row.folders, row.author ?? "", row.category ?? ""].join(" ").toLowerCase();
    searchTexts.set(row, text);
  }
  return text;
}

/** The rows whose name, folders or author hold every word of the filter, ignoring case. */
export function filterRows(rows: readonly PackageRow[], filter: string): PackageRow[] {
  const words = filter.toLowerCase().split(/\s+/).filter(Boolean);
  if (words.length === 0) return [...rows];
  return rows.filter((row) => {
    const text = searchText(row);
    return words.every((w) => text.includes(w));
  });
}

const CATEGORY_LABELS: Record<string, string> = {
  "layout-local.txt": "Layout",
  "edit-mode-cache-account.txt": "Layout",
  "edit-mode-cache-character.txt": "Layout",
  "bindings-cache.wtf": "Key bindings",
  "macros-cache.txt": "Macros",
  "chat-cache.txt": "Chat",
  "config.wtf": "Game settings",
  "config-cache.wtf": "Game settings",
  "addons.txt": "Enabled AddOns",
};

/** What a settings file of the WTF tree holds, by its name; null for other files. */
export function settingsFileKind(fileName: string): string | null {
  return CATEGORY_LABELS[fileName.toLowerCase()] ?? null;
}

type LayoutFile = WtfScanResult["layoutData"]["characterFiles"][number];

export type CharacterNode = {
  characterName: string;
  profilePath: string;
  settingsFiles: LayoutFile[];
  addonFiles: SavedVariablesFile[];
};
export type RealmNode = { realmName: string; characters: CharacterNode[] };
export type AccountNode = {
  accountName: string;
  realms: RealmNode[];
  addonFiles: SavedVariablesFile[];
  characterCount: number;
};

const place = (account: string | null, realm?: string | null, character?: string | null) =>
  [account ?? "", realm ?? "", character ?? ""].join("\u0000");

/** The scan's accounts, realms and characters, each with the files that lie in its folder. */
export function settingsTree(scan: WtfScanResult): AccountNode[] {
  const layoutByCharacter = new Map<string, LayoutFile[]>();
  for (const file of scan.layoutData.characterFiles) {
    const at = place(file.accountName, file.realmName, file.characterName);
    layoutByCharacter.set(at, [...(layoutByCharacter.get(at) ?? []), file]);
  }
  const svByPlace = new Map<string, SavedVariablesFile[]>();
  for (const file of [...scan.savedVariables.accountFiles, ...scan.savedVariables.characterFiles]) {
    const at = place(file.accountName, file.realmName, file.characterName);
    svByPlace.set(at, [...(svByPlace.get(at) ?? []), file]);
  }
  return scan.characterProfiles.accounts.map((account) => {
    const realms = account.realms.map((realm) => ({
      realmName: realm.realmName,
      characters: realm.characters.map((character) => {
        const at = place(account.accountName, realm.realmName, character.characterName);
        return {
          characterName: character.characterName,
          profilePath: character.profilePath,
          settingsFiles: layoutByCharacter.get(at) ?? [],
          addonFiles: svByPlace.get(at) ?? [],
        };
      }),
    }));
    return {
      accountName: account.accountName,
      realms,
      addonFiles: svByPlace.get(place(account.accountName)) ?? [],
      characterCount: realms.reduce((n, r) => n + r.characters.length, 0),
    };
  });
}

export { countText } from "../../app/format/formatters";
