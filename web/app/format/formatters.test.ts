import { describe, expect, it } from "vitest";
import {
  formatBytes,
  formatClock,
  formatCount,
  formatDate,
  formatDateTime,
  formatRelativeTime,
  formatRelativeUnix,
  formatUnixSeconds,
  unixSecondsToMs,
} from "./formatters";

describe("formatBytes", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [102_400, "100 KB"],
    [120 * 1024 * 1024, "120 MB"],
    [5 * 1024 ** 3, "5.0 GB"],
    [2048 * 1024 ** 4, "2048 TB"],
    ["52428800", "50.0 MB"],
    [-1, "Unknown"],
    [Number.NaN, "Unknown"],
    [null, "Unknown"],
    ["12 bytes", "Unknown"],
  ])("%s gives %s", (input, expected) => {
    expect(formatBytes(input)).toBe(expected);
  });
});

describe("formatCount", () => {
  it.each([
    [0, "0"],
    [999, "999"],
    [1000, "1.0k"],
    [1250, "1.2k"],
    [9999, "9.9k"],
    [15_300, "15k"],
    [-3, "Unknown"],
  ])("%s gives %s", (input, expected) => {
    expect(formatCount(input)).toBe(expected);
  });
});

describe("dates", () => {
  const instant = new Date(2026, 2, 5, 9, 7, 3);

  it("uses day-before-month and a 24-hour clock", () => {
    expect(formatDate(instant)).toBe("5 Mar 2026");
    expect(formatDateTime(instant)).toMatch(/^5 Mar 2026,? 09:07$/);
    expect(formatDateTime(new Date(2026, 2, 5, 21, 30))).toMatch(/21:30$/);
  });

  it.each([[null], [""], ["   "], ["soon"]])("seconds %j cannot be shown", (input) => {
    expect(formatUnixSeconds(input)).toBe("Unknown");
    expect(unixSecondsToMs(input)).toBeNull();
  });

  it("reads decimal seconds as the core writes them", () => {
    const seconds = Math.floor(instant.getTime() / 1000);
    expect(unixSecondsToMs(String(seconds))).toBe(seconds * 1000);
    expect(formatUnixSeconds(String(seconds))).toBe(formatDateTime(seconds * 1000));
    expect(formatClock(seconds)).toBe("09:07:03");
  });

  it.each([[null], [undefined], ["abc"]])("formatClock of %j is the empty clock", (input) => {
    expect(formatClock(input)).toBe("--:--:--");
  });

  it("an invalid date is Unknown", () => {
    expect(formatDateTime("not a date")).toBe("Unknown");
  });
});

describe("formatRelativeTime", () => {
  const now = new Date(2026, 5, 10, 12, 0, 0).getTime();
  const ago = (seconds: number) => now - seconds * 1000;

  it.each([
    [59, "just now"],
    [60, "1 min ago"],
    [59 * 60 + 59, "59 min ago"],
    [61 * 60, "1 h ago"],
    [23 * 3600 + 3599, "23 h ago"],
    [86_400, "1 d ago"],
    [6 * 86_400 + 86_399, "6 d ago"],
    [-86_400, "just now"],
  ])("%i seconds ago gives %s", (seconds, expected) => {
    expect(formatRelativeTime(ago(seconds), now)).toBe(expected);
  });

  it("from seven days on shows the date and time", () => {
    const eightDays = ago(8 * 86_400);
    expect(formatRelativeTime(eightDays, now)).toBe(formatDateTime(eightDays));
  });

  it("takes seconds since 1970 as text", () => {
    expect(formatRelativeUnix(String(Math.floor(ago(120) / 1000)), now)).toBe("2 min ago");
  });
});
