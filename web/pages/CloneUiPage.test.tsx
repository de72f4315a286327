import { act, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { readActivityLog } from "../app/activityLog";
import { formatUnixSeconds } from "../app/format/formatters";
import type { CharacterCloneJob } from "../app/commands";
import { navigationStore } from "../app/navigation";
import { notificationStore, resetAnnouncedMemory } from "../app/notifications";
import { installFakeShell, reject, type Handler } from "../app/testing/fakeShell";
import {
  RETAIL,
  clonePlan,
  cloneJob,
  completed,
  hero,
  renderPage,
  storeHandlers,
  twink,
  wtfScan,
} from "../app/testing/pages";
import { saveWtfScanCache } from "../app/addons/scans";
import { useJobAnnouncements } from "../hooks/useJobAnnouncements";
import CloneUiPage from "./CloneUiPage";

let shell: ReturnType<typeof installFakeShell> | null = null;
beforeEach(() => notificationStore.setState({ notifications: [] }));
afterEach(() => {
  shell?.remove();
  vi.useRealTimers();
  resetAnnouncedMemory();
});

/** The page as the frame holds it: the frame records and announces ended jobs. */
function Framed() {
  useJobAnnouncements(RETAIL);
  return <CloneUiPage />;
}

const scan = wtfScan([
  ["ANA#1", "Silvermoon", "Hero"],
  ["ANA#1", "Silvermoon", "Twink"],
  ["BOB#2", "Argent Dawn", "Far"],
]);

function start(handlers: Record<string, Handler>, { scanned = true } = {}) {
  if (scanned) void saveWtfScanCache(RETAIL, scan);
  shell = installFakeShell({
    ...storeHandlers(),
    list_running_wow_clients: () => [],
    list_wow_backup_jobs: () => [],
    list_wow_export_jobs: () => [],
    list_ondri_import_jobs: () => [],
    list_wow_backups: () => [],
    list_character_clone_jobs: () => [],
    plan_character_clone: () => clonePlan(),
    ...handlers,
  });
  return { ...renderPage(<Framed />), shell };
}

const flush = () =>
  act(async () => {
    for (let i = 0; i < 5; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
  });

const key = (c: typeof hero) => JSON.stringify([c.accountName, c.realmName, c.characterName]);
const choose = (label: string, character: typeof hero) =>
  fireEvent.change(screen.getByLabelText(label), { target: { value: key(character) } });
const button = (name: string) => screen.getByRole<HTMLButtonElement>("button", { name });
const calls = (cmd: string) => shell!.calls.filter((c) => c.cmd === cmd);
const titles = () => notificationStore.getState().notifications.map((n) => n.title);
const currentStep = () =>
  within(screen.getByRole("list", { name: "Clone UI progress" }))
    .getAllByRole("listitem")
    .findIndex((li) => li.getAttribute("aria-current") === "step");

describe("Clone UI", () => {
  it("opens on the run step while a clone runs, follows it, and announces its end once", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
    let jobs: CharacterCloneJob[] = [cloneJob()];
    start({ list_character_clone_jobs: () => jobs });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(50);
    });
    expect(currentStep()).toBe(3);
    screen.getByText("1 running. The work continues if you leave this screen.");
    screen.getByRole("progressbar", { name: "Copying settings, 83 percent" });
    screen.getByText("83% · 2.0 KB of 4.0 KB");
    expect(button("Clone another character").disabled).toBe(true);

    jobs = [completed()];
    await act(async () => {
      await vi.advanceTimersByTimeAsync(700);
    });
    screen.getByText("Done");
    screen.getByText(
      `10 files (2.7 KB) · 3 AddOns switched · backup of ${formatUnixSeconds("1760000000")} on the Backups page`,
    );
    screen.getByText("Log in as the second character whenever you like.");
    // The outcome stays on screen, and the step bar shows the wizard complete.
    expect(currentStep()).toBe(-1);
    expect(titles()).toEqual(["Twink now has Hero's UI"]);
    expect(readActivityLog().map((e) => [e.kind, e.outcome, e.title, e.backupFileName])).toEqual([
      [
        "clone",
        "completed",
        "Hero (Silvermoon) → Twink (Silvermoon)",
        "ondri-backup-1760000000-files.zip",
      ],
    ]);

    // With nothing running the list is not read again.
    const reads = calls("list_character_clone_jobs").length;
    await act(async () => {
      await vi.advanceTimersByTimeAsync(5000);
    });
    expect(calls("list_character_clone_jobs")).toHaveLength(reads);
  });

  it("announces a clone that ended while the page was closed once, however often the list is read", async () => {
    start({
      list_character_clone_jobs: () => [
        completed(),
        completed({
          jobId: "clone-2",
          state: "failed",
          result: null,
          errorMessage: "Could not copy a.lua: busy",
        }),
      ],
    });
    await flush();
    expect(titles()).toEqual(["Cloning onto Twink failed", "Twink now has Hero's UI"]);
    expect(notificationStore.getState().notifications[0]?.description).toBe(
      "Could not copy a.lua: busy",
    );
    // A later page life reads the same list: nothing is announced twice.
    const second = renderPage(<Framed />);
    await flush();
    second.unmount();
    expect(titles()).toHaveLength(2);
    expect(readActivityLog()).toHaveLength(2);
  });

  it("goes through the four steps and starts the clone with what was chosen", async () => {
    const started = cloneJob();
    let jobs: CharacterCloneJob[] = [];
    start({
      start_character_clone: () => {
        jobs = [started];
        return started;
      },
      list_character_clone_jobs: () => jobs,
    });
    await flush();
    screen.getByText("Pick the character whose UI you want, then the one that should get it.");
    choose("Source character", hero);
    screen.getByText("Pick the character that should get this UI.");
    choose("Target character", hero);
    screen.getByText("Both sides are the same character. Pick a different character to copy onto.");
    expect(button("Continue").disabled).toBe(true);
    choose("Target character", twink);
    screen.getByText("Hero (Silvermoon) → Twink (Silvermoon)");
    fireEvent.click(button("Continue"));

    screen.getByText("What comes along");
    fireEvent.click(screen.getByRole("switch", { name: /Macros/ }));
    await flush();
    fireEvent.click(button("Continue"));
    await flush();

    screen.getByText("settings files copied");
    screen.getByText("AddOns get Hero's look");
    screen.getByText("of Twink's files replaced");
    fireEvent.click(button("Start cloning"));
    screen.getByText("Overwrite 4 of Twink's files?");
    fireEvent.click(button("Back up and start"));
    await flush();

    expect(calls("start_character_clone")).toEqual([
      {
        cmd: "start_character_clone",
        args: {
          gamePath: RETAIL,
          request: {
            source: hero,
            target: twink,
            excludedCategories: ["macros"],
            includeAccountSettings: true,
          },
        },
      },
    ]);
    expect(currentStep()).toBe(3);
    screen.getByText("You can leave this screen — the clone keeps running.");
  });

  it("puts each step's first control under the keyboard and passes the categories in one Tab stop", async () => {
    start({});
    await flush();
    expect(document.activeElement).toBe(button("Refresh"));
    choose("Source character", hero);
    choose("Target character", twink);
    fireEvent.click(button("Continue"));
    await flush();

    const categories = screen.getByRole("group", { name: "Which game settings come along" });
    const toggles = within(categories).getAllByRole("switch");
    expect(document.activeElement).toBe(toggles[0]);
    const stops = () => toggles.map((toggle) => toggle.tabIndex);
    expect(toggles.length).toBeGreaterThan(4);
    expect(stops()).toEqual(toggles.map((_, i) => (i === 0 ? 0 : -1)));
    fireEvent.keyDown(categories, { key: "ArrowDown" });
    fireEvent.keyDown(categories, { key: "ArrowDown" });
    expect(document.activeElement).toBe(toggles[2]);
    // Space still switches the one under the keyboard; the stop stays on it.
    fireEvent.click(toggles[2]!);
    expect(stops()).toEqual(toggles.map((_, i) => (i === 2 ? 0 : -1)));
    fireEvent.keyDown(categories, { key: "ArrowUp" });
    expect(document.activeElement).toBe(toggles[1]);

    fireEvent.click(button("Continue"));
    await flush();
    // The review's first control is the fold that explains the plan, above the footer's start.
    expect(document.activeElement?.tagName).toBe("SUMMARY");
  });

  it("plans again for another choice of categories, and the same choice in another order shares the plan", async () => {
    start({});
    await flush();
    choose("Source character", hero);
    choose("Target character", twink);
    await flush();
    fireEvent.click(button("Continue"));
    const toggle = (name: RegExp) => fireEvent.click(screen.getByRole("switch", { name }));
    toggle(/Macros/);
    await flush();
    toggle(/Chat windows/);
    await flush();
    toggle(/Macros/);
    await flush();
    toggle(/Macros/);
    await flush();
    const excluded = calls("plan_character_clone").map(
      (c) => (c.args.request as { excludedCategories: string[] }).excludedCategories,
    );
    // [], [macros], [macros, chat], [chat]; then [chat, macros] is the plan of [macros, chat].
    expect(excluded).toEqual([[], ["macros"], ["chat", "macros"], ["chat"]]);
  });

  it("offers no start for a plan without files, even with profile keys to switch", async () => {
    start({
      plan_character_clone: () =>
        clonePlan({ characterFiles: 0, accountFiles: 0, overwrittenFiles: 0, profileKeyFiles: 2 }),
    });
    await flush();
    choose("Source character", hero);
    choose("Target character", twink);
    fireEvent.click(button("Continue"));
    fireEvent.click(button("Continue"));
    await flush();
    screen.getByText(
      "Hero (Silvermoon) has no settings to copy. Log into that character once so WoW writes them.",
    );
    expect(button("Start cloning").disabled).toBe(true);
  });

  it("shows a refused start in the native words, without their kind", async () => {
    const text = "A clone onto ANA#1 is already running (Hero → Alt). Wait for it to finish.";
    start({ start_character_clone: () => reject({ invalidRequest: text }) });
    await flush();
    choose("Source character", hero);
    choose("Target character", twink);
    fireEvent.click(button("Continue"));
    fireEvent.click(button("Continue"));
    await flush();
    fireEvent.click(button("Start cloning"));
    fireEvent.click(button("Back up and start"));
    await flush();
    screen.getByText(text);
    screen.getByText("Nothing has run yet.");
  });

  it("explains the account-wide switch for characters of two accounts", async () => {
    start({
      plan_character_clone: () =>
        clonePlan({
          crossesAccounts: true,
          availableCategories: ["layout"],
          profilesStayBehind: true,
        }),
    });
    await flush();
    choose("Source character", hero);
    choose("Target character", {
      accountName: "BOB#2",
      realmName: "Argent Dawn",
      characterName: "Far",
    });
    fireEvent.click(button("Continue"));
    await flush();
    screen.getByText("These characters are on different accounts");
    screen.getByText(/replaces the settings every other character on BOB#2 is using/);
    expect(screen.getAllByText("Hero has none of these saved.")).toHaveLength(5);
    fireEvent.click(
      screen.getByRole("switch", { name: "Also copy the settings shared by the whole account" }),
    );
    await flush();
    const last = calls("plan_character_clone").at(-1)!.args.request as {
      includeAccountSettings: boolean;
    };
    expect(last.includeAccountSettings).toBe(false);
    fireEvent.click(button("Continue"));
    await flush();
    screen.getByText(/Far will keep its own look/);
  });

  it("takes a character handed over by another page once", async () => {
    void saveWtfScanCache(RETAIL, scan);
    shell = installFakeShell({
      ...storeHandlers(),
      list_running_wow_clients: () => [],
      list_character_clone_jobs: () => [],
    });
    renderPage(<CloneUiPage />, { cloneSourceCharacter: hero, currentPage: "cloneUi" });
    await flush();
    expect(screen.getByLabelText<HTMLSelectElement>("Source character").value).toBe(key(hero));
    expect(navigationStore.getState().cloneSourceCharacter).toBeNull();
  });

  it("without characters offers the scan, and without an installation says where to choose one", async () => {
    start(
      {
        scan_wow_wtf: () =>
          reject({ code: "wtfDirectoryMissing", message: "Missing WTF directory at /g/WTF" }),
      },
      { scanned: false },
    );
    await flush();
    screen.getByText("No characters yet");
    screen.getByText(
      "No characters are known yet. Scan this installation to read which characters have settings.",
    );
    expect(screen.queryByRole("button", { name: "Continue" })).toBeNull();
    fireEvent.click(button("Scan WTF folder"));
    await flush();
    screen.getByText("Missing WTF directory at /g/WTF");
    shell?.remove();

    shell = installFakeShell({ ...storeHandlers([]), list_running_wow_clients: () => [] });
    renderPage(<CloneUiPage />);
    await flush();
    screen.getByText(
      "Select a WoW installation in Settings first — cloning copies files inside one installation.",
    );
  });
});
