/**
 * Copying one character's interface onto another: the plan, the copy and clone jobs. Every
 * wrapper checks its arguments before anything is sent, checks the answer's shape, and turns
 * each failure into an error whose message the user reads (`toCloneError`).
 */
import { NormalisedError } from "../errors";
import {
  arrayOf,
  isBoolean,
  isCount,
  isString,
  nullable,
  oneOf,
  optional,
  record,
  type Infer,
} from "../shape";
import { commandTable, requireDesktop, requireInstallation, requireText } from "./call";
import {
  isBackupEntry,
  isCharacterTarget,
  jobMembers,
  type CharacterTarget,
  type SettingsCategory,
} from "./shared";

export const CLONE_PHASES = ["backingUp", "copying", "switchingProfiles", "done"] as const;
export type ClonePhase = (typeof CLONE_PHASES)[number];

export const isCharacterClonePlan = record({
  // The categories the source has anything of; a plan without the list offers all of them.
  availableCategories: optional(arrayOf(isString)),
  characterFiles: isCount,
  characterBytes: isCount,
  accountFiles: isCount,
  accountBytes: isCount,
  crossesAccounts: isBoolean,
  overwrittenFiles: isCount,
  profileKeyFiles: isCount,
  profilesStayBehind: isBoolean,
  layoutFiles: isCount,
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

function isRecordLike(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null;
}

/**
 * The clone commands fail with a one-member object {kind: message}, so after `message` the
 * first non-empty text member is the message: the user reads the text without its kind.
 */
export function toCloneError(fallback: string, failure: unknown): Error {
  if (failure instanceof Error) return failure;
  if (typeof failure === "string") return new NormalisedError(failure, failure);
  if (isRecordLike(failure)) {
    if (typeof failure.message === "string" && failure.message !== "")
      return new NormalisedError(failure.message, failure);
    for (const value of Object.values(failure)) {
      if (typeof value === "string" && value !== "") return new NormalisedError(value, failure);
    }
  }
  return new NormalisedError(fallback, failure);
}

export const CLONE_ONLY = "Cloning a character is only available in the Ondri desktop application.";

const clones = commandTable(
  {
    plan_character_clone: [isCharacterClonePlan, "clone planner", "Planning the clone"],
    clone_character_ui: [isCharacterCloneResult, "clone command", "Cloning the character"],
    start_character_clone: [isCharacterCloneJob, "clone command", "Starting the clone"],
    list_character_clone_jobs: [
      arrayOf(isCharacterCloneJob),
      "clone job list",
      "Listing clone jobs",
    ],
    cancel_character_clone_job: [isCharacterCloneJob, "clone command", "Stopping the clone"],
  },
  { unknown: true, normalise: toCloneError },
);

const names = (c: CharacterTarget) => [c.accountName, c.realmName, c.characterName];

/** Account, realm and character compared without letter case. */
export function isSameCharacter(a: CharacterTarget, b: CharacterTarget): boolean {
  const left = names(a).map((n) => n.toLowerCase());
  return names(b).every((n, i) => n.toLowerCase() === left[i]);
}

/** The account names compared without letter case. */
export function isSameAccount(a: CharacterTarget, b: CharacterTarget): boolean {
  return a.accountName.toLowerCase() === b.accountName.toLowerCase();
}

/** The checks of a plan or start, in this order, before anything is sent. */
export function checkCloneRequest(gamePath: string, request: CharacterCloneRequest): string {
  const path = requireInstallation(CLONE_ONLY, gamePath);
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
  return clones.plan_character_clone({ gamePath: path, request });
}

/** Copies the interface within the call, without a job; the page starts jobs instead. */
export async function cloneCharacterUi(
  gamePath: string,
  request: CharacterCloneRequest,
): Promise<CharacterCloneResult> {
  const path = checkCloneRequest(gamePath, request);
  return clones.clone_character_ui({ gamePath: path, request });
}

export async function startCharacterClone(
  gamePath: string,
  request: CharacterCloneRequest,
): Promise<CharacterCloneJob> {
  const path = checkCloneRequest(gamePath, request);
  return clones.start_character_clone({ gamePath: path, request });
}

export async function listCharacterCloneJobs(gamePath: string): Promise<CharacterCloneJob[]> {
  const path = requireInstallation(CLONE_ONLY, gamePath);
  return clones.list_character_clone_jobs({ gamePath: path });
}

export async function cancelCharacterCloneJob(jobId: string): Promise<CharacterCloneJob> {
  requireDesktop(CLONE_ONLY);
  const id = requireText(jobId, "A clone job id is required.");
  return clones.cancel_character_clone_job({ jobId: id });
}

/** What the clone page, the running-jobs list and the restore-point upload call. */
export const cloneCommands = {
  planCharacterClone,
  startCharacterClone,
  listCharacterCloneJobs,
  cancelCharacterCloneJob,
};
