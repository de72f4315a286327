/**
 * The tag vocabulary every sharing page uses: the groups the filters offer, which tags a game
 * offers, the order chips are shown in, and each tag's colour.
 */
import { NO_CLASS_TAG } from "../app/sharing/profilePublishing";

export { NO_CLASS_TAG };

export type TagGroupId = "content" | "role" | "style" | "class";

export type TagGroup = { id: TagGroupId; label: string; anyLabel: string; tags: readonly string[] };

export const CLASS_COLOURS: Readonly<Record<string, string>> = {
  "Death Knight": "#C41E3A",
  "Demon Hunter": "#A330C9",
  Druid: "#FF7C0A",
  Evoker: "#33937F",
  Hunter: "#AAD372",
  Mage: "#3FC7EB",
  Monk: "#00FF98",
  Paladin: "#F48CBA",
  Priest: "#FFFFFF",
  Rogue: "#FFF468",
  Shaman: "#0070DD",
  Warlock: "#8788EE",
  Warrior: "#C69B6D",
};

export const tagGroups: readonly TagGroup[] = [
  {
    id: "content",
    label: "Content",
    anyLabel: "Any content",
    tags: ["Mythic+", "Raiding", "PvP", "Questing & Levelling", "Roleplay"],
  },
  { id: "role", label: "Role", anyLabel: "Any role", tags: ["Tanking", "Healing", "DPS"] },
  { id: "style", label: "Style", anyLabel: "Any style", tags: ["Minimal"] },
  { id: "class", label: "Class", anyLabel: "Any class", tags: Object.keys(CLASS_COLOURS) },
];

export const contentTags = tagGroups[0]!.tags;
export const classTags = tagGroups[3]!.tags;

const VOCABULARY_ORDER = tagGroups.flatMap((group) => group.tags);

/** Every known tag, as the editor offers them. */
export const knownTags: readonly string[] = [
  "Mythic+",
  "Raiding",
  "PvP",
  "Questing & Levelling",
  "Roleplay",
  "Minimal",
  "Healing",
  "Tanking",
  "DPS",
  ...classTags,
];

export function isKnownTag(tag: string): boolean {
  return VOCABULARY_ORDER.includes(tag);
}

export function groupOfTag(tag: string): TagGroupId | null {
  return tagGroups.find((group) => group.tags.includes(tag))?.id ?? null;
}

// Classes and the keystone dungeons came after the original game, so its re-releases lack them.
const NOT_IN_ORIGINAL_GAME = new Set(["Death Knight", "Demon Hunter", "Evoker", "Monk", "Mythic+"]);
const ORIGINAL_GAME_FOLDERS = new Set(["_classic_era_", "_anniversary_"]);

/** Whether a game version folder offers the tag; without a version every tag is offered. */
export function tagsForGame(tag: string, gameVersion: string | null | undefined): boolean {
  const folder = (gameVersion ?? "").trim().toLowerCase();
  return !(ORIGINAL_GAME_FOLDERS.has(folder) && NOT_IN_ORIGINAL_GAME.has(tag));
}

/** Tags in vocabulary order (content first, classes last), unknown ones after in their order. */
export function sortTagsByVocabulary(tags: readonly string[]): string[] {
  const rank = (tag: string) => {
    const at = VOCABULARY_ORDER.indexOf(tag);
    return at < 0 ? VOCABULARY_ORDER.length : at;
  };
  return tags
    .map((tag, index) => ({ tag, index }))
    .sort((a, b) => rank(a.tag) - rank(b.tag) || a.index - b.index)
    .map((entry) => entry.tag);
}

export type TagTone = "class" | "content" | "role" | "neutral";

export type TagColours = { tone: TagTone; border?: string; background?: string; text?: string };

function hexChannels(hex: string): [number, number, number] {
  const value = Number.parseInt(hex.slice(1), 16);
  return [(value >> 16) & 255, (value >> 8) & 255, value & 255];
}

/** A class tag in its class colour; the other groups by tone (the style sheet colours them). */
export function tagColours(tag: string): TagColours {
  const colour = CLASS_COLOURS[tag];
  if (colour !== undefined) {
    const [r, g, b] = hexChannels(colour);
    const towardsWhite = (c: number) => Math.round(c + (255 - c) * 0.35);
    return {
      tone: "class",
      border: `rgba(${r}, ${g}, ${b}, 0.45)`,
      background: `rgba(${r}, ${g}, ${b}, 0.14)`,
      text: `rgb(${towardsWhite(r)}, ${towardsWhite(g)}, ${towardsWhite(b)})`,
    };
  }
  const group = groupOfTag(tag);
  return { tone: group === "content" ? "content" : group === "role" ? "role" : "neutral" };
}
