/**
 * The UI library as every page reads and changes it, and its sync with the account. The sync's
 * state is the program's, not a page's: one sync runs at a time, the first page that finds the
 * library read and sync switched on starts it once per signed-in user, and every page shows the
 * same outcome.
 */
import { useCallback, useEffect } from "react";
import { useMutation, useQuery, useQueryClient, type QueryClient } from "@tanstack/react-query";
import { create } from "zustand";
import { isBackendConfigured } from "../app/backend";
import { isDesktopApp } from "../app/bridge";
import { errorCode, errorMessage, isCloudUnavailableError } from "../app/errors";
import { queryKeys } from "../app/queryKeys";
import { useAuthContext } from "../app/session";
import { useAppSettings } from "../app/settings";
import {
  acceptCloudRow,
  deleteLibraryRow,
  desktopSyncDeps,
  forgetDeletion,
  PUSH_FAILED,
  pushLibraryProfile,
  readCloudProfilePictures,
  rememberDeletion,
  storageSyncMemory,
  SYNC_FOREIGN_ID,
  syncFailedMessage,
  syncRefusalSentence,
  syncProfileLibrary,
  type LibraryRow,
  type LibrarySyncDeps,
} from "../app/sharing/librarySync";
import {
  findSavedProfile,
  readSavedProfiles,
  recordProfileExport,
  removeSavedProfile,
  saveSavedProfile,
  type ProfileExportRecord,
  type SavedProfile,
} from "../app/sharing/profile";

export { PROFILES_STORE_FILE } from "../app/sharing/profile";
export { PROFILE_SYNC_AT_KEY } from "../app/sharing/librarySync";

type LibrarySyncState = {
  syncing: boolean;
  syncError: string | null;
  /** Undefined until a sync of this run ended: the time stored by an earlier run counts. */
  lastSyncedAt: string | null | undefined;
  conflicts: LibraryRow[];
  /** The account's UI count after the last sync, and whose account that was. */
  cloudCount: { userId: string; count: number } | null;
  /** The user the automatic sync of this run was started for. */
  autoSyncedFor: string | null;
};

const initialSyncState = (): LibrarySyncState => ({
  syncing: false,
  syncError: null,
  lastSyncedAt: undefined,
  conflicts: [],
  cloudCount: null,
  autoSyncedFor: null,
});

export const librarySyncStore = create<LibrarySyncState>()(() => initialSyncState());

/** The deps each sync and push is made with; tests put their own in. */
let makeDeps: (userId: string) => LibrarySyncDeps = desktopSyncDeps;
let running: Promise<void> | null = null;

export function provideLibrarySyncDeps(deps: ((userId: string) => LibrarySyncDeps) | null): void {
  makeDeps = deps ?? desktopSyncDeps;
}

/** For tests: the state of a program that has just started. */
export function resetLibrarySyncMemory(): void {
  running = null;
  librarySyncStore.setState(initialSyncState(), true);
}

const set = (partial: Partial<LibrarySyncState>) => librarySyncStore.setState(partial);

function readLibrary(queryClient: QueryClient): Promise<SavedProfile[]> {
  const cached = queryClient.getQueryData<SavedProfile[]>(queryKeys.savedProfiles());
  if (cached) return Promise.resolve(cached);
  return queryClient.fetchQuery({
    queryKey: queryKeys.savedProfiles(),
    queryFn: () => readSavedProfiles(),
  });
}

/** One sync of the library with the user's account; a sync already running is joined. */
export function runLibrarySync(queryClient: QueryClient, userId: string): Promise<void> {
  if (running) return running;
  running = (async () => {
    set({ syncing: true });
    try {
      const deps = makeDeps(userId);
      const list = await readLibrary(queryClient);
      const outcome = await syncProfileLibrary(list, deps);
      if (outcome.kind === "unavailable") return;
      if (outcome.list) queryClient.setQueryData(queryKeys.savedProfiles(), outcome.list);
      void queryClient.invalidateQueries({ queryKey: queryKeys.cloudProfilePictures(userId) });
      set({
        lastSyncedAt: outcome.syncedAt,
        cloudCount: { userId, count: outcome.cloudCount },
        conflicts: outcome.conflicts,
        syncError: syncRefusalSentence(
          outcome.otherAccount.map((id) => nameOf(outcome.list ?? list, id)),
          outcome.refused.length,
        ),
      });
    } catch (failure) {
      set({ syncError: syncFailedMessage(errorMessage(failure, "the request was refused")) });
    } finally {
      set({ syncing: false });
      running = null;
    }
  })();
  return running;
}

const nameOf = (list: readonly SavedProfile[], id: string) =>
  findSavedProfile(list, id)?.name || "a UI without a name";

/** What a failed background push or removal says; an unreachable backend says nothing. */
function backgroundFailure(failure: unknown): void {
  if (isCloudUnavailableError(failure)) return;
  set({ syncError: errorCode(failure) === "23505" ? SYNC_FOREIGN_ID : PUSH_FAILED });
}

/** The signed-in account held this UI after its last sync. */
function syncedHere(deps: LibrarySyncDeps, id: string): boolean {
  return deps.memory.syncedIds()?.includes(id) ?? false;
}

export function useProfileLibrary() {
  const queryClient = useQueryClient();
  const auth = useAuthContext();
  const { settings } = useAppSettings();
  const userId = auth.user?.id ?? null;
  const syncEnabled = isBackendConfigured() && userId !== null && settings.cloudSyncEnabled;
  const state = librarySyncStore();
  const key = queryKeys.savedProfiles();

  const profiles = useQuery({
    queryKey: key,
    queryFn: () => readSavedProfiles(),
    enabled: isDesktopApp(),
    retry: false,
  });
  const read = profiles.isSuccess;

  const settling = auth.isInitializing;
  useEffect(() => {
    // A session still being read is not a sign-out.
    if (settling) return;
    if (!syncEnabled || userId === null) {
      // Switching back on or signing in again syncs again; what the last sync said is gone.
      if (librarySyncStore.getState().autoSyncedFor !== null)
        set({ autoSyncedFor: null, conflicts: [], syncError: null });
      return;
    }
    if (!read || librarySyncStore.getState().autoSyncedFor === userId) return;
    set({ autoSyncedFor: userId });
    void runLibrarySync(queryClient, userId);
  }, [settling, syncEnabled, userId, read, queryClient]);

  // The deletions are this PC's, kept in the same memory whoever is signed in.
  const localMemory = () => (userId !== null ? makeDeps(userId).memory : storageSyncMemory());

  const afterCloudChange = useCallback(() => {
    if (userId !== null)
      void queryClient.invalidateQueries({ queryKey: queryKeys.cloudProfilePictures(userId) });
  }, [queryClient, userId]);

  const save = useMutation({
    mutationFn: async (record: SavedProfile) => {
      const list = await saveSavedProfile(record);
      // a UI saved again under the id of one removed earlier is no longer to be removed
      forgetDeletion(localMemory(), record.id);
      return list;
    },
    onSuccess: (list, record) => {
      queryClient.setQueryData(key, list);
      set({ syncError: null });
      const saved = findSavedProfile(list, record.id);
      if (!syncEnabled || userId === null || saved === null) return;
      const deps = makeDeps(userId);
      if (deps.memory.otherAccountsIds?.().has(saved.id) && !syncedHere(deps, saved.id)) {
        set({ syncError: syncRefusalSentence([saved.name], 0) });
        return;
      }
      pushLibraryProfile(saved, deps).then(afterCloudChange, backgroundFailure);
    },
  });

  const remove = useMutation({
    mutationFn: async (id: string) => {
      const list = await removeSavedProfile(id);
      // Kept until an account's sync has removed its row, whoever is signed in, if anyone.
      rememberDeletion(localMemory(), id, new Date());
      return list;
    },
    onSuccess: (list, id) => {
      queryClient.setQueryData(key, list);
      if (!syncEnabled || userId === null) return;
      deleteLibraryRow(id, makeDeps(userId)).then(afterCloudChange, backgroundFailure);
    },
  });

  const recordExport = useMutation({
    mutationFn: ({ id, record }: { id: string; record: ProfileExportRecord }) =>
      recordProfileExport(id, record),
    onSuccess: (list) => queryClient.setQueryData(key, list),
  });

  const acceptCloudVersion = useCallback(
    async (id: string) => {
      const row = librarySyncStore.getState().conflicts.find((c) => c.id === id);
      if (!row) return;
      const list = await acceptCloudRow(row);
      queryClient.setQueryData(key, list);
      set({ conflicts: librarySyncStore.getState().conflicts.filter((c) => c.id !== id) });
    },
    // The key is the same list every time.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [queryClient],
  );

  const syncNow = useCallback(() => {
    if (!syncEnabled || userId === null || !isDesktopApp()) return Promise.resolve();
    return runLibrarySync(queryClient, userId);
  }, [syncEnabled, userId, queryClient]);

  const cloudCount =
    state.cloudCount !== null && state.cloudCount.userId === userId ? state.cloudCount.count : null;

  return {
    profiles,
    list: profiles.data ?? [],
    save,
    remove,
    recordExport,
    isSaving: save.isPending,
    isDeleting: remove.isPending,
    syncing: state.syncing,
    syncError: state.syncError,
    syncEnabled,
    lastSyncedAt:
      state.lastSyncedAt === undefined
        ? storageSyncMemory(undefined, userId).syncTime()
        : state.lastSyncedAt,
    conflicts: state.conflicts,
    acceptCloudVersion,
    cloudCount,
    syncNow,
  };
}

/** The pictures the account holds for each library UI, by UI id. */
export function useCloudProfilePictures() {
  const auth = useAuthContext();
  const userId = auth.user?.id ?? null;
  return useQuery({
    queryKey: queryKeys.cloudProfilePictures(userId),
    queryFn: () => readCloudProfilePictures(),
    enabled: isBackendConfigured() && userId !== null,
    retry: false,
  });
}
