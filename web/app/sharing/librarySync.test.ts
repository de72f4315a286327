import { describe, expect, it } from "vitest";
import { memoryStorage } from "../testing/memoryStorage";
import { savedProfile } from "../testing/library";
import {
  LIBRARY_PICTURES_KEY,
  PROFILE_SYNC_AT_KEY,
  forgetDeletion,
  isMissingWriteColumn,
  libraryRowOf,
  mergeLibrary,
  readLibraryRow,
  recordFromRow,
  rememberDeletion,
  storageSyncMemory,
  type LibraryRow,
} from "./librarySync";
import type { SavedProfile } from "./profile";

const A = "60000000-0000-4000-8000-000000000001";

const row = (updatedAt: string, more: Partial<LibraryRow> = {}): LibraryRow => ({
  id: A,
  name: "Account name",
  version: "1.0.0",
  summary: "",
  description: "",
  changelog: "",
  tags: [],
  highlights: [],
  content: null,
  screenshotPaths: [],
  bannerPath: null,
  coverCrop: null,
  bannerCrop: null,
  createdAt: "2025-01-01T09:00:00+00:00",
  updatedAt,
  ...more,
});

describe("merging the library with the account's rows", () => {
  const LAST_SYNC = "2025-01-02T00:00:00.000Z";
  type Case = [
    string,
    string | null,
    string | null,
    string | null,
    "pull" | "push" | "conflict" | "none",
  ];
  it.each<Case>([
    [
      "the same instant spelled '+00:00' and 'Z'",
      "2025-01-01T10:00:00.123Z",
      "2025-01-01T10:00:00.123+00:00",
      LAST_SYNC,
      "none",
    ],
    [
      "the same instant in another zone",
      "2025-01-01T10:00:00.000Z",
      "2025-01-01T11:00:00+01:00",
      LAST_SYNC,
      "none",
    ],
    [
      "microseconds of the same millisecond",
      "2025-01-01T10:00:00.123Z",
      "2025-01-01T10:00:00.123456+00:00",
      LAST_SYNC,
      "none",
    ],
    [
      "changed only in the account",
      "2025-01-01T10:00:00.000Z",
      "2025-01-01T10:00:00.001+00:00",
      LAST_SYNC,
      "pull",
    ],
    [
      "changed only here",
      "2025-01-01T10:00:00.001Z",
      "2025-01-01T10:00:00+00:00",
      LAST_SYNC,
      "push",
    ],
    ["only in the account", null, "2025-01-01T10:00:00+00:00", LAST_SYNC, "pull"],
    ["only here", "2025-01-01T10:00:00.000Z", null, LAST_SYNC, "push"],
    [
      "changed on both sides since the last sync",
      "2025-01-03T10:00:00.000Z",
      "2025-01-04T10:00:00+00:00",
      LAST_SYNC,
      "conflict",
    ],
    [
      "changed in the account and here, never synced before",
      "2025-01-03T10:00:00.000Z",
      "2025-01-04T10:00:00+00:00",
      null,
      "pull",
    ],
    [
      "changed here since the last sync, the account's older",
      "2025-01-03T10:00:00.000Z",
      "2025-01-01T10:00:00+00:00",
      LAST_SYNC,
      "push",
    ],
  ])("%s", (_name, local, account, lastSync, expected) => {
    const records: SavedProfile[] = local ? [savedProfile({ id: A, updatedAt: local })] : [];
    const rows = account ? [row(account)] : [];
    const merge = mergeLibrary(records, rows, lastSync);
    const outcome =
      merge.conflicts.length > 0
        ? "conflict"
        : merge.pull.length > 0
          ? "pull"
          : merge.push.length > 0
            ? "push"
            : "none";
    expect(outcome).toBe(expected);
    expect(merge.pull.length + merge.push.length + merge.conflicts.length).toBeLessThanOrEqual(1);
  });
});

describe("rows and records", () => {
  const local = savedProfile({
    id: A,
    screenshotPaths: ["C:/a.png"],
    bannerPath: null,
    coverCrop: { x: 0, y: 0, width: 0.5, height: 1 },
    exports: [{ exportPath: "C:/e.ondri", fileName: "e.ondri", version: "1", exportedAtUnix: "1" }],
    content: {
      gamePath: "C:/wow/_retail_",
      addonDirectories: ["Old"],
      savedVariablePaths: ["WTF/a.lua"],
      includeSettings: false,
      scope: { accountName: null, realmName: null, characterName: null },
      capturedAt: "",
    },
  });

  it("keeps what only this PC knows when a row comes in, and the row's framings where this PC has no picture", () => {
    const incoming = row("2025-02-01T10:00:00.5+00:00", {
      name: "New",
      content: {
        addonDirectories: ["ElvUI"],
        includeSettings: true,
        scope: { characterName: "Hero" },
      },
      coverCrop: { x: 0.2, y: 0, width: 0.5, height: 1 },
      bannerCrop: { x: 0, y: 0.1, width: 1, height: 0.5 },
    });
    const made = recordFromRow(incoming, local);
    expect(made).toMatchObject({
      name: "New",
      screenshotPaths: ["C:/a.png"],
      exports: local.exports,
      coverCrop: local.coverCrop,
      bannerCrop: { x: 0, y: 0.1, width: 1, height: 0.5 },
      updatedAt: "2025-02-01T10:00:00.500Z",
      createdAt: "2025-01-01T09:00:00.000Z",
    });
    expect(made.content).toEqual({
      gamePath: "C:/wow/_retail_",
      addonDirectories: ["ElvUI"],
      savedVariablePaths: ["WTF/a.lua"],
      includeSettings: true,
      scope: { accountName: null, realmName: null, characterName: "Hero" },
      capturedAt: "",
    });
    expect(recordFromRow(incoming, null)).toMatchObject({
      screenshotPaths: [],
      bannerPath: null,
      exports: [],
      content: { gamePath: "", savedVariablePaths: [] },
    });
  });

  it("writes the content without this PC's folders, and pictures only when they were sent", () => {
    const written = libraryRowOf(local, null);
    expect(written.content).toMatchObject({ gamePath: "", savedVariablePaths: [] });
    expect(written).not.toHaveProperty("screenshot_paths");
    expect(written).not.toHaveProperty("banner_path");
    const sent = libraryRowOf(local, {
      screenshots: ["u/a/library/1-1.jpg"],
      banner: null,
      uploaded: [],
    });
    expect(sent).toMatchObject({
      screenshot_paths: ["u/a/library/1-1.jpg"],
      cover_crop: local.coverCrop,
      highlights: [],
    });
    expect(sent).not.toHaveProperty("banner_path");
    const earlier = libraryRowOf(local, { screenshots: ["x"], banner: "y", uploaded: [] }, false);
    expect(Object.keys(earlier).sort()).toEqual([
      "changelog",
      "content",
      "description",
      "name",
      "summary",
      "tags",
      "updated_at",
      "version",
    ]);
    // The PC's own record keeps its folders.
    expect(local.content!.gamePath).toBe("C:/wow/_retail_");
  });

  it.each<[string, Record<string, unknown>, boolean]>([
    ["a full row", {}, true],
    ["a row of the earlier schema", { highlights: undefined, screenshot_paths: undefined }, true],
    ["content that is no object", { content: "x" }, false],
    ["tags that are no list", { tags: "Raid" }, false],
    ["no change time", { updated_at: null }, false],
  ])("reads %s: %s", (_name, more, valid) => {
    const base = {
      id: A,
      name: "n",
      version: "1",
      summary: "",
      description: "",
      changelog: "",
      tags: [],
      content: null,
      created_at: "2025-01-01T00:00:00+00:00",
      updated_at: "2025-01-01T00:00:00+00:00",
      highlights: ["h"],
      screenshot_paths: ["p"],
      banner_path: null,
      cover_crop: { x: 9 },
      banner_crop: null,
    };
    const read = readLibraryRow({ ...base, ...more });
    expect(read !== null).toBe(valid);
    if (read && !("highlights" in more)) expect(read.coverCrop).toBeNull();
  });
});

describe("what the sync remembers on this PC", () => {
  it("reads a time that is no date as never synced, and a picture map of another shape as empty", () => {
    const storage = memoryStorage();
    const memory = storageSyncMemory(() => storage);
    storage.setItem(PROFILE_SYNC_AT_KEY, "yesterday");
    storage.setItem(LIBRARY_PICTURES_KEY, JSON.stringify({ [A]: { "C:/a.png": 5 } }));
    expect(memory.syncTime()).toBeNull();
    expect(memory.pictureMap()).toEqual({});
    memory.setSyncTime("2025-01-01T00:00:00.000Z");
    memory.setPictureMap({ [A]: { "C:/a.png": "u/a/library/1-1.jpg" } });
    expect(memory.syncTime()).toBe("2025-01-01T00:00:00.000Z");
    expect(memory.pictureMap()[A]).toEqual({ "C:/a.png": "u/a/library/1-1.jpg" });
  });
});

describe("a write naming a column the account lacks", () => {
  it.each<[string, unknown, boolean]>([
    [
      "the database's undefined column",
      { code: "42703", message: "column x does not exist" },
      true,
    ],
    [
      "the REST layer's unknown written column",
      {
        code: "PGRST204",
        message: "Could not find the 'highlights' column of 'profile_library' in the schema cache",
      },
      true,
    ],
    ["a refusal of the row rules", { code: "42501", message: "permission denied" }, false],
    ["a unique violation", { code: "23505", message: "duplicate key" }, false],
  ])("%s: %s", (_name, error, missing) => {
    expect(isMissingWriteColumn(error)).toBe(missing);
  });
});

describe("removals travelling between this PC and the account", () => {
  const LAST_SYNC = "2025-01-02T00:00:00.000Z";
  const BEFORE = "2025-01-01T10:00:00.000Z";
  const AFTER = "2025-01-03T10:00:00.000Z";
  type Case = {
    name: string;
    local: string | null;
    account: string | null;
    synced: boolean;
    removedAt: string | null;
    expected: "pull" | "push" | "delete in account" | "delete here" | "none";
  };
  it.each<Case>([
    {
      name: "removed here while signed out, unchanged in the account since",
      local: null,
      account: BEFORE,
      synced: true,
      removedAt: LAST_SYNC,
      expected: "delete in account",
    },
    {
      name: "removed here, never synced from this PC before",
      local: null,
      account: BEFORE,
      synced: false,
      removedAt: LAST_SYNC,
      expected: "delete in account",
    },
    {
      name: "removed here, changed on another PC after that",
      local: null,
      account: AFTER,
      synced: true,
      removedAt: LAST_SYNC,
      expected: "pull",
    },
    {
      name: "removed from the account on another PC, unchanged here",
      local: BEFORE,
      account: null,
      synced: true,
      removedAt: null,
      expected: "delete here",
    },
    {
      name: "removed from the account on another PC, changed here since",
      local: AFTER,
      account: null,
      synced: true,
      removedAt: null,
      expected: "push",
    },
    {
      name: "never in the account",
      local: BEFORE,
      account: null,
      synced: false,
      removedAt: null,
      expected: "push",
    },
    {
      name: "removed here, then saved here again",
      local: AFTER,
      account: BEFORE,
      synced: true,
      removedAt: LAST_SYNC,
      expected: "push",
    },
  ])("$name", ({ local, account, synced, removedAt, expected }) => {
    const records = local ? [savedProfile({ id: A, updatedAt: local })] : [];
    const rows = account ? [row(account)] : [];
    const merge = mergeLibrary(records, rows, LAST_SYNC, {
      syncedIds: synced ? [A] : [],
      deletions: removedAt ? [{ id: A, at: removedAt }] : [],
    });
    const outcomes = [
      ...merge.pull.map(() => "pull"),
      ...merge.push.map(() => "push"),
      ...merge.deleteInAccount.map(() => "delete in account"),
      ...merge.deleteHere.map(() => "delete here"),
      ...merge.conflicts.map(() => "conflict"),
    ];
    expect(outcomes).toEqual(expected === "none" ? [] : [expected]);
    // a removal that is not made is not kept either
    if (removedAt !== null && expected !== "delete in account") expect(merge.settled).toEqual([A]);
  });

  it("makes no removal on either side without a sync that saw the UI in the account", () => {
    const merge = mergeLibrary([savedProfile({ id: A, updatedAt: BEFORE })], [], null, {
      syncedIds: [A],
      deletions: [],
    });
    expect(merge.deleteHere).toEqual([]);
    expect(merge.push.map((r) => r.id)).toEqual([A]);
  });
});

describe("two accounts on one PC", () => {
  const ALICE = "00000000-0000-4000-8000-0000000000a1";
  const BOB = "00000000-0000-4000-8000-0000000000b2";

  it("keeps each account's sync time, pictures sent and ids apart, and the removals shared", () => {
    const storage = memoryStorage();
    const alice = storageSyncMemory(() => storage, ALICE);
    const bob = storageSyncMemory(() => storage, BOB);
    alice.setSyncTime("2025-01-01T00:00:00.000Z");
    alice.setPictureMap({ [A]: { "C:/a.png": `${ALICE}/${A}/library/1-1.jpg` } });
    alice.setSyncedIds([A]);
    expect(bob.syncedIds()).toBeNull();
    expect(bob.pictureMap()).toEqual({});
    expect(bob.syncTime()).toBeNull();
    rememberDeletion(bob, A, new Date("2025-01-05T00:00:00.000Z"));
    expect(alice.deletions()).toEqual([{ id: A, at: "2025-01-05T00:00:00.000Z" }]);
    forgetDeletion(alice, A);
    expect(bob.deletions()).toEqual([]);
  });

  it("takes from the memory of an earlier run its time, and only the pictures in the account's own folder", () => {
    const storage = memoryStorage();
    storage.setItem(PROFILE_SYNC_AT_KEY, "2025-01-01T00:00:00.000Z");
    storage.setItem(
      LIBRARY_PICTURES_KEY,
      JSON.stringify({
        [A]: {
          "C:/a.png": `${ALICE}/${A}/library/1-1.jpg`,
          "C:/b.png": `${BOB}/${A}/library/1-2.jpg`,
        },
      }),
    );
    const bob = storageSyncMemory(() => storage, BOB);
    expect(bob.pictureMap()).toEqual({ [A]: { "C:/b.png": `${BOB}/${A}/library/1-2.jpg` } });
    expect(bob.syncTime()).toBe("2025-01-01T00:00:00.000Z");
  });
});
