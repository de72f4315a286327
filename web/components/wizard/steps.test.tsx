import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { nextStep, previousStep, settingsCategoriesIncluded, wizardSteps } from "./steps";
import { Stepper } from "./Wizard";

describe("wizard steps", () => {
  it.each([
    ["source", "source", "contents"],
    ["contents", "source", "review"],
    ["run", "review", "run"],
  ] as const)("around %s: back %s, next %s", (step, back, next) => {
    expect(previousStep(step)).toBe(back);
    expect(nextStep(step)).toBe(next);
  });

  it("keeps the table order of the categories that are not excluded", () => {
    expect(settingsCategoriesIncluded(["macros", "layout"])).toEqual([
      "enabledAddons",
      "chat",
      "keybindings",
      "gameSettings",
    ]);
  });
});

describe("Stepper", () => {
  it("marks the current step for assistive technology and the earlier ones done", () => {
    render(<Stepper steps={wizardSteps()} activeIndex={2} ariaLabel="Import UI progress" />);
    const items = screen.getAllByRole("listitem");
    expect(items.map((item) => item.className)).toEqual([
      "step step-done",
      "step step-done",
      "step step-current",
      "step step-todo",
    ]);
    expect(items[2]!.getAttribute("aria-current")).toBe("step");
  });

  it("a complete wizard shows every step done and none current", () => {
    render(
      <Stepper steps={wizardSteps()} activeIndex={1} complete ariaLabel="Clone UI progress" />,
    );
    const items = screen.getAllByRole("listitem");
    expect(items.every((item) => item.classList.contains("step-done"))).toBe(true);
    expect(items.some((item) => item.hasAttribute("aria-current"))).toBe(false);
  });
});
