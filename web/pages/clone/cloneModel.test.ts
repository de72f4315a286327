import { describe, expect, it } from "vitest";
import { clonePlan, cloneJob, hero, twink } from "../../app/testing/pages";
import { NO_INSTALLATION, cloneView, type CloneInputs, type CloneView } from "./cloneModel";
import { initialCloneState } from "./cloneState";

const far = { accountName: "BOB#2", realmName: "Argent Dawn", characterName: "Far" };
const picked = { ...initialCloneState(hero), target: twink };
const base: CloneInputs = {
  state: picked,
  gamePath: "/games/wow/_retail_",
  accountCount: 2,
  wtfReading: false,
  distinct: true,
  jobs: [],
  running: false,
  plan: clonePlan(),
  planPending: false,
  startPending: false,
  gateBlocked: false,
};

describe("what the clone wizard shows", () => {
  it.each<[string, Partial<CloneInputs>, Partial<CloneView>]>([
    [
      "two characters picked on one account",
      {},
      {
        shownStep: "source",
        pinToRun: false,
        needsScan: false,
        crossesAccounts: false,
        sameCharacter: false,
        sourceLabel: "Hero (Silvermoon)",
        targetLabel: "Twink (Silvermoon)",
        canStart: true,
      },
    ],
    [
      "no installation blocks the wizard",
      { gamePath: null, accountCount: 0, wtfReading: true },
      { blockedMessage: NO_INSTALLATION, needsScan: false, reading: false },
    ],
    [
      "no character known asks for a scan, and reads while the scan runs",
      { accountCount: 0, wtfReading: true },
      { needsScan: true, reading: true, blockedMessage: null },
    ],
    [
      "a running clone pins the last step, even with no character known",
      { running: true, accountCount: 0, jobs: [cloneJob()] },
      { shownStep: "run", pinToRun: true, needsScan: false, complete: false, runningCount: 1 },
    ],
    [
      "an ended clone on the last step completes the stepper",
      { state: { ...picked, step: "run" }, jobs: [cloneJob({ state: "completed" })] },
      { shownStep: "run", pinToRun: false, complete: true, runningCount: 0 },
    ],
    [
      "the same character on both sides",
      { state: { ...picked, target: hero }, distinct: false },
      { sameCharacter: true, crossesAccounts: false },
    ],
    [
      "characters of two accounts",
      { state: { ...picked, target: far } },
      { crossesAccounts: true, targetName: "Far", targetLabel: "Far (Argent Dawn)" },
    ],
    [
      "no characters picked speak of the first and the second",
      { state: initialCloneState(null), distinct: false, plan: null },
      {
        sourceName: "the first character",
        targetLabel: "the second character",
        sameCharacter: false,
        available: null,
        canStart: false,
      },
    ],
    [
      "a plan being worked out is not shown and cannot be started",
      { planPending: true },
      { planning: true, shownPlan: null, canStart: false },
    ],
    [
      "a plan with nothing to copy cannot be started",
      { plan: clonePlan({ characterFiles: 0, accountFiles: 0 }) },
      { canStart: false },
    ],
    ["a start under way", { startPending: true }, { canStart: false }],
    ["WoW still open", { gateBlocked: true }, { canStart: false }],
  ])("%s", (_, change, expected) => {
    expect(cloneView({ ...base, ...change })).toMatchObject(expected);
  });

  it("offers the categories the plan names, dropping any it does not know", () => {
    const plan = clonePlan({ availableCategories: ["macros", "somethingNew", "chat"] });
    expect(cloneView({ ...base, plan }).available).toEqual(["macros", "chat"]);
  });
});
