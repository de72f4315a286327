import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, reject } from "./testing/fakeShell";
import {
  checkForUpdate,
  dismissals,
  dismissUpdateNotice,
  isUnreachableFailure,
  isUpdateNoticeDismissed,
  updateInstall,
  updateProgressPercent,
} from "./update";

let shell: ReturnType<typeof installFakeShell> | null = null;
beforeEach(() => {
  updateInstall.setState({
    phase: "idle",
    progress: null,
    error: null,
    stopping: false,
    dismissedError: null,
  });
  dismissals.setState({ bar: null, prompt: null });
});
afterEach(() => {
  shell?.remove();
  vi.restoreAllMocks();
});

describe("the update check", () => {
  it.each<[unknown, boolean]>([
    ["updater: network request failed: Couldn't connect to server", true],
    [new Error("Request TIMED OUT after 30 s"), true],
    [{ message: "DNS lookup failed" }, true],
    ["the updater is not available", true],
    ["Connection reset", true],
    ["timeout", true],
    ["The feed said no", false],
    [{ code: 7 }, false],
  ])("%s reads as an unreachable feed: %s", (failure, unreachable) => {
    expect(isUnreachableFailure(failure)).toBe(unreachable);
  });

  it("an unreachable feed shows nothing; any other failure is the check's error", async () => {
    shell = installFakeShell({
      "updater.check": () => reject("updater: network request failed: timed out"),
    });
    await expect(checkForUpdate()).resolves.toEqual({ update: null, reachable: false });
    shell.remove();
    shell = installFakeShell({
      "updater.check": () => reject("The signature is not the release's"),
    });
    await expect(checkForUpdate()).rejects.toThrow("The signature is not the release's");
  });

  it.each<[number, number | null, number]>([
    [10, null, 0],
    [10, 0, 0],
    [1, 3, 33],
    [2, 3, 67],
    [5, 4, 100],
  ])("%d of %s bytes is %d percent", (downloadedBytes, totalBytes, percent) => {
    expect(updateProgressPercent({ downloadedBytes, totalBytes })).toBe(percent);
  });

  it("remembers a dismissal when session storage cannot be used", () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    dismissUpdateNotice("bar", "1.7.0");
    expect(isUpdateNoticeDismissed("bar", "1.7.0")).toBe(true);
    expect(isUpdateNoticeDismissed("bar", "1.8.0")).toBe(false);
    expect(isUpdateNoticeDismissed("prompt", "1.7.0")).toBe(false);
  });
});
