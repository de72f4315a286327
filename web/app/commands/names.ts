/**
 * The program's commands, in the order of the core's dispatcher. The list is checked against
 * the core's own (src/commands/golden/command-names.json), so a name that one side renames
 * fails a test on the other.
 */
export const COMMAND_NAMES = [
  // The Battle.net sign-in window.
  "open_blizzard_signin",
  "show_blizzard_signin",
  "close_blizzard_signin",
  // Game installations and interface data.
  "detect_wow_installations",
  "detect_wow_installations_in_path",
  "pick_wow_installation_directory",
  "list_running_wow_clients",
  "launch_world_of_warcraft",
  "scan_wow_addons",
  "scan_wow_wtf",
  "read_enabled_addons",
  // Profile package export.
  "estimate_wow_export_size",
  "start_wow_export_profile",
  "export_wow_profile",
  "list_wow_export_jobs",
  "cancel_wow_export_job",
  "list_wow_exports",
  "delete_wow_export",
  "open_wow_exports_folder",
  "read_wow_export_thumbnail",
  "read_wow_export_banner",
  "read_wow_export_screenshots",
  "read_profile_screenshot_preview",
  "pick_profile_screenshots",
  // Profile package import.
  "pick_ondri_profile_file",
  "analyze_ondri_import",
  "import_ondri_profile",
  "start_ondri_import",
  "list_ondri_import_jobs",
  "cancel_ondri_import_job",
  // Backups and restore points.
  "create_wow_backup",
  "start_wow_backup",
  "list_wow_backups",
  "restore_wow_backup",
  "delete_wow_backup",
  "list_wow_backup_jobs",
  "cancel_wow_backup_job",
  "open_wow_backups_folder",
  // Character clone.
  "plan_character_clone",
  "clone_character_ui",
  "start_character_clone",
  "list_character_clone_jobs",
  "cancel_character_clone_job",
  // Cloud transfers and pictures.
  "start_package_upload",
  "list_package_upload_jobs",
  "cancel_package_upload_job",
  "delete_package_object",
  "start_package_download",
  "list_package_download_jobs",
  "cancel_package_download_job",
  "upload_user_avatar",
  "delete_user_avatar",
  "download_profile_pictures",
  "extract_package_pictures",
  // The AddOn catalog and notifications.
  "fingerprint_wow_addons",
  "cancel_addon_fingerprint",
  "load_addon_icons",
  "match_curseforge_fingerprints",
  "fetch_curseforge_mods",
  "search_curseforge_mods",
  "send_discord_release",
  "send_discord_test",
] as const;

export type CommandName = (typeof COMMAND_NAMES)[number];
