/** Copying one character's interface onto another: the plan, the copy and clone jobs. */
import { toCloneError } from "../errors";
import { arrayOf, isBoolean, isCount, nullable, oneOf, record, type Infer } from "../shape";
import { PATH_REQUIRED, requireDesktop, requireText, send, type Wording } from "./call";
import {
  isBackupEntry,
  isCharacterTarget,
  jobMembers,
  isSettingsCategory,
  type CharacterTarget,
  type SettingsCategory,
} from "./shared";

export const CLONE_PHASES = ["backingUp", "copying", "switchingProfiles", "done"] as const;

export const isCharacterClonePlan = record({
  availableCategories: arrayOf(isSettingsCategory),
  characterFiles: isCount,
  characterBytes: isCount,
  accountFiles: isCount,
  accountBytes: isCount,
  crossesAccounts: isBoolean,
  overwrittenFiles: isCount,
  profileKeyFiles: isCount,
  profilesStayBehind: isBoolean,
});
export type CharacterClonePlan = Infer<typeof isCharacterClonePlan>;

export const isCharacterCloneResult = record({
  copiedFiles: isCount,
  copiedBytes: isCount,
  profileKeyFiles: isCount,
  backup: isBackupEntry,
});
export type CharacterCloneResult = Infer<typeof isCharacterCloneResult>;

export const isCharacterCloneJob = record({
  ...jobMembers,
  source: isCharacterTarget,
  target: isCharacterTarget,
  phase: oneOf(CLONE_PHASES),
  processedBytes: isCount,
  totalBytes: isCount,
  result: nullable(isCharacterCloneResult),
  cancelRequested: isBoolean,
});
export type CharacterCloneJob = Infer<typeof isCharacterCloneJob>;

export type CharacterCloneRequest = {
  source: CharacterTarget;
  target: CharacterTarget;
  includeAccountSettings?: boolean;
  excludedCategories?: SettingsCategory[];
};

const CLONE_ONLY = "Cloning a character is only available in the Ondri desktop application.";

/** The clone commands fail with a one-member {kind: message} object. */
const wording = (invalid: string, fallback: string): Wording => ({
  invalid,
  fallback,
  normalise: toCloneError,
});

const names = (c: CharacterTarget) => [c.accountName, c.realmName, c.characterName];

/** Account, realm and character compared without letter case. */
export function isSameCharacter(a: CharacterTarget, b: CharacterTarget): boolean {
  const left = names(a).map((n) => n.toLowerCase());
  return names(b).every((n, i) => n.toLowerCase() === left[i]);
}

function checkCloneRequest(gamePath: string, request: CharacterCloneRequest): string {
  requireDesktop(CLONE_ONLY);
  const path = requireText(gamePath, PATH_REQUIRED);
  for (const [role, character] of [
    ["source", request.source],
    ["target", request.target],
  ] as const) {
    if (names(character).some((n) => n.trim() === "")) {
      throw new Error(`Pick a ${role} character first.`);
    }
  }
  if (isSameCharacter(request.source, request.target)) {
    throw new Error("The source and the target are the same character.");
  }
  return path;
}

export async function planCharacterClone(
  gamePath: string,
  request: CharacterCloneRequest,
): Promise<CharacterClonePlan> {
  const path = checkCloneRequest(gamePath, request);
  return send(
    "plan_character_clone",
    { gamePath: path, request },
    isCharacterClonePlan,
    wording(
      "The clone planner returned an invalid response.",
      "Planning the clone failed with an unknown error.",
    ),
  );
}

/** Copies the interface and answers once the copy has finished. */
export async function cloneCharacterUi(
  gamePath: string,
  request: CharacterCloneRequest,
): Promise<CharacterCloneResult> {
  const path = checkCloneRequest(gamePath, request);
  return send(
    "clone_character_ui",
    { gamePath: path, request },
    isCharacterCloneResult,
    wording(
      "The clone command returned an invalid response.",
      "Cloning the character failed with an unknown error.",
    ),
  );
}

export async function startCharacterClone(
  gamePath: string,
  request: CharacterCloneRequest,
): Promise<CharacterCloneJob> {
  const path = checkCloneRequest(gamePath, request);
  return send(
    "start_character_clone",
    { gamePath: path, request },
    isCharacterCloneJob,
    wording(
      "The clone command returned an invalid response.",
      "Starting the clone failed with an unknown error.",
    ),
  );
}

export async function listCharacterCloneJobs(gamePath: string): Promise<CharacterCloneJob[]> {
  requireDesktop(CLONE_ONLY);
  const path = requireText(gamePath, PATH_REQUIRED);
  return send(
    "list_character_clone_jobs",
    { gamePath: path },
    arrayOf(isCharacterCloneJob),
    wording(
      "The clone job list returned an invalid response.",
      "Listing clone jobs failed with an unknown error.",
    ),
  );
}

export async function cancelCharacterCloneJob(jobId: string): Promise<CharacterCloneJob> {
  requireDesktop(CLONE_ONLY);
  const id = requireText(jobId, "A clone job id is required.");
  return send(
    "cancel_character_clone_job",
    { jobId: id },
    isCharacterCloneJob,
    wording(
      "The clone command returned an invalid response.",
      "Stopping the clone failed with an unknown error.",
    ),
  );
}
