/**
 * What the interface knows of CurseForge: which project installs which AddOn folder, and each
 * project's name, page, icon and categories. It learns by matching folder fingerprints, by
 * searching for a folder's name and by fetching projects by id, all through the core. The two
 * tables live as long as the page; nothing of them is stored.
 *
 * Everything is off without a CurseForge key or outside the desktop application: the operations
 * then answer their empty results without calling anything.
 */
import { isDesktopApp } from "../bridge";
import {
  fetchCurseforgeMods,
  matchCurseforgeFingerprints,
  readCurseForgeApiKey,
  searchCurseforgeMods,
  type AddonFingerprint,
} from "../commands/index";
import { errorMessage } from "../errors";
import { logger } from "../logger";
import {
  normalizeFolderKey,
  projectRecord,
  readAnswer as readAnswerText,
  slugCandidate,
  type AnswerCommand,
  type AnswerRecords,
  type CatalogProject,
  type CurseForgeProject,
  type MatchRecord,
  type ProjectRecord,
} from "./curseForgeAnswer";

export {
  ANSWER_ENVELOPE_BYTES,
  ANSWER_RECORD_BYTES,
  MAX_ANSWER_BYTES,
  MAX_ANSWER_DEPTH,
  answerCap,
  catalogProject,
  curseForgeProjectPageBase,
  isCurseForgeFile,
  isCurseForgeProject,
  normalizeFolderKey,
  slugCandidate,
  type CatalogProject,
  type CurseForgeFile,
  type CurseForgeProject,
} from "./curseForgeAnswer";

// ---- Configuration --------------------------------------------------------------------------

let knownKey: string | null = null;

/** The key once read (null without one); the catalog operations wait for it. */
async function curseForgeKey(): Promise<string | null> {
  if (!isDesktopApp()) return null;
  knownKey = await readCurseForgeApiKey();
  return knownKey;
}

/** Reads the key once; afterwards `curseForgeConfigured` answers at once. */
export function loadCurseForgeConfiguration(): Promise<boolean> {
  return curseForgeKey().then((key) => key !== null);
}

/** Whether this machine has a CurseForge key (known once it has been read). */
export function curseForgeConfigured(): boolean {
  return isDesktopApp() && knownKey !== null;
}

/** For tests: forget what was read. */
export function resetCurseForgeCatalog(): void {
  knownKey = null;
  projectTable.clear();
  folderProjectTable.clear();
}

// ---- Keys -----------------------------------------------------------------------------------

/** "WeakAuras" → "Weak Auras", "HTMLParser" → "HTML Parser". */
export function splitCamelCase(text: string): string {
  return text.replace(/([a-z0-9])([A-Z])/g, "$1 $2").replace(/([A-Z]+)([A-Z][a-z])/g, "$1 $2");
}

// ---- Tables ---------------------------------------------------------------------------------

const projectTable = new Map<number, CatalogProject>();
const folderProjectTable = new Map<string, number>();

export function projectById(id: number): CatalogProject | null {
  return projectTable.get(id) ?? null;
}

export function projectForFolder(folder: string): number | null {
  const key = normalizeFolderKey(folder);
  return key === "" ? null : (folderProjectTable.get(key) ?? null);
}

/** Remembers a project and claims its modules' folders that nobody claimed yet. */
export function rememberProject(project: CurseForgeProject): void {
  rememberRecord(projectRecord(project));
}

function rememberRecord({ project, folders }: ProjectRecord): void {
  projectTable.set(project.projectId, project);
  for (const key of folders)
    if (!folderProjectTable.has(key)) folderProjectTable.set(key, project.projectId);
}

// ---- Reading answers ------------------------------------------------------------------------

const SEARCH_RESULTS = 50;

/**
 * An answer is read in pieces of about this many characters, the window given a turn between
 * them, so that its largest admitted answer never holds the window for long; a worker would hold
 * a copy of the text and an engine of its own besides.
 */
const SCAN_SLICE = 64 * 1024;

const nextTurn = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** An answer's records, read a slice at a time. */
function readAnswer<C extends AnswerCommand>(
  command: C,
  text: string,
  results: number,
  batch: readonly number[] = [],
): Promise<AnswerRecords[C]> {
  return readAnswerText(command, text, results, batch, nextTurn, SCAN_SLICE);
}

// ---- Calls ----------------------------------------------------------------------------------

/** The text of a CurseForge command's answer, or its error. */
function answerText(text: unknown, what: string): string {
  if (typeof text !== "string")
    throw new Error(`The CurseForge ${what} returned an unexpected response.`);
  return text;
}

/** The projects one search finds, each with the folders its latest files install. */
async function searchProjects(
  key: string,
  query: { slug?: string | null; searchFilter?: string | null },
): Promise<ProjectRecord[]> {
  const text = answerText(
    await searchCurseforgeMods(key, query.slug ?? null, query.searchFilter ?? null),
    "search",
  );
  return readAnswer("search_curseforge_mods", text, SEARCH_RESULTS);
}

/** A CurseForge project id: a whole number from 1 up to the largest safe one. */
export const isProjectId = (value: unknown): value is number =>
  typeof value === "number" &&
  Number.isInteger(value) &&
  value >= 1 &&
  value <= Number.MAX_SAFE_INTEGER;

function batches<T>(items: readonly T[], size: number): T[][] {
  const out: T[][] = [];
  for (let at = 0; at < items.length; at += size) out.push(items.slice(at, at + size));
  return out;
}

export const FETCH_BATCH = 50;
export const MATCH_BATCH = 200;

export type FetchOutcome = { requested: number; received: number; skipped: boolean };

/** Fetches projects by id, 50 to a request, and remembers each valid one. */
export async function fetchProjects(ids: readonly unknown[]): Promise<FetchOutcome> {
  const key = await curseForgeKey();
  if (key === null) return { requested: 0, received: 0, skipped: true };
  const distinct = [...new Set(ids.filter(isProjectId))];
  let received = 0;
  for (const batch of batches(distinct, FETCH_BATCH)) {
    const text = answerText(await fetchCurseforgeMods(key, batch), "request");
    const records = await readAnswer("fetch_curseforge_mods", text, batch.length);
    for (const record of records) rememberRecord(record);
    received += records.length;
  }
  return { requested: distinct.length, received, skipped: false };
}

/** The searches tried for a folder, in order: slugs first, then search terms. */
export function folderQueries(
  folder: string,
  title: string | null,
): { slug?: string; searchFilter?: string }[] {
  const queries: { slug?: string; searchFilter?: string }[] = [];
  const slugs = new Set<string>();
  for (const slug of [
    slugCandidate(folder),
    slugCandidate(splitCamelCase(folder)),
    slugCandidate(title),
  ]) {
    if (slug !== null && !slugs.has(slug)) {
      slugs.add(slug);
      queries.push({ slug });
    }
  }
  const trimmedTitle = (title ?? "").trim();
  if (trimmedTitle !== "") queries.push({ searchFilter: trimmedTitle });
  if (trimmedTitle.toLowerCase() !== folder.trim().toLowerCase())
    queries.push({ searchFilter: folder.trim() });
  return queries;
}

/** Searches CurseForge for the project that installs `folder`; its id, or null. */
export async function searchProjectForFolder(
  folder: string,
  title: string | null,
): Promise<number | null> {
  const key = await curseForgeKey();
  if (key === null) return null;
  const folderKey = normalizeFolderKey(folder);
  if (folderKey === "") return null;
  for (const query of folderQueries(folder, title)) {
    // Another lookup may have claimed the folder while this one waited.
    const claimed = folderProjectTable.get(folderKey);
    if (claimed !== undefined) return claimed;
    let results: ProjectRecord[];
    try {
      results = await searchProjects(key, query);
    } catch (failure) {
      // The next query may still find it; the log keeps why this one did not.
      logger.info("A CurseForge name search failed.", {
        folder,
        query,
        message: errorMessage(failure, ""),
      });
      continue;
    }
    const found = results.find((result) => result.folders.includes(folderKey));
    if (found) {
      rememberRecord(found);
      return found.project.projectId;
    }
  }
  return null;
}

type Claim = { projectId: number; folders: Set<string> };

/**
 * Matches folder fingerprints against CurseForge, 200 to a request, and claims each folder whose
 * match names that folder among its modules, unless `known` gives the folder another project.
 * Answers the number of folders claimed.
 */
export async function matchFingerprints(
  prints: readonly AddonFingerprint[],
  known: ReadonlyMap<string, number> = new Map(),
): Promise<number> {
  if (prints.length === 0) return 0;
  const key = await curseForgeKey();
  if (key === null) return 0;
  const distinct = [...new Set(prints.map((p) => p.fingerprint))];
  const byPrint = new Map<number, Claim>();
  const kept = new Map<number, MatchRecord>();
  for (const batch of batches(distinct, MATCH_BATCH)) {
    const text = answerText(await matchCurseforgeFingerprints(key, batch), "request");
    const matches = await readAnswer("match_curseforge_fingerprints", text, batch.length, batch);
    for (const match of matches) {
      const claim = { projectId: match.projectId, folders: new Set(match.folders) };
      for (const hit of match.hits) byPrint.set(hit, claim);
      const previous = kept.get(match.projectId);
      if (!previous) kept.set(match.projectId, match);
      else {
        const before = Date.parse(previous.fileDate);
        const after = Date.parse(match.fileDate);
        if (!Number.isNaN(before) && !Number.isNaN(after) && after > before)
          kept.set(match.projectId, match);
      }
    }
  }
  const byFolder = new Map<string, Claim>();
  for (const [projectId, match] of kept) {
    const folders = new Set(match.folders);
    for (const folder of folders) byFolder.set(folder, { projectId, folders });
  }
  let claimed = 0;
  for (const print of prints) {
    const folderKey = normalizeFolderKey(print.directoryName);
    const claim = byPrint.get(print.fingerprint) ?? byFolder.get(folderKey);
    if (!claim || folderKey === "" || !claim.folders.has(folderKey)) continue;
    const knownId = known.get(folderKey);
    if (knownId !== undefined && knownId !== claim.projectId) continue;
    folderProjectTable.set(folderKey, claim.projectId);
    claimed += 1;
  }
  return claimed;
}
