/**
 * What a UI of the library is made of, and the path rules that tie it to one installation:
 * settings files are kept relative to the game folder, and content captured from one
 * installation is only used with that installation.
 */
import type { ProfileContent, ProfileScope, SavedProfile } from "./profile";

const slashes = (path: string) => path.replace(/\\/g, "/");

/** The game folder's prefix with "/" and in lower case, for the folder last asked about. */
let lastRoot = { gamePath: "", start: "", lowered: "" };

function rootOf(gamePath: string) {
  if (lastRoot.gamePath !== gamePath) {
    const root = slashes(gamePath).replace(/\/+$/, "");
    const start = root === "" ? "" : `${root}/`;
    lastRoot = { gamePath, start, lowered: start.toLowerCase() };
  }
  return lastRoot;
}

/** A settings file as a path relative to the game folder, with "/". */
export function relativeSettingsPath(gamePath: string, filePath: string): string {
  // Called for each of an installation's thousands of files, often several times a render: the
  // prefix is worked out once per game folder, and a file below it as spelled needs no lowering.
  const { start, lowered } = rootOf(gamePath);
  const file = filePath.includes("\\") ? slashes(filePath) : filePath;
  if (
    start !== "" &&
    (file.startsWith(start) || file.slice(0, start.length).toLowerCase() === lowered)
  )
    return file.slice(start.length);
  const wtf = file.toLowerCase().indexOf("/wtf/");
  if (wtf >= 0) return file.slice(wtf + 1);
  return file;
}

const pathKey = (path: string) => slashes(path.trim().toLowerCase()).replace(/\/+$/, "");

export function samePath(a: string | null | undefined, b: string | null | undefined): boolean {
  if (a === null || a === undefined || b === null || b === undefined) return false;
  return pathKey(a) === pathKey(b);
}

export function contentGamePath(profile: Pick<SavedProfile, "content"> | null): string | null {
  const path = profile?.content?.gamePath ?? "";
  return path.trim() === "" ? null : path;
}

/** The content when it was captured from this installation; content of another is not used here. */
export function contentForInstallation(
  profile: Pick<SavedProfile, "content"> | null,
  gamePath: string | null,
): ProfileContent | null {
  const content = profile?.content ?? null;
  if (content === null || gamePath === null) return null;
  return samePath(content.gamePath, gamePath) ? content : null;
}

export type ContentSelection = {
  addonDirectories: readonly string[];
  savedVariablePaths: readonly string[];
  includeSettings: boolean;
  character: ProfileScope | null;
};

const NO_SCOPE: ProfileScope = { accountName: null, realmName: null, characterName: null };
const byCodeUnits = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);
const named = (value: string | null) => value !== null && value.trim() !== "";

/**
 * The content of a UI after its selection was taken on an installation; without one, or before
 * the selection was taken, the content stays as it was.
 */
export function buildProfileContent(
  gamePath: string | null,
  selectionTaken: boolean,
  existing: ProfileContent | null,
  selection: ContentSelection,
  now: Date = new Date(),
): ProfileContent | null {
  if (gamePath === null || !selectionTaken) return existing;
  const previous = existing?.scope ?? null;
  const scope =
    selection.character ??
    (previous && named(previous.realmName) && named(previous.characterName) ? previous : NO_SCOPE);
  return {
    gamePath,
    addonDirectories: [...selection.addonDirectories].sort(byCodeUnits),
    savedVariablePaths: [...selection.savedVariablePaths].sort(byCodeUnits),
    includeSettings: selection.includeSettings,
    scope: { ...scope },
    capturedAt: now.toISOString(),
  };
}

/** Where a SavedVariables file lies: its account, and its realm and character when it has them. */
export type SettingsFilePlace = {
  accountName: string | null;
  realmName: string | null;
  characterName: string | null;
  isBackup?: boolean;
};

const sameName = (a: string | null, b: string | null) =>
  a !== null && b !== null && a.toLowerCase() === b.toLowerCase();

/** A file travels with a character: its account's own files, and that character's. */
export function isTravellingSettingsFile(
  file: SettingsFilePlace,
  character: { accountName: string; realmName: string; characterName: string },
): boolean {
  if (file.isBackup === true) return false;
  if (!sameName(file.accountName, character.accountName)) return false;
  if (file.realmName === null && file.characterName === null) return true;
  return (
    sameName(file.realmName, character.realmName) &&
    sameName(file.characterName, character.characterName)
  );
}

/** "Same on all characters", "{n} characters", both, or "No settings saved". */
export function describeSettingsScope(files: readonly SettingsFilePlace[]): string {
  const shared = files.some((file) => file.characterName === null);
  const characters = new Set(
    files
      .filter((file) => file.characterName !== null)
      .map((file) =>
        [file.accountName ?? "", file.realmName ?? "", file.characterName ?? ""]
          .join("/")
          .toLowerCase(),
      ),
  );
  const parts: string[] = [];
  if (shared) parts.push("Same on all characters");
  if (characters.size > 0)
    parts.push(`${characters.size} ${characters.size === 1 ? "character" : "characters"}`);
  return parts.length === 0 ? "No settings saved" : parts.join(" · ");
}
