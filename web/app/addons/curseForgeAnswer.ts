/**
 * Reading one CurseForge answer: its size and nesting checked before it is parsed, then the few
 * fields the catalog keeps taken out of it, so that nothing else of a large answer outlives the
 * read. The catalog (curseForgeClient.ts) reads on the window's thread a slice at a time,
 * giving the window a turn between slices.
 */
import { arrayOf, isRecord, isString, nullable, optional, record, type Guard } from "../shape";

/** The CurseForge site's list of WoW AddOns; a project's page is this, '/', and its slug. */
export const curseForgeProjectPageBase = "https://www.curseforge.com/wow/addons";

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

// ---- What the catalog keeps -----------------------------------------------------------------

export type CatalogProject = {
  projectId: number;
  name: string;
  websiteUrl: string;
  iconUrl: string | null;
  categories: string[];
};

/** A project as the catalog keeps it, and the folder keys its latest files install. */
export type ProjectRecord = { project: CatalogProject; folders: string[] };

/**
 * A fingerprint match that names a fingerprint of its batch: the project, its file's date, the
 * folder keys of the file's modules and the batch's fingerprints among them.
 */
export type MatchRecord = {
  projectId: number;
  fileDate: string;
  folders: string[];
  hits: number[];
};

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

/** The distinct folder keys of a file's modules, in their order. */
export function fileFolders(file: CurseForgeFile): string[] {
  return [
    ...new Set((file.modules ?? []).map((m) => normalizeFolderKey(m.name)).filter((k) => k !== "")),
  ];
}

export function projectRecord(project: CurseForgeProject): ProjectRecord {
  const folders = new Set<string>();
  for (const file of project.latestFiles) for (const key of fileFolders(file)) folders.add(key);
  return { project: catalogProject(project), folders: [...folders] };
}

// ---- Bounds ---------------------------------------------------------------------------------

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

export function answerCap(results: number): number {
  return Math.min(MAX_ANSWER_BYTES, ANSWER_ENVELOPE_BYTES + results * ANSWER_RECORD_BYTES);
}

export const TOO_LARGE = "The CurseForge answer was too large to read.";
export const TOO_DEEP = "The CurseForge answer is nested too deeply to read.";
export const NOT_JSON = "CurseForge returned a response that is not valid JSON.";

/**
 * Counts the text's nesting, its arrays and objects and their members (by the commas between
 * them) outside strings; `look(from, to)` goes on from where the last call stopped and throws
 * once the text is past its bounds, so that a caller may look through it in pieces. With
 * `listDepth`, it also notes where each element of every array at that nesting begins and ends
 * (`spans`, pairs of offsets), so that the elements can be parsed one at a time.
 */
export function answerShapeScanner(text: string, results: number, listDepth = 0) {
  const cap = answerCap(results);
  if (text.length > cap) throw new Error(TOO_LARGE);
  const maxValues = Math.ceil(cap / BYTES_PER_VALUE);
  const spans: number[] = [];
  let depth = 0;
  let values = 0;
  let inString = false;
  // Whether the container open at `listDepth` is an array, whose elements are noted.
  let inList = false;
  // An escape at the end of one piece skips the first character of the next.
  let skip = 0;
  const look = (from: number, to: number): void => {
    let i = from + skip;
    for (; i < to; i++) {
      const c = text.charCodeAt(i);
      if (inString) {
        if (c === 0x5c) i++;
        else if (c === 0x22) inString = false;
      } else if (c === 0x22) {
        inString = true;
      } else if (c === 0x5b || c === 0x7b) {
        if (++depth > MAX_ANSWER_DEPTH) throw new Error(TOO_DEEP);
        values++;
        if (depth === listDepth) {
          inList = c === 0x5b;
          if (inList) spans.push(i + 1);
        }
      } else if (c === 0x5d || c === 0x7d) {
        if (depth === listDepth && inList) {
          spans.push(i);
          inList = false;
        }
        if (depth > 0) depth--;
      } else if (c === 0x2c) {
        values++;
        if (depth === listDepth && inList) spans.push(i, i + 1);
      }
      if (values > maxValues) throw new Error(TOO_LARGE);
    }
    skip = i - to;
  };
  return { look, spans };
}

/** JSON.parse with CurseForge's own error for text that is not JSON. */
export function parseChecked(text: string): unknown {
  try {
    return JSON.parse(text) as unknown;
  } catch {
    throw new Error(NOT_JSON);
  }
}

// ---- The commands' answers ------------------------------------------------------------------

export type AnswerCommand =
  "fetch_curseforge_mods" | "match_curseforge_fingerprints" | "search_curseforge_mods";

/** What the catalog takes from each command's answer. */
export type AnswerRecords = {
  fetch_curseforge_mods: ProjectRecord[];
  search_curseforge_mods: ProjectRecord[];
  match_curseforge_fingerprints: MatchRecord[];
};

/**
 * The nesting of the lists whose elements are the answer's records: a project answer's `data`
 * list is the second level, a fingerprint answer's `exactMatches` and `partialMatches` the third.
 */
const LIST_DEPTH: Record<AnswerCommand, number> = {
  fetch_curseforge_mods: 2,
  search_curseforge_mods: 2,
  match_curseforge_fingerprints: 3,
};

/**
 * Reads one answer of `command` without ever holding all of it parsed: the text is looked
 * through for its bounds and the elements of its record lists, the rest (each element replaced
 * by its number) is parsed first, then each element alone, and only the records taken from an
 * element outlive it. The whole text is JSON exactly when the rest and every element are.
 * `pause`, where given, is awaited between pieces of about `sliceChars` characters.
 */
export async function readAnswer<C extends AnswerCommand>(
  command: C,
  text: string,
  results: number,
  batch: readonly number[] = [],
  pause?: () => Promise<void>,
  sliceChars = 256 * 1024,
): Promise<AnswerRecords[C]> {
  const { look, spans } = answerShapeScanner(text, results, LIST_DEPTH[command]);
  for (let from = 0; from < text.length; from += sliceChars) {
    if (from > 0 && pause) await pause();
    look(from, Math.min(text.length, from + sliceChars));
  }
  // An unclosed list: the text ends inside it.
  if (spans.length % 2 !== 0) throw new Error(NOT_JSON);
  // The elements (pairs of offsets in `spans`), each replaced by its number in the rest; the
  // blank one of an empty list is no element.
  const elements: number[] = [];
  const outline: string[] = [];
  let kept = 0;
  for (let k = 0; k < spans.length; k += 2) {
    const start = spans[k]!;
    const end = spans[k + 1]!;
    if (text.slice(start, end).trim() === "") continue;
    outline.push(text.slice(kept, start), String(elements.length / 2));
    elements.push(start, end);
    kept = end;
  }
  outline.push(text.slice(kept));
  const rest = outline.join("");
  outline.length = 0;
  const roles = recordRoles(command, parseChecked(rest));
  const wanted = new Set(roles.order);
  const inBatch = new Set(batch);
  const taken = new Map<number, ProjectRecord | MatchRecord>();
  let shapeError = roles.error;
  let invalid = 0;
  let sinceTurn = 0;
  for (let index = 0; index < elements.length / 2; index++) {
    const start = elements[2 * index]!;
    const end = elements[2 * index + 1]!;
    sinceTurn += end - start;
    if (pause && sinceTurn > sliceChars) {
      sinceTurn = 0;
      await pause();
    }
    // Every element is parsed, so that text which is not JSON is refused as such.
    const element = parseChecked(text.slice(start, end));
    if (shapeError !== null || !wanted.has(index)) continue;
    const record = takeRecord(command, element, inBatch);
    if (record === INVALID) {
      invalid++;
      if (command === "match_curseforge_fingerprints") shapeError = UNEXPECTED_MATCHES;
    } else if (record !== null) taken.set(index, record);
  }
  if (shapeError !== null) throw new Error(shapeError);
  if (
    command === "fetch_curseforge_mods" &&
    roles.order.length > 0 &&
    invalid === roles.order.length
  )
    throw new Error("CurseForge batch response did not contain valid AddOn data.");
  const records: (ProjectRecord | MatchRecord)[] = [];
  for (const index of roles.order) {
    const record = taken.get(index);
    if (record) records.push(record);
  }
  return records as AnswerRecords[C];
}

const UNEXPECTED_MATCHES = "CurseForge returned an unexpected fingerprint response.";
const INVALID = Symbol("invalid");

const isIndexList = (value: unknown): value is number[] =>
  Array.isArray(value) && value.every((v) => typeof v === "number");

/** Which elements hold the records, by the outline's lists; or why the outline is wrong. */
function recordRoles(
  command: AnswerCommand,
  outline: unknown,
): { order: number[]; error: string | null } {
  const data = isRecord(outline) ? outline.data : undefined;
  if (command !== "match_curseforge_fingerprints") {
    const what = command === "fetch_curseforge_mods" ? "batch" : "search";
    return isIndexList(data)
      ? { order: data, error: null }
      : { order: [], error: `CurseForge returned an unexpected ${what} response.` };
  }
  const exact = isRecord(data) ? data.exactMatches : undefined;
  const partial = isRecord(data) ? (data.partialMatches ?? []) : undefined;
  return isIndexList(exact) && isIndexList(partial)
    ? { order: [...exact, ...partial], error: null }
    : { order: [], error: UNEXPECTED_MATCHES };
}

/** The record of one element: null when it names nothing of the batch, INVALID off shape. */
function takeRecord(
  command: AnswerCommand,
  element: unknown,
  inBatch: ReadonlySet<number>,
): ProjectRecord | MatchRecord | null | typeof INVALID {
  if (command !== "match_curseforge_fingerprints")
    return isCurseForgeProject(element) ? projectRecord(element) : INVALID;
  if (!isMatch(element)) return INVALID;
  const hits: number[] = [];
  for (const module of element.file.modules ?? [])
    if (module.fingerprint !== undefined && inBatch.has(module.fingerprint))
      hits.push(module.fingerprint);
  if (hits.length === 0) return null;
  return {
    projectId: element.id,
    fileDate: element.file.fileDate,
    folders: fileFolders(element.file),
    hits,
  };
}
