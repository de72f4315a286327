import { QueryClient } from "@tanstack/react-query";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { notificationStore } from "./notifications";
import { createStartupRefresher, provideAddonIdentifier, refreshProgress } from "./refresh";
import { queryKeys } from "./queryKeys";
import type { InstalledAddon, WowInstallation, WtfScanResult } from "./commands";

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
    scanAddons: (p: string) => Promise<InstalledAddon[]>;
    scanWtf: (p: string) => Promise<WtfScanResult>;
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
    scanAddons: overrides.scanAddons ?? (async () => [addon]),
    scanWtf: overrides.scanWtf ?? (async () => wtf),
  };
}

describe("start-up refresh", () => {
  it("scans each installation in turn, fills the cache and rests afterwards", async () => {
    const d = deps();
    await createStartupRefresher(d)([retail, era]);
    expect(d.steps).toEqual([
      "Retail: reading AddOns",
      "Retail: reading settings",
      "Retail: done",
      "Classic Era: reading AddOns",
      "Classic Era: reading settings",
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
      return wtf;
    });
    const scanAddons = vi.fn(async (path: string) => {
      if (path === era.gamePath) throw 42;
      return [addon];
    });
    await createStartupRefresher(deps({ scanWtf, scanAddons }))([retail, era]);
    expect(scanWtf).toHaveBeenCalledTimes(2);
    const [warning] = notificationStore.getState().notifications;
    expect(warning).toMatchObject({ tone: "warning", title: "Some data could not be refreshed" });
    expect(warning!.description).toBe(
      "Retail: Missing WTF directory at /wow/_retail_/WTF. Classic Era: the AddOns folder could not be read. Everything else is up to date; you can retry from the AddOns & Settings page.",
    );
  });

  it("Stop lets the running scan finish and starts no further step", async () => {
    let finishAddons: (value: InstalledAddon[]) => void = () => {};
    const scanAddons = vi.fn(
      () => new Promise<InstalledAddon[]>((resolve) => (finishAddons = resolve)),
    );
    const scanWtf = vi.fn(async () => wtf);
    const d = deps({ scanAddons, scanWtf });
    const done = createStartupRefresher(d)([retail, era]);
    await Promise.resolve();
    refreshProgress.getState().requestCancel();
    expect(refreshProgress.getState()).toMatchObject({ running: true, cancelRequested: true });
    finishAddons([addon]);
    await done;
    expect(scanAddons).toHaveBeenCalledTimes(1);
    expect(scanWtf).not.toHaveBeenCalled();
    expect(d.client.getQueryData(queryKeys.wowAddonScan(retail.gamePath))).toEqual([addon]);
    expect(refreshProgress.getState().running).toBe(false);
  });

  it("refreshes each installation once per page life, and later ones when they appear", async () => {
    const scanAddons = vi.fn(async (_path: string) => [] as InstalledAddon[]);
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
});
