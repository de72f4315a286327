import { act, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, reject, type Handler } from "../../app/testing/fakeShell";
import { renderPage } from "../../app/testing/pages";
import { DISMISSAL_KEYS, dismissals, installUpdate, updateInstall } from "../../app/update";
import { UpdateBar, UpdatePrompt, useRestartWhenIdle } from "./UpdateNotice";
import type { RunningJob } from "../../hooks/useRunningJobs";

let shell: ReturnType<typeof installFakeShell> | null = null;
beforeEach(() => {
  updateInstall.setState({
    phase: "idle",
    progress: null,
    error: null,
    stopping: false,
    dismissedError: null,
  });
  dismissals.setState({ bar: null, prompt: null });
});
afterEach(() => {
  shell?.remove();
  vi.restoreAllMocks();
});

const job = (stop: () => void): RunningJob => ({
  id: "clone-1",
  title: "Copying a character's UI",
  percent: 40,
  page: "cloneUi",
  stopping: false,
  stop,
});

function Notices({ jobs }: { jobs: RunningJob[] }) {
  useRestartWhenIdle(jobs);
  return (
    <>
      <UpdateBar runningJobs={jobs} />
      <UpdatePrompt />
    </>
  );
}

const release = {
  version: "1.7.0",
  date: "2026-12-01",
  body: "Clones of whole accounts.\nFaster restores.",
};

function open(handlers: Record<string, Handler>, jobs: RunningJob[] = []) {
  shell = installFakeShell({
    "updater.check": () => release,
    "app.version": () => "1.6.0",
    "process.restart": () => null,
    ...handlers,
  });
  const view = renderPage(<Notices jobs={jobs} />);
  return { ...view, rerenderWith: (next: RunningJob[]) => view.rerender(<Notices jobs={next} />) };
}

const flush = () =>
  act(async () => {
    for (let i = 0; i < 6; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
  });
const button = (name: string) => screen.getByRole<HTMLButtonElement>("button", { name });
const calls = (cmd: string) => shell!.calls.filter((c) => c.cmd === cmd);

describe("the update notices", () => {
  it("asks at start with the notes; Not now leaves the bar, Remind me next time hides it", async () => {
    open({});
    await flush();
    screen.getByRole("dialog", { name: "Ondri 1.7.0 is ready" });
    screen.getByText("You are on 1.6.0.");
    screen.getByText("What changed");
    expect(document.activeElement).toBe(screen.getByRole("dialog"));
    fireEvent.click(button("Not now"));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(window.sessionStorage.getItem(DISMISSAL_KEYS.prompt)).toBe("1.7.0");
    screen.getByText("Ondri 1.7.0 is ready.");
    // The toasts keep clear of the bar by its height, which it publishes while it shows.
    const barHeight = () => document.documentElement.style.getPropertyValue("--update-bar-height");
    expect(barHeight()).toMatch(/^\d+px$/);
    fireEvent.click(button("Remind me next time"));
    expect(screen.queryByText("Ondri 1.7.0 is ready.")).toBeNull();
    expect(barHeight()).toBe("");
  });

  it("a release without notes has no What changed, and Escape puts the prompt away", async () => {
    open({
      "updater.check": () => ({ version: "1.7.0", date: null, body: "" }),
      "app.version": () => reject("no"),
    });
    await flush();
    screen.getByText("You are on an older build.");
    expect(screen.queryByText("What changed")).toBeNull();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("shows the growing byte count of a download of unknown size, then restarts", async () => {
    let finish: () => void = () => {};
    open({
      "updater.download_and_install": (args) => {
        const channel = args.onEvent as string;
        shell!.send(channel, { event: "Started", data: { contentLength: null } });
        shell!.send(channel, { event: "Progress", data: { chunkLength: 3_145_728 } });
        return new Promise((resolve) => {
          finish = () => resolve(null);
        });
      },
    });
    await flush();
    fireEvent.click(screen.getAllByRole("button", { name: "Install and restart" })[0]!);
    await flush();
    expect(screen.queryByRole("dialog")).toBeNull();
    screen.getByText("Downloading it now — the app restarts by itself when it is done.");
    expect(
      screen.getByRole("progressbar", { name: "Update download" }).getAttribute("aria-valuenow"),
    ).toBe("0");
    screen.getByText("3.0 MB");
    expect(button("Installing…").disabled).toBe(true);
    expect(calls("process.restart")).toHaveLength(0);
    finish();
    await flush();
    expect(calls("process.restart")).toHaveLength(1);
  });

  it("stops a running download and says so, then installs again when asked", async () => {
    let stopped: () => void = () => {};
    open({
      "updater.download_and_install": (args) => {
        shell!.send(args.onEvent as string, { event: "Started", data: { contentLength: 100 } });
        return new Promise((_resolve, fail) => {
          stopped = () => fail("updater: the update was stopped");
        });
      },
      "updater.stop": () => {
        stopped();
        return null;
      },
    });
    await flush();
    fireEvent.click(button("Not now"));
    fireEvent.click(button("Install and restart"));
    await flush();
    fireEvent.click(button("Stop"));
    await flush();
    expect(calls("updater.stop")).toHaveLength(1);
    screen.getByText("The update was stopped. Nothing was changed.");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.queryByRole("button", { name: "Stop" })).toBeNull();
    expect(button("Install and restart").disabled).toBe(false);
    expect(calls("process.restart")).toHaveLength(0);
  });

  it("with a job running, restarts only once it has ended, or once the user stopped it", async () => {
    const stop = vi.fn();
    const view = open({ "updater.download_and_install": () => null }, [job(stop)]);
    await flush();
    fireEvent.click(button("Not now"));
    fireEvent.click(button("Install and restart"));
    await flush();
    screen.getByText(/It is installed\. The app restarts once the running job has finished/);
    expect(calls("process.restart")).toHaveLength(0);
    fireEvent.click(button("Stop the job and restart"));
    expect(stop).toHaveBeenCalledTimes(1);
    view.rerenderWith([{ ...job(stop), stopping: true }]);
    expect(button("Stopping…").disabled).toBe(true);
    expect(calls("process.restart")).toHaveLength(0);
    view.rerenderWith([]);
    await flush();
    expect(calls("process.restart")).toHaveLength(1);
  });

  it("keeps the bar with the failure after a failed install, also when it was put away, and tries again", async () => {
    let attempts = 0;
    open({
      "updater.download_and_install": () => {
        attempts += 1;
        return reject("updater: the signature does not match");
      },
    });
    await flush();
    fireEvent.click(button("Not now"));
    fireEvent.click(button("Remind me next time"));
    expect(screen.queryByText("Ondri 1.7.0 is ready.")).toBeNull();
    // Installing from the prompt or the bar, whichever was used, the bar comes back to say why.
    await act(async () => {
      await installUpdate();
    });
    // The bar says it in the player's words; the updater's own text is for the log.
    screen.getByText(/^The downloaded update did not pass Ondri's signature check/);
    screen.getByText("Ondri 1.7.0 could not be installed.");
    expect(screen.queryByText("Ondri 1.7.0 is ready.")).toBeNull();
    fireEvent.click(button("Install and restart"));
    await flush();
    expect(attempts).toBe(2);
    expect(calls("process.restart")).toHaveLength(0);
    // Its close button puts the failed bar away; only a later failure brings it back.
    fireEvent.click(button("Remind me next time"));
    expect(screen.queryByText("Ondri 1.7.0 could not be installed.")).toBeNull();
    expect(screen.queryByRole("button", { name: "Install and restart" })).toBeNull();
    await act(async () => {
      await installUpdate();
    });
    screen.getByText("Ondri 1.7.0 could not be installed.");
  });

  it("a failed install from the dialog says why in the dialog, cause first, the updater's text behind Details", async () => {
    open({
      "updater.download_and_install": () => reject("updater: the update signature is malformed"),
    });
    await flush();
    const dialog = screen.getByRole("dialog", { name: "Ondri 1.7.0 is ready" });
    fireEvent.click(within(dialog).getByRole("button", { name: "Install and restart" }));
    await flush();
    // The dialog comes back over the dimmed page, and says what happened there.
    const again = screen.getByRole("dialog", { name: "Ondri 1.7.0 could not be installed" });
    expect(again).toBeTruthy();
    const alert = within(again).getByRole("alert");
    expect(alert.textContent).toMatch(
      /^The downloaded update did not pass Ondri's signature check/,
    );
    expect(within(alert).getByText("Details")).toBeTruthy();
    expect(within(alert).getByText("updater: the update signature is malformed")).toBeTruthy();
    expect(within(again).getByRole("button", { name: "Try again" })).toBeTruthy();
    expect(dialog).toBeTruthy();
    expect(calls("process.restart")).toHaveLength(0);
  });

  it("a copy the package manager installed is told the release is out and who installs it, and installs nothing", async () => {
    open({ "updater.check": () => ({ ...release, packageManaged: true }) });
    await flush();
    const dialog = screen.getByRole("dialog", { name: "Ondri 1.7.0 is out" });
    within(dialog).getByText(/installed by your system's package manager/);
    within(dialog).getByText("What changed");
    expect(within(dialog).queryByRole("button", { name: "Install and restart" })).toBeNull();
    fireEvent.click(button("Got it"));
    expect(screen.queryByRole("dialog")).toBeNull();
    screen.getByText("Ondri 1.7.0 is out.");
    screen.getByText(/Your system's package manager installs it/);
    expect(screen.queryByRole("button", { name: "Install and restart" })).toBeNull();
    // Asked all the same, the program does not download and replace itself.
    await installUpdate();
    expect(updateInstall.getState().error?.message).toMatch(/package manager installs it/);
    expect(calls("updater.download_and_install")).toEqual([]);
    fireEvent.click(button("Remind me next time"));
    expect(screen.queryByText("Ondri 1.7.0 is out.")).toBeNull();
  });

  it("outside the desktop application checks nothing and shows nothing", async () => {
    renderPage(<Notices jobs={[]} />);
    await flush();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.queryByRole("status")).toBeNull();
  });
});
