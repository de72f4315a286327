import { afterEach } from "vitest";
import { cleanup, configure } from "@testing-library/react";
import { resetScanCacheMemory } from "./hooks/scans";

// A wait for something the page will show ends as soon as it shows; the limit
// only says when to give up. The library's own second is too short for a
// machine busy with other builds and test runs.
configure({ asyncUtilTimeout: 20_000 });

afterEach(() => {
  cleanup();
  delete (window as { __ONDRI_DESKTOP__?: boolean }).__ONDRI_DESKTOP__;
  window.localStorage.clear();
  window.sessionStorage.clear();
  resetScanCacheMemory();
});
