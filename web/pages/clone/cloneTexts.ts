/** What the clone page says, worked out from its state; kept apart so each rule is one table. */
import type { CharacterClonePlan, CharacterTarget, ClonePhase } from "../../app/commands";
import { countText, formatBytes, formatUnixSeconds, withRealm } from "../../app/format/formatters";

export const FIRST_CHARACTER = "the first character";
export const SECOND_CHARACTER = "the second character";

export const nameOr = (character: CharacterTarget | null, fallback: string): string =>
  character?.characterName ?? fallback;

export { withRealm } from "../../app/format/formatters";

/** The footer hint of the first step. */
export function sourceHint(
  source: CharacterTarget | null,
  target: CharacterTarget | null,
  distinct: boolean,
): string {
  if (!source && !target)
    return "Pick the character whose UI you want, then the one that should get it.";
  if (!source) return "Pick the character whose UI you want.";
  if (!target) return "Pick the character that should get this UI.";
  return distinct
    ? `${withRealm(source)} → ${withRealm(target)}`
    : "Both sides are the same character.";
}

/** Settings files the clone would copy: the character's and, when they come along, the account's. */
export const planFiles = (plan: CharacterClonePlan | null | undefined): number =>
  plan ? plan.characterFiles + plan.accountFiles : 0;

/**
 * The account settings files that are switched over to the source's look without being copied:
 * the switch is made in the source account's files, which are the target's own on one account
 * and are among the copied files when the account-wide settings come along.
 */
export const repointedOnlyFiles = (plan: CharacterClonePlan): number =>
  plan.accountFiles > 0 ? 0 : plan.profileKeyFiles;

/** Every file the clone changes on disk, as its undo counts them: the layout's own files too. */
export const planChangedFiles = (plan: CharacterClonePlan): number =>
  planFiles(plan) + repointedOnlyFiles(plan) + plan.layoutFiles;

export function reviewHint(
  plan: CharacterClonePlan | null | undefined,
  source: string,
  target: string,
): string {
  return planFiles(plan) === 0
    ? `${source} has no settings to copy. Log into that character once so WoW writes them.`
    : `${source} → ${target}`;
}

export type PlanTile = { value: number; label: string; detail: string; warn: boolean };

export function planTiles(plan: CharacterClonePlan, source: string, target: string): PlanTile[] {
  const size = formatBytes(plan.characterBytes + plan.accountBytes);
  return [
    {
      value: planFiles(plan),
      label: "settings files copied",
      detail: plan.accountFiles > 0 ? `${size} · incl. account-wide` : size,
      warn: false,
    },
    {
      value: plan.profileKeyFiles,
      label: `AddOns get ${source}'s look`,
      detail: plan.profileKeyFiles === 0 ? "nothing to switch" : "switched over",
      warn: false,
    },
    {
      value: plan.overwrittenFiles,
      label: `of ${target}'s files replaced`,
      detail: "the backup gets them back",
      warn: plan.overwrittenFiles > 0,
    },
  ];
}

/**
 * Every file the clone changes, said under the figures when some change without being copied, so
 * the review's count is the one its undo puts back.
 */
export function changedFilesLine(plan: CharacterClonePlan, target: string): string | null {
  const repointed = repointedOnlyFiles(plan);
  if (repointed === 0 && plan.layoutFiles === 0) return null;
  const parts = [
    `${countText(planFiles(plan), "settings file", "settings files")} copied`,
    repointed > 0
      ? `${countText(repointed, "AddOn settings file", "AddOn settings files")} of ${target}'s account switched over to the copied look`
      : null,
    plan.layoutFiles > 0
      ? `${countText(plan.layoutFiles, "Edit Mode file", "Edit Mode files")} set to the copied layout`
      : null,
  ].filter((part) => part !== null);
  const last = parts.pop()!;
  return `In all ${countText(planChangedFiles(plan), "file", "files")} change: ${parts.length > 0 ? `${parts.join(", ")}, and ${last}` : last}.`;
}

export function confirmQuestion(
  plan: CharacterClonePlan | null | undefined,
  target: string,
): { question: string; tone: "danger" | "primary" } {
  const overwritten = plan?.overwrittenFiles ?? 0;
  return overwritten > 0
    ? { question: `Overwrite ${overwritten} of ${target}'s files?`, tone: "danger" }
    : { question: `Copy this UI onto ${target}?`, tone: "primary" };
}

export function unavailableReason(crossesAccounts: boolean, source: string): string {
  return crossesAccounts
    ? `${source} has none of these saved.`
    : "Both characters are on one account and already share this — there is nothing to copy or hold back.";
}

export const accountSwitchText = (source: string, targetAccount: string): string =>
  `Most AddOns save their settings once for a whole account, not once per character. Switch this on and those settings come along, which is what makes the UI really look the same — but it also replaces the settings every other character on ${targetAccount} is using. Leave it off to copy only what belongs to ${source} alone.`;

export const runDescription = (running: number): string =>
  running > 0
    ? `${running} running. The work continues if you leave this screen.`
    : "Finished clones stay here so you can find the backup they wrote.";

export function runHint(cloneRunning: boolean, gameRunning: boolean, target: string): string {
  if (cloneRunning) return "You can leave this screen — the clone keeps running.";
  if (gameRunning)
    return "WoW is open. It will write its own copy over this when it closes — close it and clone again.";
  return `Log in as ${target} whenever you like.`;
}

export const PHASE_LABELS: Record<ClonePhase, string> = {
  backingUp: "Backing up first",
  copying: "Copying settings",
  switchingProfiles: "Switching profiles",
  done: "Done",
};

/** Rounded and held between 0 and 100. */
export function clonePercent(value: number): number {
  if (!Number.isFinite(value)) return 0;
  return Math.min(100, Math.max(0, Math.round(value)));
}

export function progressLine(percent: number, processedBytes: number, totalBytes: number): string {
  const head = `${clonePercent(percent)}%`;
  return totalBytes > 0
    ? `${head} · ${formatBytes(processedBytes)} of ${formatBytes(totalBytes)}`
    : head;
}

export function resultLine(result: {
  copiedFiles: number;
  copiedBytes: number;
  profileKeyFiles: number;
  backup: { createdAtUnix: string };
}): string {
  return `${countText(result.copiedFiles, "file", "files")} (${formatBytes(result.copiedBytes)}) · ${countText(result.profileKeyFiles, "AddOn", "AddOns")} switched · backup of ${formatUnixSeconds(result.backup.createdAtUnix)} on the Backups page`;
}
