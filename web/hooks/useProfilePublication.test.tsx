import { act, renderHook, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { MemoryBackend } from "../app/backend/memory";
import type { ExportJob } from "../app/commands/exportEngine";
import type { PackageUploadJob } from "../app/commands/packageUpload";
import { queryKeys } from "../app/queryKeys";
import { defaultAppSettings, resetAppSettingsMemory, writeAppSettings } from "../app/settings";
import { quietClient, signOutBackend, signedInBackend, withSession } from "../app/testing/backups";
import { savedProfile } from "../app/testing/library";
import { PACKAGES_BUCKET } from "../app/sharing/listingWrites";
import type { OwnListing } from "../app/sharing/accountListings";
import type { PublishCommands, PublishRequest } from "../app/sharing/publishSequence";
import { LISTING_RECHECK_MS, useProfilePublication } from "./useProfilePublication";

const LIB = "a1b2c3d4-0000-4000-8000-0000000000aa";
const GAME = "/games/World of Warcraft/_retail_";
const WEBHOOK = "https://discord.com/api/webhooks/1/abc";

afterEach(() => {
  signOutBackend();
  resetAppSettingsMemory();
  window.localStorage.clear();
});

const base = { gamePath: GAME, startedAtUnix: "1", finishedAtUnix: null, errorMessage: null };
const built: ExportJob = {
  ...base,
  jobId: "export-1",
  state: "completed",
  progressPercent: 100,
  cancelRequested: false,
  result: {
    exportPath: `${GAME}/Exports/Clean_frames.ondri`,
    fileName: "Clean_frames.ondri",
    createdAtUnix: "1760000003",
    sizeBytes: 2048,
    gameVersionLabel: "_retail_",
    metadata: {
      includes: [],
      addonDirectories: 0,
      savedVariablesFiles: 2,
      savedVariablesBytes: 10,
      wtfFiles: 2,
      wtfDirectories: 1,
      settingsAddonCount: 1,
      validation: { requiredRoots: [], containsSavedVariables: true },
    },
  },
};

/** The native core as the hook sees it; the upload puts the package into the backend's storage. */
function fakeCommands(backend: MemoryBackend) {
  let objectPath = "";
  const upload = (more: Partial<PackageUploadJob>): PackageUploadJob => ({
    ...base,
    jobId: "package-upload-1",
    state: "running",
    progressPercent: 0,
    packagePath: built.result!.exportPath,
    fileName: "Clean_frames.ondri",
    phase: "sending",
    processedBytes: "0",
    totalBytes: "2048",
    result: null,
    ...more,
  });
  const commands: PublishCommands = {
    startExport: async () => ({ ...built, state: "running", progressPercent: 0, result: null }),
    listExportJobs: async () => [built],
    cancelExport: async () => undefined,
    startUpload: async (_game, _file, request) => {
      objectPath = request.objectPath;
      return upload({});
    },
    listUploads: async () => {
      await backend
        .serviceClient()
        .storage.from(PACKAGES_BUCKET)
        .upload(objectPath, new Uint8Array([80, 75, 3, 4]), { contentType: "application/zip" });
      return [
        upload({
          state: "completed",
          progressPercent: 100,
          phase: "done",
          result: { objectPath, sizeBytes: "2048", sha256: "c".repeat(64) },
        }),
      ];
    },
    cancelUpload: async () => undefined,
    deleteUploadedObject: async () => undefined,
    readPackageScreenshots: async () => [],
    readPackageBanner: async () => null,
  };
  return commands;
}

const request = (visibility: "public" | "unlisted" = "public"): PublishRequest => ({
  profile: savedProfile({
    id: LIB,
    name: "Clean frames",
    version: "1.0.0",
    summary: "Tidy",
    tags: ["Raiding"],
    changelog: "First",
    content: {
      gamePath: GAME,
      addonDirectories: ["ElvUI"],
      savedVariablePaths: [],
      includeSettings: true,
      scope: { accountName: "ALICE", realmName: "Silvermoon", characterName: "Mira" },
      capturedAt: "2026-01-01T00:00:00.000Z",
    },
  }),
  visibility,
  gameVersion: "_retail_",
  gameBuild: "11.1.5.60822",
  addonCount: 2,
  settingsCount: 3,
  gamePath: GAME,
  selection: {
    addonDirectories: ["ElvUI"],
    savedVariablePaths: [],
    includeSettings: true,
    profileName: "Clean frames",
    description: "",
    sharedAddons: [],
  },
});

function setUp(libraryId: string | null = LIB) {
  const { backend, userId } = signedInBackend();
  const client = quietClient();
  const invalidated: string[] = [];
  const invalidate = client.invalidateQueries.bind(client);
  client.invalidateQueries = (filters) => {
    invalidated.push(JSON.stringify(filters?.queryKey ?? null));
    return invalidate(filters);
  };
  const commands = fakeCommands(backend);
  const hook = renderHook(() => useProfilePublication(libraryId, commands), {
    wrapper: withSession(client),
  });
  return { backend, userId, client, invalidated, hook };
}

describe("the editor's listing", () => {
  it("reads the listing again after a failed check, so the failure does not outlive the network", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      const { backend, hook } = setUp();
      backend.fail((r) => r.name === "published_profiles" && r.action === "select", {
        message: "TypeError: Failed to fetch",
      });
      await waitFor(() => expect(hook.result.current.listingError).not.toBeNull());
      backend.clearFaults();
      await act(() => vi.advanceTimersByTimeAsync(LISTING_RECHECK_MS));
      await waitFor(() => expect(hook.result.current.listingError).toBeNull());
      expect(hook.result.current.listing).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it("reads nothing for a UI that is not in the library yet", async () => {
    const { client, hook } = setUp(null);
    await waitFor(() => expect(hook.result.current.signedIn).toBe(true));
    expect(hook.result.current.listing).toBeNull();
    expect(client.getQueryCache().find({ queryKey: ["profile-publication"] })).toBeUndefined();
  });

  it("publishes: the listing goes into the cache and every list of listings is read again", async () => {
    const { client, invalidated, hook, backend } = setUp();
    await waitFor(() => expect(hook.result.current.signedIn).toBe(true));
    await waitFor(() => expect(hook.result.current.listingLoading).toBe(false));
    expect(hook.result.current.listing).toBeNull();

    let answer: { listing: OwnListing; built: unknown } | null = null;
    await act(async () => {
      answer = await hook.result.current.publish.mutateAsync(request());
    });
    const listing = answer!.listing;
    expect(answer!.built).toMatchObject({ exportPath: built.result!.exportPath });
    expect(listing).toMatchObject({ slug: "clean-frames", visibility: "public", version: "1.0.0" });
    expect(client.getQueryData(queryKeys.profilePublication(LIB))).toEqual(listing);
    for (const key of [
      ["own-publications"],
      ["explore-published-profiles"],
      ["published-profile"],
      ["published-profile-versions"],
      ["published-profiles-by-author"],
      ["followed-creator-profiles"],
      ["profile-publication"],
      ["profile-releases", listing.id],
    ])
      expect(invalidated).toContain(JSON.stringify(key));
    await waitFor(() => expect(hook.result.current.releases).toHaveLength(1));
    expect(client.getQueryData(queryKeys.profileReleases(listing.id))).toHaveLength(1);
    expect(backend.objectsIn(PACKAGES_BUCKET)).toHaveLength(1);
    // The progress is gone once the sequence has ended.
    expect(hook.result.current.progress).toBeNull();
  });

  it("updates the details and takes the listing down, each time refreshing the cache", async () => {
    const { client, invalidated, hook, backend } = setUp();
    await waitFor(() => expect(hook.result.current.signedIn).toBe(true));
    await waitFor(() => expect(hook.result.current.listingLoading).toBe(false));
    let listing: OwnListing | null = null;
    await act(async () => {
      listing = (await hook.result.current.publish.mutateAsync(request("unlisted"))).listing;
    });
    invalidated.length = 0;
    await act(async () => {
      await hook.result.current.updateListing.mutateAsync({
        listing: listing!,
        profile: { ...request().profile, summary: "Tidier" },
        gameVersion: "_retail_",
        visibility: "public",
      });
    });
    const updated = client.getQueryData<OwnListing>(queryKeys.profilePublication(LIB));
    expect(updated).toMatchObject({ id: listing!.id, visibility: "public" });
    expect(invalidated).toContain(JSON.stringify(["explore-published-profiles"]));

    await act(async () => {
      await hook.result.current.unpublish.mutateAsync(updated!);
    });
    expect(client.getQueryData(queryKeys.profilePublication(LIB))).toBeNull();
    expect(backend.objectsIn(PACKAGES_BUCKET)).toEqual([]);
  });

  it("announces a release on Discord without waiting for it, and only when set up", async () => {
    writeAppSettings({
      ...defaultAppSettings,
      discordWebhookEnabled: true,
      discordWebhookUrl: WEBHOOK,
    });
    const { hook } = setUp();
    const { installFakeShell } = await import("../app/testing/fakeShell");
    const discord: Record<string, unknown>[] = [];
    // The message never gets an answer: the publish must not wait for it.
    const shell = installFakeShell({
      send_discord_release: (args) => {
        discord.push(args);
        return new Promise(() => undefined);
      },
    });
    try {
      await waitFor(() => expect(hook.result.current.signedIn).toBe(true));
      await waitFor(() => expect(hook.result.current.listingLoading).toBe(false));
      await act(async () => {
        await hook.result.current.publish.mutateAsync(request());
      });
      expect(discord).toHaveLength(1);
      expect(discord[0]).toMatchObject({
        webhookUrl: WEBHOOK,
        release: { name: "Clean frames", version: "1.0.0", tags: ["Raiding"], addonCount: 2 },
      });
    } finally {
      shell.remove();
    }
  });
});
