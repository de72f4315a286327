import { create } from "zustand";
import { playerError } from "./playerText";

export type NotificationTone = "success" | "info" | "warning" | "error";

export type Notification = {
  id: string;
  tone: NotificationTone;
  title: string;
  description: string | null;
  createdAt: string;
  read: boolean;
  toastVisible: boolean;
  autoDismissMs: number | null;
  /** The technical text behind a failure told in the player's words; shown behind "Details". */
  detail?: string | null;
};

export type NotifyInput = {
  tone: NotificationTone;
  title: string;
  description?: string | null;
  autoDismissMs?: number | null;
};

export const NOTIFICATION_LIMIT = 50;
export const DEFAULT_DISMISS_MS = 6000;
/**
 * An error's toast goes after half a minute: it stays listed behind the bell, unread, but an old
 * failure does not keep standing over a page the player has moved on from.
 */
export const ERROR_DISMISS_MS = 30000;

type NotificationState = {
  notifications: Notification[];
  notify(input: NotifyInput): string;
  dismissToast(id: string): void;
  markAllRead(): void;
  clearAll(): void;
};

let counter = 0;

export const notificationStore = create<NotificationState>()((set) => ({
  notifications: [],
  notify({ tone, title, description = null, autoDismissMs }) {
    counter += 1;
    // A failure's own text is told in the player's words; the original stays behind "Details".
    const told =
      (tone === "error" || tone === "warning") && description
        ? // A warning names what it checked (an installation's folder): its paths stay.
          playerError(description, description, { paths: tone === "error" })
        : { text: description ?? null, detail: null };
    const entry: Notification = {
      id: `notification-${counter}`,
      tone,
      title,
      description: told.text,
      detail: told.detail,
      createdAt: new Date().toISOString(),
      read: false,
      toastVisible: true,
      autoDismissMs:
        autoDismissMs !== undefined
          ? autoDismissMs
          : tone === "error"
            ? ERROR_DISMISS_MS
            : DEFAULT_DISMISS_MS,
    };
    // The same notice again replaces the toast of the earlier one instead of stacking on it.
    set((state) => ({
      notifications: [
        entry,
        ...state.notifications.map((n) =>
          n.toastVisible && n.title === title ? { ...n, toastVisible: false } : n,
        ),
      ].slice(0, NOTIFICATION_LIMIT),
    }));
    return entry.id;
  },
  dismissToast(id) {
    set((state) => ({
      notifications: state.notifications.map((n) =>
        n.id === id && n.toastVisible ? { ...n, toastVisible: false } : n,
      ),
    }));
  },
  markAllRead() {
    set((state) =>
      state.notifications.some((n) => !n.read)
        ? { notifications: state.notifications.map((n) => (n.read ? n : { ...n, read: true })) }
        : state,
    );
  },
  clearAll: () => set({ notifications: [] }),
}));

const send = (tone: NotificationTone) => (title: string, description?: string | null) =>
  notificationStore.getState().notify({ tone, title, description: description ?? null });

export const notify = {
  success: send("success"),
  info: send("info"),
  warning: send("warning"),
  error: send("error"),
};

export const ANNOUNCED_JOBS_KEY = "ondri.announced-jobs.v1";
export const ANNOUNCED_JOBS_LIMIT = 500;

// Used when session storage cannot be reached at all, so announcements still happen once per page life.
let memoryAnnounced: string[] | null = null;

function readAnnounced(): string[] {
  if (memoryAnnounced) return memoryAnnounced;
  let text: string | null;
  try {
    text = window.sessionStorage.getItem(ANNOUNCED_JOBS_KEY);
  } catch {
    memoryAnnounced = [];
    return memoryAnnounced;
  }
  if (text === null) return [];
  try {
    const parsed: unknown = JSON.parse(text);
    return Array.isArray(parsed) ? parsed.filter((id): id is string => typeof id === "string") : [];
  } catch {
    return [];
  }
}

function writeAnnounced(ids: string[]): void {
  if (memoryAnnounced) {
    memoryAnnounced = ids;
    return;
  }
  try {
    window.sessionStorage.setItem(ANNOUNCED_JOBS_KEY, JSON.stringify(ids));
  } catch {
    // A full or refused storage only risks a second announcement after a reload.
  }
}

/** True the first time a job id is offered in this session, false ever after. */
export function announceOnce(jobId: string): boolean {
  const ids = readAnnounced();
  if (ids.includes(jobId)) return false;
  writeAnnounced([jobId, ...ids].slice(0, ANNOUNCED_JOBS_LIMIT));
  return true;
}

/** For tests: forget the in-memory fallback. */
export function resetAnnouncedMemory(): void {
  memoryAnnounced = null;
}
