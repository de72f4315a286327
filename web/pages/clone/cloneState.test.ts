import { describe, expect, it } from "vitest";
import { allSettingsCategories } from "../../components/wizard/steps";
import {
  cloneReducer,
  excludedCategories,
  initialCloneState,
  type CloneAction,
  type CloneState,
} from "./cloneState";

const hero = { accountName: "ANA#1", realmName: "Silvermoon", characterName: "Hero" };
const twink = { accountName: "ANA#1", realmName: "Silvermoon", characterName: "Twink" };
const picked: CloneState = {
  ...initialCloneState(hero),
  target: twink,
  step: "review",
  confirming: true,
};

describe("the clone wizard's state", () => {
  it("starts on the first step with everything travelling and the handed-over source", () => {
    expect(initialCloneState(hero)).toEqual({
      source: hero,
      target: null,
      includeAccountSettings: true,
      selected: allSettingsCategories(),
      step: "source",
      confirming: false,
    });
  });

  it.each<[string, CloneAction, Partial<CloneState>]>([
    [
      "another installation forgets both characters",
      { type: "installation" },
      { source: null, target: null },
    ],
    [
      "a step ends a confirmation",
      { type: "go", step: "contents" },
      { step: "contents", confirming: false },
    ],
    ["a running clone pins the last step and keeps the rest", { type: "running" }, { step: "run" }],
    [
      "a cancelled confirmation stays on its step",
      { type: "cancelConfirm" },
      { confirming: false },
    ],
    [
      "another clone keeps the source and asks for a new target",
      { type: "another" },
      { source: hero, target: null, step: "source", confirming: false },
    ],
    [
      "the account-wide switch",
      { type: "accountSettings", on: false },
      { includeAccountSettings: false },
    ],
  ])("%s", (_, action, change) => {
    expect(cloneReducer(picked, action)).toEqual({ ...picked, ...change });
  });

  it("leaves the state as it is when a running clone finds the page on its last step", () => {
    const running = { ...picked, step: "run" as const };
    expect(cloneReducer(running, { type: "running" })).toBe(running);
  });

  it("names the categories switched off, in the wizard's order", () => {
    const all = allSettingsCategories();
    const state = cloneReducer(picked, {
      type: "categories",
      selected: [...all].reverse().slice(2),
    });
    expect(excludedCategories(state)).toEqual(all.slice(-2));
  });
});
