/**
 * Identifies each installed AddOn folder: which CurseForge project installed it, and that
 * project's name, page, icon and categories. In this order it takes the `.toc` project ids, the
 * built-in tables, the folder fingerprints matched on CurseForge, name searches, and the last
 * result of the same installation (kept in local storage). When CurseForge cannot be reached the
 * job still completes with what it has.
 *
 * One identification runs at a time in the whole interface; each installation has a job state
 * with progress texts, and a running job can be asked to stop.
 */
import {
  cancelAddonFingerprint as cancelFingerprintCommand,
  fingerprintWowAddons,
  type AddonFingerprint,
  type FingerprintProgress,
  type InstalledAddon,
} from "../commands/index";
import { errorMessage } from "../errors";
import { logger } from "../logger";
import { registerRebuildableStorage } from "../storage";
import { installationKey } from "../queryKeys";
import { arrayOf, isRecord, isString, nullable, optional, type Guard } from "../shape";
import {
  fetchProjects,
  loadCurseForgeConfiguration,
  matchFingerprints,
  normalizeFolderKey,
  projectById,
  projectForFolder,
  searchProjectForFolder,
} from "./curseForgeClient";
import { knownIdentity, knownProjectId } from "./knownAddons";

export type AddonIdentity = {
  directoryName: string;
  projectId: number | null;
  name: string | null;
  websiteUrl: string | null;
  iconUrl: string | null;
  categories?: string[];
};
export type AddonIdentityMap = Record<string, AddonIdentity>;

export type IdentifyProgress = { completed: number; total: number; currentAddon: string };

export type IdentificationState = {
  status: "idle" | "running" | "completed" | "failed";
  progress: IdentifyProgress | null;
  error: Error | null;
  completedAt: number | null;
};

export const IDLE: IdentificationState = {
  status: "idle",
  progress: null,
  error: null,
  completedAt: null,
};

type IdentifiedAddon = Pick<InstalledAddon, "directoryName" | "name" | "curseProjectId">;

// ---- Fingerprints ---------------------------------------------------------------------------

/** The folders' fingerprints; failures come back as errors with a readable message. */
export async function fingerprintAddons(
  gamePath: string,
  directoryNames: readonly string[],
  jobKey: string,
  onProgress: (progress: FingerprintProgress) => void,
): Promise<AddonFingerprint[]> {
  try {
    return await fingerprintWowAddons(gamePath, directoryNames, jobKey, onProgress);
  } catch (failure) {
    throw new Error(errorMessage(failure, "The installed AddOns could not be fingerprinted."), {
      cause: failure,
    });
  }
}

export function cancelAddonFingerprint(jobKey: string): void {
  void cancelFingerprintCommand(jobKey);
}

// ---- Stored identities ----------------------------------------------------------------------

const IDENTITY_CACHE = "ondri.addon-identity.v1:";
// Found again by the next identification; it gives way to the player's own data.
registerRebuildableStorage(IDENTITY_CACHE);
const cacheKey = (gamePath: string): string => `${IDENTITY_CACHE}${installationKey(gamePath)}`;

const isNullableText = nullable(isString);
const isNullableNumber: Guard<number | null> = (value): value is number | null =>
  value === null || (typeof value === "number" && Number.isFinite(value));

function isStoredIdentity(value: unknown): value is AddonIdentity {
  return (
    isRecord(value) &&
    isString(value.directoryName) &&
    isNullableNumber(value.projectId) &&
    isNullableText(value.name) &&
    isNullableText(value.websiteUrl) &&
    isNullableText(value.iconUrl) &&
    optional(arrayOf(isString))(value.categories)
  );
}

function storage(): Storage | null {
  try {
    return typeof window === "undefined" ? null : window.localStorage;
  } catch {
    return null;
  }
}

/** The last identities of the installation; entries of the wrong shape are dropped. */
export function readIdentityCache(gamePath: string | null): AddonIdentityMap {
  const store = storage();
  if (store === null || gamePath === null) return {};
  let value: unknown;
  try {
    const text = store.getItem(cacheKey(gamePath));
    if (text === null) return {};
    value = JSON.parse(text);
  } catch {
    return {};
  }
  if (!isRecord(value)) return {};
  const out: AddonIdentityMap = {};
  for (const [key, entry] of Object.entries(value)) if (isStoredIdentity(entry)) out[key] = entry;
  return out;
}

/** Stores the identities; a storage failure is thrown. */
export function writeIdentityCache(gamePath: string, identities: AddonIdentityMap): void {
  const store = storage();
  if (store === null || gamePath.trim() === "") return;
  store.setItem(cacheKey(gamePath), JSON.stringify(identities));
}

// ---- Lookups --------------------------------------------------------------------------------

export function identityFor(
  identities: Readonly<AddonIdentityMap>,
  folder: string,
): AddonIdentity | null {
  return identities[normalizeFolderKey(folder)] ?? null;
}

/** The project of a folder: its identity's, else the catalog's claim. */
export function projectResolver(
  identities: Readonly<AddonIdentityMap>,
): (folder: string) => number | null {
  return (folder) => identityFor(identities, folder)?.projectId ?? projectForFolder(folder);
}

const PLACEHOLDER_NAME = /^project-\d+$/i;
const countedName = (name: string): string | null =>
  name.trim() === "" || PLACEHOLDER_NAME.test(name.trim()) ? null : name;

/** The first of the lists that holds anything, copied; empty when none does. */
export const firstNonEmpty = (...lists: (readonly string[] | undefined)[]): string[] => [
  ...(lists.find((list) => list !== undefined && list.length > 0) ?? []),
];

/** One identity per installed folder, from the known ids, the catalog and the cache. */
export function buildIdentities(
  addons: readonly IdentifiedAddon[],
  known: ReadonlyMap<string, number>,
  cache: Readonly<AddonIdentityMap>,
): AddonIdentityMap {
  const out: AddonIdentityMap = {};
  for (const addon of addons) {
    const key = normalizeFolderKey(addon.directoryName);
    if (key === "") continue;
    const cached = cache[key];
    const projectId =
      known.get(key) ?? projectForFolder(addon.directoryName) ?? cached?.projectId ?? null;
    const project = projectId !== null ? projectById(projectId) : null;
    const builtin = knownIdentity(addon.directoryName);
    const same = cached && cached.projectId === projectId ? cached : null;
    out[key] = {
      directoryName: addon.directoryName,
      projectId,
      name: (project && countedName(project.name)) ?? builtin?.name ?? same?.name ?? null,
      websiteUrl: project?.websiteUrl ?? builtin?.websiteUrl ?? same?.websiteUrl ?? null,
      iconUrl: project?.iconUrl ?? builtin?.iconUrl ?? same?.iconUrl ?? null,
      categories: firstNonEmpty(project?.categories, builtin?.categories, same?.categories),
    };
  }
  return out;
}

// ---- The identification ---------------------------------------------------------------------

export type IdentifyOptions = {
  force?: boolean;
  onProgress?: (progress: IdentifyProgress) => void;
  /** Asked before each name search; once true, the searches left wait for a later run. */
  shouldStop?: () => boolean;
};

const byNameLength = <T extends { directoryName: string }>(list: readonly T[]): T[] =>
  [...list].sort((a, b) => a.directoryName.length - b.directoryName.length);

/** Identifies the installed folders and stores the result. */
export async function identifyAddons(
  gamePath: string,
  addons: readonly IdentifiedAddon[],
  jobKey: string,
  { force = false, onProgress = () => {}, shouldStop = () => false }: IdentifyOptions = {},
): Promise<AddonIdentityMap> {
  const cache = readIdentityCache(gamePath);
  if (addons.length === 0) return cache;

  const known = new Map<string, number>();
  for (const addon of addons) {
    const id = addon.curseProjectId ?? knownProjectId(addon.directoryName);
    if (id !== null) known.set(normalizeFolderKey(addon.directoryName), id);
  }
  const keyOf = (addon: IdentifiedAddon) => normalizeFolderKey(addon.directoryName);
  const cachedProject = (addon: IdentifiedAddon) => cache[keyOf(addon)]?.projectId ?? null;

  const toFingerprint = addons.filter(
    (addon) =>
      !known.has(keyOf(addon)) &&
      (force || knownIdentity(addon.directoryName) === null) &&
      (force || cachedProject(addon) === null),
  );
  const n1 = toFingerprint.length;
  let total = n1 + 1;
  onProgress({ completed: 0, total, currentAddon: "Reading installed AddOns" });

  // Without a key nothing could be matched, so the folders are not read at all.
  if (n1 > 0 && (await loadCurseForgeConfiguration())) {
    try {
      const prints = await fingerprintAddons(
        gamePath,
        toFingerprint.map((a) => a.directoryName),
        jobKey,
        (p) =>
          onProgress({
            completed: p.completed,
            total,
            currentAddon: `Reading ${p.currentDirectory}`,
          }),
      );
      const claimed = await matchFingerprints(prints, known);
      logger.info("Identified AddOn folders by content.", { claimed });
    } catch (failure) {
      logger.info("AddOn folders were not identified by content.", {
        message: errorMessage(failure, ""),
      });
    }
  }

  const toSearch = byNameLength(
    addons.filter(
      (addon) =>
        keyOf(addon) !== "" &&
        !known.has(keyOf(addon)) &&
        projectForFolder(addon.directoryName) === null &&
        cachedProject(addon) === null &&
        knownIdentity(addon.directoryName) === null,
    ),
  );
  const n2 = toSearch.length;
  if (n2 > 0) {
    total = n1 + n2 + 1;
    for (const [i, addon] of toSearch.entries()) {
      if (shouldStop()) break;
      onProgress({ completed: n1 + i, total, currentAddon: `Looking up ${addon.directoryName}` });
      await searchProjectForFolder(addon.directoryName, addon.name);
    }
  }
  onProgress({ completed: n1 + n2, total, currentAddon: "Looking up AddOn names" });

  const ids = new Set<number>(known.values());
  for (const addon of addons) {
    const claimed = projectForFolder(addon.directoryName);
    if (claimed !== null) ids.add(claimed);
    const cached = cachedProject(addon);
    if (cached !== null) ids.add(cached);
  }
  try {
    const fetched = await fetchProjects([...ids]);
    if (fetched.skipped)
      logger.warn("AddOn names were not looked up: no API key, or no desktop backend.");
    else logger.info("Looked up AddOn projects.", fetched);
  } catch (failure) {
    logger.info("AddOn projects were not looked up.", { message: errorMessage(failure, "") });
  }

  const identities = buildIdentities(addons, known, cache);
  logger.info("Wrote AddOn identities.", { count: Object.keys(identities).length });
  writeIdentityCache(gamePath, identities);
  onProgress({ completed: total, total, currentAddon: "Done" });
  return identities;
}

// ---- Jobs -----------------------------------------------------------------------------------

const states = new Map<string, IdentificationState>();
const listeners = new Set<() => void>();
const pendingResults = new Map<string, Promise<AddonIdentityMap>>();
const stopRequested = new Set<string>();
let queue: Promise<unknown> = Promise.resolve();

function notify(): void {
  for (const listener of [...listeners]) listener();
}

/**
 * Progress reports come one per folder read or looked up, hundreds a second; each redraws what
 * shows the job, and every redraw leaves garbage for the collector. They reach the listeners at
 * most once per this many milliseconds, the latest one last; a job's start and end at once.
 */
export const PROGRESS_INTERVAL_MS = 100;
let progressTimer: ReturnType<typeof setTimeout> | null = null;

function setState(key: string, state: IdentificationState, progressOnly = false): void {
  states.set(key, state);
  if (!progressOnly) {
    if (progressTimer !== null) clearTimeout(progressTimer);
    progressTimer = null;
    notify();
  } else if (progressTimer === null) {
    progressTimer = setTimeout(() => {
      progressTimer = null;
      notify();
    }, PROGRESS_INTERVAL_MS);
  }
}

export function identificationState(key: string): IdentificationState {
  return states.get(key) ?? IDLE;
}

export function subscribeIdentification(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function isIdentificationRunning(gamePath: string): boolean {
  return pendingResults.has(installationKey(gamePath));
}

/**
 * Starts identifying an installation's AddOns after every job started before it has ended. While
 * one runs for the installation, its pending result is answered and the new arguments ignored.
 */
export function startIdentification(
  gamePath: string,
  addons: readonly IdentifiedAddon[],
  { force = false }: { force?: boolean } = {},
): Promise<AddonIdentityMap> {
  const key = installationKey(gamePath);
  const running = pendingResults.get(key);
  if (running) return running;

  setState(key, {
    status: "running",
    progress: { completed: 0, total: addons.length + 1, currentAddon: "Reading installed AddOns" },
    error: null,
    completedAt: null,
  });
  const job = async (): Promise<AddonIdentityMap> => {
    if (stopRequested.has(key)) {
      setState(key, { status: "completed", progress: null, error: null, completedAt: Date.now() });
      return readIdentityCache(gamePath);
    }
    try {
      const identities = await identifyAddons(gamePath, addons, key, {
        force,
        shouldStop: () => stopRequested.has(key),
        onProgress: (progress) => {
          const now = identificationState(key);
          if (now.status !== "running") return;
          // Once asked to stop, the job only names what it already knows; it says so meanwhile.
          const currentAddon = stopRequested.has(key) ? "Stopping" : progress.currentAddon;
          setState(key, { ...now, progress: { ...progress, currentAddon } }, true);
        },
      });
      setState(key, { status: "completed", progress: null, error: null, completedAt: Date.now() });
      return identities;
    } catch (failure) {
      const error =
        failure instanceof Error
          ? failure
          : new Error(errorMessage(failure, "The installed AddOns could not be identified."));
      setState(key, { status: "failed", progress: null, error, completedAt: Date.now() });
      throw error;
    }
  };
  const result = queue.then(job).finally(() => {
    pendingResults.delete(key);
    stopRequested.delete(key);
  });
  queue = result.catch(() => {});
  pendingResults.set(key, result);
  return result;
}

/** Asks the installation's running job to stop; a queued one completes at once with the cache. */
export function cancelIdentification(gamePath: string): void {
  const key = installationKey(gamePath);
  if (!pendingResults.has(key)) return;
  stopRequested.add(key);
  cancelAddonFingerprint(key);
  const now = identificationState(key);
  if (now.progress)
    setState(key, { ...now, progress: { ...now.progress, currentAddon: "Stopping" } });
}

/** For tests: forget every job state. */
export function resetIdentificationJobs(): void {
  if (progressTimer !== null) clearTimeout(progressTimer);
  progressTimer = null;
  states.clear();
  pendingResults.clear();
  stopRequested.clear();
  queue = Promise.resolve();
}
