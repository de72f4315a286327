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

  it("removes the account's row with the UI", async () => {
    const { backend, hook, kv } = setUp([savedProfile({ id: UI })]);
    await waitFor(() => expect(hook.result.current.cloudCount).toBe(1));
    await act(() => hook.result.current.remove.mutateAsync(UI));
    expect(stored(kv)).toEqual([]);
    await waitFor(() => expect(backend.db.rows("profile_library")).toEqual([]));
  });
});
