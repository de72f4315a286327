/** The CurseForge API through the core; each answer is CurseForge's own JSON text. */
import { isString } from "../shape";
import { requireDesktop, send } from "./call";

const CURSEFORGE_ONLY = "CurseForge lookups are only available in the desktop app.";

export async function matchCurseforgeFingerprints(
  apiKey: string,
  fingerprints: readonly number[],
): Promise<string> {
  requireDesktop(CURSEFORGE_ONLY);
  return send("match_curseforge_fingerprints", { apiKey, fingerprints }, isString, {
    invalid: "CurseForge returned an unexpected fingerprint response.",
    fallback: "The CurseForge fingerprint match failed.",
  });
}

export async function fetchCurseforgeMods(
  apiKey: string,
  modIds: readonly number[],
): Promise<string> {
  requireDesktop(CURSEFORGE_ONLY);
  return send("fetch_curseforge_mods", { apiKey, modIds }, isString, {
    invalid: "CurseForge returned an unexpected batch response.",
    fallback: "Fetching CurseForge projects failed.",
  });
}

export async function searchCurseforgeMods(
  apiKey: string,
  slug: string | null,
  searchFilter: string | null,
): Promise<string> {
  requireDesktop(CURSEFORGE_ONLY);
  return send("search_curseforge_mods", { apiKey, slug, searchFilter }, isString, {
    invalid: "The CurseForge search returned an unexpected response.",
    fallback: "The CurseForge search failed.",
  });
}
