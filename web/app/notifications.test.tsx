import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  ANNOUNCED_JOBS_KEY,
  announceOnce,
  notificationStore,
  notify,
  resetAnnouncedMemory,
} from "./notifications";
import { NotificationBell, ToastStack, bellLabel } from "./NotificationCenter";
import type { RunningJob } from "../hooks/useRunningJobs";

beforeEach(() => notificationStore.setState({ notifications: [] }));
afterEach(() => {
  vi.useRealTimers();
  resetAnnouncedMemory();
});

const titles = () => notificationStore.getState().notifications.map((n) => n.title);

describe("notification store", () => {
  it("keeps the newest 50, newest first", () => {
    for (let i = 1; i <= 51; i += 1) notify.info(`n${i}`);
    expect(titles()).toHaveLength(50);
    expect(titles()[0]).toBe("n51");
    expect(titles()).not.toContain("n1");
  });

  it("errors leave after half a minute, other tones after 6 seconds, unless told otherwise", () => {
    notify.error("e");
    notify.success("s");
    notificationStore.getState().notify({ tone: "warning", title: "w", autoDismissMs: null });
    const byTitle = Object.fromEntries(
      notificationStore.getState().notifications.map((n) => [n.title, n.autoDismissMs]),
    );
    expect(byTitle).toEqual({ e: 30000, s: 6000, w: null });
  });

  it("tells a failure's technical text in the player's words, keeping it as the detail", () => {
    notify.error("Publishing failed", "new row violates row-level security policy for table x");
    notify.error("Publishing failed", "Empty reply from server");
    notify.error("Creating a package failed", "Creating export failed: No space left on device");
    const [third, second, first] = notificationStore.getState().notifications;
    expect(first?.description).toMatch(/^You are no longer signed in/);
    expect(first?.detail).toBe("new row violates row-level security policy for table x");
    expect(second?.description).toMatch(/^The connection to the internet was lost/);
    expect(third?.description).toBe("Creating export failed: No space left on device");
    expect(third?.detail).toBeNull();
  });

  it("a notice given again takes the place of the earlier one's toast", () => {
    notify.error("Publishing failed", "Empty reply from server");
    notify.error("Publishing failed", "Empty reply from server");
    notify.error("Other");
    const visible = notificationStore
      .getState()
      .notifications.filter((n) => n.toastVisible)
      .map((n) => n.title);
    expect(visible).toEqual(["Other", "Publishing failed"]);
    expect(notificationStore.getState().notifications).toHaveLength(3);
  });
});

describe("toasts", () => {
  it("show the three newest; closing one brings the fourth in and only then starts its timer", () => {
    vi.useFakeTimers();
    render(<ToastStack />);
    act(() => {
      notify.success("first");
      vi.advanceTimersByTime(5000);
      notify.error("second");
      notify.error("third");
      notify.error("fourth");
    });
    expect(screen.queryByText("first")).toBeNull();
    expect(screen.getAllByRole("alert")).toHaveLength(3);

    // "first" has been waiting 5 s behind the others: a running timer would fire 1 s after it shows.
    act(() => {
      fireEvent.click(screen.getByRole("button", { name: "Dismiss notification: fourth" }));
    });
    expect(screen.getByText("first")).toBeTruthy();
    act(() => {
      vi.advanceTimersByTime(5900);
    });
    expect(screen.getByText("first")).toBeTruthy();
    act(() => {
      vi.advanceTimersByTime(200);
    });
    expect(screen.queryByText("first")).toBeNull();
    expect(titles()).toContain("first");
  });

  it("an error toast stays for half a minute, then only in the centre", () => {
    vi.useFakeTimers();
    render(<ToastStack />);
    act(() => {
      notify.error("Restore failed", "The restore point could not be applied.");
    });
    act(() => {
      vi.advanceTimersByTime(20_000);
    });
    expect(screen.getByText("Restore failed")).toBeTruthy();
    act(() => {
      vi.advanceTimersByTime(10_001);
    });
    expect(screen.queryByText("Restore failed")).toBeNull();
    expect(notificationStore.getState().notifications).toHaveLength(1);
  });
});

const job = (overrides: Partial<RunningJob> = {}): RunningJob => ({
  id: "backup-1-1",
  title: "Creating a restore point",
  percent: 37,
  page: "backups",
  stopping: false,
  stop: vi.fn(),
  ...overrides,
});

describe("notification centre", () => {
  it.each<[number, number, string]>([
    [0, 0, "Notifications, none unread"],
    [1, 0, "Notifications, 1 job running, none unread"],
    [2, 3, "Notifications, 2 jobs running, 3 unread"],
  ])("%i jobs and %i unread read as %s", (jobs, unread, label) => {
    expect(bellLabel(jobs, unread)).toBe(label);
  });

  it("opening clears the unread badge; the pulsing dot stays while a job runs", () => {
    for (let i = 0; i < 12; i += 1) notify.info(`n${i}`);
    render(<NotificationBell runningJobs={[job()]} />);
    expect(screen.getByTestId("bell-badge").textContent).toBe("9+");
    fireEvent.click(
      screen.getByRole("button", { name: "Notifications, 1 job running, 12 unread" }),
    );
    expect(screen.queryByTestId("bell-badge")).toBeNull();
    expect(screen.getByTestId("bell-dot")).toBeTruthy();
    expect(screen.getByText("Running now")).toBeTruthy();
    expect(screen.getByText("37%")).toBeTruthy();
  });

  it("Stop names the job and turns into Stopping… while it stops", () => {
    const stop = vi.fn();
    const { rerender } = render(<NotificationBell runningJobs={[job({ stop })]} />);
    fireEvent.click(screen.getByRole("button", { name: /^Notifications/ }));
    fireEvent.click(screen.getByRole("button", { name: "Stop creating a restore point" }));
    expect(stop).toHaveBeenCalledTimes(1);
    rerender(<NotificationBell runningJobs={[job({ stop, stopping: true })]} />);
    const button = screen.getByRole<HTMLButtonElement>("button", {
      name: "Stop creating a restore point",
    });
    expect(button.textContent).toBe("Stopping…");
    expect(button.disabled).toBe(true);
  });

  it.each<[RunningJob[], boolean, string]>([
    [[], false, "You are all caught up"],
    [[job()], false, "Results appear here once a job has finished."],
  ])("an empty centre says what will appear", (jobs, _unused, text) => {
    render(<NotificationBell runningJobs={jobs} />);
    fireEvent.click(screen.getByRole("button", { name: /^Notifications/ }));
    expect(screen.getByText(text)).toBeTruthy();
  });

  it("Escape and a press outside close the panel; Clear all empties it", () => {
    notify.success("Backup completed");
    render(
      <div>
        <NotificationBell runningJobs={[]} />
        <p>outside</p>
      </div>,
    );
    const bell = screen.getByRole("button", { name: /^Notifications/ });
    fireEvent.click(bell);
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    fireEvent.click(bell);
    fireEvent.pointerDown(screen.getByText("outside"));
    expect(screen.queryByRole("dialog")).toBeNull();
    fireEvent.click(bell);
    fireEvent.click(screen.getByRole("button", { name: "Clear all" }));
    expect(titles()).toEqual([]);
  });
});

describe("announceOnce", () => {
  it.each<[string, string | null]>([
    ["nothing stored", null],
    ["text that is not JSON", "{oops"],
    ["JSON that is not a list", '{"a":1}'],
    ["a list with foreign members", '[1, null, "export-9-9"]'],
  ])("with %s announces once", (_name, stored) => {
    if (stored !== null) window.sessionStorage.setItem(ANNOUNCED_JOBS_KEY, stored);
    expect(announceOnce("backup-1-1")).toBe(true);
    expect(announceOnce("backup-1-1")).toBe(false);
    expect((JSON.parse(window.sessionStorage.getItem(ANNOUNCED_JOBS_KEY)!) as unknown[])[0]).toBe(
      "backup-1-1",
    );
  });

  it("keeps the newest 500 ids", () => {
    for (let i = 0; i < 501; i += 1) announceOnce(`job-${i}`);
    const ids = JSON.parse(window.sessionStorage.getItem(ANNOUNCED_JOBS_KEY)!) as string[];
    expect(ids).toHaveLength(500);
    expect(ids[0]).toBe("job-500");
    expect(announceOnce("job-0")).toBe(true);
  });

  it("without session storage it still announces once per page life", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    expect(announceOnce("export-1-1")).toBe(true);
    expect(announceOnce("export-1-1")).toBe(false);
  });

  it("a storage that refuses writes does not block the announcement", () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("quota");
    });
    expect(announceOnce("export-2-2")).toBe(true);
  });
});
