import { act, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { readActivityLog } from "../app/activityLog";
import type { ExportJob, InstalledAddon, SavedVariablesFile } from "../app/commands";
import { notificationStore, resetAnnouncedMemory } from "../app/notifications";
import { installFakeShell, reject, type Handler } from "../app/testing/fakeShell";
import {
  RETAIL,
  installationState,
  installedAddon,
  renderPage,
  storeHandlers,
  wtfScan,
} from "../app/testing/pages";
import { saveAddonScanCache, saveWtfScanCache } from "../app/addons/scans";
import { useJobAnnouncements } from "../hooks/useJobAnnouncements";
import ExportUiPage from "./ExportUiPage";

let shell: ReturnType<typeof installFakeShell> | null = null;
beforeEach(() => {
  notificationStore.setState({ notifications: [] });
  window.localStorage.clear();
  window.sessionStorage.clear();
});
afterEach(() => {
  shell?.remove();
  shell = null;
  vi.useRealTimers();
  resetAnnouncedMemory();
});

/** The page as the frame holds it: the frame announces ended jobs from the same list. */
function Framed() {
  useJobAnnouncements(RETAIL);
  return <ExportUiPage />;
}

const addon = (directoryName: string, more: Partial<InstalledAddon> = {}) =>
  installedAddon(directoryName, { version: "2.0", ...more });
const ADDONS = [
  addon("Details", { name: "Details! Damage Meter", curseProjectId: 61284 }),
  addon("Details_DataStorage", { curseProjectId: 61284 }),
  addon("WeakAuras", { version: null, author: "The WeakAuras Team" }),
];

const file = (
  place: [string | null, string | null, string | null],
  fileName: string,
  folder: string | null,
): SavedVariablesFile => {
  const [accountName, realmName, characterName] = place;
  const dir =
    accountName === null
      ? "Account/SavedVariables"
      : characterName === null
        ? `Account/${accountName}/SavedVariables`
        : `Account/${accountName}/${realmName}/${characterName}/SavedVariables`;
  return {
    accountName,
    realmName,
    characterName,
    fileName,
    filePath: `${RETAIL}/WTF/${dir}/${fileName}`,
    sizeBytes: 1024,
    modifiedAtUnix: null,
    owner: folder
      ? { kind: "installed", addonFolder: folder }
      : { kind: "game", addonFolder: null },
    isBackup: false,
  };
};

function scanWithFiles() {
  const scan = wtfScan([
    ["ANA#1", "Silvermoon", "Hero"],
    ["ANA#1", "Silvermoon", "Twink"],
    ["BOB#2", "Argent Dawn", "Far"],
  ]);
  scan.savedVariables.globalFiles = [file([null, null, null], "Shared.lua", "WeakAuras")];
  scan.savedVariables.accountFiles = [
    file(["ANA#1", null, null], "Details.lua", "Details"),
    file(["ANA#1", null, null], "WeakAuras.lua", "WeakAuras"),
    file(["BOB#2", null, null], "Details.lua", "Details"),
  ];
  scan.savedVariables.characterFiles = [
    file(["ANA#1", "Silvermoon", "Hero"], "Blizzard_Console.lua", null),
  ];
  return scan;
}

const PATH = `/ondri/Exports/retail-0123456789abcdef/My_Retail_setup.ondri`;
function exportJob(more: Partial<ExportJob> = {}): ExportJob {
  return {
    jobId: "export-1760000000-1",
    gamePath: RETAIL,
    state: "running",
    progressPercent: 0,
    startedAtUnix: "1760000000",
    finishedAtUnix: null,
    result: null,
    errorMessage: null,
    cancelRequested: false,
    ...more,
  };
}
const built = (more: Partial<ExportJob> = {}) =>
  exportJob({
    state: "completed",
    progressPercent: 100,
    finishedAtUnix: "1760000000",
    result: {
      exportPath: PATH,
      fileName: "My_Retail_setup.ondri",
      createdAtUnix: "1760000003",
      sizeBytes: 3 * 1024,
      gameVersionLabel: "_retail_",
      metadata: {
        includes: ["Interface/AddOns", "WTF"],
        addonDirectories: 0,
        savedVariablesFiles: 4,
        savedVariablesBytes: 4096,
        wtfFiles: 6,
        wtfDirectories: 5,
        settingsAddonCount: 3,
        validation: { requiredRoots: ["Interface", "WTF"], containsSavedVariables: true },
      },
    },
    ...more,
  });

function start(handlers: Record<string, Handler>, { cached = true, paths = [RETAIL] } = {}) {
  if (cached) {
    void saveWtfScanCache(RETAIL, scanWithFiles());
    void saveAddonScanCache(RETAIL, ADDONS);
  }
  shell = installFakeShell({
    ...storeHandlers(paths),
    list_running_wow_clients: () => [],
    list_wow_backup_jobs: () => [],
    list_ondri_import_jobs: () => [],
    list_character_clone_jobs: () => [],
    list_wow_export_jobs: () => [],
    list_wow_exports: () => [],
    estimate_wow_export_size: () => ({
      totalBytes: 5 * 1024,
      addonBytes: 0,
      savedVariablesBytes: 4096,
      settingsBytes: 1024,
      fileCount: 7,
    }),
    scan_wow_addons: () => ADDONS,
    scan_wow_wtf: () => scanWithFiles(),
    ...handlers,
  });
  return { ...renderPage(<Framed />), shell };
}

const flush = () =>
  act(async () => {
    for (let i = 0; i < 6; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
  });
const button = (name: string | RegExp) => screen.getByRole<HTMLButtonElement>("button", { name });
const calls = (cmd: string) => shell!.calls.filter((c) => c.cmd === cmd);
const stepOf = () =>
  within(screen.getByRole("list", { name: "Move to another PC progress" }))
    .getAllByRole("listitem")
    .findIndex((li) => li.getAttribute("aria-current") === "step");
const footerHint = () => document.querySelector(".wizard-footer-hint")?.textContent ?? "";
const addonBox = (name: RegExp) =>
  within(screen.getByRole("list", { name: "AddOns" })).getByRole<HTMLInputElement>("checkbox", {
    name,
  });
const continueOn = async () => {
  fireEvent.click(button("Continue"));
  await flush();
};

describe("Move to another PC", () => {
  it("asks for an installation first and offers nothing else", async () => {
    start({}, { paths: [] });
    await flush();
    expect(
      screen.getByText(
        "Select or detect a World of Warcraft installation in Settings before packaging one.",
      ),
    ).toBeTruthy();
    expect(document.querySelector(".wizard-footer")).toBeNull();
  });

  it("reads an installation it has not read yet, then selects everything in it", async () => {
    start({}, { cached: false });
    await flush();
    expect(calls("scan_wow_addons")).toHaveLength(1);
    expect(calls("scan_wow_wtf")).toHaveLength(1);
    expect(footerHint()).toBe("2 AddOns · 3 with settings");
    expect(button("Continue").disabled).toBe(false);
    await continueOn();
    expect(screen.getByText("2/2")).toBeTruthy();
    expect(screen.getByText("5/5 files")).toBeTruthy();
  });

  it("puts the keyboard on the first step's first control once the installation is read", async () => {
    let answer: (addons: InstalledAddon[]) => void = () => {};
    start(
      { scan_wow_addons: () => new Promise<InstalledAddon[]>((resolve) => (answer = resolve)) },
      { cached: false },
    );
    await flush();
    expect(button("Scanning…").disabled).toBe(true);
    expect(document.activeElement).toBe(document.body);
    answer(ADDONS);
    await flush();
    expect(document.activeElement).toBe(button("Refresh"));
  });

  it("with two installations and none chosen works on the first", async () => {
    const paths = [RETAIL, "/games/World of Warcraft/_classic_era_"];
    start({
      "store.get": (args) =>
        args.key === "wowInstallationState"
          ? { ...installationState(paths), selectedGamePath: null }
          : null,
    });
    await flush();
    expect(calls("list_wow_export_jobs")[0]?.args).toEqual({ gamePath: RETAIL });
    expect(
      screen.getByRole<HTMLSelectElement>("combobox", { name: "WoW installation" }).value,
    ).toBe(RETAIL);
  });

  it("builds the package through the four steps, polls it, and keeps 99 until it has completed", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
    let jobs: ExportJob[] = [];
    start({
      list_wow_export_jobs: () => jobs,
      start_wow_export_profile: () => {
        jobs = [exportJob({ progressPercent: 40 })];
        return exportJob();
      },
      open_wow_exports_folder: () => ({ folderPath: "/ondri/Exports/retail-0123456789abcdef" }),
    });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(10);
    });
    expect(stepOf()).toBe(0);
    await act(async () => {
      fireEvent.click(button("Continue"));
      await vi.advanceTimersByTimeAsync(10);
    });

    // The parts: unticking WeakAuras also drops the settings it owns (not the global file).
    expect(footerHint()).toBe("2 AddOns · 3 with settings selected");
    fireEvent.click(addonBox(/^WeakAuras/));
    expect(screen.getByText("4/5 files")).toBeTruthy();
    // The global file it leaves ticked still travels, and counts.
    expect(footerHint()).toBe("1 AddOn · 3 with settings selected");
    await act(async () => {
      fireEvent.click(button("Continue"));
      await vi.advanceTimersByTimeAsync(10);
    });
    // Asked for once the review step is drawn, measuring until then.
    const estimate = await vi.waitFor(() => {
      const [asked] = calls("estimate_wow_export_size");
      if (!asked) throw new Error("the size is not asked for yet");
      return asked;
    });
    expect(estimate.args.selection).toMatchObject({
      addonDirectories: ["Details", "Details_DataStorage"],
      savedVariablePaths: [
        "WTF/Account/ANA#1/SavedVariables/Details.lua",
        "WTF/Account/ANA#1/Silvermoon/Hero/SavedVariables/Blizzard_Console.lua",
        "WTF/Account/BOB#2/SavedVariables/Details.lua",
        "WTF/Account/SavedVariables/Shared.lua",
      ],
      enabledAddonFolders: ["Details", "Details_DataStorage"],
      settingsAddonCount: 3,
      profileName: "My Retail setup",
    });

    // The review.
    expect(stepOf()).toBe(2);
    expect(screen.getByText("Saved as My_Retail_setup.ondri")).toBeTruthy();
    expect(screen.getByText("5.0 KB")).toBeTruthy();
    expect(screen.getByText("7 files")).toBeTruthy();
    expect(screen.getByText("All accounts, realms, and characters")).toBeTruthy();
    expect(footerHint()).toBe(
      "Writes My_Retail_setup.ondri into this installation's export folder.",
    );
    const name = screen.getByLabelText<HTMLInputElement>("File name");
    expect(name.maxLength).toBe(80);
    fireEvent.change(name, { target: { value: "   " } });
    expect(footerHint()).toBe("Give the package a name.");
    expect(button("Create the package").disabled).toBe(true);
    fireEvent.change(name, { target: { value: "Raid night" } });
    expect(screen.getByText("Saved as Raid_night.ondri")).toBeTruthy();

    // Enter in the name field starts the build.
    await act(async () => {
      fireEvent.keyDown(name, { key: "Enter" });
      await vi.advanceTimersByTimeAsync(10);
    });
    expect(calls("start_wow_export_profile")).toHaveLength(1);
    expect(calls("start_wow_export_profile")[0]?.args.selection).toMatchObject({
      profileName: "Raid night",
    });
    expect(stepOf()).toBe(3);
    expect(screen.getByRole("heading", { name: "Creating Raid_night.ondri" })).toBeTruthy();
    expect(screen.getByRole("progressbar").getAttribute("aria-valuenow")).toBe("40");

    // The core reads 100 while it still validates: the page says 99.
    jobs = [exportJob({ progressPercent: 100 })];
    const before = calls("list_wow_export_jobs").length;
    await act(async () => {
      await vi.advanceTimersByTimeAsync(750);
    });
    expect(calls("list_wow_export_jobs").length).toBeGreaterThan(before);
    expect(screen.getByRole("progressbar").getAttribute("aria-valuenow")).toBe("99");
    expect(screen.getByText("99%")).toBeTruthy();

    jobs = [built()];
    await act(async () => {
      await vi.advanceTimersByTimeAsync(750);
    });
    expect(screen.getByText("Ready to carry over")).toBeTruthy();
    expect(screen.getByText(PATH)).toBeTruthy();
    expect(screen.getByText("3.0 KB • Validated package")).toBeTruthy();
    // The package's version folder under the name the rest of the app gives it.
    const fact = [...document.querySelectorAll(".export-fact")].find(
      (f) => f.querySelector("dt")?.textContent === "Game version",
    );
    expect(fact?.querySelector("dd")?.textContent).toBe("Retail");
    expect(screen.getByText("Package structure and metadata validated successfully.")).toBeTruthy();
    expect(document.querySelectorAll(".step-done")).toHaveLength(4);

    // The list is no longer polled once nothing runs.
    const settled = calls("list_wow_export_jobs").length;
    await act(async () => {
      await vi.advanceTimersByTimeAsync(3000);
    });
    expect(calls("list_wow_export_jobs").length).toBe(settled);

    // The activity log has the page's own entry, once, and the notification centre the result.
    expect(
      notificationStore.getState().notifications.filter((n) => n.title === "Package built"),
    ).toHaveLength(1);
    const log = readActivityLog();
    expect(log).toHaveLength(1);
    expect(log[0]).toMatchObject({
      id: "export-1760000000-1",
      kind: "export",
      outcome: "completed",
      title: "My_Retail_setup.ondri",
      detail: "All accounts, realms, and characters · 3.0 KB · 1 AddOn named · 4 settings files",
      packagePath: PATH,
    });

    await act(async () => {
      fireEvent.click(button("Open Exports folder"));
      await vi.advanceTimersByTimeAsync(10);
    });
    expect(calls("open_wow_exports_folder")[0]?.args).toEqual({
      gamePath: RETAIL,
      exportPath: PATH,
    });

    fireEvent.click(button("Build another"));
    expect(stepOf()).toBe(0);
    await act(async () => {
      fireEvent.click(button("Continue"));
      await vi.advanceTimersByTimeAsync(10);
    });
    expect(addonBox(/^WeakAuras/).checked).toBe(false);
  });

  it("opens on the running export, and stops it", async () => {
    let jobs: ExportJob[] = [exportJob({ progressPercent: 12 })];
    start({
      list_wow_export_jobs: () => jobs,
      cancel_wow_export_job: () => {
        jobs = [exportJob({ progressPercent: 12, cancelRequested: true })];
        return jobs[0];
      },
    });
    await flush();
    expect(stepOf()).toBe(3);
    expect(screen.getByRole("progressbar").getAttribute("aria-valuenow")).toBe("12");
    fireEvent.click(button("Cancel Export"));
    await flush();
    expect(calls("cancel_wow_export_job")[0]?.args).toEqual({ jobId: "export-1760000000-1" });
    expect(button("Cancel Export").disabled).toBe(true);

    jobs = [
      exportJob({
        state: "cancelled",
        cancelRequested: true,
        finishedAtUnix: "1760000000",
        errorMessage: "Export was stopped by user.",
      }),
    ];
    // The page finds the cancelled job on its next look at the list.
    expect(await screen.findByRole("heading", { name: "Export Cancelled" })).toBeTruthy();
    expect(screen.getByText("Export was stopped by user.")).toBeTruthy();
    expect(readActivityLog()[0]).toMatchObject({
      outcome: "cancelled",
      detail: "No package was written.",
      errorMessage: "Export was stopped by user.",
    });
  });

  it("shows a start that fails, and retries it with the same selection", async () => {
    let refuse = true;
    start({
      start_wow_export_profile: () =>
        refuse
          ? reject({
              code: "exportFailed",
              message:
                "Creating export failed: An export is already running for this installation.",
            })
          : exportJob(),
    });
    await flush();
    await continueOn();
    await continueOn();
    fireEvent.click(button("Create the package"));
    await flush();
    expect(screen.getByRole("heading", { name: "Export Failed" })).toBeTruthy();
    expect(
      screen.getByText("The export could not be started. Review the error below."),
    ).toBeTruthy();
    expect(
      screen.getByText(
        "Creating export failed: An export is already running for this installation.",
      ),
    ).toBeTruthy();
    refuse = false;
    fireEvent.click(button("Retry Export"));
    await flush();
    const [first, second] = calls("start_wow_export_profile");
    expect(second?.args).toEqual(first?.args);
    expect(screen.getByRole("heading", { name: "Creating My_Retail_setup.ondri" })).toBeTruthy();
  });

  it("lets game settings alone carry a package, and says when nothing is left", async () => {
    void saveWtfScanCache(RETAIL, wtfScan([["ANA#1", "Silvermoon", "Hero"]]));
    void saveAddonScanCache(RETAIL, []);
    start({}, { cached: false });
    await flush();
    await continueOn();
    expect(button("Continue").disabled).toBe(false);
    fireEvent.click(screen.getByRole("switch", { name: "Include the game's own settings" }));
    expect(button("Continue").disabled).toBe(true);
    expect(footerHint()).toBe(
      "Nothing is selected yet — a package needs at least one AddOn or one settings file.",
    );
    expect(
      screen.getByRole<HTMLInputElement>("switch", {
        name: "Include settings shared by every account",
      }).disabled,
    ).toBe(true);
  });

  it("narrows the scope, and choosing an account selects all of its files again", async () => {
    start({});
    await flush();
    await continueOn();
    const realm = screen.getByRole<HTMLSelectElement>("combobox", { name: "Realm" });
    expect(realm.disabled).toBe(true);
    expect(within(realm).getByRole("option").textContent).toBe("Select account first");

    fireEvent.click(addonBox(/^Details! Damage Meter/));
    expect(screen.getByText("3/5 files")).toBeTruthy();
    fireEvent.change(screen.getByRole("combobox", { name: "Account" }), {
      target: { value: "ANA#1" },
    });
    expect(screen.getByText("4/4 files")).toBeTruthy();
    expect(realm.disabled).toBe(false);
    fireEvent.change(realm, { target: { value: "Silvermoon" } });
    fireEvent.change(screen.getByRole("combobox", { name: "Character" }), {
      target: { value: "Hero" },
    });
    expect(screen.getByText("2/2 files")).toBeTruthy();
    // A character's scope leaves the account's own AddOn settings above it: said, and taken
    // along unless switched off.
    const accountWide = screen.getByRole<HTMLInputElement>("switch", {
      name: "Include ANA#1's account-wide AddOn settings",
    });
    expect(accountWide.checked).toBe(true);
    expect(accountWide.closest("label")?.textContent).toMatch(
      /Most AddOns keep their profiles here/,
    );
    expect(screen.getByText(/^Packs the settings of ANA#1 · Silvermoon · Hero/)).toBeTruthy();
    fireEvent.click(accountWide);
    expect(accountWide.closest("label")?.textContent).toMatch(
      /arrives without most of its AddOn setup/,
    );

    fireEvent.click(
      screen.getByRole("switch", { name: "Include settings shared by every account" }),
    );
    expect(screen.getByText("1/1 files")).toBeTruthy();
    await continueOn();
    expect(screen.getByText("ANA#1 · Silvermoon · Hero")).toBeTruthy();
    await vi.waitFor(() => expect(calls("estimate_wow_export_size")).toHaveLength(1));
    expect(calls("estimate_wow_export_size")[0]?.args.selection).toMatchObject({
      scope: { accountName: "ANA#1", realmName: "Silvermoon", characterName: "Hero" },
      savedVariablePaths: ["WTF/Account/ANA#1/Silvermoon/Hero/SavedVariables/Blizzard_Console.lua"],
    });
  });

  it("searches the AddOns and the settings, and selects or clears them all", async () => {
    start({});
    await flush();
    await continueOn();
    const addons = screen.getByRole("list", { name: "AddOns" });
    fireEvent.change(screen.getByRole("searchbox", { name: "Search AddOns" }), {
      target: { value: "  weak " },
    });
    expect(within(addons).getAllByRole("checkbox")).toHaveLength(1);
    const [clearAddons] = screen.getAllByRole("button", { name: "Clear all" });
    fireEvent.click(clearAddons!);
    expect(screen.getByText("0/2")).toBeTruthy();
    expect(footerHint()).toBe("0 AddOns · 2 with settings selected");
    fireEvent.change(screen.getByRole("searchbox", { name: "Search settings" }), {
      target: { value: "world" },
    });
    expect(
      within(screen.getByRole("list", { name: "Settings" })).getAllByRole("checkbox"),
    ).toHaveLength(1);
    // Without AddOns only the game's own file is left; "Select all" takes every settings file.
    fireEvent.click(screen.getAllByRole("button", { name: "Select all" })[1]!);
    expect(footerHint()).toBe("0 AddOns · 3 with settings selected");
    fireEvent.click(screen.getByRole("button", { name: "Clear all" }));
    // The installation's shared file is the switch's, not the list's: it stays, and travels.
    expect(footerHint()).toBe("0 AddOns · 1 with settings selected");
    expect(button("Continue").disabled).toBe(false);
  });

  it("lists the failures of its sources under the wizard", async () => {
    start({
      list_wow_export_jobs: () =>
        reject({ code: "invalidInstallationPath", message: "Not there." }),
      scan_wow_wtf: () => reject({ code: "wtfDirectoryMissing", message: "Missing WTF directory" }),
    });
    await flush();
    fireEvent.click(button("Refresh"));
    await flush();
    const alerts = [...document.querySelectorAll(".export-errors .inline-alert")].map(
      (a) => a.textContent,
    );
    expect(alerts).toEqual(["Missing WTF directory", "Not there."]);
  });
});
