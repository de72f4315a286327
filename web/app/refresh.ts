import { create } from "zustand";
import type { QueryClient } from "@tanstack/react-query";
import { errorMessage } from "./errors";
import { installationKey, queryKeys } from "./queryKeys";
import { logger } from "./logger";
import { notify } from "./notifications";
import type { InstalledAddon, WowInstallation, WtfScanResult } from "./commands";
import { flavorLabel } from "./format/gameVersions";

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
  /** Whether identities are kept for the installation, so that unchanged AddOns need none. */
  hasIdentities?(gamePath: string): boolean;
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

/** A scan's answer, and whether it was read now (false: the folders were as last time). */
export type Scanned<T> = { value: T; fresh: boolean };

export type RefreshDeps = {
  client: QueryClient;
  scanAddons(gamePath: string): Promise<Scanned<InstalledAddon[]>>;
  scanWtf(gamePath: string): Promise<Scanned<WtfScanResult>>;
};

/**
 * Scans each installation of a batch in turn, its AddOns and its settings side by side; failures
 * are gathered into one warning.
 */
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

      progress.report(gamePath, position, step("reading AddOns and settings"));
      let addons: Scanned<InstalledAddon[]> = { value: [], fresh: false };
      await Promise.all([
        deps.scanAddons(gamePath).then(
          (scanned) => {
            addons = scanned;
            deps.client.setQueryData(queryKeys.wowAddonScan(gamePath), scanned.value);
          },
          (error: unknown) =>
            notes.push(step(errorMessage(error, "the AddOns folder could not be read"))),
        ),
        deps.scanWtf(gamePath).then(
          (scanned) => deps.client.setQueryData(queryKeys.wowWtfScan(gamePath), scanned.value),
          (error: unknown) =>
            notes.push(step(errorMessage(error, "the WTF folder could not be read"))),
        ),
      ]);

      const needsIdentities = addons.fresh || !(identifier?.hasIdentities?.(gamePath) ?? false);
      if (
        !stopped() &&
        addons.value.length > 0 &&
        needsIdentities &&
        identifier &&
        !identifier.isIdentifying(gamePath)
      ) {
        progress.report(gamePath, position, step("identifying AddOns"));
        try {
          deps.client.setQueryData(
            queryKeys.wowAddonIdentities(gamePath),
            await identifier.identify(gamePath, addons.value),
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
