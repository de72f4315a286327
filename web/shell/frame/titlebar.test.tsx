import { fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeShell } from "../../app/testing/fakeShell";
import { TitleBar } from "./TitleBar";
import type { RunningJob } from "../../hooks/useRunningJobs";

let shell: ReturnType<typeof installFakeShell> | null = null;
afterEach(() => shell?.remove());

const job = (stop = vi.fn()): RunningJob => ({
  id: "import-1-1",
  title: "Importing a UI",
  percent: 12,
  page: "importUi",
  stopping: false,
  stop,
});
const closed = () => shell!.calls.filter((c) => c.cmd === "window.close").length;
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("closing the window", () => {
  it("closes at once when nothing runs", async () => {
    shell = installFakeShell({ "window.close": () => null });
    render(<TitleBar runningJobs={[]} />);
    fireEvent.click(screen.getByRole("button", { name: "Close window" }));
    await settle();
    expect(closed()).toBe(1);
  });

  it("with a job running asks first, stops it, and closes only once it has ended", async () => {
    shell = installFakeShell({ "window.close": () => null });
    const stop = vi.fn();
    const view = render(<TitleBar runningJobs={[job(stop)]} />);
    fireEvent.click(screen.getByRole("button", { name: "Close window" }));
    await settle();
    expect(closed()).toBe(0);
    expect(screen.getByText("A job is still running. Stop it and close?")).toBeTruthy();

    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(stop).not.toHaveBeenCalled();

    fireEvent.click(screen.getByRole("button", { name: "Close window" }));
    fireEvent.click(screen.getByRole("button", { name: "Stop and close" }));
    expect(stop).toHaveBeenCalledTimes(1);
    await settle();
    expect(closed()).toBe(0);
    expect(screen.getByRole("alertdialog").textContent).toContain(
      "Ondri closes once it has finished.",
    );

    view.rerender(<TitleBar runningJobs={[]} />);
    await settle();
    expect(closed()).toBe(1);
  });
});

describe("the drag region", () => {
  it("drags once the pointer moves with the button held, and maximises on a double click", async () => {
    shell = installFakeShell({
      "window.start_dragging": () => null,
      "window.toggle_maximize": () => null,
    });
    render(<TitleBar runningJobs={[]} />);
    const region = screen.getByLabelText("Drag window");
    // A click, then the second press of a double click: no drag, one maximise.
    fireEvent.mouseDown(region, { button: 0, detail: 1, clientX: 100, clientY: 10 });
    fireEvent.mouseUp(region, { button: 0 });
    fireEvent.mouseDown(region, { button: 0, detail: 2, clientX: 100, clientY: 10 });
    fireEvent.mouseUp(region, { button: 0 });
    fireEvent.doubleClick(region);
    // A press that moves: one drag.
    fireEvent.mouseDown(region, { button: 0, detail: 1, clientX: 100, clientY: 10 });
    fireEvent.mouseMove(region, { buttons: 1, clientX: 101, clientY: 10 });
    fireEvent.mouseMove(region, { buttons: 1, clientX: 110, clientY: 12 });
    fireEvent.mouseMove(region, { buttons: 1, clientX: 130, clientY: 14 });
    await settle();
    const cmds = shell.calls.map((c) => c.cmd);
    expect(cmds.filter((c) => c === "window.start_dragging")).toHaveLength(1);
    expect(cmds.filter((c) => c === "window.toggle_maximize")).toHaveLength(1);
  });

  it("names the window button after what it does now, with a fresh tooltip", () => {
    const view = render(<TitleBar runningJobs={[]} />);
    const before = screen.getByRole("button", { name: "Maximize window" });
    view.rerender(<TitleBar runningJobs={[]} maximized />);
    const after = screen.getByRole("button", { name: "Restore window" });
    expect(after.title).toBe("Restore window");
    expect(after).not.toBe(before);
  });
});
