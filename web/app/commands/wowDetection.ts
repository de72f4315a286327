/** Game installations: detection, the folder picker, running clients and the game's launch. */
import { isDesktopApp } from "../bridge";
import { arrayOf, isString, nullable, oneOf, record, type Infer } from "../shape";
import { commandTable, requireDesktop, requireInstallation } from "./call";
import { WOW_FLAVORS } from "./shared";

export const isWowInstallation = record({
  gamePath: isString,
  version: isString,
  type: oneOf(WOW_FLAVORS),
});
export type WowInstallation = Infer<typeof isWowInstallation>;

const isList = (value: unknown): value is unknown[] => Array.isArray(value);

const DETECTION_ONLY = "WoW detection is only available in the Ondri desktop application.";
const MANUAL_ONLY = "Manual installation selection is only available in the desktop application.";

const detection = commandTable(
  {
    detect_wow_installations: [
      arrayOf(isWowInstallation),
      "WoW detection command",
      "WoW detection",
    ],
    detect_wow_installations_in_path: [
      arrayOf(isWowInstallation),
      "WoW detection command",
      "WoW detection",
    ],
    pick_wow_installation_directory: {
      guard: nullable(isString),
      invalid: "The folder picker returned an unexpected value.",
      doing: "Choosing a folder",
    },
    list_running_wow_clients: [isList, "running clients command", "Looking for a running game"],
    launch_world_of_warcraft: {
      guard: isString,
      noun: "World of Warcraft launch command",
      doing: "Launching World of Warcraft",
      unknown: false,
    },
  },
  { unknown: true },
);

export async function detectWowInstallations(): Promise<WowInstallation[]> {
  requireDesktop(DETECTION_ONLY);
  return detection.detect_wow_installations({});
}

export async function detectWowInstallationsInPath(path: string): Promise<WowInstallation[]> {
  const folder = requireInstallation(MANUAL_ONLY, path);
  return detection.detect_wow_installations_in_path({ path: folder });
}

/** The folder the user chose, or null when the dialog was cancelled. */
export async function pickWowInstallationDirectory(): Promise<string | null> {
  requireDesktop(MANUAL_ONLY);
  return detection.pick_wow_installation_directory({});
}

/**
 * The running game clients' process names. Only the answer's texts count, and outside the
 * desktop application or on any failure there are none: a check that cannot be made must not
 * keep the user from working.
 */
export async function listRunningWowClients(): Promise<string[]> {
  if (!isDesktopApp()) return [];
  try {
    const answer = await detection.list_running_wow_clients({});
    return answer.filter(isString);
  } catch {
    return [];
  }
}

/** Starts the game; answers the path of the program it started. */
export async function launchWorldOfWarcraft(gamePath: string): Promise<string> {
  // The import page offers the launch once an import has finished.
  const path = requireInstallation(
    "Import is only available in the Ondri desktop application.",
    gamePath,
  );
  return detection.launch_world_of_warcraft({ gamePath: path });
}
