/**
 * The keyboard in a wizard, in the real window: the control a step opened on, the Tab stops of
 * the step (and how many there would be with every control a stop of its own), and keys pressed
 * through the X server as a player's would be.
 */
import { waitFor, WORK_MS, type App } from "../harness";

export type Focused = { inStep: boolean; first: boolean; label: string };

/** The control the keyboard is on: whether it is in the step, whether it is the step's first. */
export async function focusedControl(app: App): Promise<Focused> {
  return app.session.execute<Focused>(() => {
    const controls =
      'input:not([disabled]), select:not([disabled]), textarea:not([disabled]), button:not([disabled]), a[href], summary, [tabindex="0"]';
    const step = document.querySelector(".wizard-content");
    const active = document.activeElement as HTMLElement | null;
    const label = (element: HTMLElement | null): string =>
      element === null || element === document.body
        ? ""
        : (
            element.getAttribute("aria-label") ||
            element.closest("label")?.textContent ||
            element.textContent ||
            element.tagName
          )
            .trim()
            .replace(/\s+/g, " ")
            .slice(0, 60);
    return {
      inStep: step !== null && active !== null && step.contains(active),
      first: step !== null && active !== null && step.querySelector(controls) === active,
      label: label(active),
    };
  });
}

/** Waits until the keyboard is on the step's first control; answers that control's label. */
export async function waitForFirstControl(app: App, timeoutMs = WORK_MS): Promise<string> {
  const focused = await waitFor(
    "the step's first control to take the keyboard",
    async () => {
      const now = await focusedControl(app);
      return now.first ? now : undefined;
    },
    timeoutMs,
  );
  return focused.label;
}

/**
 * The step's Tab stops, its footer's included: as they are, and with every control one. Radio
 * buttons of one name are one stop, as the browser makes them.
 */
export async function tabStops(app: App): Promise<{ stops: number; controls: number }> {
  return app.session.execute<{ stops: number; controls: number }>(() => {
    const controls =
      "input:not([disabled]), select:not([disabled]), textarea:not([disabled]), button:not([disabled]), a[href], summary";
    const shown = [".wizard-content", ".wizard-footer"]
      .flatMap((selector) => [...document.querySelectorAll(selector)])
      .flatMap((root) => [...root.querySelectorAll<HTMLElement>(controls)])
      .filter((element) => element.getClientRects().length > 0);
    const radios = new Set<string>();
    const once = (element: HTMLElement) => {
      if (!(element instanceof HTMLInputElement) || element.type !== "radio" || !element.name)
        return true;
      if (radios.has(element.name)) return false;
      radios.add(element.name);
      return true;
    };
    const stops = shown.filter((element) => element.tabIndex >= 0).filter(once).length;
    radios.clear();
    return { stops, controls: shown.filter(once).length };
  });
}

/** Presses `key` (an X key name: Down, End, Tab) in the window, which takes the keyboard first. */
export async function pressKey(app: App, key: string): Promise<void> {
  await app.window.focus();
  app.display.x("xdotool", ["key", "--clearmodifiers", key]);
}

/** Waits until the control the keyboard is on has the label `label`. */
export async function waitForFocusOn(app: App, label: string): Promise<void> {
  await waitFor(
    `the keyboard on "${label}"`,
    async () => ((await focusedControl(app)).label === label ? true : undefined),
    WORK_MS,
  );
}
