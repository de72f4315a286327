/** The CurseForge API through the core; each answer is CurseForge's own JSON text. */
import { isString } from "../shape";
import { commandTable, requireDesktop } from "./call";

const CURSEFORGE_ONLY = "CurseForge lookups are only available in the desktop app.";

const curseforge = commandTable({
  match_curseforge_fingerprints: {
    guard: isString,
    invalid: "CurseForge returned an unexpected fingerprint response.",
    doing: "The CurseForge fingerprint match",
  },
  fetch_curseforge_mods: {
    guard: isString,
    invalid: "CurseForge returned an unexpected batch response.",
    doing: "Fetching CurseForge projects",
  },
  search_curseforge_mods: {
    guard: isString,
    invalid: "The CurseForge search returned an unexpected response.",
    doing: "The CurseForge search",
  },
});

export async function matchCurseforgeFingerprints(
  apiKey: string,
  fingerprints: readonly number[],
): Promise<string> {
  requireDesktop(CURSEFORGE_ONLY);
  return curseforge.match_curseforge_fingerprints({ apiKey, fingerprints });
}

export async function fetchCurseforgeMods(
  apiKey: string,
  modIds: readonly number[],
): Promise<string> {
  requireDesktop(CURSEFORGE_ONLY);
  return curseforge.fetch_curseforge_mods({ apiKey, modIds });
}

export async function searchCurseforgeMods(
  apiKey: string,
  slug: string | null,
  searchFilter: string | null,
): Promise<string> {
  requireDesktop(CURSEFORGE_ONLY);
  return curseforge.search_curseforge_mods({ apiKey, slug, searchFilter });
}
