/** Fetching shared packages and restore points into an installation's folders. */
import { isDesktopApp } from "../bridge";
import { arrayOf, isDecimalText, isString, nullable, record, type Infer } from "../shape";
import { commandTable, requireDesktop, requireText } from "./call";
import { jobMembers, type PackageTarget } from "./shared";

export const isPackageDownloadJob = record({
  ...jobMembers,
  fileName: isString,
  processedBytes: isDecimalText,
  // "0" while the size is not known yet.
  totalBytes: isDecimalText,
  result: nullable(
    record({
      packagePath: isString,
      fileName: isString,
      sizeBytes: isDecimalText,
      sha256: isString,
    }),
  ),
});
export type PackageDownloadJob = Infer<typeof isPackageDownloadJob>;

export type PackageDownloadRequest = {
  target: PackageTarget;
  url: string;
  profileName: string;
  version: string;
  fileName?: string | null;
  /** The SHA-256 the backend announced for the file, when known: a download whose bytes do not
   * match it is not kept. */
  sha256?: string | null;
};

const downloads = commandTable({
  start_package_download: [isPackageDownloadJob, "download command", "Starting the download"],
  list_package_download_jobs: [
    arrayOf(isPackageDownloadJob),
    "download list",
    "Reading the downloads",
  ],
  cancel_package_download_job: {
    guard: isPackageDownloadJob,
    invalid: "Cancelling the download returned an invalid response.",
    doing: "Cancelling the download",
  },
});

export async function startPackageDownload(
  gamePath: string,
  request: PackageDownloadRequest,
): Promise<PackageDownloadJob> {
  requireDesktop("Downloading is only available in the desktop app.");
  const path = requireText(gamePath, "Select a World of Warcraft installation first.");
  return downloads.start_package_download({ gamePath: path, request });
}

/** The installation's downloads; none outside the desktop application. */
export async function listPackageDownloadJobs(gamePath: string): Promise<PackageDownloadJob[]> {
  if (!isDesktopApp()) return [];
  return downloads.list_package_download_jobs({ gamePath });
}

export async function cancelPackageDownloadJob(jobId: string): Promise<PackageDownloadJob> {
  requireDesktop("Cancelling a download is only available in the desktop app.");
  return downloads.cancel_package_download_job({ jobId });
}
