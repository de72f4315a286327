/** Turning a package file back into a UI of the library ("Add to My UIs"). */
import type { ExportEntry } from "../../app/commands";
import {
  emptyProfileDetails,
  normalizeSavedProfile,
  type SavedProfile,
} from "../../app/sharing/profile";
import { isKnownTag } from "../../components/tags";

const PACKAGE_ENDING = /\.ondri$/i;

/** A package's file name as a UI's name: no folder, no ".ondri", "_" and "-" runs as one blank. */
export function nameFromFileName(fileName: string): string {
  const base = fileName.split(/[\\/]/).pop() ?? "";
  return base.replace(PACKAGE_ENDING, "").replace(/[_-]+/g, " ").trim();
}

export function packageTitle(entry: Pick<ExportEntry, "profileName" | "fileName">): string {
  const name = entry.profileName?.trim() ?? "";
  return name !== "" ? name : entry.fileName.replace(PACKAGE_ENDING, "");
}

export function profileFromPackage(
  entry: ExportEntry,
  now: Date = new Date(),
  newId: () => string = () => crypto.randomUUID(),
): SavedProfile {
  const text = (value: string | null) => value?.trim() ?? "";
  const id = text(entry.profileId) !== "" ? text(entry.profileId) : newId();
  const version = text(entry.version) !== "" ? text(entry.version) : "1.0.0";
  const at = now.toISOString();
  return normalizeSavedProfile({
    ...emptyProfileDetails(),
    id,
    name: text(entry.profileName) || nameFromFileName(entry.fileName) || "Recovered UI",
    version,
    summary: text(entry.summary),
    description: text(entry.description),
    changelog: text(entry.changelog),
    tags: entry.tags.filter(isKnownTag),
    content: null,
    exports: [
      {
        exportPath: entry.exportPath,
        fileName: entry.fileName,
        version,
        exportedAtUnix: entry.createdAtUnix ?? "0",
      },
    ],
    createdAt: at,
    updatedAt: at,
  });
}
