/**
 * The guard each program command's answer must pass, the one its wrapper in ../commands checks
 * it with. The browser tests' stand-in shell (tests/browser/fakeBridge.js) has every answer it
 * gives checked here, so a fake answer that drifts from the contract with the core fails the test
 * that was given it, rather than the page quietly showing its "invalid response" error.
 */
import { FrameworkCommands } from "../bridge";
import {
  COMMAND_NAMES,
  isBackupJob,
  isBackupSummary,
  isCharacterCloneJob,
  isCharacterClonePlan,
  isExportEntry,
  isExportJob,
  isExportSizeEstimate,
  isImportJob,
  isInstalledAddon,
  isPackageUploadJob,
  isWtfScanResult,
  type CommandName,
} from "../commands";
import { arrayOf, isString, type Guard } from "../shape";

const ANSWER_GUARDS: Partial<Record<CommandName, Guard<unknown>>> = {
  list_running_wow_clients: arrayOf(isString),
  scan_wow_addons: arrayOf(isInstalledAddon),
  scan_wow_wtf: isWtfScanResult,
  estimate_wow_export_size: isExportSizeEstimate,
  start_wow_export_profile: isExportJob,
  list_wow_export_jobs: arrayOf(isExportJob),
  cancel_wow_export_job: isExportJob,
  list_wow_exports: arrayOf(isExportEntry),
  list_ondri_import_jobs: arrayOf(isImportJob),
  list_wow_backups: arrayOf(isBackupSummary),
  list_wow_backup_jobs: arrayOf(isBackupJob),
  plan_character_clone: isCharacterClonePlan,
  list_character_clone_jobs: arrayOf(isCharacterCloneJob),
  cancel_character_clone_job: isCharacterCloneJob,
  start_package_upload: isPackageUploadJob,
};

// The shell's own services have no contract with the core; the page takes their answers loosely.
const SHELL_SERVICES: ReadonlySet<string> = new Set(Object.values(FrameworkCommands));
const PROGRAM_COMMANDS: ReadonlySet<string> = new Set(COMMAND_NAMES);

/**
 * Why `answer`, the JSON text the fake sends as `command`'s successful answer, is not one the
 * core could send; null when it is.
 */
export function fakeAnswerProblem(command: string, answer: string): string | null {
  if (SHELL_SERVICES.has(command)) return null;
  if (!PROGRAM_COMMANDS.has(command)) return `the fake answers ${command}, which is no command`;
  const guard = ANSWER_GUARDS[command as CommandName];
  if (!guard)
    return `the fake answers ${command}, which has no guard in app/testing/fakeAnswers.ts`;
  const value: unknown = JSON.parse(answer);
  if (guard(value)) return null;
  const shown = answer.length > 400 ? `${answer.slice(0, 400)}…` : answer;
  return `the fake's answer to ${command} fails its guard: ${shown}`;
}
