/**
 * The local UI library as the pages that only read it need it: its entries, and the state of its
 * synchronisation with the account. The library stays on this PC until its synchronisation is
 * built; until then nothing runs and `syncNow` has nothing to do.
 */
import { useQuery } from "@tanstack/react-query";
import { isDesktopApp } from "../app/bridge";
import { kvStore } from "../app/commands";
import { queryKeys } from "../app/queryKeys";
import { isRecord } from "../app/shape";

export const PROFILES_STORE_FILE = "ondri-profiles.json";
export const PROFILE_SYNC_AT_KEY = "ondri.profile-sync.at.v1";

export type LibraryEntry = Record<string, unknown> & { id: string };

/** The entries of the stored "savedProfiles" value: records with an id; anything else is none. */
export function libraryEntries(stored: unknown): LibraryEntry[] {
  if (!isRecord(stored) || !Array.isArray(stored.profiles)) return [];
  return stored.profiles.filter(
    (profile): profile is LibraryEntry =>
      isRecord(profile) && typeof profile.id === "string" && profile.id !== "",
  );
}

function lastSyncedAt(): string | null {
  try {
    return window.localStorage.getItem(PROFILE_SYNC_AT_KEY);
  } catch {
    return null;
  }
}

export function useProfileLibrary() {
  const list = useQuery({
    queryKey: queryKeys.savedProfiles(),
    queryFn: async () => libraryEntries(await kvStore.get(PROFILES_STORE_FILE, "savedProfiles")),
    enabled: isDesktopApp(),
    retry: false,
  });
  return {
    list: list.data ?? [],
    syncing: false,
    syncError: null as string | null,
    lastSyncedAt: lastSyncedAt(),
    cloudCount: null as number | null,
    syncNow: () => {},
  };
}
