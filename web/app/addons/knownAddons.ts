/**
 * A few well-known AddOns that CurseForge does not list, or lists under ids we already know:
 * their names, pages, categories and pictures, and the project ids of a few folders. Folder
 * names are looked up trimmed and lower-cased, not by folder key.
 */

export type KnownAddon = {
  name: string;
  websiteUrl: string;
  categories: string[];
  iconUrl: string | null;
};

/** A round badge with one or two letters, drawn as an SVG picture of its own. */
function badge(letters: string, from: string, to: string): string {
  const svg =
    `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64">` +
    `<defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1">` +
    `<stop offset="0" stop-color="${from}"/><stop offset="1" stop-color="${to}"/></linearGradient></defs>` +
    `<rect width="64" height="64" rx="14" fill="url(#g)"/>` +
    `<text x="32" y="41" font-family="Inter, Arial, sans-serif" font-size="${letters.length > 1 ? 24 : 30}" ` +
    `font-weight="700" fill="#fff" text-anchor="middle">${letters}</text></svg>`;
  return `data:image/svg+xml;base64,${btoa(svg)}`;
}

const ARCHON_PICTURE = badge("A", "#f97316", "#b91c1c");
const WAGO_PICTURE = badge("W", "#a855f7", "#4c1d95");
const ZYGOR_PICTURE = badge("Z", "#ef4444", "#7f1d1d");
const HEALBOT_PICTURE = badge("HB", "#22c55e", "#14532d");

/** Home pages of the built-in AddOns (settings of this build). */
export const knownAddonPages = {
  archon: "https://www.archon.gg/wow",
  wago: "https://addons.wago.io/app",
  zygor: "https://zygorguides.com/",
  elvui: "https://tukui.org/elvui",
  tukui: "https://tukui.org/",
};

const ARCHON: KnownAddon = {
  name: "Archon",
  websiteUrl: knownAddonPages.archon,
  categories: ["Tooltip"],
  iconUrl: ARCHON_PICTURE,
};
const WAGO: KnownAddon = {
  name: "Wago App",
  websiteUrl: knownAddonPages.wago,
  categories: ["Miscellaneous"],
  iconUrl: WAGO_PICTURE,
};
const ZYGOR: KnownAddon = {
  name: "Zygor",
  websiteUrl: knownAddonPages.zygor,
  categories: ["Quests & Leveling"],
  iconUrl: ZYGOR_PICTURE,
};
const ELVUI: KnownAddon = {
  name: "ElvUI",
  websiteUrl: knownAddonPages.elvui,
  categories: ["Unit Frames"],
  iconUrl: null,
};
const TUKUI: KnownAddon = {
  name: "Tukui",
  websiteUrl: knownAddonPages.tukui,
  categories: ["Unit Frames"],
  iconUrl: null,
};

const KNOWN_ADDONS = new Map<string, KnownAddon>([
  ["archontooltip", ARCHON],
  ["archontooltipdb_eu", ARCHON],
  ["archontooltipdb_us", ARCHON],
  ["archontooltipdb_kr", ARCHON],
  ["archontooltipdb_tw", ARCHON],
  ["archontooltipdb_cn", ARCHON],
  ["wagoappcompanion", WAGO],
  ["zygorguidesviewer", ZYGOR],
  ["zygorguidesviewerclassic", ZYGOR],
  ["elvui", ELVUI],
  ["elvui_libraries", ELVUI],
  ["elvui_options", ELVUI],
  ["tukui", TUKUI],
]);

const KNOWN_PROJECT_IDS = new Map<string, number>([
  ["healbot", 2743],
  ["ckraigcooldownmanager", 1413418],
  ["exwindmedia", 1450635],
  ["exwindcore", 1450635],
  ["sharedmedia_sounds_dnnsgt", 700496],
]);

const KNOWN_ICONS = new Map<string, string>([["healbot", HEALBOT_PICTURE]]);

const lookupName = (folder: string): string => folder.trim().toLowerCase();

export function knownIdentity(folder: string): KnownAddon | null {
  return KNOWN_ADDONS.get(lookupName(folder)) ?? null;
}

export function knownProjectId(folder: string): number | null {
  return KNOWN_PROJECT_IDS.get(lookupName(folder)) ?? null;
}

export function knownIcon(folder: string): string | null {
  const name = lookupName(folder);
  return KNOWN_ICONS.get(name) ?? KNOWN_ADDONS.get(name)?.iconUrl ?? null;
}
