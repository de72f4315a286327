/**
 * What the interface knows of CurseForge: which project installs which AddOn folder, and each
 * project's name, page, icon and categories. It learns by matching folder fingerprints, by
 * searching for a folder's name and by fetching projects by id, all through the core. The two
 * tables live as long as the page; nothing of them is stored.
 *
 * Everything is off without a CurseForge key or outside the desktop application: the operations
 * then answer their empty results without calling anything.
 */
import { isDesktopApp } from "../app/bridge";
import {
  fetchCurseforgeMods,
  matchCurseforgeFingerprints,
  readCurseForgeApiKey,
  searchCurseforgeMods,
  type AddonFingerprint,
} from "../app/commands";
import { errorMessage } from "../app/errors";
import { logger } from "../app/logger";
import { arrayOf, isRecord, isString, optional, nullable, record, type Guard } from "../app/shape";

/** The CurseForge site's list of WoW AddOns; a project's page is this, '/', and its slug. */
export const curseForgeProjectPageBase = "https://www.curseforge.com/wow/addons";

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

const COLOUR_CODES = /\|c[0-9a-fA-F]{8}|\|r/g;

/** A folder's key: colour codes removed, then everything but ASCII letters and digits, lower case. */
export function normalizeFolderKey(text: string): string {
  return text
    .replace(COLOUR_CODES, "")
    .replace(/[^A-Za-z0-9]/g, "")
    .toLowerCase();
}

/** The slug CurseForge would give a title: "Deadly Boss Mods" → "deadly-boss-mods". */
export function slugCandidate(text: string | null): string | null {
  if (text === null) return null;
  const slug = text
    .replace(COLOUR_CODES, "")
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "");
  return slug === "" ? null : slug;
}

/** "WeakAuras" → "Weak Auras", "HTMLParser" → "HTML Parser". */
export function splitCamelCase(text: string): string {
  return text.replace(/([a-z0-9])([A-Z])/g, "$1 $2").replace(/([A-Z]+)([A-Z][a-z])/g, "$1 $2");
}

// ---- Answer shapes --------------------------------------------------------------------------

const isNumber: Guard<number> = (value): value is number =>
  typeof value === "number" && Number.isFinite(value);

const isModule = record({ name: isString, fingerprint: optional(isNumber) });
export const isCurseForgeFile = record({
  id: isNumber,
  fileDate: isString,
  modules: optional(arrayOf(isModule)),
});
export type CurseForgeFile = {
  id: number;
  fileDate: string;
  modules?: { name: string; fingerprint?: number }[];
};

const isLinks = record({ websiteUrl: optional(isString) });
const isLogo = nullable(record({ thumbnailUrl: optional(isString), url: optional(isString) }));
export const isCurseForgeProject = record({
  id: isNumber,
  name: isString,
  slug: isString,
  links: isLinks,
  logo: optional(isLogo),
  categories: optional(arrayOf(isRecord)),
  latestFiles: arrayOf(isCurseForgeFile),
});
export type CurseForgeProject = {
  id: number;
  name: string;
  slug: string;
  links: { websiteUrl?: string };
  logo?: { thumbnailUrl?: string; url?: string } | null;
  categories?: Record<string, unknown>[];
  latestFiles: CurseForgeFile[];
};

const isMatch = record({ id: isNumber, file: isCurseForgeFile });
const isFingerprintData = record({
  exactMatches: arrayOf(isMatch),
  partialMatches: optional(nullable(arrayOf(isMatch))),
});
type FingerprintMatch = { id: number; file: CurseForgeFile };

// ---- Tables ---------------------------------------------------------------------------------

export type CatalogProject = {
  projectId: number;
  name: string;
  websiteUrl: string;
  iconUrl: string | null;
  categories: string[];
};

const projectTable = new Map<number, CatalogProject>();
const folderProjectTable = new Map<string, number>();

export function catalogProject(project: CurseForgeProject): CatalogProject {
  const logo = project.logo ?? null;
  return {
    projectId: project.id,
    name: project.name,
    websiteUrl:
      typeof project.links.websiteUrl === "string"
        ? project.links.websiteUrl
        : `${curseForgeProjectPageBase}/${project.slug}`,
    iconUrl: logo?.thumbnailUrl ?? logo?.url ?? null,
    categories: (project.categories ?? [])
      .map((category) => category.name)
      .filter((name): name is string => typeof name === "string" && name.trim() !== ""),
  };
}

export function projectById(id: number): CatalogProject | null {
  return projectTable.get(id) ?? null;
}

export function projectForFolder(folder: string): number | null {
  const key = normalizeFolderKey(folder);
  return key === "" ? null : (folderProjectTable.get(key) ?? null);
}

/** Remembers a project and claims its modules' folders that nobody claimed yet. */
export function rememberProject(project: CurseForgeProject): void {
  projectTable.set(project.id, catalogProject(project));
  for (const file of project.latestFiles) {
    for (const module of file.modules ?? []) {
      const key = normalizeFolderKey(module.name);
      if (key !== "" && !folderProjectTable.has(key)) folderProjectTable.set(key, project.id);
    }
  }
}

// ---- Calls ----------------------------------------------------------------------------------

/**
 * What an answer may hold, by the results its request asked for: the core's own cap (a generous
 * record size for each result beside the envelope, never past 32 MiB), at most one array, object
 * or further member for every 16 bytes of it, and a nesting of at most 64. An answer within these
 * parses in well under the page's memory; one past them is refused before the parser sees it.
 */
export const ANSWER_RECORD_BYTES = 64 * 1024;
export const ANSWER_ENVELOPE_BYTES = 64 * 1024;
export const MAX_ANSWER_BYTES = 33_554_432;
export const MAX_ANSWER_DEPTH = 64;
const BYTES_PER_VALUE = 16;
const SEARCH_RESULTS = 50;

export function answerCap(results: number): number {
  return Math.min(MAX_ANSWER_BYTES, ANSWER_ENVELOPE_BYTES + results * ANSWER_RECORD_BYTES);
}

/** The text is looked through in pieces of this many characters, the window drawn between them. */
const SCAN_SLICE = 256 * 1024;

const nextTurn = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

const TOO_LARGE = "The CurseForge answer was too large to read.";
const TOO_DEEP = "The CurseForge answer is nested too deeply to read.";

/**
 * Counts the text's nesting, its arrays and objects and their members (by the commas between them)
 * outside strings, a slice at a time so that a large answer never holds the window; refuses it
 * past its bounds.
 */
async function checkAnswerShape(text: string, results: number): Promise<void> {
  const cap = answerCap(results);
  if (text.length > cap) throw new Error(TOO_LARGE);
  const maxValues = Math.ceil(cap / BYTES_PER_VALUE);
  let depth = 0;
  let values = 0;
  let inString = false;
  for (let from = 0; from < text.length; from += SCAN_SLICE) {
    if (from > 0) await nextTurn();
    const end = Math.min(text.length, from + SCAN_SLICE);
    for (let i = from; i < end; i++) {
      const c = text.charCodeAt(i);
      if (inString) {
        if (c === 0x5c) i++;
        else if (c === 0x22) inString = false;
      } else if (c === 0x22) {
        inString = true;
      } else if (c === 0x5b || c === 0x7b) {
        if (++depth > MAX_ANSWER_DEPTH) throw new Error(TOO_DEEP);
        values++;
      } else if (c === 0x5d || c === 0x7d) {
        if (depth > 0) depth--;
      } else if (c === 0x2c) {
        values++;
      }
      if (values > maxValues) throw new Error(TOO_LARGE);
    }
  }
}

/** CurseForge's JSON, once its shape is within what `results` asked results may hold. */
export async function parseAnswer(text: string, results: number): Promise<unknown> {
  await checkAnswerShape(text, results);
  try {
    return JSON.parse(text) as unknown;
  } catch {
    throw new Error("CurseForge returned a response that is not valid JSON.");
  }
}

type CallName =
  "fetch_curseforge_mods" | "match_curseforge_fingerprints" | "search_curseforge_mods";

/** One CurseForge command with the key; the answer is CurseForge's JSON, parsed. */
export async function callCurseForge(
  command: CallName,
  key: string,
  args: Record<string, unknown>,
): Promise<unknown> {
  let text: unknown;
  let results = SEARCH_RESULTS;
  switch (command) {
    case "fetch_curseforge_mods":
      results = (args.modIds as number[]).length;
      text = await fetchCurseforgeMods(key, args.modIds as number[]);
      break;
    case "match_curseforge_fingerprints":
      results = (args.fingerprints as number[]).length;
      text = await matchCurseforgeFingerprints(key, args.fingerprints as number[]);
      break;
    case "search_curseforge_mods":
      text = await searchCurseforgeMods(
        key,
        (args.slug as string | null) ?? null,
        (args.searchFilter as string | null) ?? null,
      );
      break;
  }
  if (typeof text !== "string")
    throw new Error("The CurseForge request returned an unexpected response.");
  return parseAnswer(text, results);
}

/** The valid projects of one search. */
export async function searchProjects(
  key: string,
  query: { slug?: string | null; searchFilter?: string | null },
): Promise<CurseForgeProject[]> {
  const text: unknown = await searchCurseforgeMods(
    key,
    query.slug ?? null,
    query.searchFilter ?? null,
  );
  if (typeof text !== "string")
    throw new Error("The CurseForge search returned an unexpected response.");
  const answer = await parseAnswer(text, SEARCH_RESULTS);
  if (!isRecord(answer) || !Array.isArray(answer.data))
    throw new Error("CurseForge returned an unexpected search response.");
  return answer.data.filter((entry): entry is CurseForgeProject => isCurseForgeProject(entry));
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
    const answer = await callCurseForge("fetch_curseforge_mods", key, { modIds: batch });
    if (!isRecord(answer) || !Array.isArray(answer.data))
      throw new Error("CurseForge returned an unexpected batch response.");
    const projects = answer.data.filter((entry): entry is CurseForgeProject =>
      isCurseForgeProject(entry),
    );
    if (answer.data.length > 0 && projects.length === 0)
      throw new Error("CurseForge batch response did not contain valid AddOn data.");
    for (const project of projects) rememberProject(project);
    received += projects.length;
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
    let results: CurseForgeProject[];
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
    const found = results.find((project) =>
      project.latestFiles.some((file) =>
        (file.modules ?? []).some((module) => normalizeFolderKey(module.name) === folderKey),
      ),
    );
    if (found) {
      rememberProject(found);
      return found.id;
    }
  }
  return null;
}

type Claim = { projectId: number; folders: Set<string> };

const fileFolders = (file: CurseForgeFile): Set<string> =>
  new Set((file.modules ?? []).map((m) => normalizeFolderKey(m.name)).filter((k) => k !== ""));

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
  const kept = new Map<number, FingerprintMatch>();
  for (const batch of batches(distinct, MATCH_BATCH)) {
    const answer = await callCurseForge("match_curseforge_fingerprints", key, {
      fingerprints: batch,
    });
    const data = isRecord(answer) ? answer.data : undefined;
    if (!isFingerprintData(data))
      throw new Error("CurseForge returned an unexpected fingerprint response.");
    const inBatch = new Set(batch);
    for (const match of [...data.exactMatches, ...(data.partialMatches ?? [])]) {
      const modules = match.file.modules ?? [];
      const hits = modules.filter((m) => m.fingerprint !== undefined && inBatch.has(m.fingerprint));
      if (hits.length === 0) continue;
      const claim = { projectId: match.id, folders: fileFolders(match.file) };
      for (const hit of hits) byPrint.set(hit.fingerprint!, claim);
      const previous = kept.get(match.id);
      if (!previous) kept.set(match.id, match);
      else {
        const before = Date.parse(previous.file.fileDate);
        const after = Date.parse(match.file.fileDate);
        if (!Number.isNaN(before) && !Number.isNaN(after) && after > before)
          kept.set(match.id, match);
      }
    }
  }
  const byFolder = new Map<string, Claim>();
  for (const [projectId, match] of kept) {
    const folders = fileFolders(match.file);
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
