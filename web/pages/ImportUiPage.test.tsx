import { act, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { readActivityLog } from "../app/activityLog";
import { BridgeEvents } from "../app/bridge";
import type { ImportAnalysis, ImportJob } from "../app/commands";
import { navigationStore } from "../app/navigation";
import { AuthProvider } from "../app/session";
import { notificationStore, resetAnnouncedMemory } from "../app/notifications";
import { installFakeShell, reject, type Handler } from "../app/testing/fakeShell";
import { CLASSIC, RETAIL, renderPage, storeHandlers, wtfScan } from "../app/testing/pages";
import { saveWtfScanCache } from "../app/addons/scans";
import { useJobAnnouncements } from "../hooks/useJobAnnouncements";
import HomePage from "./HomePage";
import ImportUiPage from "./ImportUiPage";
import { InstalledUiRecorder } from "../hooks/InstalledUiRecorder";
import { addon, analysis, completedJob, conflict, file, importJob } from "./import/fixtures";

let shell: ReturnType<typeof installFakeShell> | null = null;
beforeEach(() => notificationStore.setState({ notifications: [] }));
afterEach(() => {
  shell?.remove();
  vi.useRealTimers();
  resetAnnouncedMemory();
});

const PACKAGE = "/home/ana/Downloads/Raid UI.ondri";
const hero = { accountName: "ANA#1", realmName: "Silvermoon", characterName: "Hero" };
const scan = wtfScan([
  ["ANA#1", "Silvermoon", "Hero"],
  ["ANA#1", "Silvermoon", "Twink"],
]);

const plain = analysis(
  {
    packagePath: PACKAGE,
    addons: [addon("Details", { localVersion: "1", packageVersion: "2" })],
    savedVariables: [file("Details.lua", "conflict"), file("Plater.lua", "new")],
    conflicts: [conflict("WTF/Account/ANA#1/SavedVariables/Details.lua")],
    newFiles: 4,
    availableCategories: ["layout", "chat"],
  },
  6,
);
const shared = analysis({ packagePath: PACKAGE, requiresTargetCharacter: true });

/** The page as the frame holds it: the frame records ended jobs too, on any page. */
function Framed() {
  useJobAnnouncements(RETAIL);
  const onImport = navigationStore((state) => state.currentPage !== "profiles");
  return (
    <>
      <InstalledUiRecorder />
      {onImport ? <ImportUiPage /> : null}
    </>
  );
}

function start(handlers: Record<string, Handler>, navigation = {}) {
  void saveWtfScanCache(RETAIL, scan);
  shell = installFakeShell({
    ...storeHandlers(),
    list_running_wow_clients: () => [],
    list_wow_backup_jobs: () => [],
    list_wow_export_jobs: () => [],
    list_ondri_import_jobs: () => [],
    list_wow_backups: () => [],
    list_character_clone_jobs: () => [],
    scan_wow_addons: () => [],
    scan_wow_wtf: () => scan,
    ...handlers,
  });
  return { ...renderPage(<Framed />, navigation), shell };
}

const flush = () =>
  act(async () => {
    for (let i = 0; i < 8; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
  });
const tick = (ms: number) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
const button = (name: string) => screen.getByRole<HTMLButtonElement>("button", { name });
const calls = (cmd: string) => shell!.calls.filter((c) => c.cmd === cmd);
const currentStep = () =>
  within(screen.getByRole("list", { name: "Import UI progress" }))
    .getAllByRole("listitem")
    .findIndex((li) => li.getAttribute("aria-current") === "step");
const key = (c: typeof hero) => JSON.stringify([c.accountName, c.realmName, c.characterName]);

describe("Import UI: choosing a package", () => {
  it("takes a package handed over by Home once and analyses it with no mapping or target", async () => {
    start({ analyze_ondri_import: () => plain }, { pendingImportPath: PACKAGE });
    await flush();
    expect(currentStep()).toBe(1);
    expect(navigationStore.getState().pendingImportPath).toBeNull();
    expect(calls("analyze_ondri_import").map((c) => c.args)).toEqual([
      { gamePath: RETAIL, packagePath: PACKAGE, profileMapping: null, targetCharacter: null },
    ]);
    screen.getByText("Analysis complete!");
    screen.getByText("1 installed • 0 missing");
    screen.getByText("2 files • 1 new");
    screen.getByText("1 AddOn · 2 with settings in this package");
    screen.getByText(
      "1 of these files already exist here. Either copy wins; the backup keeps the other.",
    );
    // The package's missing categories cannot be switched on.
    const macros = screen.getByRole("switch", { name: /Macros/ });
    expect((macros as HTMLInputElement).disabled).toBe(true);
  });

  it("starts empty, picks a package, and keeps a cancelled dialog from changing anything", async () => {
    let answer: string | null = null;
    start({ pick_ondri_profile_file: () => answer, analyze_ondri_import: () => plain });
    await flush();
    expect(currentStep()).toBe(0);
    screen.getByText("Choose a .ondri package to see what it brings before anything is written.");
    expect(button("Continue").disabled).toBe(true);

    fireEvent.click(screen.getByRole("button", { name: /Select a package/ }));
    await flush();
    expect(currentStep()).toBe(0);
    expect(calls("analyze_ondri_import")).toHaveLength(0);

    answer = PACKAGE;
    fireEvent.click(screen.getByRole("button", { name: /Select a package/ }));
    await flush();
    expect(currentStep()).toBe(1);
    fireEvent.click(button("Back"));
    screen.getByText("Raid UI.ondri");
    screen.getByText(PACKAGE);
    expect(button("Continue").disabled).toBe(false);
  });

  it("lands a dropped package in the wizard and refuses other files", async () => {
    const { shell: fake } = start({ analyze_ondri_import: () => plain });
    await flush();
    const drop = (paths: string[]) =>
      act(() =>
        fake.emit(BridgeEvents.dragDrop, { type: "drop", paths, position: { x: 1, y: 1 } }),
      );
    drop(["/tmp/notes.txt"]);
    screen.getByText("That was not a .ondri package. Drop the file you exported or downloaded.");
    drop([PACKAGE]);
    await flush();
    expect(currentStep()).toBe(1);
    expect(calls("analyze_ondri_import")[0]?.args.packagePath).toBe(PACKAGE);
  });

  it("analyses the package again when another installation is chosen", async () => {
    start(
      { ...storeHandlers([RETAIL, CLASSIC]), analyze_ondri_import: () => plain },
      { pendingImportPath: PACKAGE },
    );
    await flush();
    fireEvent.click(button("Back"));
    fireEvent.change(screen.getByLabelText("WoW installation"), { target: { value: CLASSIC } });
    await flush();
    expect(calls("analyze_ondri_import").map((c) => c.args.gamePath)).toEqual([RETAIL, CLASSIC]);
    expect(button("Continue").disabled).toBe(false);
  });

  it("takes a package dropped on Home into the wizard, analysed", async () => {
    function Pages() {
      const page = navigationStore((state) => state.currentPage);
      return page === "importUi" ? <ImportUiPage /> : <HomePage />;
    }
    void saveWtfScanCache(RETAIL, scan);
    shell = installFakeShell({
      ...storeHandlers(),
      list_running_wow_clients: () => [],
      list_ondri_import_jobs: () => [],
      list_wow_backups: () => [],
      analyze_ondri_import: () => plain,
    });
    renderPage(
      <AuthProvider>
        <Pages />
      </AuthProvider>,
    );
    await flush();
    act(() =>
      shell!.emit(BridgeEvents.dragDrop, {
        type: "drop",
        paths: [PACKAGE],
        position: { x: 1, y: 1 },
      }),
    );
    await flush();
    expect(currentStep()).toBe(1);
    screen.getByText("Analysis complete!");
    expect(calls("analyze_ondri_import")[0]?.args.packagePath).toBe(PACKAGE);
    expect(navigationStore.getState().pendingImportPath).toBeNull();
  });

  it("opens a published UI from a share link and says when the text is not one", async () => {
    start({});
    await flush();
    const field = screen.getByLabelText("Got a link instead?");
    fireEvent.change(field, { target: { value: "https://example.com/p/raid" } });
    screen.getByText(/That is not a link to ondri\.app/);
    expect(button("Open").disabled).toBe(true);
    fireEvent.change(field, { target: { value: "ondri.app/p/Raid-Frames" } });
    fireEvent.submit(field.closest("form")!);
    expect(navigationStore.getState()).toMatchObject({
      currentPage: "exploreProfile",
      activeExploreSlug: "raid-frames",
    });
  });

  it("shows a failed analysis with a retry, and asks for a character for a shared package", async () => {
    let answer: ImportAnalysis | null = null;
    let release: (() => void) | null = null;
    start(
      {
        analyze_ondri_import: (args) =>
          args.targetCharacter !== null
            ? new Promise((resolve) => (release = () => resolve(shared)))
            : (answer ??
              reject({ code: "invalidPackage", message: "Import package is invalid: x" })),
      },
      { pendingImportPath: PACKAGE },
    );
    await flush();
    screen.getByText("Analysis failed", { selector: "strong" });
    screen.getByText("Import package is invalid: x");
    // The footer no longer says the package is being read.
    expect(document.querySelector(".wizard-footer-hint")?.textContent).toBe("Analysis failed");
    answer = shared;
    fireEvent.click(button("Retry analysis"));
    await flush();
    screen.getByText("Which character is this for?");
    screen.getByText("Pick a character first");
    screen.getByText("Say which character this UI is for.");
    expect(button("Continue").disabled).toBe(true);
    // What the package carries is not known before it has a character: nothing says it lacks it.
    expect(screen.queryByText("This package does not contain it.")).toBeNull();
    expect(screen.getByRole<HTMLInputElement>("switch", { name: /Macros/ }).disabled).toBe(false);
    screen.getByText(
      "Which of these the package carries is known once you pick your character above.",
    );

    fireEvent.change(screen.getByLabelText("Your character"), { target: { value: key(hero) } });
    await flush();
    expect(calls("analyze_ondri_import").at(-1)?.args.targetCharacter).toEqual(hero);
    // Until the comparison for that character is back, no figures of another one are shown.
    screen.getByText("Analyzing profile...");
    expect(button("Continue").disabled).toBe(true);
    act(() => release!());
    await flush();
    screen.getByText("Analysis complete!");
    expect(button("Continue").disabled).toBe(false);
  });

  it("puts the way out of a package for another game version first: the cause, then the installation that takes it", async () => {
    start(
      {
        ...storeHandlers([CLASSIC, RETAIL]),
        analyze_ondri_import: (args) =>
          args.gamePath === CLASSIC
            ? reject({
                code: "unsupportedPackage",
                message:
                  "Profile targets _retail_, but the selected installation is _classic_era_.",
              })
            : plain,
      },
      { pendingImportPath: PACKAGE },
    );
    await flush();
    const alerts = screen.getAllByRole("alert");
    // The first thing on the step, in the player's words, not folder names.
    expect(alerts[0]?.textContent).toMatch(
      /^This UI is made for Retail, and this installation is Classic Era\. .*Choose your Retail installation below/,
    );
    expect(document.body.textContent).not.toContain("Profile targets");
    // Trying the same again cannot work: it is not offered.
    expect(screen.queryByRole("button", { name: "Retry analysis" })).toBeNull();
    screen.getByText("Failed");
    const chooser = within(alerts[0]!).getByLabelText("WoW installation");
    fireEvent.change(chooser, { target: { value: RETAIL } });
    await flush();
    expect(calls("analyze_ondri_import").map((c) => c.args.gamePath)).toEqual([CLASSIC, RETAIL]);
    screen.getByText("Analysis complete!");
    expect(screen.queryByText(/This UI is made for Retail/)).toBeNull();
    expect(button("Continue").disabled).toBe(false);
  });

  it("says where to get an installation when the PC has none of the package's version", async () => {
    start(
      {
        ...storeHandlers([CLASSIC]),
        analyze_ondri_import: () =>
          reject("Profile targets _retail_, but the selected installation is _classic_era_."),
      },
      { pendingImportPath: PACKAGE },
    );
    await flush();
    screen.getByText(/No Retail installation is known on this PC: add one in Settings/);
    fireEvent.click(button("Open Settings"));
    expect(navigationStore.getState().currentPage).toBe("settings");
  });

  it("needs one part switched on", async () => {
    start({ analyze_ondri_import: () => plain }, { pendingImportPath: PACKAGE });
    await flush();
    screen.getByText("6 of 9 selected");
    for (const name of ["AddOns", "AddOn settings", "The game's own settings"])
      fireEvent.click(screen.getByRole("checkbox", { name: new RegExp(`^${name}`) }));
    screen.getByText("0 of 3 selected");
    screen.getByText("Nothing is selected — switch at least one part on.");
    expect(button("Continue").disabled).toBe(true);
  });

  it("puts the previous mapping back when the analysis of a new one fails", async () => {
    const withProfiles = analysis({
      packagePath: PACKAGE,
      sourceProfiles: [
        { accountName: "SRC", realmName: null, characterName: null },
        { accountName: "SRC", realmName: "Draenor", characterName: "Tank" },
      ],
    });
    let fail = false;
    start(
      {
        analyze_ondri_import: () =>
          fail ? reject({ code: "importFailed", message: "Import failed: no" }) : withProfiles,
      },
      { pendingImportPath: PACKAGE },
    );
    await flush();
    fireEvent.click(screen.getByRole("radio", { name: /Send one somewhere else/ }));
    await flush();
    expect(calls("analyze_ondri_import").at(-1)?.args.profileMapping).toEqual({
      source: { accountName: "SRC", realmName: "Draenor", characterName: "Tank" },
      target: hero,
    });
    fail = true;
    fireEvent.change(screen.getByLabelText("Lands on, here"), { target: { value: "1" } });
    await flush();
    expect(calls("analyze_ondri_import").at(-1)?.args.profileMapping).toMatchObject({
      target: { characterName: "Twink" },
    });
    screen.getByText("Import failed: no");
    expect(screen.getByLabelText<HTMLSelectElement>("Lands on, here").value).toBe("0");
  });
});

describe("Import UI: the keyboard", () => {
  const many = analysis({
    packagePath: PACKAGE,
    requiredAddons: Array.from({ length: 12 }, (_, i) => ({
      folder: `Addon${i}`,
      name: `Addon ${i}`,
      provider: "curseforge",
      websiteUrl: `https://example.org/addon-${i}`,
      packageVersion: "1",
      installedVersion: "1",
      status: "installed" as const,
    })),
    conflicts: Array.from({ length: 10 }, (_, i) =>
      conflict(`WTF/Account/ANA#1/SavedVariables/Addon${i}.lua`),
    ),
    availableCategories: ["layout", "chat", "enabledAddons"],
  });
  const stops = (list: HTMLElement, role: "button" | "switch") =>
    within(list)
      .getAllByRole(role)
      .map((control) => control.tabIndex);

  it("puts each step's first control under the keyboard and passes each long list in one Tab stop", async () => {
    start({ pick_ondri_profile_file: () => PACKAGE, analyze_ondri_import: () => many });
    await flush();
    expect(document.activeElement).toBe(button("Refresh"));

    fireEvent.click(screen.getByRole("button", { name: /Select a package/ }));
    await flush();
    expect(currentStep()).toBe(1);
    // The step's first control once the analysis shows it, not a control further down.
    expect(document.activeElement).toBe(screen.getByRole("searchbox", { name: "Search AddOns" }));

    fireEvent.click(button("Show all 12 AddOns"));
    const addons = screen.getByRole("list", { name: "AddOns" });
    expect(stops(addons, "button")).toEqual([0, ...Array<number>(11).fill(-1)]);
    const links = within(addons).getAllByRole("button");
    links[0]!.focus();
    fireEvent.keyDown(addons, { key: "ArrowDown" });
    fireEvent.keyDown(addons, { key: "ArrowDown" });
    expect(document.activeElement).toBe(links[2]);
    fireEvent.keyDown(addons, { key: "End" });
    expect(document.activeElement).toBe(links[11]);
    expect(links.filter((link) => link.tabIndex === 0)).toEqual([links[11]]);

    fireEvent.click(button("View all 10 conflicts"));
    const conflicts = screen.getByRole("list", { name: "Conflicts" });
    expect(stops(conflicts, "button")).toEqual([0, ...Array<number>(9).fill(-1)]);
    // Opening a group keeps the list one stop: the paths it shows are text.
    fireEvent.click(within(conflicts).getAllByRole("button")[0]!);
    expect(stops(conflicts, "button").filter((index) => index === 0)).toHaveLength(1);

    // The categories of the game's settings: the ones the package has are one stop.
    const categories = screen.getByRole("group", { name: "Which game settings come along" });
    const usable = within(categories)
      .getAllByRole("switch")
      .filter((toggle) => !(toggle as HTMLInputElement).disabled);
    expect(usable.map((toggle) => toggle.tabIndex)).toEqual([0, -1, -1]);
    usable[0]!.focus();
    fireEvent.keyDown(categories, { key: "ArrowDown" });
    expect(document.activeElement).toBe(usable[1]);

    fireEvent.click(button("Continue"));
    await flush();
    expect(currentStep()).toBe(2);
    expect(document.activeElement).toBe(screen.getByRole("tab", { name: /All Changes/ }));
  });
});

describe("Import UI: review and run", () => {
  async function toReview(handlers: Record<string, Handler>) {
    const view = start(
      { analyze_ondri_import: () => plain, ...handlers },
      { pendingImportPath: PACKAGE },
    );
    await tick(20);
    fireEvent.click(button("Continue"));
    await tick(20);
    return view;
  }

  it("reviews the changes and starts the import with the whole selection", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
    let jobs: ImportJob[] = [];
    await toReview({
      list_ondri_import_jobs: () => jobs,
      start_ondri_import: () => {
        jobs = [importJob()];
        return jobs[0];
      },
    });
    screen.getByText("What will change");
    // The review's figures are those of an analysis made with the selection the import takes.
    expect(calls("analyze_ondri_import").at(-1)?.args).toEqual({
      gamePath: RETAIL,
      packagePath: PACKAGE,
      profileMapping: null,
      targetCharacter: null,
      selection: {
        addons: true,
        savedVariables: true,
        settings: true,
        excludedCategories: ["macros", "keybindings", "gameSettings"],
        profileMapping: null,
        targetCharacter: null,
      },
    });
    screen.getByText("4 new · 1 already on disk · a backup is written first");
    screen.getByText("2 configuration files will be imported");
    fireEvent.click(screen.getByRole("tab", { name: /AddOns/ }));
    fireEvent.click(button("Show details"));
    screen.getByText("No conflicting AddOn files detected.");

    fireEvent.click(button("Back up and import"));
    await tick(20);
    expect(calls("start_ondri_import")[0]?.args).toEqual({
      gamePath: RETAIL,
      packagePath: PACKAGE,
      conflictResolution: "overwrite",
      selection: {
        addons: true,
        savedVariables: true,
        settings: true,
        excludedCategories: ["macros", "keybindings", "gameSettings"],
        profileMapping: null,
        targetCharacter: null,
      },
    });
    expect(currentStep()).toBe(3);
    screen.getByText("Importing Profile");
    screen.getByText("Raid UI (_retail_)");
    screen.getByText("You can leave this screen — the import keeps running.");
    expect(button("Import another UI").disabled).toBe(true);
    // Staging at 20 % is a fifth of the way through preparing (0–42).
    screen.getByText("48%");

    jobs = [importJob({ phase: "applying", progressPercent: 77 })];
    await tick(350);
    expect(screen.getAllByText("Complete")).toHaveLength(2);
    screen.getByText("50%");

    jobs = [completedJob(plain)];
    await tick(350);
    screen.getByText("Import Complete!");
    screen.getByText("01m 15s");
    screen.getByText("Start WoW and log in on the character you imported onto.");
    expect(currentStep()).toBe(-1);
    expect(readActivityLog().map((e) => [e.kind, e.outcome, e.title, e.detail])).toEqual([
      ["import", "completed", "Raid UI.ondri", "12 files imported · 1 skipped"],
    ]);

    // A finished job stops the polling; the installation is read again once.
    const reads = calls("list_ondri_import_jobs").length;
    await tick(5000);
    expect(calls("list_ondri_import_jobs")).toHaveLength(reads);
    expect([calls("scan_wow_addons").length, calls("scan_wow_wtf").length]).toEqual([1, 1]);
  });

  it.each<[string, boolean]>([
    ["with the import page open", false],
    ["after leaving the import page while it ran", true],
  ])(
    "remembers the listing a package was installed from once its import has completed, %s",
    async (_name, leave) => {
      vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
      let jobs: ImportJob[] = [];
      const listing = {
        libraryId: "80000000-0000-4000-8000-000000000001",
        slug: "raid-ui",
        name: "Raid UI",
        version: "1.2.0",
        versionId: "80000000-0000-4000-8000-0000000000a1",
      };
      const recorded: unknown[] = [];
      start(
        {
          analyze_ondri_import: () => plain,
          list_ondri_import_jobs: () => jobs,
          start_ondri_import: () => {
            jobs = [importJob()];
            return jobs[0];
          },
          "store.set": (args) => {
            if (args.path === "ondri-installed.json") recorded.push(args.value);
            return null;
          },
        },
        { pendingImportPath: PACKAGE, pendingImportListing: listing },
      );
      await tick(20);
      expect(navigationStore.getState().pendingImportListing).toBeNull();
      fireEvent.click(button("Continue"));
      // The review waits for the analysis made with the selection the import takes.
      await tick(20);
      fireEvent.click(button("Back up and import"));
      await tick(20);
      await tick(350);
      expect(recorded).toEqual([]);
      if (leave) act(() => navigationStore.setState({ currentPage: "profiles" }));

      jobs = [completedJob(plain)];
      await tick(350);
      await tick(20);
      if (!leave) screen.getByText("Import Complete!");
      expect(recorded).toEqual([
        {
          schemaVersion: 1,
          installed: [
            {
              ...listing,
              installedAt: new Date(1_700_000_075_000).toISOString(),
              gamePath: RETAIL,
              backupPath: "/program/Backups/ondri-backup-1700000000-files.zip",
            },
          ],
        },
      ]);
      await tick(1000);
      expect(recorded).toHaveLength(1);
    },
  );

  it("reads the list again every second after a failed read", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
    let fail = false;
    start({
      list_ondri_import_jobs: () =>
        fail ? reject({ code: "importFailed", message: "Import failed: gone" }) : [importJob()],
    });
    await tick(20);
    fail = true;
    await tick(350);
    const after = calls("list_ondri_import_jobs").length;
    await tick(900);
    expect(calls("list_ondri_import_jobs")).toHaveLength(after);
    await tick(150);
    expect(calls("list_ondri_import_jobs")).toHaveLength(after + 1);
    screen.getByText("Import failed: gone");
  });

  it("follows an import that runs when the page opens and records its end once", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
    let jobs: ImportJob[] = [importJob({ cancelRequested: true })];
    start({ list_ondri_import_jobs: () => jobs });
    await tick(20);
    expect(currentStep()).toBe(3);
    expect(button("Cancelling...").disabled).toBe(true);
    screen.getByText("This UI");

    jobs = [
      importJob({
        state: "cancelled",
        phase: "backup",
        progressPercent: 45,
        errorMessage: "Import was cancelled. Existing UI data was preserved or restored.",
      }),
    ];
    await tick(350);
    screen.getByText("Import Interrupted");
    screen.getByText("Cancelled");
    screen.getByText("Import was cancelled. Existing UI data was preserved or restored.");
    // Without the package's analysis there is nothing to retry with.
    expect(button("Retry Import").disabled).toBe(true);
    await tick(1000);
    expect(readActivityLog().map((e) => [e.outcome, e.title, e.detail])).toEqual([
      ["cancelled", "Import", "No files were written."],
    ]);
  });

  it("cancels, retries with the same choices, and undoes from the restore point", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
    let jobs: ImportJob[] = [];
    let started = 0;
    await toReview({
      list_ondri_import_jobs: () => jobs,
      start_ondri_import: () => {
        started += 1;
        jobs = [importJob({ jobId: `import-1700000000-${started}` }), ...jobs];
        return jobs[0];
      },
      cancel_ondri_import_job: () => {
        jobs = [
          importJob({
            jobId: jobs[0]!.jobId,
            state: "cancelled",
            errorMessage: "Import was cancelled. Existing UI data was preserved or restored.",
          }),
          ...jobs.slice(1),
        ];
        return jobs[0];
      },
      restore_wow_backup: () => ({
        backupPath: "/program/Backups/ondri-backup-1700000000-files.zip",
        restoredAtUnix: "1700000100",
        restoredPaths: [],
        restoredFileCount: 1234,
        removedFileCount: 1,
        keptLinks: [],
      }),
    });
    fireEvent.click(button("Back"));
    fireEvent.click(screen.getByRole("radio", { name: "Keep mine" }));
    fireEvent.click(button("Continue"));
    fireEvent.click(button("Back up and import"));
    await tick(20);
    fireEvent.click(button("Cancel Import"));
    await tick(50);
    expect(calls("cancel_ondri_import_job")[0]?.args).toEqual({ jobId: "import-1700000000-1" });
    screen.getByText("Import Interrupted");

    fireEvent.click(button("Retry Import"));
    await tick(20);
    expect(calls("start_ondri_import")).toHaveLength(2);
    expect(calls("start_ondri_import")[1]?.args.conflictResolution).toBe("skip");
    screen.getByText("Importing Profile");

    jobs = [completedJob(plain, { jobId: "import-1700000000-2" }), ...jobs.slice(1)];
    await tick(350);
    screen.getByText("Import Complete!");
    fireEvent.click(button("Undo this import — put my own UI back"));
    screen.getByText("Put your own UI back? This undoes the whole import.");
    // The question takes the button's place, so the keyboard lands on its Cancel.
    expect(document.activeElement).toBe(button("Cancel"));
    fireEvent.click(button("Undo the import"));
    await tick(50);
    expect(calls("restore_wow_backup")[0]?.args).toEqual({
      gamePath: RETAIL,
      backupPath: "/program/Backups/ondri-backup-1700000000-files.zip",
    });
    expect(
      notificationStore.getState().notifications.map((n) => [n.title, n.description]),
    ).toContainEqual([
      "Restore finished",
      "Put back 1,234 files and removed 1 file the import had added.",
    ]);
    // The page says so too, and offers no second undo.
    expect(
      screen.getAllByText("Put back 1,234 files and removed 1 file the import had added."),
    ).not.toHaveLength(0);
    expect(
      screen.queryByRole("button", { name: "Undo this import — put my own UI back" }),
    ).toBeNull();
    // Nothing on the page still says the import is in place.
    screen.getByText("Import undone");
    screen.getByText("Your own UI is back, as it was before this import.");
    expect(screen.queryByText("Import Complete!")).toBeNull();
    expect(screen.queryByText(/log in as/)).toBeNull();
    expect(document.querySelector(".wizard-footer-hint")?.textContent).toBe(
      "Your own UI is in place. Import another UI, or leave this page.",
    );
    expect(button("Launch World of Warcraft").className).not.toContain("btn-primary");
    // History knows it, and offers no undo for it any more.
    expect(readActivityLog().find((e) => e.id === "import-1700000000-2")?.undoneAt).toBeTruthy();

    fireEvent.click(button("Import another UI"));
    expect(currentStep()).toBe(0);
    screen.getByText("Click to browse your files");
  });

  it("with Keep mine on every conflict says nothing will be written, and after the run that nothing changed", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
    const allThere = analysis(
      {
        packagePath: PACKAGE,
        savedVariables: [file("Details.lua", "conflict"), file("Plater.lua", "conflict")],
        conflicts: [
          conflict("WTF/Account/ANA#1/SavedVariables/Details.lua"),
          conflict("WTF/Account/ANA#1/SavedVariables/Plater.lua"),
        ],
        newFiles: 0,
      },
      2,
    );
    let jobs: ImportJob[] = [];
    start(
      {
        analyze_ondri_import: () => allThere,
        list_ondri_import_jobs: () => jobs,
        start_ondri_import: () => {
          const done = completedJob(allThere);
          Object.assign(done.result!, {
            conflictResolution: "skip",
            importedFiles: 0,
            skippedFiles: 2,
            unchangedFiles: 0,
          });
          jobs = [done];
          return importJob();
        },
      },
      { pendingImportPath: PACKAGE },
    );
    await tick(20);
    fireEvent.click(screen.getByRole("radio", { name: "Keep mine" }));
    fireEvent.click(button("Continue"));
    await tick(20);
    // The review counts what the run writes: nothing, with the two files kept.
    screen.getByText(
      /every file this package would change is one you already have: nothing will be written/,
    );
    expect(screen.queryByText(/Overwrite$/)).toBeNull();
    screen.getByText("2 Kept");
    screen.getByText("Nothing new · 2 already on disk, kept as yours");
    expect(screen.getByRole("tab", { name: /All Changes/ }).textContent).toContain("0");

    fireEvent.click(button("Back up and import"));
    await tick(400);
    screen.getByText("Nothing changed");
    screen.getByText(
      "You kept your own version of every file this package would have changed, so no file was written.",
    );
    expect(screen.queryByText("Import Complete!")).toBeNull();
    expect(screen.queryByText(/successfully/)).toBeNull();
    expect(
      screen.queryByRole("button", { name: "Undo this import — put my own UI back" }),
    ).toBeNull();
    const tiles = [...document.querySelectorAll(".import-tiles .figure-tile")].map(
      (t) => t.textContent,
    );
    expect(tiles).toEqual(["0Files written", "2Files kept as yours", "0Already the same"]);
    expect(notificationStore.getState().notifications.map((n) => [n.tone, n.title])).toContainEqual(
      ["info", "Nothing changed"],
    );
  });

  it("says there is nothing to undo when the import recorded no restore point", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
    let jobs: ImportJob[] = [];
    await toReview({
      list_ondri_import_jobs: () => jobs,
      start_ondri_import: () => {
        const done = completedJob(plain);
        done.result!.backup.backupPath = "";
        jobs = [done];
        return importJob();
      },
    });
    fireEvent.click(button("Back up and import"));
    await tick(400);
    fireEvent.click(button("Undo this import — put my own UI back"));
    fireEvent.click(button("Undo the import"));
    await tick(20);
    expect(calls("restore_wow_backup")).toHaveLength(0);
    expect(notificationStore.getState().notifications.map((n) => n.title)).toContain(
      "Nothing to undo",
    );
  });

  it("says why the game did not start beside the button, and the figures the import wrote", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
    let jobs: ImportJob[] = [];
    await toReview({
      list_ondri_import_jobs: () => jobs,
      start_ondri_import: () => {
        jobs = [completedJob(plain)];
        return importJob();
      },
      launch_world_of_warcraft: () => reject("Wine is not installed: no wine program was found."),
    });
    fireEvent.click(button("Back up and import"));
    await tick(400);
    fireEvent.click(button("Launch World of Warcraft"));
    await tick(20);
    const alert = screen.getByText("Wine is not installed: no wine program was found.");
    // In the panel of the button, not in the list at the page's foot.
    expect(alert.closest(".wizard-panel")?.textContent).toContain("Launch World of Warcraft");
    expect(document.querySelector(".import-errors")).toBeNull();
  });

  it("holds the steps back without an installation", async () => {
    start({ "store.get": () => null });
    await flush();
    screen.getByText(
      "Select or detect a World of Warcraft installation in Settings before importing.",
    );
  });
});
