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
} from "../commands/index";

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

/**
 * `pack` for records led by a relative path: the folders are listed once, and each record names
 * its folder by its place in that list: {folders, items: [[folder, name, …rest] | {whole}]}.
 * The records keep their order (the scanner's, which is not by folder).
 */
type ByFolder = { folders: string[]; items: unknown[] };

function packByFolder<T, P extends [string, ...unknown[]]>(
  items: readonly T[],
  encode: (item: T) => P,
  decode: (packed: P) => T,
  sep: string,
): ByFolder {
  const folders: string[] = [];
  const index = new Map<string, number>();
  const out = pack(items, encode, decode).map((item) => {
    if (!Array.isArray(item)) return item;
    const [rel, ...rest] = item;
    // A path outside the root stays whole, under no folder.
    if (rel.startsWith("/")) return [-1, rel, ...rest];
    const cut = rel.lastIndexOf(sep);
    const folder = cut < 0 ? "" : rel.slice(0, cut);
    let at = index.get(folder);
    if (at === undefined) {
      at = folders.length;
      folders.push(folder);
      index.set(folder, at);
    }
    return [at, cut < 0 ? rel : rel.slice(cut + 1), ...rest];
  });
  return { folders, items: out };
}

function unpackByFolder<T, P extends [string, ...unknown[]]>(
  packed: ByFolder,
  decode: (packed: P) => T,
  sep: string,
): T[] {
  return packed.items.map((item) => {
    if (!Array.isArray(item)) return unpack<T, P>([item], decode)[0]!;
    const [at, name, ...rest] = item as [number, string, ...unknown[]];
    const folder = at < 0 ? "" : (packed.folders[at] ?? "");
    const rel = folder === "" ? name : `${folder}${sep}${name}`;
    return decode([rel, ...rest] as unknown as P);
  });
}

const lastPart = (rel: string, sep: string) => rel.split(sep).at(-1) ?? rel;
const isBackupName = (name: string) => name.toLowerCase().endsWith(".bak");

// ---- WTF ---------------------------------------------------------------------------------------

/** [path, size, modified, owner kind, owner folder; 1 for the file's own AddOn name] */
type PackedSettingsFile = [string, number, number | null, number, string | null | 1];

/** The AddOn a SavedVariables file is named after: its name without ".lua" or ".lua.bak". */
const stemOf = (fileName: string) => fileName.replace(/\.lua(\.bak)?$/i, "");
/** [path, size, modified] */
type PackedLayoutFile = [string, number, number | null];
/** [name, profile path, SavedVariables path or null, layout files] */
type PackedCharacter = [string, string, string | null, number];

export type PackedWtfScan = {
  v: 2;
  root: string;
  files: { global: ByFolder; account: ByFolder; character: ByFolder };
  layouts: { root: ByFolder; character: ByFolder };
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
      owner: {
        kind: SAVED_VARIABLES_OWNER_KINDS[kind] ?? "notInstalled",
        addonFolder: folder === 1 ? stemOf(fileName) : folder,
      },
      isBackup: isBackupName(fileName),
    };
  };
  const encode = (file: SavedVariablesFile): PackedSettingsFile => [
    relative(root, sep, file.filePath),
    file.sizeBytes,
    file.modifiedAtUnix,
    SAVED_VARIABLES_OWNER_KINDS.indexOf(file.owner.kind),
    file.owner.addonFolder !== null && file.owner.addonFolder === stemOf(file.fileName)
      ? 1
      : file.owner.addonFolder,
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
    sep,
  };
}

export function packWtfScan(scan: WtfScanResult): PackedWtfScan {
  const c = codecs(scan.wtfPath);
  const sv = scan.savedVariables;
  const files = <T, P extends [string, ...unknown[]]>(
    list: readonly T[],
    codec: { encode: (item: T) => P; decode: (packed: P) => T },
  ) => packByFolder(list, codec.encode, codec.decode, c.sep);
  return {
    v: 2,
    root: scan.wtfPath,
    files: {
      global: files(sv.globalFiles, c.global),
      account: files(sv.accountFiles, c.account),
      character: files(sv.characterFiles, c.character),
    },
    layouts: {
      root: files(scan.layoutData.rootFiles, c.rootLayout),
      character: files(scan.layoutData.characterFiles, c.characterLayout),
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
  if (packed.v !== 2) throw new Error("A scan kept in an older form.");
  const c = codecs(packed.root);
  const globalFiles = unpackByFolder(packed.files.global, c.global.decode, c.sep);
  const accountFiles = unpackByFolder(packed.files.account, c.account.decode, c.sep);
  const characterFiles = unpackByFolder(packed.files.character, c.character.decode, c.sep);
  const rootFiles = unpackByFolder(packed.layouts.root, c.rootLayout.decode, c.sep);
  const layoutCharacterFiles = unpackByFolder(
    packed.layouts.character,
    c.characterLayout.decode,
    c.sep,
  );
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
