/**
 * A release's version: three numbers as the editor takes them, the next one at a level, and the
 * highest a listing already holds, which a new release counts up from.
 */
import { LIMITS } from "../backend/limits";

export function isReleaseVersion(text: string): boolean {
  return /^\d+\.\d+\.\d+$/.test(text.trim());
}

/** The three boxes of the version: digits only, at most four each. */
export function versionParts(text: string): [string, string, string] {
  const parts = text.split(".");
  const part = (i: number) => (parts[i] ?? "").replace(/\D/g, "").slice(0, 4);
  return [part(0), part(1), part(2)];
}

/** What may stay of a typed version: digits and dots, three parts of at most four digits. */
export function cleanVersionInput(text: string): string {
  return text
    .replace(/[^\d.]/g, "")
    .split(".")
    .slice(0, 3)
    .map((part) => part.slice(0, 4))
    .join(".");
}

export type VersionLevel = "major" | "minor" | "patch";
const levelIndex: Record<VersionLevel, number> = { major: 0, minor: 1, patch: 2 };

/** The version stepped up at a level (1.2 at patch: 1.2.1), or null when it cannot be. */
export function nextVersion(text: string, level: VersionLevel): string | null {
  const match = /^([vV]?)(\d+(?:\.\d+)*)$/.exec(text.trim());
  if (!match) return null;
  const groups = match[2]!.split(".").map((group) => BigInt(group));
  const index = levelIndex[level];
  while (groups.length <= index) groups.push(0n);
  for (let i = index; i < groups.length; i += 1) groups[i] = i === index ? groups[i]! + 1n : 0n;
  const stepped = match[1]! + groups.join(".");
  return stepped.length > LIMITS.release_version ? null : stepped;
}

function versionGroups(text: string): bigint[] | null {
  const match = /^[vV]?(\d+(?:\.\d+)*)$/.exec(text.trim());
  return match ? match[1]!.split(".").map((group) => BigInt(group)) : null;
}

function compareVersionGroups(a: readonly bigint[], b: readonly bigint[]): number {
  for (let i = 0; i < Math.max(a.length, b.length); i += 1) {
    const x = a[i] ?? 0n;
    const y = b[i] ?? 0n;
    if (x !== y) return x < y ? -1 : 1;
  }
  return 0;
}

/**
 * The version a new release counts up from: the highest the listing holds, else the UI's own.
 * The account's releases decide, not this PC's record, which may be stale or hold a version a
 * publish chose and never put online.
 */
export function versionToCountFrom(own: string, published: readonly string[]): string {
  let best: { text: string; groups: bigint[] } | null = null;
  for (const text of published) {
    const groups = versionGroups(text);
    if (groups && (best === null || compareVersionGroups(groups, best.groups) > 0))
      best = { text: text.trim(), groups };
  }
  return best?.text ?? own;
}
