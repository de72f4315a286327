import { useEffect, useRef, useState } from "react";
import {
  AlertCircle,
  AlertTriangle,
  Bell,
  CheckCircle2,
  Info,
  Loader2,
  X,
  type LucideIcon,
} from "lucide-react";
import { notificationStore, type Notification, type NotificationTone } from "../app/notifications";
import { navigationStore } from "../app/navigation";
import { openCommunityChat, openFeedbackPage } from "../app/links";
import { formatRelativeTime } from "../app/format/formatters";
import { Details } from "../components/controls";
import type { RunningJob } from "../hooks/useRunningJobs";

export const TONE_ICONS: Record<NotificationTone, LucideIcon> = {
  success: CheckCircle2,
  info: Info,
  warning: AlertTriangle,
  error: AlertCircle,
};

export function bellLabel(jobs: number, unread: number): string {
  const running = jobs === 0 ? "" : `${jobs === 1 ? "1 job running" : `${jobs} jobs running`}, `;
  return `Notifications, ${running}${unread === 0 ? "none unread" : `${unread} unread`}`;
}

function NotificationRow({ notification }: { notification: Notification }) {
  const Icon = TONE_ICONS[notification.tone];
  return (
    <li className="notice-row">
      <Icon size={16} className={`tone-${notification.tone}`} aria-hidden />
      <div className="notice-text">
        <div className="notice-title">{notification.title}</div>
        {notification.description ? (
          <div className="notice-description">{notification.description}</div>
        ) : null}
        <Details text={notification.detail} />
        <div className="notice-time">{formatRelativeTime(notification.createdAt)}</div>
      </div>
    </li>
  );
}

function JobRow({ job, close }: { job: RunningJob; close: () => void }) {
  const percent = Math.max(0, Math.min(100, Math.round(job.percent)));
  return (
    <li className="job-row">
      <button
        type="button"
        className="job-open"
        onClick={() => {
          navigationStore.getState().setCurrentPage(job.page);
          close();
        }}
      >
        <Loader2 size={15} className="spin tone-info" aria-hidden />
        <span className="job-text">
          <span className="job-title">{job.title}</span>
          <span className="job-bar">
            <span className="job-bar-fill" style={{ width: `${percent}%` }} />
          </span>
        </span>
        <span className="job-percent">{`${percent}%`}</span>
      </button>
      <button
        type="button"
        className="btn btn-ghost btn-sm"
        aria-label={`Stop ${job.title.toLowerCase()}`}
        disabled={job.stopping}
        onClick={job.stop}
      >
        <span className="btn-label">{job.stopping ? "Stopping…" : "Stop"}</span>
      </button>
    </li>
  );
}

export function NotificationBell({ runningJobs }: { runningJobs: RunningJob[] }) {
  const notifications = notificationStore((s) => s.notifications);
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const unread = notifications.filter((n) => !n.read).length;

  useEffect(() => {
    if (open) notificationStore.getState().markAllRead();
  }, [open, notifications]);

  useEffect(() => {
    if (!open) return;
    const onPointer = (event: PointerEvent) => {
      if (root.current && event.target instanceof Node && !root.current.contains(event.target))
        setOpen(false);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") setOpen(false);
    };
    document.addEventListener("pointerdown", onPointer);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("pointerdown", onPointer);
      document.removeEventListener("keydown", onKey);
    };
  }, [open]);

  const close = () => setOpen(false);
  return (
    <div className="bell" ref={root}>
      <button
        type="button"
        className={`title-button ${open ? "title-button-on" : ""}`}
        aria-label={bellLabel(runningJobs.length, unread)}
        aria-haspopup="dialog"
        aria-expanded={open}
        onClick={() => setOpen((value) => !value)}
      >
        <Bell size={16} aria-hidden />
        {unread > 0 ? (
          <span className="bell-badge" data-testid="bell-badge">
            {unread > 9 ? "9+" : unread}
          </span>
        ) : runningJobs.length > 0 ? (
          <span className="bell-dot" data-testid="bell-dot" />
        ) : null}
      </button>
      {open ? (
        <div className="notice-panel glass" role="dialog" aria-label="Notifications">
          <div className="notice-head">
            <h2>Notifications</h2>
            {notifications.length > 0 ? (
              <button
                type="button"
                className="link-button"
                onClick={() => notificationStore.getState().clearAll()}
              >
                Clear all
              </button>
            ) : null}
          </div>
          {runningJobs.length > 0 ? (
            <section className="notice-section">
              <h3>Running now</h3>
              <ul>
                {runningJobs.map((job) => (
                  <JobRow key={job.id} job={job} close={close} />
                ))}
              </ul>
            </section>
          ) : null}
          {notifications.length === 0 ? (
            runningJobs.length > 0 ? (
              <p className="notice-empty-line">Results appear here once a job has finished.</p>
            ) : (
              <div className="notice-empty">
                <CheckCircle2 size={22} aria-hidden />
                <strong>You are all caught up</strong>
                <span>Backups, imports and exports report their result here.</span>
              </div>
            )
          ) : (
            <ul className="notice-list">
              {notifications.map((n) => (
                <NotificationRow key={n.id} notification={n} />
              ))}
            </ul>
          )}
          <div className="notice-foot">
            <span>Something wrong, or missing?</span>
            <button type="button" className="link-button" onClick={() => void openFeedbackPage()}>
              Tell us
            </button>
            <button type="button" className="link-button" onClick={() => void openCommunityChat()}>
              Discord
            </button>
          </div>
        </div>
      ) : null}
    </div>
  );
}

function Toast({ notification }: { notification: Notification }) {
  const Icon = TONE_ICONS[notification.tone];
  const { id, autoDismissMs } = notification;
  useEffect(() => {
    if (autoDismissMs === null) return;
    const timer = setTimeout(() => notificationStore.getState().dismissToast(id), autoDismissMs);
    return () => clearTimeout(timer);
  }, [id, autoDismissMs]);
  return (
    <div
      className={`toast glass toast-${notification.tone}`}
      role={notification.tone === "error" ? "alert" : "status"}
    >
      <Icon size={18} className={`tone-${notification.tone}`} aria-hidden />
      <div className="toast-text">
        <div className="toast-title">{notification.title}</div>
        {notification.description ? (
          <div className="toast-description selectable">{notification.description}</div>
        ) : null}
        <Details text={notification.detail} />
      </div>
      <button
        type="button"
        className="toast-close"
        aria-label={`Dismiss notification: ${notification.title}`}
        onClick={() => notificationStore.getState().dismissToast(id)}
      >
        <X size={14} aria-hidden />
      </button>
    </div>
  );
}

export const VISIBLE_TOASTS = 3;

const TOAST_BOTTOM = 48;
const TOAST_WIDTH = 360;

/**
 * How far above the window's bottom the stack starts: past a wizard's footer when that footer
 * shows in the lower part of the window under the stack, so no toast covers its buttons.
 */
export function toastBottom(
  footer: { top: number; bottom: number; right: number } | null,
  viewport: { width: number; height: number },
): number {
  if (footer === null) return TOAST_BOTTOM;
  const underStack = footer.right > viewport.width - TOAST_WIDTH;
  const visible = footer.bottom > 0 && footer.top < viewport.height;
  const low = footer.top > viewport.height * 0.5;
  if (!underStack || !visible || !low) return TOAST_BOTTOM;
  return Math.max(TOAST_BOTTOM, Math.round(viewport.height - footer.top + 12));
}

function useToastBottom(active: boolean): number {
  const [bottom, setBottom] = useState(TOAST_BOTTOM);
  useEffect(() => {
    if (!active) return;
    let frame = 0;
    const measure = () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => {
        const footers = [...document.querySelectorAll(".wizard-footer")];
        const rect = footers.at(-1)?.getBoundingClientRect() ?? null;
        setBottom(toastBottom(rect, { width: window.innerWidth, height: window.innerHeight }));
      });
    };
    measure();
    window.addEventListener("resize", measure);
    // Scrolling of any scroller (the content area) moves the footer.
    document.addEventListener("scroll", measure, true);
    const observer = typeof MutationObserver === "undefined" ? null : new MutationObserver(measure);
    observer?.observe(document.body, { childList: true, subtree: true });
    return () => {
      cancelAnimationFrame(frame);
      window.removeEventListener("resize", measure);
      document.removeEventListener("scroll", measure, true);
      observer?.disconnect();
    };
  }, [active]);
  return bottom;
}

/** The three newest visible toasts; a toast mounts, and starts its timer, only once it is shown. */
export function ToastStack() {
  const notifications = notificationStore((s) => s.notifications);
  const shown = notifications.filter((n) => n.toastVisible).slice(0, VISIBLE_TOASTS);
  const bottom = useToastBottom(shown.length > 0);
  return (
    <div className="toast-stack" aria-live="polite" style={{ bottom }}>
      {shown.map((n) => (
        <Toast key={n.id} notification={n} />
      ))}
    </div>
  );
}
