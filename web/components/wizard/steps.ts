import type { SettingsCategory } from "../../app/commands";

export const WIZARD_STEP_IDS = ["source", "contents", "review", "run"] as const;
export type WizardStepId = (typeof WIZARD_STEP_IDS)[number];

export type WizardStep = { id: string; title: string; description?: string };

const TITLES: Record<WizardStepId, string> = {
  source: "Source",
  contents: "What travels",
  review: "Review",
  run: "Run",
};

export function wizardSteps(
  descriptions: Partial<Record<WizardStepId, string>> = {},
): WizardStep[] {
  return WIZARD_STEP_IDS.map((id) => {
    const description = descriptions[id];
    return description === undefined
      ? { id, title: TITLES[id] }
      : { id, title: TITLES[id], description };
  });
}

export const stepIndex = (id: WizardStepId): number => WIZARD_STEP_IDS.indexOf(id);

export function previousStep(id: WizardStepId): WizardStepId {
  return WIZARD_STEP_IDS[Math.max(0, stepIndex(id) - 1)] ?? id;
}

export function nextStep(id: WizardStepId): WizardStepId {
  return WIZARD_STEP_IDS[Math.min(WIZARD_STEP_IDS.length - 1, stepIndex(id) + 1)] ?? id;
}

/** The settings categories in the order the wizards offer them, with what the user reads. */
export const SETTINGS_CATEGORIES = [
  {
    value: "layout",
    label: "Interface layout",
    description: "Where the bars, frames and panels sit. This is what a UI mostly is.",
    personal: false,
  },
  {
    value: "enabledAddons",
    label: "Which AddOns are on",
    description: "The list of AddOns switched on for that character.",
    personal: false,
  },
  {
    value: "chat",
    label: "Chat windows",
    description: "Tabs, their filters and where the chat frame sits.",
    personal: false,
  },
  {
    value: "macros",
    label: "Macros",
    description: "Personal — they name spells and characters that may not be yours.",
    personal: true,
  },
  {
    value: "keybindings",
    label: "Keybindings",
    description: "Personal — most people already have keys they are used to.",
    personal: true,
  },
  {
    value: "gameSettings",
    label: "Game settings",
    description: "Personal — graphics, sound, camera and the rest of the options panel.",
    personal: true,
  },
] as const satisfies readonly {
  value: SettingsCategory;
  label: string;
  description: string;
  personal: boolean;
}[];

// Every category the core names has its entry above: a new one fails to compile here.
const everyCategoryOffered: Exclude<
  SettingsCategory,
  (typeof SETTINGS_CATEGORIES)[number]["value"]
> extends never
  ? true
  : never = true;
void everyCategoryOffered;

export const allSettingsCategories = (): SettingsCategory[] =>
  SETTINGS_CATEGORIES.map((c) => c.value);
export const personalSettingsCategories = (): SettingsCategory[] =>
  SETTINGS_CATEGORIES.filter((c) => c.personal).map((c) => c.value);
export const settingsCategoriesIncluded = (excluded: readonly string[]): SettingsCategory[] =>
  allSettingsCategories().filter((value) => !excluded.includes(value));
