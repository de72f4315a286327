import { readFileSync } from "node:fs";
import { join } from "node:path";
import { act, render, renderHook, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { installFakeShell, type Handler } from "../app/testing/fakeShell";
import {
  cloudPoint,
  downloadJob,
  quietClient,
  signOutBackend,
  signedInBackend,
  summary,
  uploadJob,
  withSession,
} from "../app/testing/backups";
import { resetAppSettingsMemory, writeAppSettings, defaultAppSettings } from "../app/settings";
import type { BackupJob } from "../app/commands";
import { backupJob } from "../app/testing/backups";
import { completed } from "../app/testing/pages";
import { resetAutoCloudUploadMemory, useAutoCloudUpload } from "./autoCloudUpload";
import { useCloudBackups } from "./useCloudBackups";

const RETAIL = "/games/World of Warcraft/_retail_";
let shell: ReturnType<typeof installFakeShell> | null = null;

afterEach(() => {
  shell?.remove();
  shell = null;
  signOutBackend();
  resetAppSettingsMemory();
  resetAutoCloudUploadMemory();
  window.localStorage.clear();
});

function setUp(handlers: Record<string, Handler>) {
  const { backend, userId } = signedInBackend();
  // the core removes an object with the caller's own token, as the storage's rules allow
  const removeObject: Handler = async (args) => {
    const request = args.request as { objectPath: string; target: string };
    await backend
      .clientAs({ role: "authenticated", userId })
      .storage.from(request.target === "backup" ? "ondri-backups" : "ondri-profile-packages")
      .remove([request.objectPath]);
    return null;
  };
  shell = installFakeShell({ delete_package_object: removeObject, ...handlers });
  const hook = renderHook(() => useCloudBackups(RETAIL), { wrapper: withSession(quietClient()) });
  return { backend, userId, hook, shell };
}

const sent = (userId: string, fileName: string) => ({
  objectPath: `${userId}/1760000000000-${fileName}`,
  sizeBytes: "4096",
  sha256: "b".repeat(64),
});

describe("sending a restore point to the cloud", () => {
  it("uploads the archive, records its row and lists it", async () => {
    let polls = 0;
    const { backend, userId, hook, shell } = setUp({
      start_package_upload: (args) => {
        const request = args.request as { objectPath: string };
        return uploadJob({
          progressPercent: 5,
          packagePath: args.packagePath,
          objectPath: request.objectPath,
        });
      },
      list_package_upload_jobs: () => {
        polls += 1;
        const path = (
          shell.calls.find((c) => c.cmd === "start_package_upload")!.args.request as {
            objectPath: string;
          }
        ).objectPath;
        return [
          uploadJob({
            state: "completed",
            progressPercent: 100,
            result: { ...sent(userId, "x"), objectPath: path },
          }),
        ];
      },
    });
    await waitFor(() => expect(hook.result.current.available).toBe(true));
    const backup = summary("nested/ondri-backup-1760000000-character.zip", {
      includes: ["WTF/Account/ANA#1/Silvermoon/Hero"],
      addons: ["ElvUI"],
    });
    await act(() =>
      hook.result.current.upload({
        backup,
        gameVersion: "_retail_",
        gameBuild: "11.1.5.60822",
        addons: [
          {
            folder: "ElvUI",
            name: "",
            provider: "",
            projectId: "",
            version: "",
            websiteUrl: "",
            iconUrl: "",
          },
        ],
      }),
    );
    const start = shell.calls.find((c) => c.cmd === "start_package_upload")!;
    const request = start.args.request as Record<string, string>;
    expect(start.args.gamePath).toBe(RETAIL);
    expect(start.args.packagePath).toBe(backup.backupPath);
    expect(request.target).toBe("backup");
    expect(request.accessToken).toMatch(/^token-/);
    expect(request.objectPath).toMatch(
      new RegExp(`^${userId}/\\d+-ondri-backup-1760000000-character\\.zip$`),
    );
    expect(polls).toBe(1);
    expect(backend.db.rows("backups")).toEqual([
      expect.objectContaining({
        scope: "character",
        storage_path: request.objectPath,
        file_name: "ondri-backup-1760000000-character.zip",
        file_size_bytes: 4096,
        game_build: "11.1.5.60822",
        is_automatic: false,
      }),
    ]);
    expect(hook.result.current.list.map((r) => r.fileName)).toEqual([
      "ondri-backup-1760000000-character.zip",
    ]);
    expect(hook.result.current.progress).toBeNull();
  });

  it.each([
    [{ state: "cancelled" }, "The upload was stopped. Nothing was added to the cloud."],
    [
      { state: "failed", errorMessage: "Storage refused the restore point (HTTP 413)." },
      "Storage refused the restore point (HTTP 413).",
    ],
    [{ state: "failed" }, "Uploading the restore point failed."],
  ])("a job that ends %j fails with %j and adds no row", async (end, message) => {
    const { backend, hook } = setUp({
      start_package_upload: () => uploadJob(),
      list_package_upload_jobs: () => [uploadJob(end)],
    });
    await waitFor(() => expect(hook.result.current.available).toBe(true));
    await act(() =>
      expect(
        hook.result.current.upload({
          backup: summary("a.zip"),
          gameVersion: "_retail_",
          gameBuild: null,
          addons: [],
        }),
      ).rejects.toThrow(message),
    );
    expect(backend.db.rows("backups")).toHaveLength(0);
  });

  it("says so when the job is gone from the list", async () => {
    const { hook } = setUp({
      start_package_upload: () => uploadJob(),
      list_package_upload_jobs: () => [],
    });
    await waitFor(() => expect(hook.result.current.available).toBe(true));
    await act(() =>
      expect(
        hook.result.current.upload({
          backup: summary("a.zip"),
          gameVersion: "_retail_",
          gameBuild: null,
          addons: [],
        }),
      ).rejects.toThrow("The upload stopped without saying why."),
    );
  });

  it("takes the archive back out when its row is refused", async () => {
    const { backend, userId, hook } = setUp({
      start_package_upload: () =>
        uploadJob({ state: "completed", progressPercent: 100, result: sent(userId, "a.zip") }),
    });
    await waitFor(() => expect(hook.result.current.available).toBe(true));
    const path = sent(userId, "a.zip").objectPath;
    await backend
      .clientAs({ role: "authenticated", userId })
      .storage.from("ondri-backups")
      .upload(path, "zip");
    backend.fail((r) => r.name === "backups" && r.action === "insert", {
      code: "23514",
      message: "check constraint",
    });
    await act(() =>
      expect(
        hook.result.current.upload({
          backup: summary("a.zip"),
          gameVersion: "_retail_",
          gameBuild: null,
          addons: [],
        }),
      ).rejects.toThrow("check constraint"),
    );
    expect(backend.hasObject("ondri-backups", path)).toBe(false);
  });
});

describe("fetching and removing cloud restore points", () => {
  it("downloads into the backups folder through a signed link, checking the recorded hash", async () => {
    const { backend, userId, hook, shell } = setUp({
      start_package_download: () => downloadJob(),
      list_package_download_jobs: () => [
        downloadJob({
          state: "completed",
          progressPercent: 100,
          result: {
            packagePath: "/program/Backups/x/a.zip",
            fileName: "a.zip",
            sizeBytes: "4096",
            sha256: "c".repeat(64),
          },
        }),
      ],
    });
    const path = `${userId}/1-a.zip`;
    await backend
      .clientAs({ role: "authenticated", userId })
      .storage.from("ondri-backups")
      .upload(path, "zip");
    await waitFor(() => expect(hook.result.current.available).toBe(true));
    const row = cloudPoint("c1", "a.zip", { storagePath: path, sha256: "c".repeat(64) });
    let written = "";
    await act(async () => {
      written = await hook.result.current.download(row);
    });
    expect(written).toBe("/program/Backups/x/a.zip");
    const start = shell.calls.find((c) => c.cmd === "start_package_download")!;
    expect(start.args).toMatchObject({
      gamePath: RETAIL,
      request: {
        target: "backup",
        profileName: "a.zip",
        version: "",
        fileName: "a.zip",
        sha256: "c".repeat(64),
      },
    });
    expect((start.args.request as { url: string }).url).toMatch(/^https:\/\//);
  });

  it("a cancelled download writes nothing", async () => {
    const { backend, userId, hook } = setUp({
      start_package_download: () => downloadJob(),
      list_package_download_jobs: () => [downloadJob({ state: "cancelled" })],
    });
    const path = `${userId}/1-a.zip`;
    await backend
      .clientAs({ role: "authenticated", userId })
      .storage.from("ondri-backups")
      .upload(path, "zip");
    await waitFor(() => expect(hook.result.current.available).toBe(true));
    await act(() =>
      expect(
        hook.result.current.download(cloudPoint("c1", "a.zip", { storagePath: path })),
      ).rejects.toThrow("The download was stopped. Nothing was written."),
    );
  });

  it("removes a row and its archive, and lists what is left", async () => {
    const { backend, userId, hook } = setUp({});
    const client = backend.clientAs({ role: "authenticated", userId });
    for (const name of ["a.zip", "b.zip"]) {
      await client.storage.from("ondri-backups").upload(`${userId}/1-${name}`, "zip");
      await client.from("backups").insert({
        scope: "wtf",
        storage_path: `${userId}/1-${name}`,
        file_size_bytes: 1,
        file_name: name,
        covers: ["WTF"],
        file_count: 1,
        addons: [],
      });
    }
    await waitFor(() => expect(hook.result.current.list).toHaveLength(2));
    const a = hook.result.current.list.find((r) => r.fileName === "a.zip")!;
    await act(() => hook.result.current.remove(a));
    // The query's observers hear of the new list in a task of their own.
    await waitFor(() => expect(hook.result.current.list.map((r) => r.fileName)).toEqual(["b.zip"]));
    expect(backend.hasObject("ondri-backups", `${userId}/1-a.zip`)).toBe(false);
  });
});

describe("sending finished restore points by themselves", () => {
  function Auto({
    job,
    backups,
  }: {
    job: BackupJob | null;
    backups: ReturnType<typeof summary>[];
  }) {
    useAutoCloudUpload({
      gamePath: RETAIL,
      installations: [{ gamePath: RETAIL, version: "11.1.5.60822", type: "retail" }],
      latestCompletedJob: job,
      backups,
    });
    return null;
  }

  const entry = (fileName: string) => ({
    backupPath: `/b/${fileName}`,
    fileName,
    createdAtUnix: "1760000000",
    sizeBytes: 1,
    includedPaths: ["WTF"],
  });
  const importJob = (() => {
    const golden = JSON.parse(
      readFileSync(join(__dirname, "../../src/commands/golden/ImportJob.completed.json"), "utf8"),
    ) as { result: { backup: unknown } };
    return {
      ...golden,
      jobId: "import-1",
      result: { ...golden.result, backup: entry("there.zip") },
    };
  })();

  it("sends each finished backup and clone once, marked automatic, and skips what is there", async () => {
    writeAppSettings({ ...defaultAppSettings, cloudSyncAutoUploadBackups: true });
    const { backend, userId } = signedInBackend();
    const client = backend.clientAs({ role: "authenticated", userId });
    await client.from("backups").insert({
      scope: "wtf",
      storage_path: `${userId}/1-there.zip`,
      file_size_bytes: 1,
      file_name: "there.zip",
      covers: ["WTF"],
      file_count: 1,
      addons: [],
    });
    const uploads: string[] = [];
    shell = installFakeShell({
      start_package_upload: (args) => {
        uploads.push(String(args.packagePath));
        const objectPath = (args.request as { objectPath: string }).objectPath;
        return uploadJob({
          state: "completed",
          progressPercent: 100,
          result: { objectPath, sizeBytes: "1", sha256: "d".repeat(64) },
        });
      },
      list_character_clone_jobs: () => [
        completed({
          jobId: "clone-1",
          result: { ...completed().result!, backup: entry("clone.zip") },
        }),
      ],
      list_ondri_import_jobs: () => [importJob],
    });
    const job = backupJob({ state: "completed", result: entry("nested/backup.zip") });
    const listed = [summary("backup.zip"), summary("clone.zip"), summary("there.zip")];
    const view = render(<Auto job={job} backups={listed} />, {
      wrapper: withSession(quietClient()),
    });
    await waitFor(() => expect(uploads).toHaveLength(2));
    view.rerender(<Auto job={{ ...job }} backups={[...listed]} />);
    await waitFor(() =>
      expect(backend.db.rows("backups").filter((r) => r.is_automatic === true)).toHaveLength(2),
    );
    await new Promise((r) => setTimeout(r, 200));
    expect(uploads.sort()).toEqual([
      "/program/Backups/x/backup.zip",
      "/program/Backups/x/clone.zip",
    ]);
    expect(
      backend.db
        .rows("backups")
        .filter((r) => r.is_automatic === true)
        .map((r) => r.file_name)
        .sort(),
    ).toEqual(["backup.zip", "clone.zip"]);
  });

  it("sends nothing while the setting is off", async () => {
    signedInBackend();
    const uploads: string[] = [];
    shell = installFakeShell({
      start_package_upload: (args) => uploads.push(String(args.packagePath)),
    });
    const job = backupJob({ state: "completed", result: entry("backup.zip") });
    render(<Auto job={job} backups={[summary("backup.zip")]} />, {
      wrapper: withSession(quietClient()),
    });
    await new Promise((r) => setTimeout(r, 300));
    expect(uploads).toEqual([]);
  });
});
