import { Suspense, useEffect, useMemo, type ReactNode } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { isDesktopApp } from "../../app/bridge";
import { installNavigationShortcuts, navigationStore } from "../../app/navigation";
import { preloadPages } from "../pageMap";
import { PreparedViews } from "./PreparedViews";
import { MAIN_CONTENT_ID } from "../../app/mainContent";
import { createStartupRefresher } from "../../app/refresh";
import { ToastStack } from "../NotificationCenter";
import { AccountEffects } from "../../app/account/AccountEffects";
import { Spinner } from "../../components/controls";
import { useInstallationState, useStartDetection } from "../../hooks/installations";
import { useAutoCloudUpload } from "../../hooks/autoCloudUpload";
import { latestBackupSeconds } from "../../hooks/useJobLists";
import { useBackups } from "../../hooks/useBackups";
import { useAddonIdentities } from "../../hooks/useAddonCatalog";
import { useJobAnnouncements } from "../../hooks/useJobAnnouncements";
import { useRunningJobs } from "../../hooks/useRunningJobs";
import {
  addonScanIfChanged,
  forgetLegacyScanCaches,
  wtfScanIfChanged,
} from "../../app/addons/scans";
import { Backdrop } from "./Backdrop";
import { Footer } from "./Footer";
import { Sidebar } from "./Sidebar";
import { TitleBar } from "./TitleBar";
import { UpdateBar, UpdatePrompt, useRestartWhenIdle } from "./UpdateNotice";
import { WindowEdges, useWindowMaximized } from "./WindowEdges";

export function PageLoading() {
  return (
    <div className="page-loading">
      <Spinner size={22} label="Loading" />
    </div>
  );
}

/** Scans every installation once after start, one at a time. */
function useStartupRefresh(
  installations: ReturnType<typeof useInstallationState>["installations"],
) {
  const client = useQueryClient();
  const refresh = useMemo(
    () =>
      createStartupRefresher({
        client,
        scanAddons: async (gamePath) => {
          const { addons, fresh } = await addonScanIfChanged(gamePath);
          return { value: addons, fresh };
        },
        scanWtf: async (gamePath) => {
          const { scan, fresh } = await wtfScanIfChanged(gamePath);
          return { value: scan, fresh };
        },
      }),
    [client],
  );
  useEffect(() => forgetLegacyScanCaches(), []);
  useEffect(() => {
    if (isDesktopApp() && installations.length > 0) void refresh(installations);
  }, [refresh, installations]);
}

/** How long the first screen is left to itself before the other pages' code is fetched. */
export const PRELOAD_DELAY_MS = 600;

/**
 * Once the first screen has what it shows, the other pages' chunks are fetched in the background,
 * so that a page's first visit waits for nothing but its own drawing.
 */
function usePreloadPages(settled: boolean) {
  useEffect(() => {
    if (!settled) return;
    const timer = window.setTimeout(() => void preloadPages(), PRELOAD_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [settled]);
}

/** Sends finished restore points to the cloud; apart, so identification progress redraws only it. */
function AutoCloudUpload(props: Omit<Parameters<typeof useAutoCloudUpload>[0], "identities">) {
  const { identities } = useAddonIdentities(props.gamePath);
  useAutoCloudUpload({ ...props, identities });
  return null;
}

export function Frame({ children }: { children: ReactNode }) {
  const installation = useInstallationState();
  const gamePath = installation.selectedGamePath;
  const runningJobs = useRunningJobs(gamePath);
  const { backups, latestCompletedJob } = useBackups(gamePath);
  const collapsed = navigationStore((s) => s.sidebarCollapsed);
  const maximized = useWindowMaximized();

  useJobAnnouncements(gamePath);
  useRestartWhenIdle(runningJobs);
  useStartupRefresh(installation.installations);
  useStartDetection(installation);
  useEffect(() => installNavigationShortcuts(), []);
  usePreloadPages(!installation.state.isPending);

  const ready = installation.state.isSuccess && !installation.busy && gamePath !== null;

  return (
    <div className={`app-shell ${collapsed ? "shell-collapsed" : ""}`}>
      <Sidebar />
      <div className="app-column">
        <Backdrop />
        <TitleBar runningJobs={runningJobs} maximized={maximized} />
        <main id={MAIN_CONTENT_ID} className="app-content">
          <Suspense fallback={<PageLoading />}>{children}</Suspense>
        </main>
        <UpdateBar runningJobs={runningJobs} />
        <Footer ready={ready} latestBackupSeconds={latestBackupSeconds(backups.data)} />
      </div>
      <ToastStack />
      <AccountEffects />
      <AutoCloudUpload
        gamePath={gamePath}
        installations={installation.installations}
        latestCompletedJob={latestCompletedJob}
        backups={backups.data}
      />
      <PreparedViews gamePath={gamePath} settled={!installation.state.isPending} />
      <UpdatePrompt />
      <WindowEdges maximized={maximized} />
    </div>
  );
}
