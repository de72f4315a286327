import { afterEach } from "vitest";
import { cleanup } from "@testing-library/react";

afterEach(() => {
  cleanup();
  delete (window as { __ONDRI_DESKTOP__?: boolean }).__ONDRI_DESKTOP__;
  window.localStorage.clear();
  window.sessionStorage.clear();
});
