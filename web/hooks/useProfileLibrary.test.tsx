import { act, cleanup, renderHook, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import type { MemoryBackend } from "../app/backend/memory";
import { quietClient, signOutBackend, signedInBackend, withSession } from "../app/testing/backups";
import { installFakeShell } from "../app/testing/fakeShell";
import { kvFiles, savedProfile, storedLibrary } from "../app/testing/library";
import { defaultAppSettings, resetAppSettingsMemory, writeAppSettings } from "../app/settings";
import { PUSH_FAILED, SYNC_FOREIGN_ID } from "../app/sharing/librarySync";
import { PROFILES_STORE_FILE, type SavedProfile } from "../app/sharing/profile";
import { resetLibrarySyncMemory, useProfileLibrary } from "./useProfileLibrary";

const UI = "30000000-0000-4000-8000-000000000001";
let shell: ReturnType<typeof installFakeShell> | null = null;

afterEach(() => {
  // Unmounted first: a page that goes reads the settings once more.
  cleanup();
  window.localStorage.clear();
  shell?.remove();
  shell = null;
  signOutBackend();
  resetAppSettingsMemory();
  resetLibrarySyncMemory();
});

function setUp(profiles: SavedProfile[], prepare: (backend: MemoryBackend) => void = () => {}) {
  const { backend, userId } = signedInBackend();
  prepare(backend);
  const kv = kvFiles({ [PROFILES_STORE_FILE]: { savedProfiles: storedLibrary(profiles) } });
  shell = installFakeShell(kv.handlers);
  const wrapper = withSession(quietClient());
  const hook = renderHook(() => useProfileLibrary(), { wrapper });
  return { backend, userId, kv, hook, wrapper };
}

const libraryReads = (backend: MemoryBackend) =>
  backend.requests.filter((r) => r.name === "profile_library" && r.action === "select").length;
const stored = (kv: ReturnType<typeof kvFiles>) =>
  (kv.files[PROFILES_STORE_FILE]!.savedProfiles as { profiles: SavedProfile[] }).profiles;

describe("the library's sync with the account", () => {
  it("syncs once when the library has been read, counts the account's UIs, and again on Sync now", async () => {
    const { backend, hook, wrapper } = setUp([savedProfile({ id: UI, name: "Raid" })]);
    await waitFor(() => expect(hook.result.current.cloudCount).toBe(1));
    expect(hook.result.current.lastSyncedAt).not.toBeNull();
    expect(hook.result.current.syncError).toBeNull();
    expect(backend.db.rows("profile_library").map((r) => r.name)).toEqual(["Raid"]);

    // A second page using the library shares the outcome and does not sync again.
    const second = renderHook(() => useProfileLibrary(), { wrapper });
    await waitFor(() => expect(second.result.current.cloudCount).toBe(1));
    expect(libraryReads(backend)).toBe(1);

    backend.db.rows("profile_library").push({
      ...backend.db.rows("profile_library")[0]!,
      id: "30000000-0000-4000-8000-000000000002",
      name: "Pulled",
    });
    await act(() => hook.result.current.syncNow());
    expect(libraryReads(backend)).toBe(2);
    expect(hook.result.current.cloudCount).toBe(2);
    expect(hook.result.current.list.map((p) => p.name).sort()).toEqual(["Pulled", "Raid"]);
  });

  it("skips quietly when the account has no library table", async () => {
    const { backend, hook, kv } = setUp([savedProfile({ id: UI })], (b) =>
      b.fail((r) => r.name === "profile_library", {
        code: "42P01",
        message: 'relation "public.profile_library" does not exist',
      }),
    );
    await waitFor(() => expect(libraryReads(backend)).toBe(1));
    await waitFor(() => expect(hook.result.current.syncing).toBe(false));
    expect(hook.result.current.syncError).toBeNull();
    expect(hook.result.current.cloudCount).toBeNull();
    expect(hook.result.current.lastSyncedAt).toBeNull();
    expect(stored(kv)).toHaveLength(1);
  });

  it("says why a sync failed and keeps the library and the last sync time as they were", async () => {
    const { hook, kv } = setUp([savedProfile({ id: UI })], (b) =>
      b.fail((r) => r.name === "profile_library", {
        code: "XX000",
        message: "The service is restarting.",
      }),
    );
    await waitFor(() =>
      expect(hook.result.current.syncError).toBe(
        "Your profiles could not be synced with your account: The service is restarting. Nothing on this PC was lost.",
      ),
    );
    expect(hook.result.current.lastSyncedAt).toBeNull();
    expect(stored(kv).map((p) => p.id)).toEqual([UI]);
  });

  it("reads nothing of the account while sync is off", async () => {
    writeAppSettings({ ...defaultAppSettings, cloudSyncEnabled: false });
    const { backend, hook } = setUp([savedProfile({ id: UI })]);
    await waitFor(() => expect(hook.result.current.list).toHaveLength(1));
    expect(hook.result.current.syncEnabled).toBe(false);
    await act(() => hook.result.current.syncNow());
    expect(libraryReads(backend)).toBe(0);
  });

  it("pushes a saved UI in the background, and says so when its id belongs to another account", async () => {
    const { backend, hook } = setUp([]);
    await waitFor(() => expect(hook.result.current.cloudCount).toBe(0));
    await act(() =>
      hook.result.current.save.mutateAsync(
        savedProfile({ id: UI, name: "Mine", updatedAt: "2025-04-01T10:00:00.000Z" }),
      ),
    );
    await waitFor(() =>
      expect(backend.db.rows("profile_library").map((r) => r.name)).toEqual(["Mine"]),
    );

    const bob = backend.addAccount({ email: "bob@example.com", password: "Secret123" });
    const foreign = "30000000-0000-4000-8000-0000000000b0";
    backend.db.rows("profile_library").push({
      ...backend.db.rows("profile_library")[0]!,
      id: foreign,
      owner_id: bob,
    });
    await act(() => hook.result.current.save.mutateAsync(savedProfile({ id: foreign })));
    await waitFor(() => expect(hook.result.current.syncError).toBe(SYNC_FOREIGN_ID));
    expect(hook.result.current.list.map((p) => p.id).sort()).toEqual([UI, foreign].sort());

    backend.fail((r) => r.name === "profile_library" && r.action === "update", {
      code: "23514",
      message: "new row violates check constraint",
    });
    await act(() => hook.result.current.save.mutateAsync(savedProfile({ id: UI, name: "Again" })));
    await waitFor(() => expect(hook.result.current.syncError).toBe(PUSH_FAILED));
  });

  it.each([
    {
      others: ["Bob's raid", "Bob's arena"],
      packages: [],
      says: "2 UIs here belong to another account that signed in on this PC: Bob's raid, Bob's arena. They stay on this PC and do not travel with your account.",
    },
    {
      others: ["Bob's raid"],
      packages: ["Shared one"],
      says: `One UI here, Bob's raid, belongs to another account that signed in on this PC. It stays on this PC and does not travel with your account. ${SYNC_FOREIGN_ID}`,
    },
    {
      others: [],
      packages: ["Shared one", "Shared two"],
      says: "2 UIs were read back out of somebody else's packages, so they carry their ids and stay on this PC. Everything about them works here; they just cannot travel with your account.",
    },
  ])(
    "names what it kept on this PC: $others.length of another account here, $packages.length out of packages",
    async ({ others, packages, says }) => {
      const id = (n: number) => `30000000-0000-4000-8000-0000000001${String(n).padStart(2, "0")}`;
      const records = [...others, ...packages].map((name, n) =>
        savedProfile({ id: id(n), name, updatedAt: "2025-04-01T10:00:00.000Z" }),
      );
      const { backend, hook } = setUp(records, (b) => {
        const bob = b.addAccount({ email: "bob@example.com", password: "Secret123" });
        const row = (n: number) => ({
          id: id(n),
          owner_id: bob,
          name: records[n]!.name,
          version: "1.0.0",
          summary: "",
          description: "",
          changelog: "",
          tags: [],
          content: null,
          created_at: "2025-01-01T00:00:00.000Z",
          updated_at: "2025-01-01T00:00:00.000Z",
        });
        records.forEach((_, n) => b.db.rows("profile_library").push(row(n)));
        // The other account synced its own UIs on this PC; the packages' owners never did.
        window.localStorage.setItem(
          `ondri.library-synced-ids.v1.${bob}`,
          JSON.stringify(others.map((_, n) => id(n))),
        );
      });
      await waitFor(() => expect(hook.result.current.syncError).toBe(says));
      const written = backend.requests.filter(
        (r) => r.name === "profile_library" && r.action !== "select",
      );
      // Another account's UIs are never offered to this one; the packages' ones are tried.
      const mention = (n: number) => written.some((r) => JSON.stringify(r.request).includes(id(n)));
      expect(others.map((_, n) => mention(n))).toEqual(others.map(() => false));
      expect(packages.map((_, n) => mention(others.length + n))).toEqual(packages.map(() => true));
      expect(hook.result.current.list).toHaveLength(records.length);
    },
  );

  it("removes the account's row with the UI", async () => {
    const { backend, hook, kv } = setUp([savedProfile({ id: UI })]);
    await waitFor(() => expect(hook.result.current.cloudCount).toBe(1));
    await act(() => hook.result.current.remove.mutateAsync(UI));
    expect(stored(kv)).toEqual([]);
    await waitFor(() => expect(backend.db.rows("profile_library")).toEqual([]));
  });
});
