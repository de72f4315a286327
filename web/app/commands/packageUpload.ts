/** Sending packages and restore points to the hosted storage, and removing them again. */
import { isDesktopApp } from "../bridge";
import { arrayOf, isDecimalText, isString, nullable, oneOf, record, type Infer } from "../shape";
import { requireDesktop, requireText, send } from "./call";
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
  return send("start_package_upload", args, isPackageUploadJob, {
    invalid: "The upload command returned an invalid response.",
    fallback: "Starting the package upload failed.",
  });
}

/** The installation's uploads; none outside the desktop application. */
export async function listPackageUploadJobs(gamePath: string): Promise<PackageUploadJob[]> {
  if (!isDesktopApp()) return [];
  return send("list_package_upload_jobs", { gamePath }, arrayOf(isPackageUploadJob), {
    invalid: "The upload list returned an invalid response.",
    fallback: "Reading the package uploads failed.",
  });
}

export async function cancelPackageUploadJob(jobId: string): Promise<PackageUploadJob> {
  requireDesktop("Cancelling an upload is only available in the desktop app.");
  return send("cancel_package_upload_job", { jobId }, isPackageUploadJob, {
    invalid: "Cancelling the upload returned an invalid response.",
    fallback: "Cancelling the package upload failed.",
  });
}
