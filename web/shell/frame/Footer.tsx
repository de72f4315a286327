import { useEffect, useState } from "react";
import {
  AlertTriangle,
  Archive,
  CheckCircle2,
  Cloud,
  CloudOff,
  Loader2,
  Sparkles,
} from "lucide-react";
import { isDesktopApp } from "../../app/bridge";
import { refreshProgress } from "../../app/refresh";
import { useAuthContext } from "../../app/session";
import { formatUnixSeconds } from "../../app/format/formatters";

export function installationStatus(
  desktop: boolean,
  ready: boolean,
): { text: string; tone: "success" | "warning" } {
  if (!desktop) return { text: "WoW installation desktop only", tone: "warning" };
  return ready
    ? { text: "WoW installation ready", tone: "success" }
    : { text: "WoW installation pending", tone: "warning" };
}

export function cloudStatus(
  configured: boolean,
  loading: boolean,
  signedIn: boolean,
  online = true,
): string {
  if (!configured) return "Cloud not configured";
  // Signed in or not, nothing reaches the cloud without a connection: say that, not "connected".
  if (!online) return "Cloud offline — no internet connection";
  if (loading) return "Cloud connecting...";
  return signedIn ? "Cloud account connected" : "Cloud signed out";
}

/** Whether the web view has a network connection, as the system tells it. */
export function useOnline(): boolean {
  const [online, setOnline] = useState(() =>
    typeof navigator === "undefined" ? true : navigator.onLine !== false,
  );
  useEffect(() => {
    const on = () => setOnline(true);
    const off = () => setOnline(false);
    window.addEventListener("online", on);
    window.addEventListener("offline", off);
    return () => {
      window.removeEventListener("online", on);
      window.removeEventListener("offline", off);
    };
  }, []);
  return online;
}

export function refreshText(completed: number, total: number, label: string | null): string {
  const n = Math.min(completed + 1, total);
  return `Refreshing ${n} of ${total}${label ? ` — ${label}` : ""}`;
}

export function Footer({
  ready,
  latestBackupSeconds,
}: {
  ready: boolean;
  latestBackupSeconds: number | null;
}) {
  const auth = useAuthContext();
  const refresh = refreshProgress();
  const install = installationStatus(isDesktopApp(), ready);
  const InstallIcon = install.tone === "success" ? CheckCircle2 : AlertTriangle;
  const online = useOnline();
  const cloud = cloudStatus(auth.hasConfig, auth.isInitializing, auth.user !== null, online);
  return (
    <footer className="app-footer">
      <div className="footer-left">
        <span className={`footer-item tone-${install.tone}`}>
          <InstallIcon size={13} aria-hidden />
          {install.text}
        </span>
        <span className="footer-rule" aria-hidden />
        <span className="footer-item">
          <Archive size={13} aria-hidden />
          {latestBackupSeconds === null
            ? "Latest backup: never"
            : `Latest backup: ${formatUnixSeconds(latestBackupSeconds)}`}
        </span>
        <span className="footer-rule" aria-hidden />
        <span className="footer-item">
          {auth.hasConfig && auth.user && online ? (
            <Cloud size={13} aria-hidden />
          ) : (
            <CloudOff size={13} aria-hidden />
          )}
          {cloud}
        </span>
      </div>
      <div className="footer-right">
        {refresh.running ? (
          <span className="footer-item footer-refresh" role="status">
            <Loader2 size={13} className="spin" aria-hidden />
            {refresh.cancelRequested
              ? "Finishing the current step..."
              : refreshText(
                  refresh.completedInstallations,
                  refresh.totalInstallations,
                  refresh.label,
                )}
            <button
              type="button"
              className="footer-stop"
              disabled={refresh.cancelRequested}
              onClick={() => refresh.requestCancel()}
            >
              Stop
            </button>
          </span>
        ) : (
          <span className="footer-item footer-notice">
            <Sparkles size={13} aria-hidden />
            <span className="footer-notice-text">
              Your game folder is only changed after a restore point.
            </span>
          </span>
        )}
      </div>
    </footer>
  );
}
