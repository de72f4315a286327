import { renderHook, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { installBackendClient, resetBackendClient } from "../app/backend";
import { MemoryBackend } from "../app/backend/memory";
import { quietClient, withSession } from "../app/testing/backups";
import { installFakeShell } from "../app/testing/fakeShell";
import { kvFiles } from "../app/testing/library";
import {
  INSTALLED_STORE_FILE,
  findUiUpdates,
  forgetInstalledUi,
  forgetInstallsUndoneBy,
  readInstalledUis,
  readLatestReleases,
  recordInstalledUi,
  vanishedListings,
  type InstalledStore,
  type InstalledUi,
  type LatestRelease,
} from "../app/sharing/installedUis";
import { installedUiOf, readPendingImportListing, useInstalledUis } from "./useInstalledUis";

let shell: ReturnType<typeof installFakeShell> | null = null;
afterEach(() => {
  shell?.remove();
  shell = null;
  resetBackendClient();
});

type MemoryStore = InstalledStore & { value: unknown; fail: string | null };

function memoryStore(value: unknown = null): MemoryStore {
  const store: MemoryStore = {
    value,
    fail: null,
    check() {},
    async read(): Promise<unknown> {
      return structuredClone(store.value);
    },
    async write(next) {
      if (store.fail) throw new Error(store.fail);
      store.value = structuredClone(next);
    },
  };
  return store;
}

const ui = (n: number, more: Partial<InstalledUi> = {}): InstalledUi => ({
  libraryId: `lib-${n}`,
  slug: `ui-${n}`,
  name: `UI ${n}`,
  version: "1.0.0",
  versionId: `v-${n}`,
  installedAt: new Date(Date.UTC(2025, 0, 1) + n * 60_000).toISOString(),
  gamePath: "C:/wow/_retail_",
  ...more,
});

describe("the installed UIs file", () => {
  it("reads no key as none, keeps only valid records, newest first, and refuses another shape", async () => {
    expect(await readInstalledUis(memoryStore())).toEqual([]);
    const stored = {
      schemaVersion: 1,
      installed: [ui(1), ui(3), { ...ui(2), slug: "" }, { ...ui(4), versionId: 4 }, "x"],
    };
    expect((await readInstalledUis(memoryStore(stored))).map((u) => u.libraryId)).toEqual([
      "lib-3",
      "lib-1",
    ]);
    await expect(readInstalledUis(memoryStore({ installed: {} }))).rejects.toThrow(
      "Could not read the UIs you installed. The installed UIs file has an unexpected shape.",
    );
  });

  it("keeps one record per library id, the new one first", async () => {
    const store = memoryStore();
    await recordInstalledUi(ui(1), store);
    await recordInstalledUi(ui(2), store);
    const list = await recordInstalledUi(
      ui(1, { version: "1.1.0", installedAt: "2026-01-01T00:00:00.000Z", gamePath: "C:/other" }),
      store,
    );
    expect(list.map((u) => [u.libraryId, u.version])).toEqual([
      ["lib-1", "1.1.0"],
      ["lib-2", "1.0.0"],
    ]);
    expect(store.value).toEqual({ schemaVersion: 1, installed: list });
  });

  it("pushes the oldest out beyond 200", async () => {
    const store = memoryStore({
      schemaVersion: 1,
      installed: Array.from({ length: 200 }, (_, i) => ui(i + 1)),
    });
    const list = await recordInstalledUi(ui(500), store);
    expect(list).toHaveLength(200);
    expect(list[0]!.libraryId).toBe("lib-500");
    expect(list.some((u) => u.libraryId === "lib-1")).toBe(false);
  });

  it("forgets by library id, writing the list unchanged for an unknown one", async () => {
    const store = memoryStore({ schemaVersion: 1, installed: [ui(1), ui(2)] });
    expect((await forgetInstalledUi("lib-1", store)).map((u) => u.libraryId)).toEqual(["lib-2"]);
    store.value = null;
    await forgetInstalledUi("lib-9", store);
    expect(store.value).toEqual({ schemaVersion: 1, installed: [] });
    store.fail = "Disk full.";
    await expect(forgetInstalledUi("lib-9", store)).rejects.toThrow(
      "Could not record the UI you installed. Disk full.",
    );
  });

  it("forgets the installs a restore undid: those whose import took that restore point", async () => {
    const store = memoryStore({
      schemaVersion: 1,
      installed: [
        ui(1, { backupPath: "/b/one.zip" }),
        ui(2, { backupPath: "/b/two.zip" }),
        // a record of an earlier run names no restore point
        ui(3),
      ],
    });
    expect(await forgetInstallsUndoneBy("/b/one.zip", store)).toBe(true);
    expect((await readInstalledUis(store)).map((u) => u.libraryId).sort()).toEqual([
      "lib-2",
      "lib-3",
    ]);
    expect(await forgetInstallsUndoneBy("/b/other.zip", store)).toBe(false);
  });

  it("is only kept in the desktop application", async () => {
    await expect(readInstalledUis()).rejects.toThrow(
      "Installed UIs are only tracked in the Ondri desktop application.",
    );
  });
});

describe("installed UIs whose listing went away", () => {
  it("names every one the backend's answer leaves out, link names in any case", () => {
    const releases = new Map<string, LatestRelease>([
      [
        "ui-1",
        { slug: "ui-1", name: "", currentVersionId: "v-1", version: "1", publishedAt: null },
      ],
    ]);
    const gone = vanishedListings([ui(1, { slug: "UI-1" }), ui(2)], releases);
    expect([...gone]).toEqual(["lib-2"]);
  });
});

describe("update notices", () => {
  const latest = (slug: string, currentVersionId: string | null): LatestRelease => ({
    slug,
    name: "",
    currentVersionId,
    version: null,
    publishedAt: null,
  });

  it.each<[string, InstalledUi, LatestRelease | null, boolean]>([
    ["another current release", ui(1), latest("ui-1", "v-9"), true],
    ["the installed release", ui(1), latest("ui-1", "v-1"), false],
    ["a listing without a current release", ui(1), latest("ui-1", null), false],
    ["a record without a release id", ui(1, { versionId: null }), latest("ui-1", "v-9"), false],
    ["a listing that is gone", ui(1), null, false],
  ])("%s: %s", (_name, installed, release, update) => {
    const releases = new Map(release ? [[release.slug, release]] : []);
    expect(findUiUpdates([installed], releases).length > 0).toBe(update);
  });

  it("asks once for each link name, trimmed and lower-cased, and not at all for none", async () => {
    const backend = new MemoryBackend();
    const client = backend.clientAs({ role: "anon", userId: null });
    expect((await readLatestReleases([" ", ""], client)).size).toBe(0);
    expect(backend.requests).toHaveLength(0);
    await readLatestReleases([" UI-1 ", "ui-1", "Ui-2"], client);
    expect(backend.requests.map((r) => r.request)).toMatchObject([
      { fn: "listing_updates", args: { p_slugs: ["ui-1", "ui-2"] } },
    ]);
  });

  it("reads no releases while nothing is installed", async () => {
    const backend = new MemoryBackend();
    installBackendClient(backend.clientAs({ role: "anon", userId: null }));
    const kv = kvFiles({});
    shell = installFakeShell(kv.handlers);
    const hook = renderHook(() => useInstalledUis(), { wrapper: withSession(quietClient()) });
    await waitFor(() => expect(hook.result.current.isLoading).toBe(false));
    expect(hook.result.current.installed).toEqual([]);
    expect(backend.requests.filter((r) => r.kind === "rpc")).toEqual([]);
    expect(kv.files[INSTALLED_STORE_FILE]).toBeUndefined();
  });
});

describe("the hand-over from a listing", () => {
  it.each<[string, unknown, boolean]>([
    [
      "a listing with its release",
      { libraryId: "l", slug: "s", name: "n", version: "1", versionId: "v" },
      true,
    ],
    [
      "a listing without a release",
      { libraryId: "l", slug: "s", name: "n", version: "", versionId: null },
      true,
    ],
    [
      "no library id",
      { libraryId: " ", slug: "s", name: "n", version: "1", versionId: null },
      false,
    ],
    ["no link name", { libraryId: "l", name: "n", version: "1", versionId: null }, false],
    ["nothing", null, false],
  ])("%s", (_name, value, kept) => {
    expect(readPendingImportListing(value) !== null).toBe(kept);
  });

  it("dates the record at the import's completion, else now", () => {
    const listing = { libraryId: "l", slug: "s", name: "n", version: "1", versionId: null };
    const now = new Date("2025-08-01T00:00:00.000Z");
    expect(installedUiOf(listing, "C:/g", "1700000075", now).installedAt).toBe(
      "2023-11-14T22:14:35.000Z",
    );
    expect(installedUiOf(listing, "C:/g", null, now)).toMatchObject({
      installedAt: now.toISOString(),
      gamePath: "C:/g",
    });
  });
});
