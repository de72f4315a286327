/**
 * The two sentences of every command the page may show: the one for an answer of the wrong shape
 * and the one for a failure that carries no message of its own, each through the command's own
 * wrapper, as the page calls it.
 */
import { afterEach, beforeEach, expect, it } from "vitest";
import { appConfig } from "../config";
import { installFakeShell, reject } from "../testing/fakeShell";
import * as commands from ".";
import { BATTLENET_OAUTH_HOST, COMMAND_NAMES, type CommandName } from ".";

const configured = appConfig.supabase;
let shell: ReturnType<typeof installFakeShell> | null = null;
beforeEach(() => {
  appConfig.supabase = { url: "https://b.example", anonKey: "k" };
});
afterEach(() => {
  appConfig.supabase = configured;
  shell?.remove();
  shell = null;
});

const hero = { accountName: "ANA#1", realmName: "Silvermoon", characterName: "Hero" };
const clone = { source: hero, target: { ...hero, characterName: "Alt" } };
const storage = { supabaseUrl: "https://b.example", supabaseAnonKey: "k", accessToken: "t" };
const selection = { addons: true, savedVariables: true, settings: true };
const exportSelection = {
  addonDirectories: [],
  savedVariablePaths: [],
  includeSettings: true,
  profileName: "UI",
  description: "",
};
const upload = { target: "package" as const, ...storage, objectPath: "a/b.ondri" };
const download = {
  target: "package" as const,
  url: "https://x/a",
  profileName: "UI",
  version: "1.0.0",
};
const webhook = "https://discord.com/api/webhooks/1/abc";

/** Each command: how the page calls it, and its two sentences (invalid answer, bare failure). */
const SENTENCES: Record<CommandName, [() => Promise<unknown>, string, string]> = {
  open_blizzard_signin: [
    () => commands.openBlizzardSignin(`https://${BATTLENET_OAUTH_HOST}/authorize`),
    "The Battle.net sign-in returned an invalid response.",
    "Opening the Battle.net sign-in failed.",
  ],
  show_blizzard_signin: [
    () => commands.showBlizzardSignin(),
    "The Battle.net sign-in returned an invalid response.",
    "Showing the Battle.net sign-in failed.",
  ],
  close_blizzard_signin: [
    () => commands.closeBlizzardSignin(),
    "The Battle.net sign-in returned an invalid response.",
    "Closing the Battle.net sign-in failed.",
  ],
  detect_wow_installations: [
    () => commands.detectWowInstallations(),
    "The WoW detection command returned an invalid response.",
    "WoW detection failed with an unknown error.",
  ],
  detect_wow_installations_in_path: [
    () => commands.detectWowInstallationsInPath("/wow"),
    "The WoW detection command returned an invalid response.",
    "WoW detection failed with an unknown error.",
  ],
  pick_wow_installation_directory: [
    () => commands.pickWowInstallationDirectory(),
    "The folder picker returned an unexpected value.",
    "Choosing a folder failed with an unknown error.",
  ],
  // Read in the background: a failure only means no running game is known.
  list_running_wow_clients: [() => commands.listRunningWowClients(), "", ""],
  launch_world_of_warcraft: [
    () => commands.launchWorldOfWarcraft("/wow"),
    "The World of Warcraft launch command returned an invalid response.",
    "Launching World of Warcraft failed.",
  ],
  scan_wow_addons: [
    () => commands.scanWowAddons("/wow"),
    "The AddOn scan command returned an invalid response.",
    "Scanning AddOns failed with an unknown error.",
  ],
  scan_wow_wtf: [
    () => commands.scanWowWtf("/wow"),
    "The WTF scan command returned an invalid response.",
    "Scanning WTF data failed with an unknown error.",
  ],
  read_enabled_addons: [
    () => commands.readEnabledAddons("/wow", hero),
    "The AddOn list command returned an invalid response.",
    "Reading the character's AddOn list failed.",
  ],
  estimate_wow_export_size: [
    () => commands.estimateWowExportSize("/wow", exportSelection),
    "The export size command returned an invalid response.",
    "Calculating export data size failed.",
  ],
  start_wow_export_profile: [
    () => commands.startWowExport("/wow", null),
    "The export start command returned an invalid response.",
    "Starting export failed with an unknown error.",
  ],
  export_wow_profile: [
    () => commands.exportWowProfile("/wow"),
    "The export command returned an invalid response.",
    "Exporting the profile failed with an unknown error.",
  ],
  list_wow_export_jobs: [
    () => commands.listWowExportJobs("/wow"),
    "The export job list command returned an invalid response.",
    "Listing export jobs failed with an unknown error.",
  ],
  cancel_wow_export_job: [
    () => commands.cancelWowExportJob("x"),
    "The export cancel command returned an invalid response.",
    "Stopping export failed with an unknown error.",
  ],
  list_wow_exports: [
    () => commands.listWowExports("/wow"),
    "The export list command returned an invalid response.",
    "Listing exported profiles failed with an unknown error.",
  ],
  delete_wow_export: [
    () => commands.deleteWowExport("/wow", "/wow/a.ondri"),
    "The delete export command returned an invalid response.",
    "Deleting the export package failed.",
  ],
  open_wow_exports_folder: [
    () => commands.openWowExportsFolder("/wow", null),
    "The open export folder command returned an invalid response.",
    "Opening the export folder failed.",
  ],
  read_wow_export_thumbnail: [
    () => commands.readWowExportThumbnail("/wow", "/wow/a.ondri"),
    "The export thumbnail command returned an invalid response.",
    "Reading the profile preview failed.",
  ],
  read_wow_export_banner: [
    () => commands.readWowExportBanner("/wow", "/wow/a.ondri"),
    "The export banner command returned an invalid response.",
    "Reading the profile banner failed.",
  ],
  read_wow_export_screenshots: [
    () => commands.readWowExportScreenshots("/wow", "/wow/a.ondri"),
    "The export screenshots command returned an invalid response.",
    "Reading the profile screenshots failed.",
  ],
  read_profile_screenshot_preview: [
    () => commands.readProfileScreenshotPreview("/pictures/a.png"),
    "The screenshot preview command returned an invalid response.",
    "Reading the screenshot failed.",
  ],
  pick_profile_screenshots: [
    () => commands.pickProfileScreenshots(),
    "The screenshot picker returned an invalid response.",
    "Choosing screenshots failed.",
  ],
  pick_ondri_profile_file: [
    () => commands.pickOndriProfileFile(),
    "The profile picker returned an invalid response.",
    "Opening the profile picker failed.",
  ],
  analyze_ondri_import: [
    () => commands.analyzeOndriImport("/wow", "/a.ondri", null, null),
    "The import analysis command returned an invalid response.",
    "Analyzing the profile package failed.",
  ],
  import_ondri_profile: [
    () => commands.importOndriProfile("/wow", "/a.ondri", "skip", selection),
    "The import command returned an invalid response.",
    "Importing the profile failed.",
  ],
  start_ondri_import: [
    () => commands.startOndriImport("/wow", "/a.ondri", "skip", selection),
    "The import start command returned an invalid response.",
    "Starting the profile import failed.",
  ],
  list_ondri_import_jobs: [
    () => commands.listOndriImportJobs("/wow"),
    "The import jobs command returned an invalid response.",
    "Loading profile import progress failed.",
  ],
  cancel_ondri_import_job: [
    () => commands.cancelOndriImportJob("x"),
    "The import cancel command returned an invalid response.",
    "Cancelling the profile import failed.",
  ],
  create_wow_backup: [
    () => commands.createWowBackup("/wow"),
    "The backup create command returned an invalid response.",
    "Creating backup failed with an unknown error.",
  ],
  start_wow_backup: [
    () => commands.startWowBackup("/wow", { scope: "full" }),
    "The backup start command returned an invalid response.",
    "Starting backup failed with an unknown error.",
  ],
  list_wow_backups: [
    () => commands.listWowBackups("/wow"),
    "The backup list command returned an invalid response.",
    "Listing backups failed with an unknown error.",
  ],
  restore_wow_backup: [
    () => commands.restoreWowBackup("/wow", "/b.zip"),
    "The backup restore command returned an invalid response.",
    "Restoring backup failed with an unknown error.",
  ],
  delete_wow_backup: [
    () => commands.deleteWowBackup("/wow", "/b.zip"),
    "The backup delete command returned an invalid response.",
    "Deleting backup failed with an unknown error.",
  ],
  list_wow_backup_jobs: [
    () => commands.listWowBackupJobs("/wow"),
    "The backup job list command returned an invalid response.",
    "Listing backup jobs failed with an unknown error.",
  ],
  cancel_wow_backup_job: [
    () => commands.cancelWowBackupJob("x"),
    "The backup cancel command returned an invalid response.",
    "Stopping backup failed with an unknown error.",
  ],
  open_wow_backups_folder: [
    () => commands.openWowBackupsFolder("/wow"),
    "The open backups folder command returned an invalid response.",
    "Opening backups folder failed with an unknown error.",
  ],
  plan_character_clone: [
    () => commands.planCharacterClone("/wow", clone),
    "The clone planner returned an invalid response.",
    "Planning the clone failed with an unknown error.",
  ],
  clone_character_ui: [
    () => commands.cloneCharacterUi("/wow", clone),
    "The clone command returned an invalid response.",
    "Cloning the character failed with an unknown error.",
  ],
  start_character_clone: [
    () => commands.startCharacterClone("/wow", clone),
    "The clone command returned an invalid response.",
    "Starting the clone failed with an unknown error.",
  ],
  list_character_clone_jobs: [
    () => commands.listCharacterCloneJobs("/wow"),
    "The clone job list returned an invalid response.",
    "Listing clone jobs failed with an unknown error.",
  ],
  cancel_character_clone_job: [
    () => commands.cancelCharacterCloneJob("x"),
    "The clone command returned an invalid response.",
    "Stopping the clone failed with an unknown error.",
  ],
  start_package_upload: [
    () => commands.startPackageUpload("/wow", "/a.ondri", upload),
    "The upload command returned an invalid response.",
    "Starting the package upload failed.",
  ],
  list_package_upload_jobs: [
    () => commands.listPackageUploadJobs("/wow"),
    "The upload list returned an invalid response.",
    "Reading the package uploads failed.",
  ],
  cancel_package_upload_job: [
    () => commands.cancelPackageUploadJob("x"),
    "Cancelling the upload returned an invalid response.",
    "Cancelling the package upload failed.",
  ],
  delete_package_object: [
    () => commands.deleteUploadedObject("a/b.ondri", "t"),
    "The upload removal command returned an invalid response.",
    "Removing the uploaded package failed.",
  ],
  start_package_download: [
    () => commands.startPackageDownload("/wow", download),
    "The download command returned an invalid response.",
    "Starting the download failed.",
  ],
  list_package_download_jobs: [
    () => commands.listPackageDownloadJobs("/wow"),
    "The download list returned an invalid response.",
    "Reading the downloads failed.",
  ],
  cancel_package_download_job: [
    () => commands.cancelPackageDownloadJob("x"),
    "Cancelling the download returned an invalid response.",
    "Cancelling the download failed.",
  ],
  upload_user_avatar: [
    () =>
      commands.uploadUserAvatar({
        ...storage,
        objectPath: "a/b.png",
        contentType: "image/png",
        fileBase64: "AA==",
      }),
    "The avatar upload returned an invalid response.",
    "Avatar upload failed.",
  ],
  delete_user_avatar: [
    () => commands.deleteUserAvatar({ ...storage, objectPath: "a/b.png" }),
    "The avatar removal returned an invalid response.",
    "Avatar cleanup failed.",
  ],
  download_profile_pictures: [
    () => commands.downloadProfilePictures("/wow", "ui-1", ["https://x/a.png"]),
    "The pictures could not be read back after fetching them.",
    "The pictures could not be fetched.",
  ],
  extract_package_pictures: [
    () => commands.extractPackagePictures("/wow", "ui-1", "/a.ondri"),
    "The pictures could not be read back after copying them.",
    "The pictures could not be read from the package.",
  ],
  fingerprint_wow_addons: [
    () => commands.fingerprintWowAddons("/wow", ["Details"], "job", () => {}),
    "The AddOn fingerprint scan returned unexpected data.",
    "Fingerprinting AddOns failed with an unknown error.",
  ],
  // Asked in passing: a stop that cannot be made has nothing to report.
  cancel_addon_fingerprint: [() => commands.cancelAddonFingerprint("job"), "", ""],
  load_addon_icons: [
    () => commands.loadAddonIcons(["https://media.forgecdn.net/a.png"]),
    "The AddOn icon cache returned unexpected data.",
    "The AddOn icons could not be loaded.",
  ],
  match_curseforge_fingerprints: [
    () => commands.matchCurseforgeFingerprints("k", [1]),
    "CurseForge returned an unexpected fingerprint response.",
    "The CurseForge fingerprint match failed.",
  ],
  fetch_curseforge_mods: [
    () => commands.fetchCurseforgeMods("k", [1]),
    "CurseForge returned an unexpected batch response.",
    "Fetching CurseForge projects failed.",
  ],
  search_curseforge_mods: [
    () => commands.searchCurseforgeMods("k", "details", null),
    "The CurseForge search returned an unexpected response.",
    "The CurseForge search failed.",
  ],
  send_discord_release: [
    () =>
      commands.sendDiscordRelease(webhook, {
        name: "UI",
        version: "1.0.0",
        summary: "",
        url: "https://x",
      }),
    "The Discord announcement returned an invalid response.",
    "The Discord announcement could not be sent.",
  ],
  send_discord_test: [
    () => commands.sendDiscordTest(webhook),
    "The Discord test returned an invalid response.",
    "The test message could not be sent.",
  ],
};

const cases = COMMAND_NAMES.map((name) => [name, ...SENTENCES[name]] as const);

/** The message the call fails with, or "" when it does not fail. */
async function failureOf(act: () => Promise<unknown>): Promise<string> {
  try {
    await act();
    return "";
  } catch (error) {
    return error instanceof Error ? error.message : `not an error: ${String(error)}`;
  }
}

it.each(cases)("%s: an answer of the wrong shape", async (name, act, invalid) => {
  shell = installFakeShell({ [name]: () => ({ "not an answer": true }) });
  expect(await failureOf(act)).toBe(invalid);
  expect(shell.calls.map((call) => call.cmd)).toEqual([name]);
});

it.each(cases)("%s: a failure without a message", async (name, act, _invalid, fallback) => {
  shell = installFakeShell({ [name]: () => reject(7) });
  expect(await failureOf(act)).toBe(fallback);
});
