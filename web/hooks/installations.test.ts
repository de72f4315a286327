import { afterEach, describe, expect, it } from "vitest";
import { installFakeShell } from "../app/testing/fakeShell";
import { detectWowInstallations } from "../app/commands";
import { loadInstallationState } from "./installations";

let shell: ReturnType<typeof installFakeShell> | null = null;
afterEach(() => shell?.remove());

describe("detected installations", () => {
  it("refuses a flavour the core does not name", async () => {
    shell = installFakeShell({
      detect_wow_installations: () => [
        { gamePath: "/wow/_retail_", version: "11.1", type: "beta" },
      ],
    });
    await expect(detectWowInstallations()).rejects.toThrow(
      "The WoW detection command returned an invalid response.",
    );
  });
});

describe("saved installation state", () => {
  it("refuses a stored value of the wrong shape", async () => {
    shell = installFakeShell({ "store.get": () => ({ installations: "retail" }) });
    await expect(loadInstallationState()).rejects.toThrow(
      "Could not load saved WoW installations. Saved WoW installation data is invalid. Run detection again after resetting the app store.",
    );
  });

  it("reads nothing stored as the empty state", async () => {
    shell = installFakeShell({ "store.get": () => null });
    await expect(loadInstallationState()).resolves.toMatchObject({
      installations: [],
      selectedGamePath: null,
    });
    expect(shell.calls).toEqual([
      { cmd: "store.get", args: { path: "ondri-settings.json", key: "wowInstallationState" } },
    ]);
  });
});
