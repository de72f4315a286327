/**
 * The import wizard in the real window, across two fixture installations: a package of one
 * character of the first, built by the core's export, lands on another character of the second.
 * The first try is cancelled mid-way and leaves the second installation as it was; the retry
 * writes the package's files; undo puts every file back. The disk is checked after each step.
 */
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { App, makeFixture, sleep, waitFor, WORK_MS } from "./harness";
import {
  characterDir,
  characters,
  chooseCharacter,
  chooseFileInDialog,
  currentStep,
  exportCharacterPackage,
  pageShots,
  press,
  tree,
  treeChanges,
  type Character,
} from "./flows/import";
import {
  focusedControl,
  pressKey,
  tabStops,
  waitForFirstControl,
  waitForFocusOn,
} from "./flows/keyboard";

const gameOf = (root: string, name: string) => join(root, name, "World of Warcraft/_retail_");

describe("the import wizard", () => {
  let app: App;
  let from = "";
  let onto = "";
  let source: Character;
  let target: Character;
  let packagePath = "";
  let classic = "";
  let before = new Map<string, Buffer>();

  beforeAll(async () => {
    app = await App.launch({
      name: "import",
      prepare: (f) => {
        // Large settings files on the first installation, so that an import takes long enough
        // to be cancelled in the middle.
        makeFixture(join(f.root, "pc-one"), [
          "--characters",
          "2",
          "--seed",
          "1",
          "--sv-bytes",
          "12000000",
        ]);
        makeFixture(join(f.root, "pc-two"), [
          "--accounts",
          "2",
          "--characters",
          "2",
          "--seed",
          "2",
        ]);
        // A classic installation on the same PC: a retail package cannot land there.
        makeFixture(join(f.root, "pc-two"), [
          "--characters",
          "1",
          "--seed",
          "3",
          "--product",
          "_classic_",
        ]);
        from = gameOf(f.root, "pc-one");
        onto = gameOf(f.root, "pc-two");
        classic = join(f.root, "pc-two", "World of Warcraft/_classic_");
        source = characters(from)[0]!;
        target = characters(onto).find((c) => c.name !== source.name)!;
        const installations = [
          ...[from, onto].map((gamePath) => ({
            gamePath,
            version: "11.0.2.56819",
            type: "retail",
          })),
          { gamePath: classic, version: "4.4.1.56574", type: "classic" },
        ];
        mkdirSync(f.data, { recursive: true });
        writeFileSync(
          join(f.data, "ondri-settings.json"),
          JSON.stringify({
            wowInstallationState: {
              installations,
              selectedGamePath: onto,
              lastDetectedAt: null,
              selectedAccountName: null,
              selectedRealmName: null,
              selectedCharacterName: null,
            },
          }),
        );
      },
    });
  });
  afterAll(async () => {
    await app?.stop();
  });

  const shots = (name: string, options: { at?: string; end?: boolean } = {}) =>
    pageShots(app, name, options);

  const wtf = () => join(onto, "WTF");

  it("builds the package of a character of the first installation with the core's export", async () => {
    const built = await exportCharacterPackage(app, from, source, "Raid Healer");
    // The user received it as a download.
    const downloads = join(app.folders.home, "Downloads");
    mkdirSync(downloads, { recursive: true });
    packagePath = join(downloads, "Raid_Healer.ondri");
    copyFileSync(built, packagePath);
    before = tree(wtf());
  });

  it("chooses the package and the character it lands on", async () => {
    const s = app.session;
    await s.waitForText("Welcome to Ondri!", 30_000);
    await app.session.closeNotices();
    await s.click('[aria-label="Import UI: Choose file"]');
    await s.waitForTitle("Import UI | Ondri");
    await s.waitForText("Where this UI lands");
    // The step opens with the keyboard on its first control, not behind the sidebar.
    expect(await waitForFirstControl(app)).toBe("Refresh");
    await shots("import-source", { end: true });

    // From the keyboard: the package button opens the file dialog, and closing it changes nothing.
    app.window.activate();
    await s.execute(() => document.querySelector<HTMLButtonElement>(".import-pick")?.focus());
    app.display.x("xdotool", ["key", "--clearmodifiers", "Return"]);
    const dialog = await app.display.window("Select Ondri profile", 30_000);
    await dialog.focus();
    await sleep(400);
    // An Escape the dialog was not ready for is lost on a busy machine: pressed again until it closes.
    await waitFor(
      "the dialog to close",
      () => {
        if (!app.display.hasWindow("Select Ondri profile")) return true;
        app.display.x("xdotool", ["key", "Escape"]);
        return undefined;
      },
      30_000,
      2000,
    );
    await sleep(300);
    expect(await currentStep(app)).toBe(0);
    await s.waitForText("Click to browse your files");

    await chooseFileInDialog(app, ".import-pick", packagePath);
    await s.waitForText("Which character is this for?", WORK_MS);
    await s.waitForText("Pick a character first", WORK_MS);
    expect(await currentStep(app)).toBe(1);
    await shots("import-contents-target");

    // Once the package is read, the keyboard is on the question it asks first.
    expect(await waitForFirstControl(app)).toContain("Your character");

    await chooseCharacter(app, "Your character", target);
    await s.waitForText("Analysis complete!", WORK_MS);
    await s.waitForText("Settings files");
    await shots("import-contents", { end: true, at: ".import-lists" });
  });

  it("passes the step's long lists in one Tab stop each, moved through with the arrow keys", async () => {
    const s = app.session;
    await press(app, "View all 22 conflicts");
    const stops = await tabStops(app);
    console.log(`import contents step: ${stops.stops} Tab stops, ${stops.controls} controls`);
    expect(stops.controls - stops.stops).toBeGreaterThan(20);

    // Which conflict row the keyboard is on, of how many.
    const onConflict = () =>
      s.execute<[number, number]>(() => {
        const rows = [
          ...document.querySelectorAll<HTMLElement>('[aria-label="Conflicts"] > li > button'),
        ];
        return [rows.indexOf(document.activeElement as HTMLElement), rows.length];
      });
    await s.execute(() =>
      document.querySelector<HTMLElement>('[aria-label="Conflicts"] > li > button')?.focus(),
    );
    await pressKey(app, "Down");
    await pressKey(app, "Down");
    await waitFor("the third conflict", async () => (await onConflict())[0] === 2 || undefined);
    expect((await onConflict())[1]).toBe(22);
    await pressKey(app, "End");
    await waitFor("the last conflict", async () => (await onConflict())[0] === 21 || undefined);
    // One Tab leaves the list, whichever row the keyboard was on.
    await pressKey(app, "Tab");
    await waitForFocusOn(app, "Show fewer conflicts");
    await pressKey(app, "shift+Tab");
    await waitFor(
      "the last conflict again",
      async () => (await onConflict())[0] === 21 || undefined,
    );

    // The game's settings the package has: one stop too.
    await s.execute(() =>
      document
        .querySelector<HTMLElement>(
          '[aria-label="Which game settings come along"] input:not([disabled])',
        )
        ?.focus(),
    );
    const first = (await focusedControl(app)).label;
    await pressKey(app, "Down");
    await waitFor("the next category", async () =>
      (await focusedControl(app)).label !== first ? true : undefined,
    );
    expect((await focusedControl(app)).inStep).toBe(true);
    await press(app, "Show fewer conflicts");
  });

  it("reviews the changes, cancels the first import mid-way and leaves the installation as it was", async () => {
    const s = app.session;
    await press(app, "Continue");
    await s.waitForText("What will change", WORK_MS);
    await s.waitForText("already on disk · a backup is written first");
    expect(await waitForFirstControl(app)).toMatch(/^All Changes/);
    await shots("import-review", { end: true });

    await press(app, "Back up and import");
    await s.waitForText("Importing Profile", 20_000);
    // Once the package is being staged, the user changes their mind.
    await waitFor(
      "the import to be under way",
      async () =>
        (await s.execute<string>(() => document.body.innerText)).includes(
          "Package staged securely",
        ) ||
        (await s.execute<number>(() =>
          Number(
            document.querySelector('[role="progressbar"]')?.getAttribute("aria-valuenow") ?? 0,
          ),
        )) >= 15 ||
        undefined,
      WORK_MS,
    );
    await press(app, "Cancel Import");
    await s.waitForText("Import Interrupted", WORK_MS);
    await s.waitForText("Cancelled");
    await s.waitForText("Retry Import");
    await shots("import-cancelled", { end: true });
    await app.session.closeNotices();

    expect(treeChanges(before, tree(wtf()))).toEqual([]);
  });

  it("retries, writes the package's files onto the chosen character, and undoes the import", async () => {
    const s = app.session;
    await press(app, "Retry Import");
    await s.waitForText("Importing Profile", 20_000);
    await shots("import-running");
    await s.waitForText("Import Complete!", 240_000);
    await s.waitForText(`log in as ${target.name} · ${target.realm}`);
    expect(await currentStep(app)).toBe(-1);
    await shots("import-complete", { end: true });

    // The character's own SavedVariables now hold what the source character had.
    const sourceSv = join(characterDir(from, source), "SavedVariables");
    const targetSv = join(characterDir(onto, target), "SavedVariables");
    for (const file of ["Details.lua", "DBM-Core.lua"]) {
      expect(
        readFileSync(join(targetSv, file)).equals(readFileSync(join(sourceSv, file))),
        file,
      ).toBe(true);
    }
    const changes = treeChanges(before, tree(wtf()));
    expect(changes.length).toBeGreaterThan(0);
    // Only that character and the account it belongs to were written.
    for (const change of changes)
      expect(change.slice(2).startsWith(join("Account", target.account)), change).toBe(true);
    expect(changes.some((c) => c.includes(".ondri-import-"))).toBe(false);

    await press(app, "View Import Log");
    await s.waitForText("Import completed successfully");
    await press(app, "Undo this import — put my own UI back");
    await s.waitForText("Put your own UI back? This undoes the whole import.");
    await shots("import-undo-confirm");
    await press(app, "Undo the import");
    await s.waitForText("Restore finished", WORK_MS);
    // The page says what happened: undone, not complete, and nobody to log in as.
    await s.waitForText("Import undone", WORK_MS);
    await s.waitForText("Your own UI is back, as it was before this import.");
    const page = await s.execute<string>(() => document.body.innerText);
    expect(page).not.toContain("Import Complete!");
    expect(page).not.toContain("log in as");
    expect(page).not.toContain("Undo this import");
    await sleep(300);
    await shots("import-undone");

    expect(treeChanges(before, tree(wtf()))).toEqual([]);
  });

  it("records both imports in the history and starts over for another package", async () => {
    const s = app.session;
    await app.session.closeNotices();
    await press(app, "Import another UI");
    await s.waitForText("Choose a package");
    await s.waitForText("Click to browse your files");
    await s.click(await s.findByText("History", "button"));
    await s.waitForTitle("History | Ondri");
    await s.waitForText("Raid_Healer.ondri");
    const text = await s.execute<string>(() => document.body.innerText);
    expect(text).toMatch(/Imports\s*2/);
    // The undone import says so, and offers no second undo.
    expect(text).toContain("Undone");
    expect(text).not.toContain("Undo this import");
    expect(text).not.toContain("ondri-backup-");
    await shots("import-history");
  });

  it("with Keep mine writes only what is new and leaves every file already there as it was", async () => {
    const s = app.session;
    await s.click(await s.findByText("Home", "button"));
    await s.waitForTitle("Home | Ondri");
    await s.click('[aria-label="Import UI: Choose file"]');
    await s.waitForTitle("Import UI | Ondri");
    await chooseFileInDialog(app, ".import-pick", packagePath);
    await s.waitForText("Which character is this for?", WORK_MS);
    await chooseCharacter(app, "Your character", target);
    await s.waitForText("Analysis complete!", WORK_MS);
    await s.click(await s.findByText("Keep mine", "button"));
    await press(app, "Continue");
    await s.waitForText("What will change", WORK_MS);
    await s.waitForText("You chose “Keep mine”", WORK_MS);
    const review = await s.execute<string>(() => document.body.innerText);
    expect(review).toContain("kept as yours");
    expect(review).not.toMatch(/\d+ Overwrite/);
    await shots("import-keep-mine-review");
    // The details say that each conflicting file stays as it is, and name what the run adds.
    await press(app, "Show details");
    const details = await s.execute<{ kept: string[]; added: string[] }>(() => {
      const rows = (list: string) =>
        [...document.querySelectorAll(`ul[aria-label="${list}"] > li`)].map(
          (li) => li.textContent ?? "",
        );
      return { kept: rows("Files you already have"), added: rows("New files this import writes") };
    });
    for (const line of details.kept) expect(line).toContain("Yours stays");
    const announced = details.added.reduce((n, line) => {
      const counted = /^(\d+) new game settings files?/.exec(line);
      return n + (counted ? Number(counted[1]) : 1);
    }, 0);
    await shots("import-keep-mine-details");

    await press(app, "Back up and import");
    await waitFor(
      "the import to end",
      async () => {
        const text = await s.execute<string>(() => document.body.innerText);
        return text.includes("Import Complete!") || text.includes("Nothing changed") || undefined;
      },
      240_000,
    );
    const done = await s.execute<string>(() => document.body.innerText);
    expect(done).toMatch(/yours was kept|You kept your own version of every file/);
    expect(done).not.toContain("successfully imported");
    await shots("import-keep-mine-done", { end: true });
    // Only files that were not there are new; none that was there changed.
    const changes = treeChanges(before, tree(wtf()));
    expect(changes.filter((c) => !c.startsWith("+ "))).toEqual([]);
    // As many new files as the details named before the run.
    expect(changes.filter((c) => c.startsWith("+ "))).toHaveLength(announced);

    if (done.includes("Undo this import")) {
      await press(app, "Undo this import — put my own UI back");
      await press(app, "Undo the import");
      await s.waitForText("Import undone", WORK_MS);
    }
    expect(treeChanges(before, tree(wtf()))).toEqual([]);
    await app.session.closeNotices();
  });

  it("onto a classic installation says first why, and offers the installation that takes it", async () => {
    const s = app.session;
    await press(app, "Import another UI");
    await s.waitForText("Click to browse your files");
    // The player chooses the wrong version of the game, as happens.
    await s.execute((path: string) => {
      const select = document.querySelector<HTMLSelectElement>(
        'select[aria-label="WoW installation"]',
      );
      if (!select) return;
      select.value = path;
      select.dispatchEvent(new Event("change", { bubbles: true }));
    }, classic);
    await sleep(500);
    await chooseFileInDialog(app, ".import-pick", packagePath);
    await s.waitForText("This UI is made for Retail, and this installation is Classic.", WORK_MS);
    const text = await s.execute<string>(() => document.body.innerText);
    expect(text).not.toContain("Profile targets");
    // The way out is the first thing on the step.
    const first = await s.execute<string>(
      () => document.querySelector(".import-mismatch")?.closest("section, div")?.textContent ?? "",
    );
    expect(first).toContain("Choose your Retail installation below");
    await shots("import-wrong-flavour");

    await s.execute((path: string) => {
      const select = document.querySelector<HTMLSelectElement>(".import-mismatch select");
      if (!select) return;
      select.value = path;
      select.dispatchEvent(new Event("change", { bubbles: true }));
    }, onto);
    await s.waitForText("Which character is this for?", WORK_MS);
    const after = await s.execute<string>(() => document.body.innerText);
    expect(after).not.toContain("This UI is made for Retail");
    await shots("import-wrong-flavour-fixed");
  });
});
