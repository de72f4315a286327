import { describe, expect, it, vi } from "vitest";
import {
  ACTIVITY_LOG_EVENT,
  ACTIVITY_LOG_KEY,
  clearActivityLog,
  readActivityLog,
  recordActivity,
  type ActivityEntry,
} from "./activityLog";
import { notificationStore } from "./notifications";
import { registerRebuildableStorage } from "./storage";

const entry = (id: string, at: string, more: Partial<ActivityEntry> = {}): ActivityEntry => ({
  id,
  kind: "clone",
  outcome: "completed",
  at,
  gamePath: "/wow/_retail_",
  title: "Hero → Twink",
  detail: "3 files · 1.0 KB · 1 AddOns switched",
  backupPath: null,
  backupFileName: null,
  packagePath: null,
  errorMessage: null,
  ...more,
});

const stored = () => JSON.parse(window.localStorage.getItem(ACTIVITY_LOG_KEY) ?? "null") as unknown;
const ids = () => readActivityLog().map((e) => e.id);

describe("the activity log", () => {
  it("keeps one entry per job, the newer one, at the front", () => {
    recordActivity(entry("a", "2025-01-01T10:00:00.000Z"));
    recordActivity(entry("b", "2025-01-01T11:00:00.000Z"));
    recordActivity(entry("a", "2025-01-01T12:00:00.000Z", { outcome: "failed" }));
    expect(readActivityLog().map((e) => [e.id, e.outcome])).toEqual([
      ["a", "failed"],
      ["b", "completed"],
    ]);
  });

  it("drops the oldest entry with the 201st", () => {
    for (let i = 0; i < 201; i += 1) {
      const at = new Date(Date.UTC(2025, 0, 1, 0, 0, i)).toISOString();
      recordActivity(entry(`job-${i}`, at));
    }
    const all = ids();
    expect(all).toHaveLength(200);
    expect(all[0]).toBe("job-200");
    expect(all).not.toContain("job-0");
  });

  it.each<[string, string | null]>([
    ["no key", null],
    ["text that is not JSON", "{not json"],
    ["JSON that is not a list", '{"id":"a"}'],
  ])("reads %s as an empty log", (_name, text) => {
    if (text !== null) window.localStorage.setItem(ACTIVITY_LOG_KEY, text);
    expect(readActivityLog()).toEqual([]);
  });

  it("skips entries of an unknown kind or outcome, and the next recording leaves them out", () => {
    window.localStorage.setItem(
      ACTIVITY_LOG_KEY,
      JSON.stringify([
        entry("good", "2025-01-01T10:00:00.000Z"),
        { ...entry("backup", "2025-01-01T11:00:00.000Z"), kind: "backup" },
        { ...entry("odd", "2025-01-01T12:00:00.000Z"), outcome: "paused" },
        { ...entry("no-title", "2025-01-01T13:00:00.000Z"), title: 7 },
        null,
      ]),
    );
    expect(ids()).toEqual(["good"]);
    recordActivity(entry("next", "2025-01-02T10:00:00.000Z"));
    expect((stored() as ActivityEntry[]).map((e) => e.id)).toEqual(["next", "good"]);
  });

  it("lists entries by their time, latest first, whatever order they were recorded in", () => {
    recordActivity(entry("late", "2025-03-01T10:00:00.000Z"));
    recordActivity(entry("early", "2025-01-01T10:00:00.000Z"));
    recordActivity(entry("middle", "2025-02-01T10:00:00.000Z"));
    expect(ids()).toEqual(["late", "middle", "early"]);
  });

  it("tells the window about every change, and clearing removes the key", () => {
    const changes = vi.fn();
    window.addEventListener(ACTIVITY_LOG_EVENT, changes);
    recordActivity(entry("a", "2025-01-01T10:00:00.000Z"));
    clearActivityLog();
    window.removeEventListener(ACTIVITY_LOG_EVENT, changes);
    expect(changes).toHaveBeenCalledTimes(2);
    expect(window.localStorage.getItem(ACTIVITY_LOG_KEY)).toBeNull();
  });

  it("a full storage breaks nothing and says the line was not kept", () => {
    notificationStore.setState({ notifications: [] });
    const setItem = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    let kept = true;
    expect(() => (kept = recordActivity(entry("a", "2025-01-01T10:00:00.000Z")))).not.toThrow();
    setItem.mockRestore();
    expect(kept).toBe(false);
    expect(readActivityLog()).toEqual([]);
    expect(notificationStore.getState().notifications[0]).toMatchObject({
      tone: "error",
      title: "History not saved",
      description:
        "This line of your history could not be saved: this window's storage is full. Hero → Twink is not listed in History.",
    });
  });

  it("makes room by dropping what can be rebuilt, never the player's own data", () => {
    registerRebuildableStorage("ondri.test-lookups:");
    // Local storage holds about five million characters here, as in the web view.
    const filler = "x".repeat(1_000_000);
    let n = 0;
    for (;;) {
      try {
        window.localStorage.setItem(`ondri.test-lookups:${n}`, filler);
        n += 1;
      } catch {
        break;
      }
    }
    window.localStorage.setItem("ondri.settings.v1", "{}");
    expect(n).toBeGreaterThan(0);
    const big = entry("big", "2025-01-01T10:00:00.000Z", { detail: "y".repeat(1_100_000) });
    expect(recordActivity(big)).toBe(true);
    expect(ids()).toEqual(["big"]);
    expect(window.localStorage.getItem("ondri.settings.v1")).toBe("{}");
    expect(window.localStorage.getItem("ondri.test-lookups:0")).toBeNull();
  });
});
