/** Profile package export: size estimates, export jobs, the exports folder and its pictures. */
import {
  arrayOf,
  isBoolean,
  isCount,
  isDecimalText,
  isString,
  nullable,
  record,
  type Guard,
  type Infer,
} from "../shape";
import { commandTable, requireDesktop, requireInstallation, requireText } from "./call";
import {
  isBackupsFolder,
  jobMembers,
  type BackupsFolder,
  type CharacterTarget,
  type SettingsCategory,
  type SharedAddonReference,
} from "./shared";

export const isExportProfileMetadata = record({
  includes: arrayOf(isString),
  addonDirectories: isCount,
  savedVariablesFiles: isCount,
  savedVariablesBytes: isCount,
  wtfFiles: isCount,
  wtfDirectories: isCount,
  settingsAddonCount: isCount,
  validation: record({ requiredRoots: arrayOf(isString), containsSavedVariables: isBoolean }),
});
export type ExportProfileMetadata = Infer<typeof isExportProfileMetadata>;

export const isExportFileInfo = record({
  exportPath: isString,
  fileName: isString,
  createdAtUnix: isDecimalText,
  sizeBytes: isCount,
  gameVersionLabel: isString,
  metadata: isExportProfileMetadata,
});
export type ExportFileInfo = Infer<typeof isExportFileInfo>;

export const isExportJob = record({
  ...jobMembers,
  result: nullable(isExportFileInfo),
  cancelRequested: isBoolean,
});
export type ExportJob = Infer<typeof isExportJob>;

export const isExportSizeEstimate = record({
  totalBytes: isCount,
  addonBytes: isCount,
  savedVariablesBytes: isCount,
  settingsBytes: isCount,
  fileCount: isCount,
});
export type ExportSizeEstimate = Infer<typeof isExportSizeEstimate>;

/** A package in the exports folder; a package whose manifest cannot be read has only its file. */
export const isExportEntry = record({
  exportPath: isString,
  fileName: isString,
  createdAtUnix: nullable(isDecimalText),
  sizeBytes: isCount,
  profileName: nullable(isString),
  description: nullable(isString),
  profileId: nullable(isString),
  version: nullable(isString),
  summary: nullable(isString),
  tags: arrayOf(isString),
  changelog: nullable(isString),
  screenshotCount: isCount,
  gameVersionLabel: nullable(isString),
  addonDirectories: nullable(isCount),
  savedVariablesFiles: nullable(isCount),
  isSharedUi: isBoolean,
  shareProfileKey: nullable(isString),
});
export type ExportEntry = Infer<typeof isExportEntry>;

export const isDeletedExport = record({ exportPath: isString, fileName: isString });
export type DeletedExport = Infer<typeof isDeletedExport>;

/** What an export takes; members left out take the core's defaults. */
export type ExportSelection = {
  addonDirectories: string[];
  enabledAddonFolders?: string[];
  savedVariablePaths: string[];
  includeSettings: boolean;
  excludedCategories?: SettingsCategory[];
  scope?: {
    accountName: string | null;
    realmName: string | null;
    characterName: string | null;
  } | null;
  profileName: string;
  description: string;
  profileId?: string;
  screenshotPaths?: string[];
  bannerPath?: string | null;
  carryPicturesFrom?: string | null;
  version?: string;
  summary?: string;
  tags?: string[];
  changelog?: string;
  shareFromCharacter?: CharacterTarget | null;
  sharedAddons?: SharedAddonReference[];
  settingsAddonCount?: number;
};

const EXPORT_ONLY = "Export is only available in the Ondri desktop application.";

/** A picture as the core sends it: a data address of an image. */
export const isPictureText: Guard<string> = (value): value is string =>
  typeof value === "string" && value.startsWith("data:image/");

/** A picture the package may lack: null, or left out of the answer altogether. */
const isOptionalPicture: Guard<string | null | undefined> = (
  value,
): value is string | null | undefined =>
  value === null || value === undefined || isPictureText(value);

/**
 * The selection as the core reads it, member by member: nothing the caller's object happens to
 * carry besides travels, and the members it leaves out take the core's defaults.
 */
export function copyExportSelection(selection: ExportSelection): ExportSelection {
  const copy: ExportSelection = {
    addonDirectories: [...selection.addonDirectories],
    savedVariablePaths: [...selection.savedVariablePaths],
    includeSettings: selection.includeSettings,
    profileName: selection.profileName,
    description: selection.description,
  };
  if (selection.enabledAddonFolders !== undefined)
    copy.enabledAddonFolders = [...selection.enabledAddonFolders];
  if (selection.excludedCategories !== undefined)
    copy.excludedCategories = [...selection.excludedCategories];
  if (selection.scope !== undefined) copy.scope = selection.scope;
  if (selection.profileId !== undefined) copy.profileId = selection.profileId;
  if (selection.screenshotPaths !== undefined)
    copy.screenshotPaths = [...selection.screenshotPaths];
  if (selection.bannerPath !== undefined) copy.bannerPath = selection.bannerPath;
  if (selection.carryPicturesFrom !== undefined)
    copy.carryPicturesFrom = selection.carryPicturesFrom;
  if (selection.version !== undefined) copy.version = selection.version;
  if (selection.summary !== undefined) copy.summary = selection.summary;
  if (selection.tags !== undefined) copy.tags = [...selection.tags];
  if (selection.changelog !== undefined) copy.changelog = selection.changelog;
  if (selection.shareFromCharacter !== undefined)
    copy.shareFromCharacter = selection.shareFromCharacter;
  if (selection.sharedAddons !== undefined)
    copy.sharedAddons = selection.sharedAddons.map((addon) => ({ ...addon }));
  if (selection.settingsAddonCount !== undefined)
    copy.settingsAddonCount = selection.settingsAddonCount;
  return copy;
}

/** The export commands' own check: the desktop application and an installation. */
const exportContext = (gamePath: string): string => requireInstallation(EXPORT_ONLY, gamePath);

/** The commands of export jobs, whose bare failures are "unknown errors". */
const jobs = commandTable(
  {
    start_wow_export_profile: [isExportJob, "export start command", "Starting export"],
    export_wow_profile: [isExportFileInfo, "export command", "Exporting the profile"],
    list_wow_export_jobs: [arrayOf(isExportJob), "export job list command", "Listing export jobs"],
    cancel_wow_export_job: [isExportJob, "export cancel command", "Stopping export"],
    list_wow_exports: [arrayOf(isExportEntry), "export list command", "Listing exported profiles"],
  },
  { unknown: true },
);

const files = commandTable({
  estimate_wow_export_size: [
    isExportSizeEstimate,
    "export size command",
    "Calculating export data size",
  ],
  delete_wow_export: [isDeletedExport, "delete export command", "Deleting the export package"],
  open_wow_exports_folder: [
    isBackupsFolder,
    "open export folder command",
    "Opening the export folder",
  ],
  read_wow_export_thumbnail: [
    isOptionalPicture,
    "export thumbnail command",
    "Reading the profile preview",
  ],
  read_wow_export_banner: [
    isOptionalPicture,
    "export banner command",
    "Reading the profile banner",
  ],
  read_wow_export_screenshots: [
    arrayOf(isPictureText),
    "export screenshots command",
    "Reading the profile screenshots",
  ],
  read_profile_screenshot_preview: [
    isPictureText,
    "screenshot preview command",
    "Reading the screenshot",
  ],
  pick_profile_screenshots: [arrayOf(isString), "screenshot picker", "Choosing screenshots"],
});

export async function estimateWowExportSize(
  gamePath: string,
  selection: ExportSelection,
): Promise<ExportSizeEstimate> {
  const path = exportContext(gamePath);
  return files.estimate_wow_export_size({
    gamePath: path,
    selection: copyExportSelection(selection),
  });
}

/** Starts an export job; without a selection the core exports the whole installation. */
export async function startWowExport(
  gamePath: string,
  selection: ExportSelection | null,
): Promise<ExportJob> {
  const path = exportContext(gamePath);
  return jobs.start_wow_export_profile({
    gamePath: path,
    selection: selection ? copyExportSelection(selection) : null,
  });
}

/** Exports the whole installation and answers once the package is written. */
export async function exportWowProfile(gamePath: string): Promise<ExportFileInfo> {
  return jobs.export_wow_profile({ gamePath: exportContext(gamePath) });
}

export async function listWowExportJobs(gamePath: string): Promise<ExportJob[]> {
  return jobs.list_wow_export_jobs({ gamePath: exportContext(gamePath) });
}

export async function cancelWowExportJob(jobId: string): Promise<ExportJob> {
  requireDesktop(EXPORT_ONLY);
  const id = requireText(jobId, "An export job id is required to stop a running export.");
  return jobs.cancel_wow_export_job({ jobId: id });
}

export async function listWowExports(gamePath: string): Promise<ExportEntry[]> {
  return jobs.list_wow_exports({ gamePath: exportContext(gamePath) });
}

export async function deleteWowExport(
  gamePath: string,
  exportPath: string,
): Promise<DeletedExport> {
  const path = exportContext(gamePath);
  const file = requireText(exportPath, "No export package was selected for deletion.");
  const deleted = await files.delete_wow_export({ gamePath: path, exportPath: file });
  return { exportPath: deleted.exportPath, fileName: deleted.fileName };
}

/** Opens the exports folder, with the package selected when one is given. */
export async function openWowExportsFolder(
  gamePath: string,
  exportPath: string | null,
): Promise<BackupsFolder> {
  const path = exportContext(gamePath);
  const opened = await files.open_wow_exports_folder({ gamePath: path, exportPath });
  return { folderPath: opened.folderPath };
}

/** A package's thumbnail as a data address, or null when it has none. */
export async function readWowExportThumbnail(
  gamePath: string,
  exportPath: string,
): Promise<string | null> {
  const path = exportContext(gamePath);
  return (await files.read_wow_export_thumbnail({ gamePath: path, exportPath })) ?? null;
}

export async function readWowExportBanner(
  gamePath: string,
  exportPath: string,
): Promise<string | null> {
  const path = exportContext(gamePath);
  return (await files.read_wow_export_banner({ gamePath: path, exportPath })) ?? null;
}

export async function readWowExportScreenshots(
  gamePath: string,
  exportPath: string,
): Promise<string[]> {
  const path = exportContext(gamePath);
  return files.read_wow_export_screenshots({ gamePath: path, exportPath });
}

/** A picture file on this computer as a data address. */
export async function readProfileScreenshotPreview(picturePath: string): Promise<string> {
  requireDesktop("Screenshot previews are only available in the desktop app.");
  return files.read_profile_screenshot_preview({ picturePath });
}

/** The pictures chosen in the file dialog; none when it was cancelled. */
export async function pickProfileScreenshots(): Promise<string[]> {
  requireDesktop("Choosing screenshots is only available in the desktop app.");
  return files.pick_profile_screenshots({});
}

/** The export wrappers under the names the pages use. */
export const exportCommands = {
  startWowExport,
  estimateWowExportSize,
  openWowExportsFolder,
  deleteWowExport,
  readWowExportThumbnail,
  readWowExportBanner,
  readWowExportScreenshots,
  readProfileScreenshotPreview,
  pickProfileScreenshots,
  listWowExports,
  listWowExportJobs,
  cancelWowExportJob,
  exportWowProfile,
};
