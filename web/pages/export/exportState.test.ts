import { describe, expect, it } from "vitest";
import type { InstalledAddon } from "../../app/commands";
import { allSettingsCategories } from "../../components/wizard/steps";
import { ALL_SCOPE, groupAddons, type SettingsFileRow } from "./exportModel";
import { exportReducer, initialExportState, type ExportState } from "./exportState";

const addon = (directoryName: string, curseProjectId: number | null = null): InstalledAddon => ({
  name: directoryName,
  version: "1.0",
  author: null,
  dependencies: [],
  directoryName,
  tocPath: `/wow/Interface/AddOns/${directoryName}/${directoryName}.toc`,
  wagoId: null,
  curseProjectId,
});

/** A settings file of the account ANA (or shared by all with no account), owned by `folder`. */
const row = (path: string, account: string | null, folder: string | null): SettingsFileRow => ({
  path,
  level: account === null ? "global" : "account",
  file: {
    accountName: account,
    realmName: null,
    characterName: null,
    fileName: path.split("/").at(-1)!,
    filePath: `/wow/${path}`,
    sizeBytes: 1,
    modifiedAtUnix: null,
    owner:
      folder === null
        ? { kind: "game", addonFolder: null }
        : { kind: "installed", addonFolder: folder },
    isBackup: false,
  },
});

const addons = [addon("Details", 61284), addon("Details_DataStorage", 61284), addon("WeakAuras")];
const folders = addons.map((a) => a.directoryName);
const groups = groupAddons(addons);
const SHARED = "WTF/Account/SavedVariables/Shared.lua";
const DETAILS = "WTF/Account/ANA/SavedVariables/Details.lua";
const AURAS = "WTF/Account/ANA/SavedVariables/WeakAuras.lua";
const BOB = "WTF/Account/BOB/SavedVariables/WeakAuras.lua";
const rows = [
  row(SHARED, null, "WeakAuras"),
  row(DETAILS, "ANA", "Details"),
  row(AURAS, "ANA", "WeakAuras"),
  row(BOB, "BOB", "WeakAuras"),
];
const ana = { accountName: "ANA", realmName: null, characterName: null };

/** The state once the installation is read: everything selected. */
const read = exportReducer(initialExportState(), { type: "read", gamePath: "/wow", folders, rows });
const sorted = (set: ReadonlySet<string>) => [...set].sort();

describe("the export wizard's state", () => {
  it("waits for the job list, then opens on a running build or on the first step", () => {
    expect(initialExportState().step).toBeNull();
    expect(
      exportReducer(initialExportState(), { type: "enter", runningJobId: null }),
    ).toMatchObject({ step: "source", jobId: null });
    expect(
      exportReducer(initialExportState(), { type: "enter", runningJobId: "e-1" }),
    ).toMatchObject({ step: "run", jobId: "e-1" });
  });

  it("selects every AddOn and settings file of a newly read installation, whatever was chosen", () => {
    const narrowed: ExportState = {
      ...read,
      scope: ana,
      includeShared: false,
      includeSettings: false,
      folders: new Set(),
      files: new Set(),
    };
    const again = exportReducer(narrowed, { type: "read", gamePath: "/wow2", folders, rows });
    expect(again).toMatchObject({
      resetFor: "/wow2",
      scope: ALL_SCOPE,
      includeShared: true,
      includeSettings: true,
    });
    expect(sorted(again.folders)).toEqual([...folders].sort());
    expect(sorted(again.files)).toEqual(rows.map((r) => r.path).sort());
    expect(again.categories).toEqual(allSettingsCategories());
  });

  it("takes an AddOn group's folders and the settings they own off and on together", () => {
    const details = groups.find((g) => g.primary.directoryName === "Details")!;
    const off = exportReducer(read, { type: "toggleGroup", group: details, rows });
    expect(sorted(off.folders)).toEqual(["WeakAuras"]);
    expect(off.files.has(DETAILS)).toBe(false);
    expect(off.files.has(AURAS)).toBe(true);
    const on = exportReducer(off, { type: "toggleGroup", group: details, rows });
    expect(sorted(on.folders)).toEqual([...folders].sort());
    expect(on.files.has(DETAILS)).toBe(true);
  });

  it("switches every group off when all are on, and on again otherwise", () => {
    const all = { type: "toggleAllGroups", groups, folders, rows } as const;
    const none = exportReducer(read, all);
    expect(none.folders.size).toBe(0);
    // The files of no AddOn in scope go; the shared ones are not the scope's to take.
    expect(sorted(none.files)).toEqual([SHARED]);
    expect(sorted(exportReducer(none, all).folders)).toEqual([...folders].sort());
  });

  it("selects the whole of a scope, and the shared files only through their switch", () => {
    const scoped = exportReducer(read, { type: "scope", scope: ana, rows });
    expect(sorted(scoped.files)).toEqual([DETAILS, SHARED, AURAS].sort());
    const unshared = exportReducer(scoped, { type: "shared", on: false, rows });
    expect(unshared.includeShared).toBe(false);
    expect(sorted(unshared.files)).toEqual([DETAILS, AURAS].sort());
    const rescoped = exportReducer(unshared, { type: "scope", scope: ALL_SCOPE, rows });
    expect(sorted(rescoped.files)).toEqual([DETAILS, AURAS, BOB].sort());
    expect(exportReducer(rescoped, { type: "shared", on: true, rows }).files.has(SHARED)).toBe(
      true,
    );
  });

  it("ticks a settings group off when any of its files is on, and all of the scope's at once", () => {
    const group = { key: "weakauras", label: "WeakAuras", rows: [rows[2]!, rows[3]!] };
    const partly = { ...read, files: new Set([AURAS]) };
    expect(exportReducer(partly, { type: "toggleSettingsGroup", group }).files.has(AURAS)).toBe(
      false,
    );
    const off = exportReducer(read, { type: "toggleAllSettings", rows: rows.slice(1) });
    expect(sorted(off.files)).toEqual([SHARED]);
    const on = exportReducer(partly, { type: "toggleAllSettings", rows: rows.slice(1) });
    expect(sorted(on.files)).toEqual([DETAILS, AURAS, BOB].sort());
  });

  it("follows the job a build starts, and keeps the choices for another build", () => {
    const named = exportReducer(read, { type: "name", typed: "Raid UI" });
    const starting = exportReducer({ ...named, jobId: "e-0" }, { type: "start" });
    expect(starting).toMatchObject({ step: "run", jobId: null, typed: "Raid UI" });
    const started = exportReducer(starting, { type: "started", jobId: "e-1" });
    expect(started.jobId).toBe("e-1");
    const another = exportReducer(started, { type: "another" });
    expect(another).toMatchObject({ step: "source", jobId: null, typed: "Raid UI" });
    expect(another.files).toBe(started.files);
  });
});
