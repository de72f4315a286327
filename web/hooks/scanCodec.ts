/**
 * The compact form in which scans are kept between runs. A scan answer repeats its installation's
 * folder in every path and spells out what each path already says (the file's name, the account,
 * realm and character folders, whether it is a backup copy, the totals); the kept form holds each
 * path once, relative to its folder, and rebuilds the rest. A record that would not come back
 * exactly as it was (a path outside its folder, names that are not its path's) is kept whole.
 */
import {
  SAVED_VARIABLES_OWNER_KINDS,
  type InstalledAddon,
  type SavedVariablesFile,
  type WtfScanResult,
} from "../app/commands";

type LayoutFile = WtfScanResult["layoutData"]["rootFiles"][number];
type WtfCharacter =
  WtfScanResult["characterProfiles"]["accounts"][number]["realms"][number]["characters"][number];

/** The separator the core wrote a path with. */
const separatorOf = (path: string): string =>
  path.includes("\\") && !path.includes("/") ? "\\" : "/";

/** Relative to `root`; "/" and the full path for one that does not lie below it. */
function relative(root: string, sep: string, path: string): string {
  return path.startsWith(root + sep) && path.length > root.length + 1
    ? path.slice(root.length + 1)
    : `/${path}`;
}
const absolute = (root: string, sep: string, rel: string): string =>
  rel.startsWith("/") ? rel.slice(1) : `${root}${sep}${rel}`;

const same = (a: unknown, b: unknown): boolean => JSON.stringify(a) === JSON.stringify(b);

/** Encodes each item, keeping it whole when its encoded form would not decode to it again. */
function pack<T, P>(items: readonly T[], encode: (item: T) => P, decode: (packed: P) => T) {
  return items.map((item): P | { whole: T } => {
    const packed = encode(item);
    return same(decode(packed), item) ? packed : { whole: item };
  });
}
function unpack<T, P>(items: readonly unknown[], decode: (packed: P) => T): T[] {
  return items.map((item) =>
    typeof item === "object" && item !== null && !Array.isArray(item) && "whole" in item
      ? (item.whole as T)
      : decode(item as P),
  );
}

const lastPart = (rel: string, sep: string) => rel.split(sep).at(-1) ?? rel;
const isBackupName = (name: string) => name.toLowerCase().endsWith(".bak");

// ---- WTF ---------------------------------------------------------------------------------------

/** [path, size, modified, owner kind, owner folder] */
type PackedSettingsFile = [string, number, number | null, number, string | null];
/** [path, size, modified] */
type PackedLayoutFile = [string, number, number | null];
/** [name, profile path, SavedVariables path or null, layout files] */
type PackedCharacter = [string, string, string | null, number];

export type PackedWtfScan = {
  v: 1;
  root: string;
  files: { global: unknown[]; account: unknown[]; character: unknown[] };
  layouts: { root: unknown[]; character: unknown[] };
  accounts: [string, [string, unknown[]][]][];
};

/** Which of a path's folders name the account, realm and character: Account/‹a›/‹r›/‹c›/… */
function namesOf(rel: string, sep: string, depth: 0 | 1 | 3) {
  const parts = rel.split(sep);
  return {
    accountName: depth >= 1 ? (parts[1] ?? null) : null,
    realmName: depth >= 3 ? (parts[2] ?? null) : null,
    characterName: depth >= 3 ? (parts[3] ?? null) : null,
  };
}

function settingsFileCodec(root: string, sep: string, depth: 0 | 1 | 3) {
  const decode = ([rel, size, modified, kind, folder]: PackedSettingsFile): SavedVariablesFile => {
    const fileName = lastPart(rel, sep);
    return {
      ...namesOf(rel, sep, depth),
      fileName,
      filePath: absolute(root, sep, rel),
      sizeBytes: size,
      modifiedAtUnix: modified,
      owner: { kind: SAVED_VARIABLES_OWNER_KINDS[kind] ?? "notInstalled", addonFolder: folder },
      isBackup: isBackupName(fileName),
    };
  };
  const encode = (file: SavedVariablesFile): PackedSettingsFile => [
    relative(root, sep, file.filePath),
    file.sizeBytes,
    file.modifiedAtUnix,
    SAVED_VARIABLES_OWNER_KINDS.indexOf(file.owner.kind),
    file.owner.addonFolder,
  ];
  return { encode, decode };
}

function layoutFileCodec(root: string, sep: string, depth: 0 | 3) {
  const decode = ([rel, size, modified]: PackedLayoutFile): LayoutFile => ({
    ...namesOf(rel, sep, depth),
    fileName: lastPart(rel, sep),
    filePath: absolute(root, sep, rel),
    sizeBytes: size,
    modifiedAtUnix: modified,
  });
  const encode = (file: LayoutFile): PackedLayoutFile => [
    relative(root, sep, file.filePath),
    file.sizeBytes,
    file.modifiedAtUnix,
  ];
  return { encode, decode };
}

function characterCodec(root: string, sep: string) {
  const decode = ([name, profile, saved, layouts]: PackedCharacter): WtfCharacter => ({
    characterName: name,
    profilePath: absolute(root, sep, profile),
    savedVariablesPath: saved === null ? null : absolute(root, sep, saved),
    layoutFileCount: layouts,
  });
  const encode = (character: WtfCharacter): PackedCharacter => [
    character.characterName,
    relative(root, sep, character.profilePath),
    character.savedVariablesPath === null
      ? null
      : relative(root, sep, character.savedVariablesPath),
    character.layoutFileCount,
  ];
  return { encode, decode };
}

function codecs(root: string) {
  const sep = separatorOf(root);
  return {
    global: settingsFileCodec(root, sep, 0),
    account: settingsFileCodec(root, sep, 1),
    character: settingsFileCodec(root, sep, 3),
    rootLayout: layoutFileCodec(root, sep, 0),
    characterLayout: layoutFileCodec(root, sep, 3),
    character_: characterCodec(root, sep),
  };
}

export function packWtfScan(scan: WtfScanResult): PackedWtfScan {
  const c = codecs(scan.wtfPath);
  const sv = scan.savedVariables;
  return {
    v: 1,
    root: scan.wtfPath,
    files: {
      global: pack(sv.globalFiles, c.global.encode, c.global.decode),
      account: pack(sv.accountFiles, c.account.encode, c.account.decode),
      character: pack(sv.characterFiles, c.character.encode, c.character.decode),
    },
    layouts: {
      root: pack(scan.layoutData.rootFiles, c.rootLayout.encode, c.rootLayout.decode),
      character: pack(
        scan.layoutData.characterFiles,
        c.characterLayout.encode,
        c.characterLayout.decode,
      ),
    },
    accounts: scan.characterProfiles.accounts.map((account) => [
      account.accountName,
      account.realms.map((realm): [string, unknown[]] => [
        realm.realmName,
        pack(realm.characters, c.character_.encode, c.character_.decode),
      ]),
    ]),
  };
}

const sizeOf = (files: readonly { sizeBytes: number }[]) =>
  files.reduce((sum, file) => sum + file.sizeBytes, 0);

export function unpackWtfScan(packed: PackedWtfScan): WtfScanResult {
  const c = codecs(packed.root);
  const globalFiles = unpack(packed.files.global, c.global.decode);
  const accountFiles = unpack(packed.files.account, c.account.decode);
  const characterFiles = unpack(packed.files.character, c.character.decode);
  const rootFiles = unpack(packed.layouts.root, c.rootLayout.decode);
  const layoutCharacterFiles = unpack(packed.layouts.character, c.characterLayout.decode);
  const accounts = packed.accounts.map(([accountName, realms]) => ({
    accountName,
    realms: realms.map(([realmName, characters]) => ({
      realmName,
      characters: unpack(characters, c.character_.decode),
    })),
  }));
  const settings = [...globalFiles, ...accountFiles, ...characterFiles];
  const layouts = [...rootFiles, ...layoutCharacterFiles];
  return {
    wtfPath: packed.root,
    savedVariables: {
      globalFiles,
      accountFiles,
      characterFiles,
      totalFileCount: settings.length,
      totalSizeBytes: sizeOf(settings),
    },
    characterProfiles: {
      accounts,
      totalCharacterCount: accounts.reduce(
        (sum, account) => sum + account.realms.reduce((n, realm) => n + realm.characters.length, 0),
        0,
      ),
    },
    layoutData: {
      rootFiles,
      characterFiles: layoutCharacterFiles,
      totalFileCount: layouts.length,
      totalSizeBytes: sizeOf(layouts),
    },
  };
}

// ---- AddOns ------------------------------------------------------------------------------------

/** [name, version, author, dependencies, folder, .toc path, Wago id, CurseForge project] */
type PackedAddon = [
  string,
  string | null,
  string | null,
  string[],
  string,
  string,
  string | null,
  number | null,
];

export type PackedAddonScan = { v: 1; root: string; addons: unknown[] };

function addonCodec(root: string) {
  const sep = separatorOf(root);
  const decode = ([name, version, author, deps, folder, toc, wago, curse]: PackedAddon) => ({
    name,
    version,
    author,
    dependencies: deps,
    directoryName: folder,
    tocPath: absolute(root, sep, toc),
    wagoId: wago,
    curseProjectId: curse,
  });
  const encode = (addon: InstalledAddon): PackedAddon => [
    addon.name,
    addon.version,
    addon.author,
    addon.dependencies,
    addon.directoryName,
    relative(root, sep, addon.tocPath),
    addon.wagoId,
    addon.curseProjectId,
  ];
  return { encode, decode };
}

/** `root` is the installation's folder, which every .toc path begins with. */
export function packAddonScan(root: string, addons: readonly InstalledAddon[]): PackedAddonScan {
  const c = addonCodec(root);
  return { v: 1, root, addons: pack(addons, c.encode, c.decode) };
}

export function unpackAddonScan(packed: PackedAddonScan): InstalledAddon[] {
  return unpack(packed.addons, addonCodec(packed.root).decode);
}
