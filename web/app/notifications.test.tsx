import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  ANNOUNCED_JOBS_KEY,
  announceOnce,
  notificationStore,
  notify,
  resetAnnouncedMemory,
} from "./notifications";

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
