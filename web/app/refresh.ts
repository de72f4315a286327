import { create } from "zustand";
import type { QueryClient } from "@tanstack/react-query";
import { errorMessage } from "./errors";
import { installationKey, queryKeys } from "./queryKeys";
import { logger } from "./logger";
import { notify } from "./notifications";
import type { InstalledAddon, WowInstallation, WtfScanResult } from "./commands";
import { flavorLabel } from "../hooks/installations";

type RefreshFields = {
  running: boolean;
  label: string | null;
  completedInstallations: number;
  totalInstallations: number;
  cancelRequested: boolean;
  activeGamePath: string | null;
};

const resting: RefreshFields = {
  running: false,
  label: null,
  completedInstallations: 0,
  totalInstallations: 0,
  cancelRequested: false,
  activeGamePath: null,
};

type RefreshState = RefreshFields & {
  begin(total: number): void;
  report(gamePath: string, completed: number, label: string | null): void;
  finish(): void;
  requestCancel(): void;
};

/** AddOn identification belongs to the catalog; the refresh uses it when one is provided. */
export type AddonIdentifier = {
  identify(gamePath: string, addons: InstalledAddon[]): Promise<unknown>;
  isIdentifying(gamePath: string): boolean;
  cancel(gamePath: string): void;
};

let identifier: AddonIdentifier | null = null;
export function provideAddonIdentifier(next: AddonIdentifier | null): void {
  identifier = next;
}

export const refreshProgress = create<RefreshState>()((set, get) => ({
  ...resting,
  begin: (total) => set({ ...resting, running: true, totalInstallations: total }),
  report: (activeGamePath, completedInstallations, label) =>
    set({ activeGamePath, completedInstallations, label }),
  finish: () => set({ ...resting }),
  requestCancel() {
    const { running, activeGamePath } = get();
    if (!running) return;
    set({ cancelRequested: true });
    if (activeGamePath !== null) identifier?.cancel(activeGamePath);
  },
}));

export type RefreshDeps = {
  client: QueryClient;
  scanAddons(gamePath: string): Promise<InstalledAddon[]>;
  scanWtf(gamePath: string): Promise<WtfScanResult>;
};

/** Scans each installation of a batch in turn; failures are gathered into one warning. */
export async function refreshBatch(
  batch: readonly WowInstallation[],
  deps: RefreshDeps,
): Promise<void> {
  const progress = refreshProgress.getState();
  progress.begin(batch.length);
  const notes: string[] = [];
  const stopped = () => refreshProgress.getState().cancelRequested;
  try {
    for (const [position, installation] of batch.entries()) {
      if (stopped()) break;
      const { gamePath } = installation;
      const flavor = flavorLabel(installation.type);
      const step = (text: string) => `${flavor}: ${text}`;

      progress.report(gamePath, position, step("reading AddOns"));
      let addons: InstalledAddon[] = [];
      try {
        addons = await deps.scanAddons(gamePath);
        deps.client.setQueryData(queryKeys.wowAddonScan(gamePath), addons);
      } catch (error) {
        notes.push(step(errorMessage(error, "the AddOns folder could not be read")));
      }

      if (!stopped()) {
        progress.report(gamePath, position, step("reading settings"));
        try {
          deps.client.setQueryData(queryKeys.wowWtfScan(gamePath), await deps.scanWtf(gamePath));
        } catch (error) {
          notes.push(step(errorMessage(error, "the WTF folder could not be read")));
        }
      }

      if (!stopped() && addons.length > 0 && identifier && !identifier.isIdentifying(gamePath)) {
        progress.report(gamePath, position, step("identifying AddOns"));
        try {
          deps.client.setQueryData(
            queryKeys.wowAddonIdentities(gamePath),
            await identifier.identify(gamePath, addons),
          );
        } catch (error) {
          logger.warn("The installed AddOns could not be identified.", {
            message: errorMessage(error, ""),
          });
        }
      }

      progress.report(gamePath, position + 1, step("done"));
    }
  } finally {
    refreshProgress.getState().finish();
  }
  if (notes.length > 0) {
    notify.warning(
      "Some data could not be refreshed",
      `${notes.join(". ")}. Everything else is up to date; you can retry from the AddOns & Settings page.`,
    );
  }
}

/** Chains batches so that at most one installation is scanned at a time, each installation once per page life. */
export function createStartupRefresher(deps: RefreshDeps) {
  const seen = new Set<string>();
  let chain: Promise<void> = Promise.resolve();
  return (installations: readonly WowInstallation[]): Promise<void> => {
    const batch = installations.filter((installation) => {
      const key = installationKey(installation.gamePath);
      if (seen.has(key)) return false;
      seen.add(key);
      return true;
    });
    if (batch.length > 0) chain = chain.then(() => refreshBatch(batch, deps));
    return chain;
  };
}
