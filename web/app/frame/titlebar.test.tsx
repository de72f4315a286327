import { fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeShell } from "../testing/fakeShell";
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
