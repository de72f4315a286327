/**
 * What the clone wizard shows, worked out from its state and what it read: the step on screen,
 * whether the installation still has to be read, the names it speaks of and what may go on. Pure,
 * so each rule is one table; the reducer is cloneState's, the reading and the job useCloneWizard's.
 */
import {
  isSameAccount,
  isSettingsCategory,
  type CharacterCloneJob,
  type CharacterClonePlan,
  type SettingsCategory,
} from "../../app/commands";
import type { WizardStepId } from "../../components/wizard/steps";
import type { CloneState } from "./cloneState";
import { FIRST_CHARACTER, SECOND_CHARACTER, nameOr, planFiles, withRealm } from "./cloneTexts";

export const NO_INSTALLATION =
  "Select a WoW installation in Settings first — cloning copies files inside one installation.";

/** What the wizard has read and what its jobs are doing, beside its own state. */
export type CloneInputs = {
  state: CloneState;
  gamePath: string | null;
  /** Accounts with characters the WTF scan knows of. */
  accountCount: number;
  /** The cached scan is still being read or the installation is being scanned. */
  wtfReading: boolean;
  /** Both characters are picked and they are two. */
  distinct: boolean;
  jobs: CharacterCloneJob[];
  running: boolean;
  plan: CharacterClonePlan | null;
  /** The plan is being worked out, or the one shown is for other categories. */
  planPending: boolean;
  startPending: boolean;
  gateBlocked: boolean;
};

export type CloneView = {
  /** A running clone pins the page to its last step. */
  shownStep: WizardStepId;
  /** The state has to be moved to the last step: a clone runs and the page is elsewhere. */
  pinToRun: boolean;
  complete: boolean;
  reading: boolean;
  blockedMessage: string | null;
  /** No character is known yet: the page asks for a scan instead of its step. */
  needsScan: boolean;
  sameCharacter: boolean;
  crossesAccounts: boolean;
  sourceName: string;
  targetName: string;
  /** The names with their realms, where a character is picked. */
  sourceLabel: string;
  targetLabel: string;
  runningCount: number;
  /** The categories the source has, once the plan says; null offers them all. */
  available: SettingsCategory[] | null;
  /** The plan is being worked out: the review waits for it. */
  planning: boolean;
  /** The plan to show: none while it is being worked out. */
  shownPlan: CharacterClonePlan | null;
  canStart: boolean;
};

export function cloneView(inputs: CloneInputs): CloneView {
  const { state, gamePath, distinct, plan, running, jobs } = inputs;
  const { source, target } = state;
  const shownStep: WizardStepId = running ? "run" : state.step;
  const noCharacters = gamePath !== null && inputs.accountCount === 0;
  const sourceName = nameOr(source, FIRST_CHARACTER);
  const targetName = nameOr(target, SECOND_CHARACTER);
  const shownPlan = inputs.planPending ? null : plan;
  return {
    shownStep,
    pinToRun: running && state.step !== "run",
    complete: shownStep === "run" && !running && jobs.length > 0,
    reading: noCharacters && inputs.wtfReading,
    blockedMessage: gamePath === null ? NO_INSTALLATION : null,
    needsScan: noCharacters && shownStep !== "run",
    sameCharacter: source !== null && target !== null && !distinct,
    crossesAccounts:
      distinct && source !== null && target !== null && !isSameAccount(source, target),
    sourceName,
    targetName,
    sourceLabel: source ? withRealm(source) : sourceName,
    targetLabel: target ? withRealm(target) : targetName,
    runningCount: jobs.filter((job) => job.state === "running").length,
    available: plan?.availableCategories
      ? plan.availableCategories.filter(isSettingsCategory)
      : null,
    planning: inputs.planPending,
    shownPlan,
    canStart: planFiles(shownPlan) > 0 && !inputs.startPending && !inputs.gateBlocked,
  };
}

/** The review's warning when the target would keep its own look. */
export const profilesStayBehindText = (target: string): string =>
  `${target} will keep its own look. The saved looks stay on the other account, so there is nothing for ${target} to switch to. Go back one step and turn on the account-wide switch to bring them along.`;

/** Why the target is switched over to the source's saved look, in the review's fold. */
export const switchOverText = (source: string, target: string): string =>
  `Many AddOns save how they look once and then remember, per character, which of those saved looks to use. ${target} is switched over to the one ${source} uses — without that step the files would arrive and nothing would change in the game.`;
