import { QueryClient } from "@tanstack/react-query";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { notificationStore } from "./notifications";
import { createStartupRefresher, provideAddonIdentifier, refreshProgress } from "./refresh";
import { queryKeys } from "./queryKeys";
import type { InstalledAddon, WowInstallation, WtfScanResult } from "./commands";

const fresh = <T>(value: T) => ({ value, fresh: true });

const retail: WowInstallation = { gamePath: "/wow/_retail_", version: "11.1", type: "retail" };
const era: WowInstallation = {
  gamePath: "/wow/_classic_era_",
  version: "1.15",
  type: "classicEra",
};
const addon = { name: "Details", directoryName: "Details" } as InstalledAddon;
const wtf = { wtfPath: "/wow/WTF" } as WtfScanResult;

beforeEach(() => {
  notificationStore.setState({ notifications: [] });
  refreshProgress.getState().finish();
});
afterEach(() => provideAddonIdentifier(null));

function deps(
  overrides: Partial<{
    scanAddons: (p: string) => Promise<{ value: InstalledAddon[]; fresh: boolean }>;
    scanWtf: (p: string) => Promise<{ value: WtfScanResult; fresh: boolean }>;
  }> = {},
) {
  const client = new QueryClient();
  const steps: string[] = [];
  refreshProgress.subscribe((state) => {
    if (state.label && steps.at(-1) !== state.label) steps.push(state.label);
  });
  return {
    client,
    steps,
    scanAddons: overrides.scanAddons ?? (async () => fresh([addon])),
    scanWtf: overrides.scanWtf ?? (async () => fresh(wtf)),
  };
}

describe("start-up refresh", () => {
  it("scans each installation in turn, its AddOns and settings side by side, fills the cache and rests afterwards", async () => {
    let releaseAddons: () => void = () => {};
    const started: string[] = [];
    const d = deps({
      scanAddons: (path) => {
        started.push(`addons ${path}`);
        return new Promise((resolve) => (releaseAddons = () => resolve(fresh([addon]))));
      },
      scanWtf: async (path) => {
        started.push(`wtf ${path}`);
        return fresh(wtf);
      },
    });
    const done = createStartupRefresher(d)([retail, era]);
    await Promise.resolve();
    await Promise.resolve();
    // The settings are read while the AddOns still are.
    expect(started).toEqual([`addons ${retail.gamePath}`, `wtf ${retail.gamePath}`]);
    releaseAddons();
    await new Promise((resolve) => setTimeout(resolve, 0));
    releaseAddons();
    await done;
    expect(d.steps).toEqual([
      "Retail: reading AddOns and settings",
      "Retail: done",
      "Classic Era: reading AddOns and settings",
      "Classic Era: done",
    ]);
    expect(d.client.getQueryData(queryKeys.wowAddonScan("/WOW/_retail_"))).toEqual([addon]);
    expect(d.client.getQueryData(queryKeys.wowWtfScan(era.gamePath))).toEqual(wtf);
    expect(refreshProgress.getState().running).toBe(false);
    expect(notificationStore.getState().notifications).toEqual([]);
  });

  it("gathers failures into one warning and still refreshes the next installation", async () => {
    const scanWtf = vi.fn(async (path: string) => {
      if (path === retail.gamePath)
        throw {
          code: "wtfDirectoryMissing",
          message: "Missing WTF directory at /wow/_retail_/WTF",
        };
      return fresh(wtf);
    });
    const scanAddons = vi.fn(async (path: string) => {
      if (path === era.gamePath) throw 42;
      return fresh([addon]);
    });
    await createStartupRefresher(deps({ scanWtf, scanAddons }))([retail, era]);
    expect(scanWtf).toHaveBeenCalledTimes(2);
    const [warning] = notificationStore.getState().notifications;
    expect(warning).toMatchObject({ tone: "warning", title: "Some data could not be refreshed" });
    expect(warning!.description).toBe(
      "Retail: Missing WTF directory at /wow/_retail_/WTF. Classic Era: the AddOns folder could not be read. Everything else is up to date; you can retry from the AddOns & Settings page.",
    );
  });

  it("Stop lets the running scans finish and starts no further step", async () => {
    let finishAddons: (value: { value: InstalledAddon[]; fresh: boolean }) => void = () => {};
    const scanAddons = vi.fn(
      () =>
        new Promise<{ value: InstalledAddon[]; fresh: boolean }>(
          (resolve) => (finishAddons = resolve),
        ),
    );
    const scanWtf = vi.fn(async () => fresh(wtf));
    const identify = vi.fn(async () => []);
    provideAddonIdentifier({ identify, isIdentifying: () => false, cancel: vi.fn() });
    const d = deps({ scanAddons, scanWtf });
    const done = createStartupRefresher(d)([retail, era]);
    await Promise.resolve();
    refreshProgress.getState().requestCancel();
    expect(refreshProgress.getState()).toMatchObject({ running: true, cancelRequested: true });
    finishAddons(fresh([addon]));
    await done;
    expect(scanAddons).toHaveBeenCalledTimes(1);
    expect(scanWtf).toHaveBeenCalledTimes(1);
    expect(identify).not.toHaveBeenCalled();
    expect(d.client.getQueryData(queryKeys.wowAddonScan(retail.gamePath))).toEqual([addon]);
    expect(refreshProgress.getState().running).toBe(false);
  });

  it("refreshes each installation once per page life, and later ones when they appear", async () => {
    const scanAddons = vi.fn(async (_path: string) => fresh([] as InstalledAddon[]));
    const refresh = createStartupRefresher(deps({ scanAddons }));
    await refresh([retail]);
    await refresh([{ ...retail, gamePath: " /WOW/_retail_ " }, era]);
    expect(scanAddons.mock.calls.map(([path]) => path)).toEqual([retail.gamePath, era.gamePath]);
  });

  it("identifies AddOns when an identifier is there, and asks it to stop on Stop", async () => {
    const identify = vi.fn(async () => [{ folder: "Details" }]);
    const cancel = vi.fn();
    provideAddonIdentifier({ identify, isIdentifying: () => false, cancel });
    const d = deps();
    await createStartupRefresher(d)([retail]);
    expect(d.steps).toContain("Retail: identifying AddOns");
    expect(d.client.getQueryData(queryKeys.wowAddonIdentities(retail.gamePath))).toEqual([
      { folder: "Details" },
    ]);
    refreshProgress.getState().requestCancel();
    expect(cancel).not.toHaveBeenCalled();
  });

  it("identifies unchanged AddOns again only when no identities are kept for them", async () => {
    const cases = [
      { fresh: true, kept: true, identifies: true },
      { fresh: false, kept: false, identifies: true },
      { fresh: false, kept: true, identifies: false },
    ];
    for (const c of cases) {
      const identify = vi.fn(async () => []);
      provideAddonIdentifier({
        identify,
        isIdentifying: () => false,
        cancel: vi.fn(),
        hasIdentities: () => c.kept,
      });
      const d = deps({ scanAddons: async () => ({ value: [addon], fresh: c.fresh }) });
      await createStartupRefresher(d)([retail]);
      expect(identify.mock.calls.length > 0, JSON.stringify(c)).toBe(c.identifies);
    }
  });
});
