/**
 * A listing's link name, the last part of its address: made of the UI's name, never one of the
 * site's own words, and the candidates a new listing tries in turn when one is taken.
 */
import { LIMITS } from "../backend/limits";

/** Words of the site's own addresses, never a listing's link name. */
export const RESERVED_LINK_NAMES: ReadonlySet<string> = new Set([
  "admin",
  "api",
  "app",
  "auth",
  "about",
  "blog",
  "download",
  "downloads",
  "explore",
  "help",
  "import",
  "legal",
  "login",
  "logout",
  "marketplace",
  "new",
  "p",
  "privacy",
  "profile",
  "profiles",
  "register",
  "search",
  "settings",
  "signin",
  "signup",
  "support",
  "terms",
  "ondri",
]);

/** A link name made of a text: letters without their marks, lower case, hyphens between words. */
export function linkNameOf(text: string): string {
  return text
    .normalize("NFKD")
    .replace(/\p{Diacritic}/gu, "")
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "");
}

const isReserved = (name: string) => RESERVED_LINK_NAMES.has(name);

/** The link names a new listing tries in turn: the name's own, then with the library id's tag. */
export function linkNameCandidates(name: string, libraryId: string): string[] {
  const { link_name_shortest: slugMin, link_name_longest: slugMax } = LIMITS;
  const tag = libraryId
    .replace(/[^A-Za-z0-9]/g, "")
    .slice(0, 6)
    .toLowerCase();
  let base = linkNameOf(name).slice(0, slugMax).replace(/-+$/, "");
  if (base.length < slugMin || isReserved(base)) base = linkNameOf(`ui ${tag !== "" ? tag : name}`);
  if (base.length < slugMin) base = "on-dri";
  const short = base.slice(0, Math.max(slugMax - (tag.length + 3), slugMin)).replace(/-+$/, "");
  const tagged = tag !== "" ? `${short}-${tag}` : short;
  const candidates: string[] = [];
  for (const candidate of [base, tagged, `${tagged}-2`, `${tagged}-3`]) {
    if (candidates.includes(candidate)) continue;
    if (candidate.length < slugMin || candidate.length > slugMax || isReserved(candidate)) continue;
    candidates.push(candidate);
  }
  return candidates;
}
