/** Sending packages and restore points to the hosted storage, and removing them again. */
import { isDesktopApp } from "../bridge";
import { arrayOf, isDecimalText, isString, nullable, oneOf, record, type Infer } from "../shape";
import { commandTable, requireDesktop, requireText } from "./call";
import { jobMembers, type PackageTarget } from "./shared";

export const UPLOAD_PHASES = ["checking", "sending", "done"] as const;

export const isPackageUploadJob = record({
  ...jobMembers,
  packagePath: isString,
  fileName: isString,
  phase: oneOf(UPLOAD_PHASES),
  processedBytes: isDecimalText,
  totalBytes: isDecimalText,
  result: nullable(record({ objectPath: isString, sizeBytes: isDecimalText, sha256: isString })),
});
export type PackageUploadJob = Infer<typeof isPackageUploadJob>;

/** Where in the hosted storage an object goes, and the credentials to put it there. */
export type PackageUploadRequest = {
  target: PackageTarget;
  supabaseUrl: string;
  supabaseAnonKey: string;
  accessToken: string;
  objectPath: string;
};

const uploads = commandTable({
  start_package_upload: [isPackageUploadJob, "upload command", "Starting the package upload"],
  list_package_upload_jobs: [
    arrayOf(isPackageUploadJob),
    "upload list",
    "Reading the package uploads",
  ],
  cancel_package_upload_job: {
    guard: isPackageUploadJob,
    invalid: "Cancelling the upload returned an invalid response.",
    doing: "Cancelling the package upload",
  },
});

export async function startPackageUpload(
  gamePath: string,
  packagePath: string,
  request: PackageUploadRequest,
): Promise<PackageUploadJob> {
  requireDesktop("Uploading is only available in the desktop app.");
  const required = "A file and an installation are required to upload.";
  const args = {
    gamePath: requireText(gamePath, required),
    packagePath: requireText(packagePath, required),
    request,
  };
  return uploads.start_package_upload(args);
}

/** The installation's uploads; none outside the desktop application. */
export async function listPackageUploadJobs(gamePath: string): Promise<PackageUploadJob[]> {
  if (!isDesktopApp()) return [];
  return uploads.list_package_upload_jobs({ gamePath });
}

export async function cancelPackageUploadJob(jobId: string): Promise<PackageUploadJob> {
  requireDesktop("Cancelling an upload is only available in the desktop app.");
  return uploads.cancel_package_upload_job({ jobId });
}
