/**
 * The arguments each command's handler reads, as the types its wrapper sends (`commandTable`
 * in call.ts). Made from src/commands/golden/command-arguments.json by arguments.test.ts:
 * `ONDRI_UPDATE_GOLDEN=1 npx vitest run app/commands/arguments.test.ts`. Not edited by hand.
 */
import type { Channel } from "../bridge";

type SettingsCategory =
  "layout" | "keybindings" | "macros" | "chat" | "gameSettings" | "enabledAddons";
type PackageTarget = "package" | "backup";
type ImportConflictResolution = "overwrite" | "skip";
type CharacterTarget = { accountName: string; realmName: string; characterName: string };
type ExportScope = {
  accountName?: string | null;
  realmName?: string | null;
  characterName?: string | null;
};
type ExportSelection = {
  addonDirectories: readonly string[];
  enabledAddonFolders?: readonly string[];
  savedVariablePaths: readonly string[];
  includeSettings: boolean;
  excludedCategories?: readonly SettingsCategory[];
  scope?: ExportScope | null;
  profileName: string;
  description: string;
  profileId?: string;
  screenshotPaths?: readonly string[];
  bannerPath?: string | null;
  carryPicturesFrom?: string | null;
  version?: string;
  summary?: string;
  tags?: readonly string[];
  changelog?: string;
  shareFromCharacter?: CharacterTarget | null;
  sharedAddons?: readonly SharedAddonReference[];
  settingsAddonCount?: number;
};
type SharedAddonReference = {
  folder: string;
  name: string;
  provider: string;
  projectId: string;
  version: string;
  websiteUrl?: string;
  iconUrl?: string;
};
type ImportProfileScope = {
  accountName: string;
  realmName?: string | null;
  characterName?: string | null;
};
type ImportProfileMapping = { source: ImportProfileScope; target: ImportProfileScope };
type ImportSelection = {
  addons: boolean;
  savedVariables: boolean;
  settings: boolean;
  excludedCategories?: readonly SettingsCategory[];
  profileMapping?: ImportProfileMapping | null;
  targetCharacter?: CharacterTarget | null;
};
type CharacterCloneRequest = {
  source: CharacterTarget;
  target: CharacterTarget;
  includeAccountSettings?: boolean;
  excludedCategories?: readonly SettingsCategory[];
};
type PackageUploadRequest = {
  target: PackageTarget;
  supabaseUrl: string;
  supabaseAnonKey: string;
  accessToken: string;
  objectPath: string;
};
type PackageDownloadRequest = {
  target: PackageTarget;
  url: string;
  profileName: string;
  version: string;
  fileName?: string | null;
  sha256?: string | null;
};
type AvatarUploadRequest = {
  supabaseUrl: string;
  supabaseAnonKey: string;
  accessToken: string;
  objectPath: string;
  contentType: string;
  fileBase64: string;
};
type AvatarDeleteRequest = {
  supabaseUrl: string;
  supabaseAnonKey: string;
  accessToken: string;
  objectPath: string;
};
type DiscordRelease = {
  name: string;
  version: string;
  summary: string;
  url: string;
  imageUrl?: string | null;
  authorName?: string | null;
  authorIconUrl?: string | null;
  message?: string;
  allowMentions?: boolean;
  gameLabel?: string | null;
  tags?: readonly string[] | null;
  addonCount?: number | null;
  changelog?: string | null;
};

export type CommandArguments = {
  open_blizzard_signin: { url: string };
  show_blizzard_signin: Record<string, never>;
  close_blizzard_signin: Record<string, never>;
  detect_wow_installations: Record<string, never>;
  detect_wow_installations_in_path: { path: string };
  pick_wow_installation_directory: Record<string, never>;
  list_running_wow_clients: Record<string, never>;
  launch_world_of_warcraft: { gamePath: string };
  scan_wow_addons: { gamePath: string };
  scan_wow_wtf: { gamePath: string };
  read_enabled_addons: {
    gamePath: string;
    accountName: string;
    realmName: string;
    characterName: string;
  };
  estimate_wow_export_size: { gamePath: string; selection: ExportSelection };
  start_wow_export_profile: { gamePath: string; selection?: ExportSelection | null };
  export_wow_profile: { gamePath: string };
  list_wow_export_jobs: { gamePath: string };
  cancel_wow_export_job: { jobId: string };
  list_wow_exports: { gamePath: string };
  delete_wow_export: { gamePath: string; exportPath: string };
  open_wow_exports_folder: { gamePath: string; exportPath?: string | null };
  read_wow_export_thumbnail: { gamePath: string; exportPath: string };
  read_wow_export_banner: { gamePath: string; exportPath: string };
  read_wow_export_screenshots: { gamePath: string; exportPath: string };
  read_profile_screenshot_preview: { picturePath: string };
  pick_profile_screenshots: Record<string, never>;
  pick_ondri_profile_file: Record<string, never>;
  analyze_ondri_import: {
    gamePath: string;
    packagePath: string;
    profileMapping?: ImportProfileMapping | null;
    targetCharacter?: CharacterTarget | null;
    selection?: ImportSelection | null;
  };
  import_ondri_profile: {
    gamePath: string;
    packagePath: string;
    conflictResolution: ImportConflictResolution;
    selection: ImportSelection;
  };
  start_ondri_import: {
    gamePath: string;
    packagePath: string;
    conflictResolution: ImportConflictResolution;
    selection: ImportSelection;
  };
  list_ondri_import_jobs: { gamePath: string };
  cancel_ondri_import_job: { jobId: string };
  create_wow_backup: { gamePath: string };
  start_wow_backup: {
    gamePath: string;
    scope?: string | null;
    accountName?: string | null;
    realmName?: string | null;
    characterName?: string | null;
    includeInterface?: boolean | null;
  };
  list_wow_backups: { gamePath: string };
  restore_wow_backup: { gamePath: string; backupPath: string };
  delete_wow_backup: { gamePath: string; backupPath: string };
  list_wow_backup_jobs: { gamePath: string };
  cancel_wow_backup_job: { jobId: string };
  open_wow_backups_folder: { gamePath: string };
  plan_character_clone: { gamePath: string; request: CharacterCloneRequest };
  clone_character_ui: { gamePath: string; request: CharacterCloneRequest };
  start_character_clone: { gamePath: string; request: CharacterCloneRequest };
  list_character_clone_jobs: { gamePath: string };
  cancel_character_clone_job: { jobId: string };
  start_package_upload: { gamePath: string; packagePath: string; request: PackageUploadRequest };
  list_package_upload_jobs: { gamePath: string };
  cancel_package_upload_job: { jobId: string };
  delete_package_object: { request: PackageUploadRequest };
  start_package_download: { gamePath: string; request: PackageDownloadRequest };
  list_package_download_jobs: { gamePath: string };
  cancel_package_download_job: { jobId: string };
  upload_user_avatar: { request: AvatarUploadRequest };
  delete_user_avatar: { request: AvatarDeleteRequest };
  download_profile_pictures: { gamePath: string; profileId: string; urls: readonly string[] };
  extract_package_pictures: { gamePath: string; profileId: string; exportPath: string };
  fingerprint_wow_addons: {
    gamePath: string;
    directoryNames: readonly string[];
    jobKey: string;
    onProgress: Channel<unknown>;
  };
  cancel_addon_fingerprint: { jobKey: string };
  load_addon_icons: { iconUrls: readonly string[] };
  match_curseforge_fingerprints: { apiKey: string; fingerprints: readonly number[] };
  fetch_curseforge_mods: { apiKey: string; modIds: readonly number[] };
  search_curseforge_mods: { apiKey: string; slug?: string | null; searchFilter?: string | null };
  send_discord_release: { webhookUrl: string; release: DiscordRelease };
  send_discord_test: { webhookUrl: string };
};
