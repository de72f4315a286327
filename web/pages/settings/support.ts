/**
 * What the Settings page reads of neighbours that are not built here yet: the
 * profile library's synchronisation and the update check. Both are the least
 * the page needs; their own modules replace them.
 */
import { useMutation, useQuery } from "@tanstack/react-query";
import { Channel, isDesktopApp } from "../../app/bridge";
import {
  checkForUpdate,
  downloadAndInstallUpdate,
  kvStore,
  restartProgram,
  type UpdaterEvent,
} from "../../app/commands";
import { queryKeys } from "../../app/queryKeys";
import { useState } from "react";

export const PROFILE_SYNC_AT_KEY = "ondri.profile-sync.at.v1";

export function useProfileLibrarySummary() {
  const list = useQuery({
    queryKey: queryKeys.savedProfiles(),
    queryFn: async () => {
      const value = (await kvStore.get("ondri-profiles.json", "savedProfiles")) as {
        profiles?: unknown;
      } | null;
      return Array.isArray(value?.profiles) ? (value.profiles as unknown[]) : [];
    },
    enabled: isDesktopApp(),
    retry: false,
  });
  let lastSyncedAt: string | null;
  try {
    lastSyncedAt = window.localStorage.getItem(PROFILE_SYNC_AT_KEY);
  } catch {
    lastSyncedAt = null;
  }
  return {
    list: list.data ?? [],
    syncing: false,
    syncError: null as string | null,
    lastSyncedAt,
    cloudCount: null as number | null,
    syncNow: () => {},
  };
}

export type UpdateProgress = { downloadedBytes: number; totalBytes: number | null };

export function updateProgressPercent(progress: UpdateProgress): number {
  if (progress.totalBytes === null || progress.totalBytes <= 0) return 0;
  return Math.min(
    100,
    Math.max(0, Math.round((progress.downloadedBytes / progress.totalBytes) * 100)),
  );
}

export function useAppUpdate() {
  const available = isDesktopApp();
  const [progress, setProgress] = useState<UpdateProgress | null>(null);
  const check = useQuery({
    queryKey: queryKeys.appUpdate(),
    queryFn: checkForUpdate,
    enabled: available,
    retry: false,
    staleTime: Infinity,
  });
  const install = useMutation({
    mutationFn: async () => {
      const events = new Channel<UpdaterEvent>((message) => {
        if (message.event === "Started")
          setProgress({ downloadedBytes: 0, totalBytes: message.data?.contentLength ?? null });
        if (message.event === "Progress")
          setProgress((p) => ({
            downloadedBytes: (p?.downloadedBytes ?? 0) + (message.data?.chunkLength ?? 0),
            totalBytes: p?.totalBytes ?? null,
          }));
      });
      await downloadAndInstallUpdate(events);
      await restartProgram();
    },
  });
  return {
    available,
    update: check.data ?? null,
    reachable: check.isSuccess,
    isChecking: check.isFetching,
    recheck: () => void check.refetch(),
    install,
    progress,
  };
}
