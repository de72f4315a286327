import { afterAll, afterEach, beforeAll, vi } from "vitest";
import { cleanup, configure } from "@testing-library/react";
import { resetMinuteTimer, resetRenewalAttempt } from "./app/account/blizzard";
import { resetBackendClient } from "./app/backend";
import { resetBridge } from "./app/bridge";
import { resetCurseForgeApiKey } from "./app/commands";
import { navigationStore } from "./app/navigation";
import { notificationStore, resetAnnouncedMemory } from "./app/notifications";
import { provideAddonIdentifier, refreshProgress } from "./app/refresh";
import { resetAppSettingsMemory } from "./app/settings";
import { dismissals, updateInstall } from "./app/update";
import { letRendersSettleAfterWaits } from "./app/testing/waits";
import { resetIdentificationJobs } from "./app/addons/addonIdentity";
import { resetCurseForgeCatalog } from "./app/addons/curseForgeClient";
import { resetScanCacheMemory } from "./app/addons/scans";
import { librarySyncStore, resetLibrarySyncMemory } from "./hooks/useProfileLibrary";
import { addonsListState } from "./pages/addons/AddonsTab";

// A wait for something the page will show ends as soon as it shows; the limit
// only says when to give up. The library's own second is too short for a
// machine busy with other builds and test runs.
configure({ asyncUtilTimeout: 20_000 });
letRendersSettleAfterWaits();

// Animation frames come on the real clock, as the window's do whatever a page's timers are. The
// document's own frames run on the global setInterval: one asked for while a test has faked it,
// and still pending when the real timers come back, would hold every later frame of the file.
{
  const later = globalThis.setTimeout.bind(globalThis);
  const cancel = globalThis.clearTimeout.bind(globalThis);
  window.requestAnimationFrame = (callback) =>
    later(() => callback(performance.now()), 16) as unknown as number;
  window.cancelAnimationFrame = (handle) => cancel(handle);
}

// The test files of a worker share their modules (the run is not isolated: it
// costs a fifth of one that is), so each file starts from what the interface
// holds when it loads, and leaves no timer of its own behind.
type Store = { getInitialState(): object; setState(state: object, replace: true): void };
const stores: Store[] = [
  navigationStore,
  notificationStore,
  refreshProgress,
  dismissals,
  updateInstall,
  librarySyncStore,
  addonsListState,
];
beforeAll(() => {
  for (const store of stores) store.setState(store.getInitialState(), true);
  resetBridge();
  provideAddonIdentifier(null);
  resetAppSettingsMemory();
  resetBackendClient();
  resetMinuteTimer();
  resetRenewalAttempt();
  resetAnnouncedMemory();
  resetIdentificationJobs();
  resetLibrarySyncMemory();
  resetCurseForgeCatalog();
  resetCurseForgeApiKey();
  resetScanCacheMemory();
});
afterAll(() => {
  vi.useRealTimers();
});

afterEach(() => {
  cleanup();
  delete (window as { __ONDRI_DESKTOP__?: boolean }).__ONDRI_DESKTOP__;
  window.localStorage.clear();
  window.sessionStorage.clear();
  resetScanCacheMemory();
});
