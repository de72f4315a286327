/**
 * The Publish sequence of the UI editor: the package is built in the native core, uploaded,
 * and only then are the pictures and the listing and release rows written. A failure at any
 * step before the release is online removes what this publish stored.
 */
import type { ActivityEntry } from "../activityLog";
import type { BackendClient } from "../backend/index";
import type { DiscordRelease } from "../commands/discordWebhook";
import type { ExportFileInfo, ExportJob, ExportSelection } from "../commands/exportEngine";
import type { PackageUploadJob, PackageUploadRequest } from "../commands/packageUpload";
import type { StorageRequestFields } from "../commands/packageTransfers";
import type { PackageTarget } from "../commands/shared";
import type { AppSettings } from "../settings";
import { formatBytes } from "../format/formatters";
import type { StrayUpload } from "./strayUploads";
import { gameVersionLabel, shortBuild } from "../format/gameVersions";
import type { SavedProfile } from "./profile";
import type { PackagePictures, PictureTools } from "./listingPictures";
import { publishRelease, PublishedUnreadable } from "./listingWrites";
import type { OwnListing } from "./accountListings";

export const PUBLISH_POLL_MS = 500;

export type PublishProgress = {
  stage: "building" | "uploading" | "listing";
  percent: number;
  label: string;
  cancel: (() => void) | null;
};

/** The native core's part, the program's own commands unless a test gives others. */
export type PublishCommands = {
  startExport: (gamePath: string, selection: ExportSelection) => Promise<ExportJob>;
  listExportJobs: (gamePath: string) => Promise<ExportJob[]>;
  cancelExport: (jobId: string) => Promise<unknown>;
  startUpload: (
    gamePath: string,
    packagePath: string,
    request: PackageUploadRequest,
  ) => Promise<PackageUploadJob>;
  listUploads: (gamePath: string) => Promise<PackageUploadJob[]>;
  cancelUpload: (jobId: string) => Promise<unknown>;
  deleteUploadedObject: (
    objectPath: string,
    accessToken: string,
    target?: PackageTarget,
  ) => Promise<void>;
  readPackageScreenshots: (gamePath: string, exportPath: string) => Promise<string[]>;
  readPackageBanner: (gamePath: string, exportPath: string) => Promise<string | null>;
};

export type PublishDeps = {
  commands: PublishCommands;
  client: BackendClient;
  pictures?: Partial<PictureTools>;
  /**
   * The shared part of the package's storage requests, asked for again before each of them so
   * that it carries a token renewed if it was about to expire; fails without a backend or a
   * session.
   */
  storage: () => StorageRequestFields | Promise<StorageRequestFields>;
  /** Keeps an uploaded package that could not be removed, for the account's next sign-in. */
  strayUpload?: (upload: StrayUpload) => void;
  userId: string | null;
  onProgress: (progress: PublishProgress | null) => void;
  recordActivity: (entry: ActivityEntry) => void;
  /** After a successful build, so the installation's package list shows the new file. */
  exportsChanged: () => void;
  /** The package this publish built, once it is written. */
  onBuilt?: (built: ExportFileInfo) => void;
  sleep?: (ms: number) => Promise<void>;
  now?: () => number;
};

export type PublishRequest = {
  profile: SavedProfile;
  visibility: "unlisted" | "public";
  gameVersion: string;
  gameBuild: string | null;
  addonCount: number;
  settingsCount: number;
  gamePath: string;
  selection: ExportSelection;
};

/** "{user}/{profile}/{ms}.ondri" */
export function packageObjectPath(userId: string, profileId: string, ms: number): string {
  return `${userId}/${profileId}/${Math.trunc(ms)}.ondri`;
}

type Followed = {
  jobId: string;
  state: string;
  progressPercent: number;
  errorMessage: string | null;
};
type Words = { vanished: string; cancelled: string; failed: string };

async function follow<J extends Followed>(
  started: J,
  list: () => Promise<J[]>,
  report: (job: J) => void,
  sleep: (ms: number) => Promise<void>,
  words: Words,
): Promise<J> {
  let job = started;
  report(job);
  while (job.state === "running") {
    await sleep(PUBLISH_POLL_MS);
    const found = (await list()).find((j) => j.jobId === started.jobId);
    if (!found) throw new Error(words.vanished);
    job = found;
    report(job);
  }
  return job;
}

function finished<J extends Followed & { result: unknown }>(
  job: J,
  words: Words,
): NonNullable<J["result"]> {
  if (job.state === "cancelled") throw new Error(words.cancelled);
  if (job.state !== "completed" || job.result === null || job.result === undefined)
    throw new Error(job.errorMessage ?? words.failed);
  return job.result;
}

const BUILD_WORDS: Words = {
  vanished: "The package build stopped without saying why.",
  cancelled: "Building the package was cancelled. Nothing was published.",
  failed: "Building the shared package failed.",
};
const UPLOAD_WORDS: Words = {
  vanished: "The upload stopped without saying why.",
  cancelled: "The upload was cancelled. Nothing was published.",
  failed: "Uploading the package failed.",
};

const ignore = () => {};

type BuildRequest = Pick<PublishRequest, "profile" | "gamePath" | "selection">;
type BuildDeps = Pick<PublishDeps, "commands" | "onProgress" | "recordActivity" | "sleep" | "now">;

/** Builds the UI's package in the installation's exports folder; answers the written package. */
export async function buildUiPackage(request: BuildRequest, deps: BuildDeps) {
  try {
    return await buildPackage(request, deps);
  } finally {
    deps.onProgress(null);
  }
}

async function buildPackage(request: BuildRequest, deps: BuildDeps) {
  const { commands } = deps;
  const sleep = deps.sleep ?? ((ms) => new Promise((resolve) => setTimeout(resolve, ms)));
  const now = deps.now ?? Date.now;
  const started = await commands.startExport(request.gamePath, request.selection);
  let job: ExportJob = started;
  let failure: unknown = null;
  try {
    job = await follow(
      started,
      () => commands.listExportJobs(request.gamePath),
      (j) =>
        deps.onProgress({
          stage: "building",
          percent: j.progressPercent,
          label: "Building the shared package...",
          cancel: () => void commands.cancelExport(started.jobId).catch(ignore),
        }),
      sleep,
      BUILD_WORDS,
    );
    return finished(job, BUILD_WORDS);
  } catch (thrown) {
    failure = thrown;
    throw thrown;
  } finally {
    const result = failure === null ? job.result : null;
    const named =
      request.selection.sharedAddons?.length ?? request.selection.addonDirectories.length;
    deps.recordActivity({
      id: `export-${started.jobId}`,
      kind: "export",
      outcome: job.state === "cancelled" ? "cancelled" : result ? "completed" : "failed",
      at: new Date(now()).toISOString(),
      gamePath: request.gamePath,
      title: result?.fileName ?? request.profile.name,
      detail: result
        ? `${formatBytes(result.sizeBytes)} · ${named} AddOns named · ${result.metadata.savedVariablesFiles} settings files`
        : "No package was written.",
      backupPath: null,
      backupFileName: null,
      packagePath: result?.exportPath ?? null,
      errorMessage: failure instanceof Error ? failure.message : null,
    });
  }
}

async function readPackagePictures(
  deps: PublishDeps,
  gamePath: string,
  exportPath: string,
): Promise<PackagePictures | null> {
  try {
    const [screenshots, banner] = await Promise.all([
      deps.commands.readPackageScreenshots(gamePath, exportPath),
      deps.commands.readPackageBanner(gamePath, exportPath),
    ]);
    if (screenshots.length === 0 && banner === null) return null;
    return { screenshots, banner };
  } catch {
    return null;
  }
}

/**
 * Takes back the package of a release that did not go online; when storage refuses (the sign-in
 * ended meanwhile), the package is kept in mind for the account's next sign-in.
 */
async function removeUpload(
  deps: PublishDeps,
  userId: string,
  objectPath: string,
  target: PackageTarget,
): Promise<void> {
  try {
    const fields = await deps.storage();
    await deps.commands.deleteUploadedObject(objectPath, fields.accessToken, fields.target);
  } catch {
    deps.strayUpload?.({ userId, objectPath, target });
  }
}

/** Builds, uploads and publishes one release; answers the listing as it is now online. */
export async function runPublishSequence(
  request: PublishRequest,
  deps: PublishDeps,
): Promise<OwnListing> {
  const { commands } = deps;
  const userId = deps.userId;
  if (userId === null || userId.trim() === "") throw new Error("Sign in to publish a UI.");
  const sleep = deps.sleep ?? ((ms) => new Promise((resolve) => setTimeout(resolve, ms)));
  const now = deps.now ?? Date.now;
  // a publish that could not upload is refused before anything is built
  await deps.storage();
  try {
    const built = await buildPackage(request, deps);
    deps.exportsChanged();
    deps.onBuilt?.(built);

    const storage: PackageUploadRequest = {
      ...(await deps.storage()),
      objectPath: packageObjectPath(userId, request.profile.id, now()),
    };
    const started = await commands.startUpload(request.gamePath, built.exportPath, storage);
    const uploadJob = await follow(
      started,
      () => commands.listUploads(request.gamePath),
      (j) =>
        deps.onProgress({
          stage: "uploading",
          percent: j.progressPercent,
          label: `Uploading ${built.fileName}`,
          cancel: () => void commands.cancelUpload(started.jobId).catch(ignore),
        }),
      sleep,
      UPLOAD_WORDS,
    );
    const uploaded = finished(uploadJob, UPLOAD_WORDS);

    deps.onProgress({
      stage: "listing",
      percent: 100,
      label: "Putting it online...",
      cancel: null,
    });
    const packagePictures = await readPackagePictures(deps, request.gamePath, built.exportPath);
    const size = Number(uploaded.sizeBytes);
    try {
      return await publishRelease(
        {
          profile: request.profile,
          userId,
          visibility: request.visibility,
          gameVersion: request.gameVersion,
          gameBuild: request.gameBuild,
          addonCount: request.addonCount,
          settingsCount: request.settingsCount,
          sharedAddons: request.selection.sharedAddons ?? [],
          uploadedPackage: {
            objectPath: uploaded.objectPath,
            sizeBytes: Number.isFinite(size) ? size : 0,
            sha256: uploaded.sha256,
          },
          packagePictures,
        },
        { client: deps.client, ...deps.pictures },
      );
    } catch (failure) {
      if (!(failure instanceof PublishedUnreadable))
        await removeUpload(deps, userId, uploaded.objectPath, storage.target);
      throw failure;
    }
  } finally {
    deps.onProgress(null);
  }
}

export type AnnouncementFacts = {
  listing: OwnListing;
  profile: Pick<SavedProfile, "summary" | "tags" | "changelog">;
  gameVersion: string;
  gameBuild: string | null;
  addonCount: number;
  author: { name: string | null; avatarUrl: string | null };
  shareAddress: string;
};

/** The Discord message of a release, or null when none is to be sent. */
export function releaseAnnouncement(
  settings: Pick<AppSettings, "discordWebhookEnabled" | "discordWebhookUrl" | "discordAnnounce">,
  facts: AnnouncementFacts,
  isWebhook: (address: string) => boolean,
): DiscordRelease | null {
  const { listing } = facts;
  if (!settings.discordWebhookEnabled || !isWebhook(settings.discordWebhookUrl)) return null;
  if (listing.visibility === "draft") return null;
  const options = settings.discordAnnounce;
  const short = shortBuild(facts.gameBuild);
  const build = short !== null ? ` · ${short}` : "";
  return {
    name: listing.name,
    version: listing.version ?? "",
    summary: facts.profile.summary,
    url: facts.shareAddress,
    imageUrl: options.showPicture ? (listing.thumbImageUrl ?? listing.bannerImageUrl) : null,
    authorName: facts.author.name,
    authorIconUrl: facts.author.avatarUrl,
    message: options.message,
    allowMentions: options.allowMentions,
    gameLabel: options.showGame ? `${gameVersionLabel(facts.gameVersion)}${build}` : null,
    tags: options.showTags ? [...facts.profile.tags] : null,
    addonCount: options.showAddonCount ? facts.addonCount : null,
    changelog: options.showChangelog ? facts.profile.changelog : null,
  };
}

/** Sends the announcement without holding up the publish; a failure only warns. */
export function announceRelease(
  message: DiscordRelease | null,
  address: string,
  send: (address: string, release: DiscordRelease) => Promise<void>,
  warn: (title: string, text: string) => void,
): void {
  if (message === null) return;
  void send(address, message).catch((failure: unknown) => {
    const text = failure instanceof Error && failure.message ? failure.message : "";
    warn(
      "Discord did not get the announcement",
      text !== "" ? text : "The release is published; only the message failed.",
    );
  });
}
