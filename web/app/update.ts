/**
 * A newer release of the program: the check (cached for an hour), the install with its download
 * progress, the restart, and the dismissals of the two notices that announce it.
 *
 * The restart ends the process. A job that is still writing into the game folder would be cut off
 * halfway, so an installed update waits until no job runs before it restarts (the frame tells it
 * when, see `useRestartWhenIdle`), and the user may stop the jobs instead of waiting.
 */
import { useQuery } from "@tanstack/react-query";
import { create } from "zustand";
import { isDesktopApp } from "./bridge";
import { appVersion, restartProgram, updater, type UpdaterEvent } from "./commands";
import { errorMessage } from "./errors";
import { queryKeys } from "./queryKeys";

/**
 * `packageManaged`: this copy was installed by the system's package manager, which installs the
 * release; the program then never replaces itself and the notices say so.
 */
export type Update = {
  version: string;
  notes: string;
  publishedAt: string | null;
  packageManaged: boolean;
};
export type UpdateCheck = { update: Update | null; reachable: boolean };
export type InstallProgress = { downloadedBytes: number; totalBytes: number | null };

export const UPDATE_FRESH_MS = 3_600_000;

const UNREACHABLE_WORDS = ["updater", "network", "connect", "dns", "timed out", "timeout"];

/** A failure that only means the feed could not be reached (no network, no updater): no notice. */
export function isUnreachableFailure(failure: unknown): boolean {
  const text = errorMessage(failure, "").toLowerCase();
  return UNREACHABLE_WORDS.some((word) => text.includes(word));
}

export async function checkForUpdate(): Promise<UpdateCheck> {
  try {
    const release = await updater.check();
    return {
      update: release
        ? {
            version: release.version,
            notes: release.body ?? "",
            publishedAt: release.date ?? null,
            packageManaged: release.packageManaged === true,
          }
        : null,
      reachable: true,
    };
  } catch (error) {
    if (isUnreachableFailure(error)) return { update: null, reachable: false };
    throw error;
  }
}

/** 0 while the size is unknown; otherwise the whole percent, held within 0 and 100. */
export function updateProgressPercent(progress: InstallProgress | null): number {
  if (!progress || progress.totalBytes === null || !(progress.totalBytes > 0)) return 0;
  const percent = Math.round((progress.downloadedBytes / progress.totalBytes) * 100);
  return Math.min(100, Math.max(0, percent));
}

// ---------------------------------------------------------------- dismissals

export type UpdateNotice = "bar" | "prompt";

export const DISMISSAL_KEYS: Record<UpdateNotice, string> = {
  bar: "ondri.dismissed-update.v1",
  prompt: "ondri.dismissed-update-prompt.v1",
};

/** What was dismissed this run, for when session storage cannot be read; a change re-renders. */
export const dismissals = create<Record<UpdateNotice, string | null>>()(() => ({
  bar: null,
  prompt: null,
}));

export function dismissUpdateNotice(notice: UpdateNotice, version: string): void {
  try {
    window.sessionStorage.setItem(DISMISSAL_KEYS[notice], version);
  } catch {
    // The version is remembered in memory all the same.
  }
  dismissals.setState({ [notice]: version });
  // Putting the bar away after a failure puts that failure away too; a later failure brings it back.
  if (notice === "bar") updateInstall.setState({ dismissedError: updateInstall.getState().error });
}

export function isUpdateNoticeDismissed(notice: UpdateNotice, version: string): boolean {
  let stored: string | null;
  try {
    stored = window.sessionStorage.getItem(DISMISSAL_KEYS[notice]);
  } catch {
    stored = dismissals.getState()[notice];
  }
  return stored === version;
}

/** Whether a notice is dismissed for that version, read again after every dismissal. */
export function useNoticeDismissed(notice: UpdateNotice, version: string | null): boolean {
  dismissals((state) => state[notice]);
  return version !== null && isUpdateNoticeDismissed(notice, version);
}

// ---------------------------------------------------------------- install

export type InstallPhase = "idle" | "installing" | "waiting" | "restarting";

type InstallState = {
  phase: InstallPhase;
  progress: InstallProgress | null;
  error: Error | null;
  /** Stop was pressed for the running install. */
  stopping: boolean;
  /** The failure that was showing when the bar was put away. */
  dismissedError: Error | null;
};

export const updateInstall = create<InstallState>()(() => ({
  phase: "idle",
  progress: null,
  error: null,
  stopping: false,
  dismissedError: null,
}));

export const UPDATE_STOPPED = "The update was stopped. Nothing was changed.";

/** What the notices say of a release for a copy the system's package manager installed. */
export const PACKAGE_MANAGER_INSTALLS =
  "Your system's package manager installs it: update Ondri there, as you update your other programs.";

function step(progress: InstallProgress, event: UpdaterEvent): InstallProgress {
  switch (event.event) {
    case "Started":
      return { downloadedBytes: 0, totalBytes: event.data.contentLength ?? null };
    case "Progress":
      return { ...progress, downloadedBytes: progress.downloadedBytes + event.data.chunkLength };
    case "Finished":
      return progress;
  }
}

const failed = (error: unknown) =>
  updateInstall.setState({
    phase: "idle",
    progress: null,
    stopping: false,
    error: error instanceof Error ? error : new Error(errorMessage(error, "")),
  });

/**
 * Downloads and installs the release; the restart follows once no job runs. A second press while
 * one is under way does nothing.
 */
export async function installUpdate(): Promise<void> {
  if (updateInstall.getState().phase !== "idle") return;
  let progress: InstallProgress = { downloadedBytes: 0, totalBytes: null };
  updateInstall.setState({ phase: "installing", progress, error: null, stopping: false });
  try {
    if (!isDesktopApp()) throw new Error("Updates are only available in the desktop app.");
    const release = await updater.check();
    if (release === null) throw new Error("There is no update to install.");
    if (release.packageManaged === true) throw new Error(PACKAGE_MANAGER_INSTALLS);
    // A Stop during the check: the download is not started.
    if (updateInstall.getState().stopping) throw new Error(UPDATE_STOPPED);
    await updater.downloadAndInstall((event) => {
      progress = step(progress, event);
      updateInstall.setState({ progress });
    });
    updateInstall.setState({ phase: "waiting" });
  } catch (error) {
    failed(updateInstall.getState().stopping ? new Error(UPDATE_STOPPED) : error);
  }
}

/** Stops the running download; the install's own failure then ends it. */
export async function stopUpdate(): Promise<void> {
  const state = updateInstall.getState();
  if (state.phase !== "installing" || state.stopping) return;
  updateInstall.setState({ stopping: true });
  try {
    await updater.stop();
  } catch {
    // Not stopped: the install goes on and ends by itself.
    updateInstall.setState({ stopping: false });
  }
}

/** Restarts into the installed release; called by the frame once no job runs. */
export async function restartIntoUpdate(): Promise<void> {
  if (updateInstall.getState().phase !== "waiting") return;
  updateInstall.setState({ phase: "restarting" });
  try {
    await restartProgram();
  } catch (error) {
    failed(error);
  }
}

// ---------------------------------------------------------------- the hook

/** The program's own version, asked once per run; null outside the desktop application or when unreadable. */
export function useAppVersion(): string | null {
  const own = useQuery({
    queryKey: queryKeys.appVersion(),
    queryFn: appVersion,
    enabled: isDesktopApp(),
    staleTime: Infinity,
    retry: false,
  });
  return own.data ?? null;
}

export function useAppUpdate() {
  const available = isDesktopApp();
  const check = useQuery({
    queryKey: queryKeys.appUpdate(),
    queryFn: checkForUpdate,
    enabled: available,
    staleTime: UPDATE_FRESH_MS,
    retry: false,
  });
  const install = updateInstall();
  return {
    available,
    update: check.data?.update ?? null,
    reachable: check.data?.reachable ?? false,
    isChecking: check.isFetching,
    recheck: () => void check.refetch(),
    install: {
      run: installUpdate,
      stop: stopUpdate,
      stopping: install.stopping,
      phase: install.phase,
      pending: install.phase !== "idle",
      error: install.error,
      /** The last install failed and its failure was not put away with the bar. */
      failureShown: install.error !== null && install.error !== install.dismissedError,
    },
    progress: install.progress,
  };
}
