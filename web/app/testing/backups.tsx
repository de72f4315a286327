/** Restore points and transfers to answer with, and a signed-in in-memory backend. */
import { appConfig } from "../config";
import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import type { ReactNode } from "react";
import { installBackendClient, resetBackendClient, sessionStore } from "../backend";
import { MemoryBackend } from "../backend/memory";
import type { BackupJob, BackupSummary } from "../commands";
import { DataCache } from "../queryClient";
import { AuthProvider } from "../session";
import type { CloudRestorePoint } from "../sharing/cloudRestorePoints";

const SESSION_KEY = "sb-test-auth-token";

export function summary(fileName: string, more: Partial<BackupSummary> = {}): BackupSummary {
  return {
    backupPath: `/program/Backups/x/${fileName}`,
    fileName,
    createdAtUnix: "1760000000",
    sizeBytes: 1000,
    includes: ["WTF"],
    fileCount: 3,
    reason: null,
    addons: [],
    gameSettingsFileCount: 1,
    characterCount: 1,
    restoresFiles: false,
    ...more,
  };
}

export function cloudPoint(id: string, fileName: string, more: Partial<CloudRestorePoint> = {}) {
  return {
    id,
    storagePath: `user/1-${fileName}`,
    fileName,
    sizeBytes: 1000,
    fileCount: 3,
    covers: ["WTF"],
    gameVersion: "_retail_",
    gameBuild: "11.1.5.60822",
    reason: null,
    sha256: null,
    addons: [],
    gameSettingsFileCount: null,
    characterCount: null,
    restoresFiles: false,
    isAutomatic: false,
    createdAt: "2025-10-09T08:00:00.000Z",
    ...more,
  } satisfies CloudRestorePoint;
}

export function backupJob(more: Partial<BackupJob> = {}): BackupJob {
  return {
    jobId: "backup-1760000000-1",
    gamePath: "/games/World of Warcraft/_retail_",
    scope: "Full",
    state: "running",
    progressPercent: 0,
    startedAtUnix: "1760000000",
    finishedAtUnix: null,
    result: null,
    errorMessage: null,
    processedBytes: 0,
    totalBytes: 0,
    outputSizeBytes: 0,
    ...more,
  };
}

/** A signed-in account in a fresh in-memory backend, installed as the program's backend. */
export function signedInBackend(): { backend: MemoryBackend; userId: string } {
  const backend = new MemoryBackend();
  const userId = backend.addAccount({
    email: "alice@example.com",
    password: "Secret123",
    metadata: { display_name: "Alice" },
  });
  sessionStore.setItem(SESSION_KEY, JSON.stringify(backend.issueSession(userId)));
  installBackendClient(
    backend.client({ storage: sessionStore, storageKey: SESSION_KEY }),
    SESSION_KEY,
  );
  // the program's storage requests name the backend its configuration gives
  configuredBefore ??= { value: appConfig.supabase };
  appConfig.supabase = { url: backend.url, anonKey: "anon" };
  return { backend, userId };
}

let configuredBefore: { value: typeof appConfig.supabase } | null = null;

export function signOutBackend(): void {
  sessionStore.removeItem(SESSION_KEY);
  resetBackendClient();
  if (configuredBefore !== null) appConfig.supabase = configuredBefore.value;
  configuredBefore = null;
}

/** The data cache without retries, and the session, around a hook or a page. */
export function withSession(client: QueryClient) {
  return function Wrapper({ children }: { children: ReactNode }) {
    return (
      <QueryClientProvider client={client}>
        <AuthProvider>{children}</AuthProvider>
      </QueryClientProvider>
    );
  };
}

export const quietClient = (): QueryClient =>
  new DataCache({
    defaultOptions: {
      queries: { refetchOnWindowFocus: false, retry: false },
      mutations: { retry: false },
    },
  });

type TransferMore = Record<string, unknown>;

export function uploadJob(more: TransferMore = {}) {
  return {
    jobId: "package-upload-1760000000-1",
    gamePath: "/games/World of Warcraft/_retail_",
    state: "running",
    progressPercent: 0,
    startedAtUnix: "1760000000",
    finishedAtUnix: null,
    errorMessage: null,
    packagePath: "/program/Backups/x/a.zip",
    fileName: "a.zip",
    phase: "sending",
    processedBytes: "0",
    totalBytes: "4096",
    result: null,
    ...more,
  };
}

export function downloadJob(more: TransferMore = {}) {
  return {
    jobId: "package-download-1760000000-1",
    gamePath: "/games/World of Warcraft/_retail_",
    state: "running",
    progressPercent: 0,
    startedAtUnix: "1760000000",
    finishedAtUnix: null,
    errorMessage: null,
    fileName: "a.zip",
    processedBytes: "0",
    totalBytes: "4096",
    result: null,
    ...more,
  };
}
