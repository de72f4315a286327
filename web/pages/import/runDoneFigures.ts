/** The figures and the summary the last step of an import shows once its job is done. */
import type { ImportJob } from "../../app/commands";
import {
  completionFigures,
  fileNameOf,
  formatDuration,
  formatImportDate,
  gameVersionText,
} from "./importModel";

type ImportResult = NonNullable<ImportJob["result"]>;
type Figures = ReturnType<typeof completionFigures>;

/** The tiles over the finished import; none once it was undone. */
export function doneTiles(
  result: ImportResult,
  figures: Figures,
  undone: string | null,
): { label: string; value: number }[] {
  // With nothing written, the analysis's figures would count files that stayed as they were;
  // once undone, the line of what the undo put back says it all.
  return undone !== null
    ? []
    : result.importedFiles === 0
      ? [
          { label: "Files written", value: result.importedFiles },
          { label: "Files kept as yours", value: result.skippedFiles },
          { label: "Already the same", value: result.unchangedFiles },
        ]
      : [
          { label: figures.addons.label, value: figures.addons.value },
          { label: "Settings applied", value: figures.settingsApplied },
          { label: "UI Files Configured", value: figures.uiFiles },
          { label: "Files Skipped", value: figures.skipped },
        ];
}

export function doneSummary(
  result: ImportResult,
  name: string,
  targetLabel: string | null,
  undone: string | null,
): [string, string][] {
  return [
    ["Profile Name", name],
    ...(targetLabel !== null ? ([["Imported Onto", targetLabel]] as [string, string][]) : []),
    ["Game Version", gameVersionText(result.validation.gameVersionLabel)],
    ["Imported From", fileNameOf(result.packagePath)],
    ["Import Date", formatImportDate(result.completedAtUnix)],
    ["Import Duration", formatDuration(result.startedAtUnix, result.completedAtUnix)],
    ["Backup Created", "Yes"],
    ...(undone !== null ? ([["Undone", "Yes — your own UI is back"]] as [string, string][]) : []),
  ];
}

export function importedFigures(result: ImportResult, figures: Figures): [string, number][] {
  return [
    // The same count the notification and History give.
    ["Files written", result.importedFiles],
    ["Files kept as yours", result.skippedFiles],
    [figures.addons.label, figures.addons.value],
    ["AddOn settings", figures.settingsApplied],
    ["Game settings", figures.uiFiles],
    ["Other files", result.unchangedFiles],
  ];
}
