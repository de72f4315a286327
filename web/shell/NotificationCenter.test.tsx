import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { notificationStore, notify, resetAnnouncedMemory } from "../app/notifications";
import { NotificationBell, ToastStack, bellLabel, toastBottom } from "./NotificationCenter";
import type { RunningJob } from "../hooks/useRunningJobs";

beforeEach(() => notificationStore.setState({ notifications: [] }));
afterEach(() => {
  vi.useRealTimers();
  resetAnnouncedMemory();
});

const titles = () => notificationStore.getState().notifications.map((n) => n.title);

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

describe("the toast stack's place", () => {
  const viewport = { width: 1024, height: 640 };
  it.each([
    ["no wizard footer", null, 48],
    ["a footer low in the window, under the stack", { top: 560, bottom: 600, right: 1000 }, 92],
    ["a footer scrolled out of sight", { top: 700, bottom: 740, right: 1000 }, 48],
    ["a footer high up the window", { top: 200, bottom: 240, right: 1000 }, 48],
    ["a footer that ends left of the stack", { top: 560, bottom: 600, right: 500 }, 48],
  ])("%s", (_name, footer, bottom) => {
    expect(toastBottom(footer, viewport)).toBe(bottom);
  });
});
