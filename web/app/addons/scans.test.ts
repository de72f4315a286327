import { afterEach, describe, expect, it } from "vitest";
import type { InstalledAddon, SavedVariablesFile, WtfScanResult } from "../commands/index";
import { installFakeShell } from "../testing/fakeShell";
import { packAddonScan, packWtfScan, unpackAddonScan, unpackWtfScan } from "./scanCodec";
import {
  forgetLegacyScanCaches,
  lastScanAt,
  readWtfScanCache,
  resetScanCacheMemory,
  saveWtfScanCache,
  scanStoreFile,
  wtfScanIfChanged,
} from "./scans";

const GAME = "/home/player/.wine/drive_c/Program Files (x86)/World of Warcraft/_retail_";
const WTF = `${GAME}/WTF`;

function file(
  rel: string,
  names: [string | null, string | null, string | null],
  more: Partial<SavedVariablesFile> = {},
): SavedVariablesFile {
  const fileName = rel.split("/").at(-1)!;
  return {
    accountName: names[0],
    realmName: names[1],
    characterName: names[2],
    fileName,
    filePath: `${WTF}/${rel}`,
    sizeBytes: 1200,
    modifiedAtUnix: 1_700_000_000,
    owner: { kind: "installed", addonFolder: fileName.replace(/\.lua(\.bak)?$/, "") },
    isBackup: fileName.endsWith(".bak"),
    ...more,
  };
}

/** A scan of `characters` characters, each with a few settings and layout files. */
function scanOf(characters: number): WtfScanResult {
  const characterFiles: SavedVariablesFile[] = [];
  const layouts: WtfScanResult["layoutData"]["characterFiles"] = [];
  const realms = new Map<
    string,
    WtfScanResult["characterProfiles"]["accounts"][number]["realms"][number]["characters"]
  >();
  for (let i = 0; i < characters; i++) {
    const realm = i % 2 === 0 ? "Silvermoon" : "Argent Dawn";
    const name = `Hero${i}`;
    const base = `Account/ANA#1/${realm}/${name}`;
    for (const addon of ["ElvUI", "Details", "WeakAuras", "Plater"])
      characterFiles.push(file(`${base}/SavedVariables/${addon}.lua`, ["ANA#1", realm, name]));
    characterFiles.push(
      file(`${base}/SavedVariables/ElvUI.lua.bak`, ["ANA#1", realm, name], {
        modifiedAtUnix: null,
      }),
    );
    for (const layout of ["bindings-cache.wtf", "config-cache.wtf", "layout-local.txt"])
      layouts.push({
        accountName: "ANA#1",
        realmName: realm,
        characterName: name,
        fileName: layout,
        filePath: `${WTF}/${base}/${layout}`,
        sizeBytes: 300,
        modifiedAtUnix: 1_700_000_100,
      });
    realms.set(realm, [
      ...(realms.get(realm) ?? []),
      {
        characterName: name,
        profilePath: `${WTF}/${base}`,
        savedVariablesPath: i === 3 ? null : `${WTF}/${base}/SavedVariables`,
        layoutFileCount: 3,
      },
    ]);
  }
  const globalFiles = [
    file("Account/SavedVariables/Blizzard_Console.lua", [null, null, null], {
      owner: { kind: "game", addonFolder: null },
    }),
  ];
  const accountFiles = [
    file("Account/ANA#1/SavedVariables/Details.lua", ["ANA#1", null, null]),
    // A file reached through a link elsewhere keeps its whole path.
    file("Account/ANA#1/SavedVariables/Linked.lua", ["ANA#1", null, null], {
      filePath: "/mnt/shared/Linked.lua",
      owner: { kind: "notInstalled", addonFolder: "Linked" },
    }),
  ];
  const rootFiles = [
    {
      accountName: null,
      realmName: null,
      characterName: null,
      fileName: "Config.wtf",
      filePath: `${WTF}/Config.wtf`,
      sizeBytes: 4000,
      modifiedAtUnix: 1_700_000_200,
    },
  ];
  const settings = [...globalFiles, ...accountFiles, ...characterFiles];
  const allLayouts = [...rootFiles, ...layouts];
  return {
    wtfPath: WTF,
    savedVariables: {
      globalFiles,
      accountFiles,
      characterFiles,
      totalFileCount: settings.length,
      totalSizeBytes: settings.reduce((n, f) => n + f.sizeBytes, 0),
    },
    characterProfiles: {
      accounts: [
        {
          accountName: "ANA#1",
          realms: [...realms].map(([realmName, list]) => ({ realmName, characters: list })),
        },
        { accountName: "EMPTY#2", realms: [] },
      ],
      totalCharacterCount: characters,
    },
    layoutData: {
      rootFiles,
      characterFiles: layouts,
      totalFileCount: allLayouts.length,
      totalSizeBytes: allLayouts.reduce((n, f) => n + f.sizeBytes, 0),
    },
  };
}

const addon = (dir: string, more: Partial<InstalledAddon> = {}): InstalledAddon => ({
  name: dir,
  version: "1.0",
  author: null,
  dependencies: [],
  directoryName: dir,
  tocPath: `${GAME}/Interface/AddOns/${dir}/${dir}.toc`,
  wagoId: null,
  curseProjectId: null,
  ...more,
});

/** A key-value store that keeps what is written, and a folder stamp the test sets. */
function fakeStoreShell(stamp: { value: string | null }) {
  const files = new Map<string, Map<string, unknown>>();
  const scans: string[] = [];
  const shell = installFakeShell({
    "store.get": (args) => files.get(String(args.path))?.get(String(args.key)) ?? null,
    "store.set": (args) => {
      const path = String(args.path);
      if (!files.has(path)) files.set(path, new Map());
      files.get(path)!.set(String(args.key), args.value);
      return null;
    },
    "store.save": () => null,
    "fs.folder_stamp": () => stamp.value,
    scan_wow_wtf: () => {
      scans.push("wtf");
      return scanOf(3);
    },
  });
  return { files, scans, shell };
}

afterEach(() => resetScanCacheMemory());

describe("the kept form of a scan", () => {
  it("comes back exactly as the core answered it, much smaller", () => {
    for (const characters of [0, 3, 50]) {
      const scan = scanOf(characters);
      const packed = packWtfScan(scan);
      expect(unpackWtfScan(JSON.parse(JSON.stringify(packed)) as typeof packed)).toEqual(scan);
      if (characters === 50)
        expect(JSON.stringify(packed).length).toBeLessThan(JSON.stringify(scan).length * 0.2);
    }
  });

  it("keeps whole what its paths do not say", () => {
    const scan = scanOf(1);
    // Names that are not the path's folders, and a Windows spelling of the whole tree.
    scan.savedVariables.characterFiles[0]!.characterName = "Someone else";
    const windows = JSON.parse(JSON.stringify(scan).replace(/\//g, "\\\\")) as WtfScanResult;
    for (const s of [scan, windows]) expect(unpackWtfScan(packWtfScan(s))).toEqual(s);
  });

  it("keeps AddOns with their .toc paths relative to the installation", () => {
    const addons = [
      addon("ElvUI", { dependencies: ["ElvUI_Libraries"], curseProjectId: 231 }),
      addon("!BugGrabber", { version: null, wagoId: "abc" }),
      addon("Elsewhere", { tocPath: "/opt/addons/Elsewhere/Elsewhere.toc" }),
    ];
    const packed = packAddonScan(GAME, addons);
    expect(JSON.stringify(packed)).not.toContain(`${GAME}/Interface`);
    expect(unpackAddonScan(JSON.parse(JSON.stringify(packed)) as typeof packed)).toEqual(addons);
  });
});

describe("scans kept between runs", () => {
  it("are kept in the installation's store file, not in local storage, and read back after a restart", async () => {
    const { files } = fakeStoreShell({ value: "s1" });
    const scan = scanOf(50);
    await saveWtfScanCache(GAME, scan, "s1");
    expect(window.localStorage.length).toBe(0);
    const stored = files.get(scanStoreFile(GAME))?.get("wtf");
    expect(typeof stored).toBe("string");
    const at = lastScanAt("wtf", GAME);
    expect(at).not.toBeNull();

    resetScanCacheMemory();
    expect(lastScanAt("wtf", GAME)).toBeNull();
    expect(await readWtfScanCache(GAME)).toEqual(scan);
    expect(lastScanAt("wtf", GAME)).toBe(at);
  });

  it("reads a damaged or foreign copy as none", async () => {
    for (const text of [
      "not json",
      JSON.stringify({ path: "/other", at: "x", stamp: null, packed: {} }),
    ]) {
      const { files } = fakeStoreShell({ value: null });
      files.set(scanStoreFile(GAME), new Map([["wtf", text]]));
      resetScanCacheMemory();
      expect(await readWtfScanCache(GAME)).toBeNull();
    }
  });

  it("scans again only when the folders' stamp differs from the kept one", async () => {
    const stamp = { value: "before" as string | null };
    const { scans } = fakeStoreShell(stamp);
    const first = await wtfScanIfChanged(GAME);
    expect(first.fresh).toBe(true);
    resetScanCacheMemory();
    const same = await wtfScanIfChanged(GAME);
    expect(same).toMatchObject({ fresh: false });
    expect(same.scan).toEqual(first.scan);
    stamp.value = "after";
    expect((await wtfScanIfChanged(GAME)).fresh).toBe(true);
    // Without a stamp (the folder is gone) there is nothing to compare: read every time.
    stamp.value = null;
    expect((await wtfScanIfChanged(GAME)).fresh).toBe(true);
    expect((await wtfScanIfChanged(GAME)).fresh).toBe(true);
    expect(scans).toHaveLength(4);
  });

  it("removes what earlier versions left in local storage, and nothing else", () => {
    window.localStorage.setItem("ondri.wtf-scan.v1:/wow/_retail_", "{}");
    window.localStorage.setItem("ondri.addon-scan.v3:/wow/_retail_", "[]");
    window.localStorage.setItem("ondri.scan.wtf.at./wow/_retail_", '"2024"');
    window.localStorage.setItem("ondri.activity.v1", "[]");
    window.localStorage.setItem("ondri.settings.v1", "{}");
    forgetLegacyScanCaches();
    expect(Object.keys(window.localStorage).sort()).toEqual([
      "ondri.activity.v1",
      "ondri.settings.v1",
    ]);
  });
});
