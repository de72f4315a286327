import { beforeEach, describe, expect, it } from "vitest";
import { MemoryBackend } from "../backend/memory/index";
import type { BackendClient } from "../backend/client";
import { summary } from "../testing/backups";
import {
  cloudRestorePointPath,
  insertCloudRestorePoint,
  listCloudRestorePoints,
  readCloudRestorePoint,
  removeCloudRestorePoint,
  restorePointDownloadLink,
} from "./cloudRestorePoints";

describe("reading a cloud restore point row", () => {
  const row = { id: "r1", storage_path: "u/1-a.zip" };

  it.each<[string, Record<string, unknown>, Record<string, unknown> | null]>([
    ["a row without an id is dropped", { storage_path: "u/1-a.zip" }, null],
    ["a row with an empty object path is dropped", { id: "r1", storage_path: " " }, null],
    [
      "missing columns read as their defaults",
      row,
      {
        fileName: "1-a.zip",
        sizeBytes: null,
        fileCount: 0,
        covers: [],
        gameVersion: null,
        gameSettingsFileCount: null,
        characterCount: null,
        restoresFiles: false,
        isAutomatic: false,
        createdAt: "1970-01-01T00:00:00.000Z",
      },
    ],
    [
      "flags are true only when the column is",
      { ...row, restores_files: "true", is_automatic: true, covers: ["WTF", 3] },
      { restoresFiles: false, isAutomatic: true, covers: ["WTF"] },
    ],
    [
      "AddOns without a folder are left out, other members read as text",
      {
        ...row,
        addons: [
          { folder: "ElvUI", name: "ElvUI", projectId: 7, provider: "curseforge" },
          { folder: " " },
          "Details",
        ],
      },
      {
        addons: [
          {
            folder: "ElvUI",
            name: "ElvUI",
            provider: "curseforge",
            projectId: "",
            version: "",
            websiteUrl: "",
            iconUrl: "",
          },
        ],
      },
    ],
  ])("%s", (_, input, expected) => {
    const read = readCloudRestorePoint(input);
    if (expected === null) expect(read).toBeNull();
    else expect(read).toMatchObject(expected);
  });

  it.each([
    [
      "u1",
      1_760_000_000_123,
      "sub\\dir/ondri-backup-1-wtf.zip",
      "u1/1760000000123-ondri-backup-1-wtf.zip",
    ],
    ["u1", 5, "plain.zip", "u1/5-plain.zip"],
  ])("the object path of %s at %i for %s", (user, at, name, path) => {
    expect(cloudRestorePointPath(user, at, name)).toBe(path);
  });
});

describe("the cloud restore points in the backend", () => {
  let backend: MemoryBackend;
  let client: BackendClient;
  let user: string;

  beforeEach(() => {
    backend = new MemoryBackend();
    user = backend.addAccount({ email: "a@ondri.test", password: "Password1" });
    client = backend.clientAs({ role: "authenticated", userId: user });
  });

  const insert = (
    fileName: string,
    more: Partial<Parameters<typeof insertCloudRestorePoint>[0]> = {},
  ) =>
    insertCloudRestorePoint(
      {
        userId: user,
        storagePath: `${user}/1-${fileName}`,
        sizeBytes: 4096,
        sha256: "a".repeat(64),
        backup: summary(`nested/${fileName}`, {
          includes: ["WTF/Account/ANA#1/Silvermoon/Hero"],
          reason: "Before importing",
          restoresFiles: true,
        }),
        gameVersion: "_retail_",
        gameBuild: "11.1.5.60822",
        addons: [],
        isAutomatic: false,
        ...more,
      },
      client,
    );

  it("writes a row the list reads back, newest first", async () => {
    await insert("one.zip");
    await insert("two.zip", { isAutomatic: true });
    const stored = backend.db.rows("backups");
    expect(stored[0]).toMatchObject({
      user_id: user,
      scope: "character",
      storage_bucket: "ondri-backups",
      file_name: "one.zip",
      covers: ["WTF/Account/ANA#1/Silvermoon/Hero"],
      game_settings_file_count: 1,
      restores_files: true,
      is_automatic: false,
    });
    stored[0]!.created_at = "2025-01-01T00:00:00.000Z";
    stored[1]!.created_at = "2025-02-01T00:00:00.000Z";
    const list = await listCloudRestorePoints(client);
    expect(list.map((r) => [r.fileName, r.isAutomatic, r.reason])).toEqual([
      ["two.zip", true, "Before importing"],
      ["one.zip", false, "Before importing"],
    ]);
  });

  it("reads a backend without the later columns with their defaults", async () => {
    await insert("old.zip");
    let refused = 0;
    backend.fail(
      (r) => {
        const asked = r.name === "backups" && JSON.stringify(r.request).includes("is_automatic");
        if (asked) refused += 1;
        return asked;
      },
      { code: "42703", message: "column backups.is_automatic does not exist" },
    );
    const [row] = await listCloudRestorePoints(client);
    expect(row).toMatchObject({
      fileName: "old.zip",
      gameSettingsFileCount: null,
      characterCount: null,
      restoresFiles: false,
      isAutomatic: false,
    });
    expect(refused).toBe(1);
  });

  it("throws another refusal", async () => {
    backend.fail((r) => r.name === "backups", { code: "42501", message: "permission denied" });
    await expect(listCloudRestorePoints(client)).rejects.toThrow("permission denied");
  });

  it("removes the row, then the archive; a refused row keeps the archive", async () => {
    const path = `${user}/1-gone.zip`;
    await client.storage.from("ondri-backups").upload(path, "zip");
    await insert("gone.zip");
    const id = backend.db.rows("backups")[0]!.id as string;

    backend.fail(
      (r) => r.name === "backups" && r.action === "delete",
      { code: "42501", message: "permission denied" },
      1,
    );
    await expect(removeCloudRestorePoint(id, path, client)).rejects.toThrow("permission denied");
    expect(backend.hasObject("ondri-backups", path)).toBe(true);

    await removeCloudRestorePoint(id, path, client);
    expect(backend.db.rows("backups")).toHaveLength(0);
    expect(backend.hasObject("ondri-backups", path)).toBe(false);
  });

  it("signs an https download address, and refuses an empty path", async () => {
    const path = `${user}/1-a.zip`;
    await client.storage.from("ondri-backups").upload(path, "zip");
    expect(await restorePointDownloadLink(` ${path} `, client)).toMatch(
      /^https:\/\/.*expires=1800/,
    );
    await expect(restorePointDownloadLink("  ", client)).rejects.toThrow(
      "A restore point is required to download one.",
    );
  });
});
