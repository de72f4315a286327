/** What page tests share: a fresh data cache, the saved installations, and records to answer with. */
import { render } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import type { ReactElement } from "react";
import type {
  CharacterCloneJob,
  CharacterClonePlan,
  InstalledAddon,
  WtfScanResult,
} from "../commands";
import { navigationStore, initialNavigation, type NavigationState } from "../navigation";
import { DataCache } from "../queryClient";

export const RETAIL = "/games/World of Warcraft/_retail_";
export const CLASSIC = "/games/World of Warcraft/_classic_era_";

/** An AddOn folder of the retail installation as a scan reads it. */
export const installedAddon = (
  directoryName: string,
  more: Partial<InstalledAddon> = {},
): InstalledAddon => ({
  name: directoryName,
  version: "1.0",
  author: null,
  dependencies: [],
  directoryName,
  tocPath: `${RETAIL}/Interface/AddOns/${directoryName}/${directoryName}.toc`,
  wagoId: null,
  curseProjectId: null,
  ...more,
});

export function installationState(gamePaths: string[] = [RETAIL]) {
  return {
    installations: gamePaths.map((gamePath, i) => ({
      gamePath,
      version: "11.1.5.60822",
      type: i === 0 ? "retail" : "classicEra",
    })),
    selectedGamePath: gamePaths[0] ?? null,
    lastDetectedAt: null,
    selectedAccountName: null,
    selectedRealmName: null,
    selectedCharacterName: null,
  };
}

/** The store service as the shell answers it, holding the installations. */
export const storeHandlers = (gamePaths: string[] = [RETAIL]) => ({
  "store.get": (args: Record<string, unknown>) =>
    args.key === "wowInstallationState" ? installationState(gamePaths) : null,
  "store.set": () => null,
  "store.save": () => null,
});

/** A WTF scan that knows these characters: [account, realm, character]. */
export function wtfScan(characters: [string, string, string][]): WtfScanResult {
  const accounts = new Map<string, Map<string, string[]>>();
  for (const [account, realm, name] of characters) {
    const realms = accounts.get(account) ?? new Map<string, string[]>();
    realms.set(realm, [...(realms.get(realm) ?? []), name]);
    accounts.set(account, realms);
  }
  return {
    wtfPath: `${RETAIL}/WTF`,
    savedVariables: {
      globalFiles: [],
      accountFiles: [],
      characterFiles: [],
      totalFileCount: 0,
      totalSizeBytes: 0,
    },
    characterProfiles: {
      accounts: [...accounts].map(([accountName, realms]) => ({
        accountName,
        realms: [...realms].map(([realmName, names]) => ({
          realmName,
          characters: names.map((characterName) => ({
            characterName,
            profilePath: `${RETAIL}/WTF/Account/${accountName}/${realmName}/${characterName}`,
            savedVariablesPath: null,
            layoutFileCount: 0,
          })),
        })),
      })),
      totalCharacterCount: characters.length,
    },
    layoutData: { rootFiles: [], characterFiles: [], totalFileCount: 0, totalSizeBytes: 0 },
  };
}

export function clonePlan(more: Partial<CharacterClonePlan> = {}): CharacterClonePlan {
  return {
    availableCategories: [
      "layout",
      "keybindings",
      "macros",
      "chat",
      "gameSettings",
      "enabledAddons",
    ],
    characterFiles: 10,
    characterBytes: 2765,
    accountFiles: 0,
    accountBytes: 0,
    crossesAccounts: false,
    overwrittenFiles: 4,
    profileKeyFiles: 3,
    profilesStayBehind: false,
    layoutFiles: 0,
    ...more,
  };
}

export const hero = { accountName: "ANA#1", realmName: "Silvermoon", characterName: "Hero" };
export const twink = { accountName: "ANA#1", realmName: "Silvermoon", characterName: "Twink" };

export function cloneJob(more: Partial<CharacterCloneJob> = {}): CharacterCloneJob {
  return {
    jobId: "clone-1760000000-1",
    gamePath: RETAIL,
    source: hero,
    target: twink,
    state: "running",
    phase: "copying",
    progressPercent: 83,
    processedBytes: 2048,
    totalBytes: 4096,
    startedAtUnix: "1760000000",
    finishedAtUnix: null,
    result: null,
    errorMessage: null,
    cancelRequested: false,
    ...more,
  };
}

export const completed = (more: Partial<CharacterCloneJob> = {}) =>
  cloneJob({
    state: "completed",
    phase: "done",
    progressPercent: 100,
    finishedAtUnix: "1760000004",
    result: {
      copiedFiles: 10,
      copiedBytes: 2765,
      profileKeyFiles: 3,
      backup: {
        backupPath: `${RETAIL}/Backups/ondri-backup-1760000000-files.zip`,
        fileName: "ondri-backup-1760000000-files.zip",
        createdAtUnix: "1760000000",
        sizeBytes: 5000,
        includedPaths: ["WTF"],
      },
    },
    ...more,
  });

/** The page with the data cache the program uses (without retries) and a fresh navigation. */
export function renderPage(ui: ReactElement, navigation: Partial<NavigationState> = {}) {
  const client = new DataCache({
    defaultOptions: {
      queries: { refetchOnWindowFocus: false, retry: false, staleTime: 30_000 },
      mutations: { retry: false },
    },
  });
  navigationStore.setState({ ...initialNavigation, ...navigation });
  const view = render(ui, {
    wrapper: ({ children }) => (
      <QueryClientProvider client={client}>{children}</QueryClientProvider>
    ),
  });
  return { client, ...view };
}
