/**
 * What the Settings page reads of neighbours that are not built here yet: the
 * profile library's synchronisation and the update check. Both are the least
 * the page needs; their own modules replace them.
 */
import { useMutation, useQuery } from "@tanstack/react-query";
import { Channel, isDesktopApp } from "../../app/bridge";
import { invokeRestart, invokeUpdater } from "../../app/commands";
import { queryKeys } from "../../app/queryKeys";
import { kvStore } from "../../app/commands";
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

export type Update = { version: string; date: string | null; body: string | null };
export type UpdateProgress = { downloadedBytes: number; totalBytes: number | null };

export function updateProgressPercent(progress: UpdateProgress): number {
  if (progress.totalBytes === null || progress.totalBytes <= 0) return 0;
  return Math.min(
    100,
    Math.max(0, Math.round((progress.downloadedBytes / progress.totalBytes) * 100)),
  );
}

function readUpdate(value: unknown): Update | null {
  if (!value || typeof value !== "object") return null;
  const v = value as Record<string, unknown>;
  if (typeof v.version !== "string") return null;
  return {
    version: v.version,
    date: typeof v.date === "string" ? v.date : null,
    body: typeof v.body === "string" ? v.body : null,
  };
}

export function useAppUpdate() {
  const available = isDesktopApp();
  const [progress, setProgress] = useState<UpdateProgress | null>(null);
  const check = useQuery({
    queryKey: queryKeys.appUpdate(),
    queryFn: async () => readUpdate(await invokeUpdater("check")),
    enabled: available,
    retry: false,
    staleTime: Infinity,
  });
  const install = useMutation({
    mutationFn: async () => {
      const events = new Channel<{
        event?: string;
        data?: { contentLength?: number; chunkLength?: number };
      }>((message) => {
        if (message.event === "Started")
          setProgress({ downloadedBytes: 0, totalBytes: message.data?.contentLength ?? null });
        if (message.event === "Progress")
          setProgress((p) => ({
            downloadedBytes: (p?.downloadedBytes ?? 0) + (message.data?.chunkLength ?? 0),
            totalBytes: p?.totalBytes ?? null,
          }));
      });
      await invokeUpdater("install", { onEvent: events });
      await invokeRestart();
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
