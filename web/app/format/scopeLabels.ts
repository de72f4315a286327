/** The texts that name a backup's scope and what its archive holds. */
import type { BackupScope } from "../commands/index";

const components = (path: string): string[] =>
  path
    .replace(/\\/g, "/")
    .split("/")
    .filter((part) => part !== "");

const isWtfPath = (path: string) => components(path)[0]?.toLowerCase() === "wtf";
const isInterfacePath = (path: string) => path.replace(/\\/g, "/").toLowerCase() === "interface";

const named = (name: string | null | undefined, fallback: string): string => {
  const text = (name ?? "").trim();
  return text === "" ? fallback : text;
};

export function backupScopeLabel(
  scope: string,
  accountName?: string | null,
  realmName?: string | null,
  characterName?: string | null,
): string {
  switch (scope) {
    case "character":
      return named(characterName, "Character");
    case "realm":
      return named(realmName, "Realm");
    case "account":
      return named(accountName, "Account");
    case "wtf":
      return "WTF folder";
    default:
      return "All accounts";
  }
}

/** The narrowest scope the picked names allow. */
export function backupScopeForSelection(
  accountName: string | null | undefined,
  realmName: string | null | undefined,
  characterName: string | null | undefined,
): BackupScope {
  if (!accountName) return "full";
  if (!realmName) return "account";
  if (!characterName) return "realm";
  return "character";
}

/**
 * "All settings", "Hero of Silvermoon", "Silvermoon on ANA#1" or "Account ANA#1". A restore point
 * an import or a clone took lists files, not folders: a SavedVariables folder or a file (account,
 * realm and character folders hold no '.') ends the path where it stands, so that an account's
 * own settings read as that account, not as a realm called SavedVariables.
 */
export function describeIncludePath(path: string): string {
  const all = components(path);
  const end = all.findIndex(
    (part, i) => i >= 2 && (part.toLowerCase() === "savedvariables" || part.includes(".")),
  );
  const parts = end < 0 ? all : all.slice(0, end);
  if (parts.length <= 1) return "All settings";
  const [, , account, realm, character] = parts;
  if (!account) return "All settings";
  if (character) return `${character} of ${realm ?? "one realm"}`;
  if (realm) return `${realm} on ${account}`;
  return `Account ${account}`;
}

/** More labels than this name the first ones and how many others: a title stays one line. */
export const CONTENTS_LABELS_SHOWN = 3;

export function describeBackupContents(includes: readonly string[]): string {
  if (includes.length === 0) return "Contents unknown";
  // A restore point an import took lists every folder it saved files of; each is named once.
  const labels = [
    ...new Set(
      includes
        .filter(isWtfPath)
        .map(describeIncludePath)
        .filter((label) => label !== ""),
    ),
  ];
  const settings =
    labels.length > CONTENTS_LABELS_SHOWN
      ? `${labels.slice(0, CONTENTS_LABELS_SHOWN - 1).join(", ")} and ${labels.length - (CONTENTS_LABELS_SHOWN - 1)} more`
      : labels.join(", ");
  const addons = includes.some(isInterfacePath) ? "AddOns" : "";
  const parts = [settings, addons].filter((part) => part !== "");
  return parts.length > 0 ? parts.join(" + ") : includes.join(", ");
}

/** The scope a restore point's covered paths stand for (the cloud row's `scope`). */
export function backupScopeFromCovers(includes: readonly string[]): BackupScope {
  let deepest: string[] | null = null;
  for (const path of includes) {
    if (!isWtfPath(path)) continue;
    const parts = components(path);
    if (deepest === null || parts.length > deepest.length) deepest = parts;
  }
  if (deepest === null) return "full";
  if (deepest.length >= 5) return "character";
  if (deepest.length === 4) return "realm";
  if (deepest.length === 3) return "account";
  return includes.some(isInterfacePath) ? "full" : "wtf";
}
