/** The game's version folders (`_retail_`, `_classic_era_`, ...) as the pages name and filter them. */
import type { WowFlavor } from "../commands";

const FLAVOR_LABELS: Record<WowFlavor, string> = {
  retail: "Retail",
  classic: "Classic",
  classicEra: "Classic Era",
  anniversary: "TBC Anniversary",
  ptr: "PTR",
};

/** The flavour's name as every page writes it. */
export function flavorLabel(flavor: WowFlavor): string {
  return FLAVOR_LABELS[flavor];
}

const FLAVOR_OF_FOLDER: Record<string, WowFlavor> = {
  _retail_: "retail",
  _classic_: "classic",
  _classic_era_: "classicEra",
  _anniversary_: "anniversary",
  _ptr_: "ptr",
};

/** Each version folder under the name of its flavour, after "All versions". */
export const GAME_VERSION_OPTIONS: { value: string; label: string }[] = [
  { value: "", label: "All versions" },
  ...Object.entries(FLAVOR_OF_FOLDER).map(([value, flavor]) => ({
    value,
    label: flavorLabel(flavor),
  })),
];

/** The label of a version folder; a folder the list does not know is shown as it is. */
export function gameVersionLabel(version: string): string {
  if (version.trim() === "") return "";
  const flavor = flavorOfVersion(version);
  return flavor !== null ? flavorLabel(flavor) : version;
}

/** The flavour a version folder belongs to, or null for a folder the list does not know. */
export function flavorOfVersion(version: string): WowFlavor | null {
  return FLAVOR_OF_FOLDER[version.trim().toLowerCase()] ?? null;
}

/** A build as the badges show it: its first three dot-separated parts; null for none. */
export function shortBuild(build: string | null | undefined): string | null {
  const text = (build ?? "").trim();
  if (text === "") return null;
  return text.split(".").slice(0, 3).join(".");
}

/** The installation folder's own name in lower case: "_retail_" for ".../World of Warcraft/_retail_". */
export function gameVersionOfPath(gamePath: string): string {
  const parts = gamePath.replace(/\\/g, "/").replace(/\/+$/, "").split("/");
  return (parts[parts.length - 1] ?? "").toLowerCase();
}

/**
 * Where a game lives when it lives inside a Wine prefix, named as the player set it up: a Steam
 * (Proton) prefix by its app number, a Bottles bottle or a Lutris game folder by its name, any
 * other prefix by its folder ("Wine prefix .wine-wow"); null for a game outside any prefix.
 */
export function installationPlace(gamePath: string): string | null {
  const parts = gamePath
    .replace(/\\/g, "/")
    .split("/")
    .filter((part) => part !== "");
  const drive = parts.findIndex((part) => part.toLowerCase() === "drive_c");
  if (drive < 1) return null;
  const prefix = parts.slice(0, drive);
  const name = prefix.at(-1)!;
  const above = (up: number) => prefix.at(-1 - up)?.toLowerCase() ?? "";
  if (name === "pfx" && above(2) === "compatdata") return `Steam prefix ${prefix.at(-2) ?? ""}`;
  if (above(1) === "bottles") return `Bottles ${name}`;
  if (above(1) === "games" || prefix.some((part) => part.toLowerCase() === "lutris"))
    return `Lutris ${name}`;
  return `Wine prefix ${name}`;
}
