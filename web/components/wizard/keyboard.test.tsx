import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it } from "vitest";
import { useRovingFocus } from "../rovingFocus";
import { WizardShell } from "./Wizard";
import { wizardSteps } from "./steps";

function Checks({ count }: { count: number }) {
  const keys = useRovingFocus<HTMLUListElement>();
  return (
    <ul aria-label="AddOns" {...keys}>
      {Array.from({ length: count }, (_, i) => (
        <li key={i}>
          <input type="checkbox" aria-label={`AddOn ${i}`} />
        </li>
      ))}
    </ul>
  );
}

function Steps() {
  const [step, setStep] = useState("source");
  const [loaded, setLoaded] = useState(false);
  return (
    <>
      <button onClick={() => setStep("review")}>Continue</button>
      <button onClick={() => setLoaded(true)}>Load</button>
      <WizardShell title="Import UI" steps={wizardSteps()} step={step}>
        {step === "source" ? (
          <input aria-label="Package" />
        ) : loaded ? (
          <>
            <Checks count={3} />
            <button>Import</button>
          </>
        ) : (
          <p>Reading…</p>
        )}
      </WizardShell>
    </>
  );
}

describe("the keyboard in a wizard", () => {
  it("lands on a step's first control when it opens, also once a step still reading shows it", async () => {
    render(<Steps />);
    expect(document.activeElement).toBe(screen.getByLabelText("Package"));
    screen.getByText("Continue").focus();
    fireEvent.click(screen.getByText("Continue"));
    await act(async () => {});
    fireEvent.click(screen.getByText("Load"));
    await act(async () => {});
    expect(document.activeElement).toBe(screen.getByLabelText("AddOn 0"));
  });

  it("waits for a step that reads, and opens a held-back wizard's step once it is let through", async () => {
    const shell = (blocked: boolean, reading: boolean) => (
      <WizardShell
        title="Clone UI"
        steps={wizardSteps()}
        step="source"
        blockedMessage={blocked ? "Select an installation first." : null}
        reading={reading}
      >
        {reading ? <button>Scan</button> : <input aria-label="Source character" />}
      </WizardShell>
    );
    const view = render(shell(true, true));
    expect(document.activeElement).toBe(document.body);
    view.rerender(shell(false, true));
    await act(async () => {});
    // The loading view's control is not where the keyboard belongs.
    expect(document.activeElement).toBe(document.body);
    view.rerender(shell(false, false));
    await act(async () => {});
    expect(document.activeElement).toBe(screen.getByLabelText("Source character"));
  });

  it("passes a list of controls in one Tab stop that the arrow keys move through", () => {
    render(<Checks count={4} />);
    const boxes = [0, 1, 2, 3].map((i) => screen.getByLabelText(`AddOn ${i}`));
    expect(boxes.map((b) => b.tabIndex)).toEqual([0, -1, -1, -1]);
    const list = screen.getByRole("list", { name: "AddOns" });
    boxes[0]!.focus();
    fireEvent.keyDown(list, { key: "ArrowDown" });
    fireEvent.keyDown(list, { key: "ArrowDown" });
    expect(document.activeElement).toBe(boxes[2]);
    fireEvent.keyDown(list, { key: "End" });
    expect(document.activeElement).toBe(boxes[3]);
    fireEvent.keyDown(list, { key: "ArrowDown" });
    expect(document.activeElement).toBe(boxes[3]);
    fireEvent.keyDown(list, { key: "Home" });
    expect(boxes.map((b) => b.tabIndex)).toEqual([0, -1, -1, -1]);
    // Clicking a row moves the stop to it, so that Tab away and back returns there.
    boxes[1]!.focus();
    expect(boxes.map((b) => b.tabIndex)).toEqual([-1, 0, -1, -1]);
  });
});
