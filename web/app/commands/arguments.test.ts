/**
 * The arguments each wrapper sends, checked against the keys the core's handlers read
 * (src/commands/golden/command-arguments.json, written by the core's own tests from its decoders):
 * each wrapper, called against a fake shell, must post exactly its command's keys, each with the
 * type the core reads it as, records member by member. A key renamed or retyped on either side
 * fails here until the other side follows. The same file gives the wrappers' argument types
 * (arguments.generated.ts, which `ONDRI_UPDATE_GOLDEN=1` writes from it here).
 */
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { format, resolveConfig } from "prettier";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { appConfig } from "../config";
import { installFakeShell } from "../testing/fakeShell";
import {
  BATTLENET_OAUTH_HOST,
  COMMAND_NAMES,
  analyzeOndriImport,
  cancelAddonFingerprint,
  cancelCharacterCloneJob,
  cancelOndriImportJob,
  cancelPackageDownloadJob,
  cancelPackageUploadJob,
  cancelWowBackupJob,
  cancelWowExportJob,
  cloneCharacterUi,
  closeBlizzardSignin,
  createWowBackup,
  deleteUploadedObject,
  deleteUserAvatar,
  deleteWowBackup,
  deleteWowExport,
  detectWowInstallations,
  detectWowInstallationsInPath,
  downloadProfilePictures,
  estimateWowExportSize,
  exportWowProfile,
  extractPackagePictures,
  fetchCurseforgeMods,
  fingerprintWowAddons,
  importOndriProfile,
  launchWorldOfWarcraft,
  listCharacterCloneJobs,
  listOndriImportJobs,
  listPackageDownloadJobs,
  listPackageUploadJobs,
  listRunningWowClients,
  listWowBackupJobs,
  listWowBackups,
  listWowExportJobs,
  listWowExports,
  loadAddonIcons,
  matchCurseforgeFingerprints,
  openBlizzardSignin,
  openWowBackupsFolder,
  openWowExportsFolder,
  pickOndriProfileFile,
  pickProfileScreenshots,
  pickWowInstallationDirectory,
  planCharacterClone,
  readEnabledAddons,
  readProfileScreenshotPreview,
  readWowExportBanner,
  readWowExportScreenshots,
  readWowExportThumbnail,
  restoreWowBackup,
  scanWowAddons,
  scanWowWtf,
  searchCurseforgeMods,
  sendDiscordRelease,
  sendDiscordTest,
  showBlizzardSignin,
  startCharacterClone,
  startOndriImport,
  startPackageDownload,
  startPackageUpload,
  startWowBackup,
  startWowExport,
  uploadUserAvatar,
  type CharacterCloneRequest,
  type ExportSelection,
  type ImportSelection,
  type CommandName,
} from ".";

type Json = null | boolean | number | string | Json[] | { [key: string]: Json };
type Members = Record<string, string>;
type Contract = { commands: Record<string, Members>; records: Record<string, Members> };

const GOLDEN_DIR = join(__dirname, "../../../src/commands/golden");
const golden = <T>(name: string): T =>
  JSON.parse(readFileSync(join(GOLDEN_DIR, `${name}.json`), "utf8")) as T;
const contract = golden<Contract>("command-arguments");
const enumerations = golden<Record<string, string[]>>("wire-enums");

/**
 * What is wrong with `value` as the contract's `type` ("string", "string[]", a record's name,
 * "?" after any for absent or null, "=" for absent), at `at`; empty when nothing is.
 */
function mismatches(value: Json | undefined, type: string, at: string): string[] {
  if (type.endsWith("?")) return value == null ? [] : mismatches(value, type.slice(0, -1), at);
  if (type.endsWith("=")) {
    return value === undefined ? [] : mismatches(value, type.slice(0, -1), at);
  }
  if (value === undefined) return [`${at} is missing (${type})`];
  if (type.endsWith("[]")) {
    if (!Array.isArray(value)) return [`${at} is not a list (${type})`];
    return value.flatMap((item, i) => mismatches(item, type.slice(0, -2), `${at}[${i}]`));
  }
  const fits: Record<string, (v: Json) => boolean> = {
    string: (v) => typeof v === "string",
    boolean: (v) => typeof v === "boolean",
    number: (v) => typeof v === "number" && Number.isInteger(v) && v >= 0,
    channel: (v) => typeof v === "string" && v.startsWith("__channel:"),
  };
  const fit = fits[type];
  if (fit) return fit(value) ? [] : [`${at} is not a ${type}: ${JSON.stringify(value)}`];
  const names = enumerations[type];
  if (names) {
    return typeof value === "string" && names.includes(value)
      ? []
      : [`${at} is no ${type}: ${JSON.stringify(value)}`];
  }
  const members = contract.records[type];
  if (!members) return [`${at}: the contract names no type ${type}`];
  if (value === null || typeof value !== "object" || Array.isArray(value)) {
    return [`${at} is not a ${type} record`];
  }
  return membersWrong(value, members, at);
}

/** The members of `value` that are not the record's, and those that do not fit. */
function membersWrong(value: Record<string, Json>, members: Members, at: string): string[] {
  const unknown = Object.keys(value)
    .filter((key) => !(key in members))
    .map((key) => `${at}.${key} is read by no one`);
  const wrong = Object.entries(members).flatMap(([key, type]) =>
    mismatches(value[key], type, `${at}.${key}`),
  );
  return [...unknown, ...wrong];
}

const GAME = "/wow/_retail_";
const hero = { accountName: "ANA#1", realmName: "Silvermoon", characterName: "Hero" };
const alt = { accountName: "ANA#1", realmName: "Silvermoon", characterName: "Alt" };
const scope = { accountName: "ANA#1", realmName: "Silvermoon", characterName: null };
const cloneRequest: CharacterCloneRequest = {
  source: hero,
  target: alt,
  includeAccountSettings: true,
  excludedCategories: ["keybindings"],
};
const exportSelection: ExportSelection = {
  addonDirectories: ["Details"],
  enabledAddonFolders: ["Details"],
  savedVariablePaths: ["WTF/Account/ANA#1/SavedVariables/Details.lua"],
  includeSettings: true,
  excludedCategories: ["keybindings"],
  scope,
  profileName: "Raid",
  description: "For raids",
  profileId: "p-1",
  screenshotPaths: ["/pictures/1.png"],
  bannerPath: "/pictures/banner.png",
  carryPicturesFrom: "/exports/old.ondri",
  version: "1.0",
  summary: "Raid frames",
  tags: ["raid"],
  changelog: "First",
  shareFromCharacter: hero,
  sharedAddons: [
    {
      folder: "Details",
      name: "Details!",
      provider: "curseforge",
      projectId: "61284",
      version: "1.0",
      websiteUrl: "https://example.org/details",
      iconUrl: "https://example.org/details.png",
    },
  ],
  settingsAddonCount: 3,
};
const importSelection: ImportSelection = {
  addons: true,
  savedVariables: true,
  settings: true,
  excludedCategories: ["keybindings"],
  profileMapping: { source: scope, target: scope },
  targetCharacter: hero,
};
const mapping = { source: scope, target: scope };
const access = { supabaseUrl: "https://db.example.org", supabaseAnonKey: "anon", accessToken: "t" };

/** Each command's wrapper, called with every argument it can send. */
const CALLS: Record<CommandName, () => Promise<unknown>> = {
  open_blizzard_signin: () => openBlizzardSignin(`https://${BATTLENET_OAUTH_HOST}/authorize?x=1`),
  show_blizzard_signin: () => showBlizzardSignin(),
  close_blizzard_signin: () => closeBlizzardSignin(),
  detect_wow_installations: () => detectWowInstallations(),
  detect_wow_installations_in_path: () => detectWowInstallationsInPath("/games"),
  pick_wow_installation_directory: () => pickWowInstallationDirectory(),
  list_running_wow_clients: () => listRunningWowClients(),
  launch_world_of_warcraft: () => launchWorldOfWarcraft(GAME),
  scan_wow_addons: () => scanWowAddons(GAME),
  scan_wow_wtf: () => scanWowWtf(GAME),
  read_enabled_addons: () => readEnabledAddons(GAME, hero),
  estimate_wow_export_size: () => estimateWowExportSize(GAME, exportSelection),
  start_wow_export_profile: () => startWowExport(GAME, exportSelection),
  export_wow_profile: () => exportWowProfile(GAME),
  list_wow_export_jobs: () => listWowExportJobs(GAME),
  cancel_wow_export_job: () => cancelWowExportJob("export-1"),
  list_wow_exports: () => listWowExports(GAME),
  delete_wow_export: () => deleteWowExport(GAME, "/exports/a.ondri"),
  open_wow_exports_folder: () => openWowExportsFolder(GAME, "/exports/a.ondri"),
  read_wow_export_thumbnail: () => readWowExportThumbnail(GAME, "/exports/a.ondri"),
  read_wow_export_banner: () => readWowExportBanner(GAME, "/exports/a.ondri"),
  read_wow_export_screenshots: () => readWowExportScreenshots(GAME, "/exports/a.ondri"),
  read_profile_screenshot_preview: () => readProfileScreenshotPreview("/pictures/1.png"),
  pick_profile_screenshots: () => pickProfileScreenshots(),
  pick_ondri_profile_file: () => pickOndriProfileFile(),
  analyze_ondri_import: () =>
    analyzeOndriImport(GAME, "/exports/a.ondri", mapping, hero, importSelection),
  import_ondri_profile: () =>
    importOndriProfile(GAME, "/exports/a.ondri", "overwrite", importSelection),
  start_ondri_import: () => startOndriImport(GAME, "/exports/a.ondri", "skip", importSelection),
  list_ondri_import_jobs: () => listOndriImportJobs(GAME),
  cancel_ondri_import_job: () => cancelOndriImportJob("import-1"),
  create_wow_backup: () => createWowBackup(GAME),
  start_wow_backup: () =>
    startWowBackup(GAME, { scope: "character", ...hero, includeInterface: false }),
  list_wow_backups: () => listWowBackups(GAME),
  restore_wow_backup: () => restoreWowBackup(GAME, "/backups/a.zip"),
  delete_wow_backup: () => deleteWowBackup(GAME, "/backups/a.zip"),
  list_wow_backup_jobs: () => listWowBackupJobs(GAME),
  cancel_wow_backup_job: () => cancelWowBackupJob("backup-1"),
  open_wow_backups_folder: () => openWowBackupsFolder(GAME),
  plan_character_clone: () => planCharacterClone(GAME, cloneRequest),
  clone_character_ui: () => cloneCharacterUi(GAME, cloneRequest),
  start_character_clone: () => startCharacterClone(GAME, cloneRequest),
  list_character_clone_jobs: () => listCharacterCloneJobs(GAME),
  cancel_character_clone_job: () => cancelCharacterCloneJob("clone-1"),
  start_package_upload: () =>
    startPackageUpload(GAME, "/exports/a.ondri", {
      target: "package",
      ...access,
      objectPath: "u/a.ondri",
    }),
  list_package_upload_jobs: () => listPackageUploadJobs(GAME),
  cancel_package_upload_job: () => cancelPackageUploadJob("upload-1"),
  delete_package_object: () => deleteUploadedObject("u/a.ondri", "t", "backup"),
  start_package_download: () =>
    startPackageDownload(GAME, {
      target: "package",
      url: "https://example.org/a.ondri",
      profileName: "Raid",
      version: "1.0",
      fileName: "a.ondri",
      sha256: "ab".repeat(32),
    }),
  list_package_download_jobs: () => listPackageDownloadJobs(GAME),
  cancel_package_download_job: () => cancelPackageDownloadJob("download-1"),
  upload_user_avatar: () =>
    uploadUserAvatar({
      ...access,
      objectPath: "u/me.png",
      contentType: "image/png",
      fileBase64: "AA==",
    }),
  delete_user_avatar: () => deleteUserAvatar({ ...access, objectPath: "u/me.png" }),
  download_profile_pictures: () =>
    downloadProfilePictures(GAME, "p-1", ["https://example.org/1.png"]),
  extract_package_pictures: () => extractPackagePictures(GAME, "p-1", "/exports/a.ondri"),
  fingerprint_wow_addons: () => fingerprintWowAddons(GAME, ["Details"], "job-1", () => {}),
  cancel_addon_fingerprint: () => cancelAddonFingerprint("job-1"),
  load_addon_icons: () => loadAddonIcons(["https://example.org/icon.png"]),
  match_curseforge_fingerprints: () => matchCurseforgeFingerprints("key", [12, 4294967295]),
  fetch_curseforge_mods: () => fetchCurseforgeMods("key", [61284]),
  search_curseforge_mods: () => searchCurseforgeMods("key", "details", "Details"),
  send_discord_release: () =>
    sendDiscordRelease("https://discord.com/api/webhooks/1/a", {
      name: "Raid",
      version: "1.0",
      summary: "Raid frames",
      url: "https://example.org/p/1",
      imageUrl: "https://example.org/1.png",
      authorName: "Ana",
      authorIconUrl: "https://example.org/ana.png",
      message: "New",
      allowMentions: false,
      gameLabel: "Retail",
      tags: ["raid"],
      addonCount: 12,
      changelog: "First",
    }),
  send_discord_test: () => sendDiscordTest("https://discord.com/api/webhooks/1/a"),
};

let shell: ReturnType<typeof installFakeShell> | null = null;
const configured = appConfig.supabase;
beforeEach(() => {
  appConfig.supabase = { url: access.supabaseUrl, anonKey: access.supabaseAnonKey };
});
afterEach(() => {
  shell?.remove();
  appConfig.supabase = configured;
});

/** The arguments the wrapper posted, exactly as the shell receives them. */
async function posted(name: CommandName): Promise<Record<string, Json>[]> {
  // No answer fits every guard; only what was sent matters here.
  shell = installFakeShell({ [name]: () => null });
  await CALLS[name]().catch(() => {});
  return shell.calls
    .filter((call) => call.cmd === name)
    .map((call) => call.args as Record<string, Json>);
}

describe("command arguments", () => {
  it("the contract has every command, and each has a call here", () => {
    expect(Object.keys(contract.commands)).toEqual([...COMMAND_NAMES]);
    expect(Object.keys(CALLS).sort()).toEqual([...COMMAND_NAMES].sort());
  });

  it.each([...COMMAND_NAMES])("%s sends exactly the keys its handler reads", async (name) => {
    const calls = await posted(name);
    expect(calls).toHaveLength(1);
    const args = calls[0]!;
    const keys = contract.commands[name]!;
    expect(Object.keys(args).sort()).toEqual(Object.keys(keys).sort());
    expect(membersWrong(args, keys, name)).toEqual([]);
  });
});

describe("the check itself", () => {
  const members = {
    gamePath: "string",
    scope: "string?",
    tags: "string[]=",
    who: "CharacterTarget",
    target: "PackageTarget=",
  };
  it.each<[string, Record<string, Json>, string[]]>([
    ["all fit", { gamePath: "/g", scope: null, who: hero }, []],
    [
      "a renamed key",
      { game: "/g", who: hero },
      ["x.game is read by no one", "x.gamePath is missing (string)"],
    ],
    ["a retyped key", { gamePath: 7, who: hero }, ["x.gamePath is not a string: 7"]],
    [
      "a defaulted list given null",
      { gamePath: "/g", tags: null, who: hero },
      ["x.tags is not a list (string[])"],
    ],
    [
      "a record's member renamed",
      { gamePath: "/g", who: { accountName: "A", realmName: "R", character: "H" } },
      ["x.who.character is read by no one", "x.who.characterName is missing (string)"],
    ],
    [
      "a name outside an enumeration",
      { gamePath: "/g", who: hero, target: "picture" },
      ['x.target is no PackageTarget: "picture"'],
    ],
  ])("%s", (_case, args, wrong) => {
    expect(membersWrong(args, members, "x")).toEqual(wrong);
  });
});

const GENERATED = join(__dirname, "arguments.generated.ts");

/** The TypeScript of a contract's type, "?" and "=" aside. */
function typeScriptOf(type: string): string {
  if (type.endsWith("[]")) return `readonly ${typeScriptOf(type.slice(0, -2))}[]`;
  const plain: Record<string, string> = {
    string: "string",
    boolean: "boolean",
    number: "number",
    channel: "Channel<unknown>",
  };
  return plain[type] ?? type;
}

/** A record's or a command's members as an object type. */
function objectType(members: Members): string {
  const entries = Object.entries(members).map(([key, type]) => {
    if (type.endsWith("?")) return `${key}?: ${typeScriptOf(type.slice(0, -1))} | null;`;
    if (type.endsWith("=")) return `${key}?: ${typeScriptOf(type.slice(0, -1))};`;
    return `${key}: ${typeScriptOf(type)};`;
  });
  return entries.length === 0 ? "Record<string, never>" : `{ ${entries.join(" ")} }`;
}

/** The generated module: the records and enumerations arguments use, and each command's. */
async function argumentTypes(): Promise<string> {
  const used = new Set(
    Object.values({ ...contract.commands, ...contract.records }).flatMap((members) =>
      Object.values(members).map((type) => type.replace(/[?=]$/, "").replace(/(\[\])+$/, "")),
    ),
  );
  const enums = Object.entries(enumerations)
    .filter(([name]) => used.has(name))
    .map(([name, values]) => `type ${name} = ${values.map((v) => JSON.stringify(v)).join(" | ")};`);
  const records = Object.entries(contract.records).map(
    ([name, members]) => `type ${name} = ${objectType(members)};`,
  );
  const commands = Object.entries(contract.commands).map(
    ([name, members]) => `${name}: ${objectType(members)};`,
  );
  const text = [
    "/**",
    " * The arguments each command's handler reads, as the types its wrapper sends (`commandTable`",
    " * in call.ts). Made from src/commands/golden/command-arguments.json by arguments.test.ts:",
    " * `ONDRI_UPDATE_GOLDEN=1 npx vitest run app/commands/arguments.test.ts`. Not edited by hand.",
    " */",
    'import type { Channel } from "../bridge";',
    "",
    ...enums,
    ...records,
    "",
    `export type CommandArguments = { ${commands.join(" ")} };`,
  ].join("\n");
  return format(text, { ...(await resolveConfig(GENERATED)), filepath: GENERATED });
}

describe("the wrappers' argument types", () => {
  it("are the contract's", async () => {
    const made = await argumentTypes();
    if (process.env.ONDRI_UPDATE_GOLDEN === "1") writeFileSync(GENERATED, made);
    expect(readFileSync(GENERATED, "utf8")).toBe(made);
  });
});
