import { describe, expect, it } from "vitest";
import { activeTarget, updatesText } from "./Sidebar";
import { cloudStatus, installationStatus, refreshText } from "./Footer";

describe("sidebar highlighting", () => {
  it.each([
    ["profileEditor", null, null, "profiles"],
    ["importUi", null, null, "profiles"],
    ["exportUi", null, null, "profiles"],
    ["cloneUi", null, null, "profiles"],
    ["exploreProfile", null, null, "explore"],
    ["creatorProfile", "someone", "me", "explore"],
    ["creatorProfile", "me", "me", "accountButton"],
    ["account", null, null, "accountButton"],
    ["backups", null, null, "backups"],
  ] as const)("%s (creator %s, user %s) lights %s", (page, creator, user, expected) => {
    expect(activeTarget(page, creator, user)).toBe(expected);
  });
});

describe("the sidebar's My UIs entry", () => {
  it.each([
    [1, "1 update"],
    [3, "3 updates"],
  ])("with %i installed UIs to update reads %s", (n, text) => {
    expect(updatesText(n)).toBe(text);
  });
});

describe("footer", () => {
  it.each([
    [false, true, "WoW installation desktop only"],
    [true, false, "WoW installation pending"],
    [true, true, "WoW installation ready"],
  ])("desktop %s, ready %s: %s", (desktop, ready, text) => {
    expect(installationStatus(desktop, ready).text).toBe(text);
  });

  it.each([
    [false, true, true, "Cloud not configured"],
    [true, true, false, "Cloud connecting..."],
    [true, false, true, "Cloud account connected"],
    [true, false, false, "Cloud signed out"],
  ])("configured %s, loading %s, signed in %s: %s", (configured, loading, signedIn, text) => {
    expect(cloudStatus(configured, loading, signedIn)).toBe(text);
  });

  it("says the cloud is offline when the system has no connection, signed in or not", () => {
    expect(cloudStatus(true, false, true, false)).toBe("Cloud offline — no internet connection");
    expect(cloudStatus(true, true, false, false)).toBe("Cloud offline — no internet connection");
    expect(cloudStatus(false, false, false, false)).toBe("Cloud not configured");
  });

  it.each([
    [0, 2, "Retail: reading AddOns", "Refreshing 1 of 2 — Retail: reading AddOns"],
    [2, 2, "Classic Era: done", "Refreshing 2 of 2 — Classic Era: done"],
    [0, 1, null, "Refreshing 1 of 1"],
  ])("refresh %i of %i with %s", (completed, total, label, text) => {
    expect(refreshText(completed, total, label)).toBe(text);
  });
});
