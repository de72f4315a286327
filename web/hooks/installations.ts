import { useEffect } from "react";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { create } from "zustand";
import { isDesktopApp } from "../app/bridge";
import {
  SETTINGS_STORE_FILE,
  detectWowInstallations,
  detectWowInstallationsInPath,
  isWowInstallation,
  kvStore,
  pickWowInstallationDirectory,
  type WowInstallation,
} from "../app/commands";
import { toError } from "../app/errors";
import { flavorLabel, installationPlace } from "../app/format/gameVersions";
import { installationKey, queryKeys } from "../app/queryKeys";
import { arrayOf, isString, nullable, record, type Infer } from "../app/shape";

const folders = (gamePath: string): string[] =>
  gamePath
    .trim()
    .replace(/\\/g, "/")
    .split("/")
    .filter((part) => part !== "");

/**
 * How lists that mix installations name one: its flavour ("Retail"), and when another known
 * installation has the same flavour, the nearest folder above the game's own in which their
 * paths part ("Retail · .wine-wow"), so that two of a kind can be told apart. An installation no
 * longer in the list is named by its game folder.
 */
export function installationLabel(
  gamePath: string,
  installations: readonly WowInstallation[],
): string {
  const key = installationKey(gamePath);
  const self = installations.find((i) => installationKey(i.gamePath) === key);
  if (!self) return folders(gamePath).at(-1) ?? gamePath;
  const label = flavorLabel(self.type);
  const twins = installations.filter(
    (i) => i.type === self.type && installationKey(i.gamePath) !== key,
  );
  if (twins.length === 0) return label;
  // Two of a kind in different prefixes: the prefix says which is which.
  const place = installationPlace(self.gamePath);
  if (place !== null && twins.every((t) => installationPlace(t.gamePath) !== place))
    return `${label} · ${place}`;
  const mine = folders(self.gamePath).slice(0, -1);
  const theirs = twins.map((t) => folders(t.gamePath).slice(0, -1));
  // From the game folder's parent upwards, the first folder the others do not have there.
  for (let up = 1; up <= mine.length; up++) {
    const name = mine[mine.length - up]!;
    if (theirs.every((other) => other[other.length - up]?.toLowerCase() !== name.toLowerCase()))
      return `${label} · ${name}`;
  }
  return `${label} · ${self.gamePath}`;
}

/** The installations the user keeps and the selection, as stored in the settings file. */
export const isInstallationState = record({
  installations: arrayOf(isWowInstallation),
  selectedGamePath: nullable(isString),
  lastDetectedAt: nullable(isString),
  selectedAccountName: nullable(isString),
  selectedRealmName: nullable(isString),
  selectedCharacterName: nullable(isString),
});
export type InstallationState = Infer<typeof isInstallationState>;

export const INSTALLATION_STATE_KEY = "wowInstallationState";

export const emptyInstallationState: InstallationState = {
  installations: [],
  selectedGamePath: null,
  lastDetectedAt: null,
  selectedAccountName: null,
  selectedRealmName: null,
  selectedCharacterName: null,
};

export async function loadInstallationState(): Promise<InstallationState> {
  if (!isDesktopApp()) return emptyInstallationState;
  let stored: unknown;
  try {
    stored = await kvStore.get(SETTINGS_STORE_FILE, INSTALLATION_STATE_KEY);
  } catch (error) {
    throw toError("Could not load saved WoW installations.", error);
  }
  if (stored === null || stored === undefined) return emptyInstallationState;
  if (!isInstallationState(stored)) {
    throw new Error(
      "Could not load saved WoW installations. Saved WoW installation data is invalid. Run detection again after resetting the app store.",
    );
  }
  return stored;
}

async function saveInstallationState(state: InstallationState): Promise<InstallationState> {
  await kvStore.set(SETTINGS_STORE_FILE, INSTALLATION_STATE_KEY, state);
  return state;
}

const clearedCharacter = {
  selectedAccountName: null,
  selectedRealmName: null,
  selectedCharacterName: null,
};

/** The selected installation: the stored selection, else the first one, else none. */
export function selectedInstallation(
  state: InstallationState | undefined | null,
): WowInstallation | null {
  if (!state) return null;
  return (
    state.installations.find((i) => i.gamePath === state.selectedGamePath) ??
    state.installations[0] ??
    null
  );
}

export function useInstallationState() {
  const client = useQueryClient();
  const available = isDesktopApp();
  const state = useQuery({
    queryKey: queryKeys.wowInstallationState(),
    queryFn: loadInstallationState,
    staleTime: Infinity,
    retry: false,
  });
  const current = () =>
    client.getQueryData<InstallationState>(queryKeys.wowInstallationState()) ??
    emptyInstallationState;
  const replace = (next: InstallationState) =>
    client.setQueryData(queryKeys.wowInstallationState(), next);

  const detection = useMutation({
    mutationFn: async () => {
      const installations = await detectWowInstallations();
      const previous = current();
      const keep = installations.some((i) => i.gamePath === previous.selectedGamePath);
      return saveInstallationState({
        ...previous,
        installations,
        selectedGamePath: keep ? previous.selectedGamePath : (installations[0]?.gamePath ?? null),
        lastDetectedAt: new Date().toISOString(),
      });
    },
    onSuccess: replace,
  });

  const selection = useMutation({
    mutationFn: async (gamePath: string) => {
      const previous = current();
      if (!previous.installations.some((i) => i.gamePath === gamePath)) {
        throw new Error("The selected WoW installation is no longer available.");
      }
      return saveInstallationState({
        ...previous,
        selectedGamePath: gamePath,
        ...clearedCharacter,
      });
    },
    onSuccess: replace,
  });

  const manualAdd = useMutation({
    mutationFn: async (): Promise<InstallationState | null> => {
      const folder = await pickWowInstallationDirectory();
      if (folder === null) return null;
      const found = await detectWowInstallationsInPath(folder);
      const previous = current();
      const known = new Set(previous.installations.map((i) => i.gamePath));
      const added = found.filter((i) => !known.has(i.gamePath));
      const installations = [...previous.installations, ...added];
      const keep = installations.some((i) => i.gamePath === previous.selectedGamePath);
      return saveInstallationState({
        ...previous,
        installations,
        selectedGamePath: keep ? previous.selectedGamePath : (found[0]?.gamePath ?? null),
        ...clearedCharacter,
        lastDetectedAt: new Date().toISOString(),
      });
    },
    onSuccess: (next) => {
      if (next) replace(next);
    },
  });

  // The account, realm and character the scoped pages narrow to; each wider choice clears the
  // narrower ones below it.
  const saveNames = (
    names: Pick<
      InstallationState,
      "selectedAccountName" | "selectedRealmName" | "selectedCharacterName"
    >,
  ) => saveInstallationState({ ...current(), ...names });
  const accountSelection = useMutation({
    mutationFn: (accountName: string | null) =>
      saveNames({
        selectedAccountName: accountName,
        selectedRealmName: null,
        selectedCharacterName: null,
      }),
    onSuccess: replace,
  });
  const realmSelection = useMutation({
    mutationFn: ({ accountName, realmName }: { accountName: string; realmName: string | null }) =>
      saveNames({
        selectedAccountName: accountName,
        selectedRealmName: realmName,
        selectedCharacterName: null,
      }),
    onSuccess: replace,
  });
  const characterSelection = useMutation({
    mutationFn: (character: { accountName: string; realmName: string; characterName: string }) =>
      saveNames({
        selectedAccountName: character.accountName,
        selectedRealmName: character.realmName,
        selectedCharacterName: character.characterName,
      }),
    onSuccess: replace,
  });

  const data = state.data ?? selection.data ?? detection.data ?? null;
  return {
    available,
    state,
    data,
    installations: data?.installations ?? [],
    selectedGamePath: selectedInstallation(data)?.gamePath ?? null,
    busy: state.isLoading || detection.isPending || selection.isPending || manualAdd.isPending,
    detection,
    selection,
    manualAdd,
    accountSelection,
    realmSelection,
    characterSelection,
  };
}

/** What the start's own look for the game found, this run; Home says it. */
export type StartDetection =
  | { phase: "idle" }
  | { phase: "running" }
  | { phase: "done"; found: WowInstallation[] }
  | { phase: "failed" };

export const startDetection = create<StartDetection>()(() => ({ phase: "idle" }));

/**
 * With no installation stored, the program looks for the game once at start and selects the
 * first it finds, as a click on Detect would; a player who installed the game since the last
 * start is found the same way.
 */
export function useStartDetection(installation: ReturnType<typeof useInstallationState>): void {
  const { available, state, detection } = installation;
  const empty = state.isSuccess && state.data.installations.length === 0;
  const phase = startDetection((s) => s.phase);
  const detect = detection.mutateAsync;
  useEffect(() => {
    if (!available || !empty || phase !== "idle") return;
    startDetection.setState({ phase: "running" });
    detect().then(
      (next) => startDetection.setState({ phase: "done", found: next.installations }),
      () => startDetection.setState({ phase: "failed" }),
    );
  }, [available, empty, phase, detect]);
}
