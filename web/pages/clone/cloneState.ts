/**
 * The clone wizard's choices and where it stands, as one reducer: the two characters, what
 * travels, the step on screen and whether the start is being confirmed. The page renders it and
 * runs the plan and the job; nothing here calls the core.
 */
import type { CharacterTarget, SettingsCategory } from "../../app/commands";
import { allSettingsCategories, type WizardStepId } from "../../components/wizard/steps";

export type CloneState = {
  source: CharacterTarget | null;
  target: CharacterTarget | null;
  includeAccountSettings: boolean;
  selected: SettingsCategory[];
  step: WizardStepId;
  confirming: boolean;
};

export type CloneAction =
  | { type: "source"; character: CharacterTarget | null }
  | { type: "target"; character: CharacterTarget | null }
  /** Another installation: its characters are other ones. */
  | { type: "installation" }
  | { type: "accountSettings"; on: boolean }
  | { type: "categories"; selected: SettingsCategory[] }
  | { type: "go"; step: WizardStepId }
  /** A running clone pins the page to its last step. */
  | { type: "running" }
  | { type: "confirm" }
  | { type: "cancelConfirm" }
  /** After a clone: the same source onto another character. */
  | { type: "another" };

/** The first step, with the source another page handed over, if any. */
export function initialCloneState(source: CharacterTarget | null): CloneState {
  return {
    source,
    target: null,
    includeAccountSettings: true,
    selected: allSettingsCategories(),
    step: "source",
    confirming: false,
  };
}

export function cloneReducer(state: CloneState, action: CloneAction): CloneState {
  switch (action.type) {
    case "source":
      return { ...state, source: action.character };
    case "target":
      return { ...state, target: action.character };
    case "installation":
      return { ...state, source: null, target: null };
    case "accountSettings":
      return { ...state, includeAccountSettings: action.on };
    case "categories":
      return { ...state, selected: action.selected };
    case "go":
      return { ...state, step: action.step, confirming: false };
    case "running":
      return state.step === "run" ? state : { ...state, step: "run" };
    case "confirm":
      return { ...state, confirming: true };
    case "cancelConfirm":
      return { ...state, confirming: false };
    case "another":
      return { ...state, target: null, step: "source", confirming: false };
  }
}

/** The categories left out, in the order the wizard offers them. */
export const excludedCategories = (state: CloneState): SettingsCategory[] =>
  allSettingsCategories().filter((c) => !state.selected.includes(c));
