import { act, renderHook } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { ACTIVITY_LOG_KEY, recordActivity, type ActivityEntry } from "../app/activityLog";
import { useActivityLog } from "./useActivityLog";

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

describe("useActivityLog", () => {
  it("follows this window's changes and another window's clearing", () => {
    recordActivity(entry("a", "2025-01-01T10:00:00.000Z"));
    const { result } = renderHook(() => useActivityLog());
    expect(result.current.entries.map((e) => e.id)).toEqual(["a"]);

    act(() => {
      result.current.record(entry("b", "2025-01-02T10:00:00.000Z"));
    });
    expect(result.current.entries.map((e) => e.id)).toEqual(["b", "a"]);

    // Another window of the web view clears the log: this one learns of it by a storage event.
    act(() => {
      window.localStorage.removeItem(ACTIVITY_LOG_KEY);
      window.dispatchEvent(new StorageEvent("storage", { key: ACTIVITY_LOG_KEY }));
    });
    expect(result.current.entries).toEqual([]);
  });
});
