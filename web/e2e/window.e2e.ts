/**
 * The window as a player meets it, on three Wine-style installations of 3, 50 and 80 characters:
 * resized by an edge, History kept over many exports and a restart, "Build another" taking the
 * scope it shows, the import review's counts checked against the files the import changed, and a
 * game launch that fails saying so beside its button.
 */
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { spawnSync } from "node:child_process";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { App, makeFixture, sleep, waitFor, WORK_MS } from "./harness";
import { exportThroughWizard } from "./flows/export";
import {
  characters,
  chooseCharacter,
  chooseFileInDialog,
  exportCharacterPackage,
  pageShots,
  press,
  tree,
  treeChanges,
} from "./flows/import";

/** The "realm/character" folders of a package's WTF tree. */
function packageCharacters(path: string): Set<string> {
  const script = `
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    print(json.dumps(z.namelist()))
`;
  const run = spawnSync("python3", ["-c", script, path], { encoding: "utf8" });
  if (run.status !== 0) throw new Error(`reading ${path}: ${run.stderr}`);
  const names = JSON.parse(run.stdout) as string[];
  return new Set(
    names
      .filter((n) => n.startsWith("WTF/Account/") && n.split("/").length > 5)
      .map((n) => n.split("/"))
      .filter((parts) => parts[3] !== "SavedVariables")
      .map((parts) => `${parts[3]}/${parts[4]}`),
  );
}

type Installations = { small: string; medium: string; large: string };

/** Where Wine keeps a game: long paths, as the launchers of Linux players make them. */
function prepareInstallations(home: string, data: string): Installations {
  const prefix = (name: string) =>
    join(home, ".local/share/wineprefixes", name, "drive_c/Program Files (x86)");
  const small = prefix("battle.net-launcher-for-the-small-fixture");
  const medium = prefix("classic-era-prefix");
  const large = prefix("battle.net-launcher-for-the-large-fixture");
  makeFixture(small, ["--accounts", "1", "--characters", "3", "--addons", "40"]);
  makeFixture(medium, [
    ...["--accounts", "1", "--characters", "50", "--addons", "120"],
    ...["--product", "_classic_era_", "--seed", "7"],
  ]);
  makeFixture(large, ["--accounts", "2", "--characters", "40", "--addons", "400", "--seed", "9"]);
  const paths = {
    small: join(small, "World of Warcraft/_retail_"),
    medium: join(medium, "World of Warcraft/_classic_era_"),
    large: join(large, "World of Warcraft/_retail_"),
  };
  mkdirSync(data, { recursive: true });
  writeFileSync(
    join(data, "ondri-settings.json"),
    JSON.stringify({
      wowInstallationState: {
        installations: [
          { gamePath: paths.large, version: "11.0.2.56819", type: "retail" },
          { gamePath: paths.small, version: "11.0.2.56819", type: "retail" },
          { gamePath: paths.medium, version: "1.15.4.56857", type: "classicEra" },
        ],
        selectedGamePath: paths.large,
        lastDetectedAt: null,
        selectedAccountName: null,
        selectedRealmName: null,
        selectedCharacterName: null,
      },
    }),
  );
  return paths;
}

/** Picks `value` in the export page's chooser labelled `label`. */
async function chooseScope(app: App, label: string, value: string): Promise<void> {
  const chosen = await app.session.execute<boolean>(
    (text: string, wanted: string) => {
      const field = [...document.querySelectorAll(".export-field")].find(
        (f) => f.querySelector(".export-field-label")?.textContent === text,
      );
      const select = field?.querySelector("select");
      if (!select || ![...select.options].some((o) => o.value === wanted)) return false;
      select.value = wanted;
      select.dispatchEvent(new Event("change", { bubbles: true }));
      return true;
    },
    label,
    value,
  );
  expect(chosen, `${label} ${value}`).toBe(true);
}

/** The history entries the page's storage holds. */
const storedHistory = (app: App) =>
  app.session.execute<{ kind: string; title: string; gamePath: string }[]>(() =>
    JSON.parse(window.localStorage.getItem("ondri.activity.v1") ?? "[]"),
  );

describe("the window", () => {
  let app: App;
  let games: Installations;

  beforeAll(async () => {
    app = await App.launch({
      name: "window",
      prepare: (f) => void (games = prepareInstallations(f.home, f.data)),
    });
  }, 300_000);
  afterAll(async () => {
    await app?.stop();
  });

  /**
   * Drags from (x, y) of the window by (dx, dy) until `done` holds. The page hands the press to
   * the window manager through the shell; on a busy machine that can reach the manager after the
   * pointer has stopped, and a resize follows only the pointer's next motion: so while the button
   * is held, the pointer goes one pixel away and back again.
   */
  async function edgeDrag(x: number, y: number, dx: number, dy: number, done: () => boolean) {
    let flip = 1;
    const nudge = () => {
      app.display.x("xdotool", ["mousemove_relative", "--", String(flip), "0"]);
      flip = -flip;
      return done() && flip === 1;
    };
    await app.window.drag(x, y, dx, dy, { holdUntil: nudge });
    await waitFor("the window resized", done, 30_000);
  }

  it("resizes by an edge and a corner, and its maximise button turns into restore", async () => {
    const before = app.window.geometry();
    // The right edge: a pixel inside the window's border, halfway down.
    await edgeDrag(
      before.width - 2,
      Math.round(before.height / 2),
      100,
      0,
      () => app.window.geometry().width >= before.width + 80,
    );
    const wide = app.window.geometry();
    expect(Math.abs(wide.height - before.height)).toBeLessThanOrEqual(4);

    // The bottom left corner: narrower and taller at once.
    await edgeDrag(2, wide.height - 2, 60, 60, () => {
      const g = app.window.geometry();
      return g.width <= wide.width - 40 && g.height >= wide.height + 40;
    });

    // No smaller than a 1366×768 screen at 125 % leaves for it.
    const small = app.window.geometry();
    await edgeDrag(
      Math.round(small.width / 2),
      small.height - 2,
      0,
      -(small.height - 400),
      () => app.window.geometry().height <= 600,
    );
    expect(app.window.geometry().height).toBeGreaterThanOrEqual(550);
    await app.session.screenshot(join(app.folders.artifacts, "window-least-height.png"));

    const s = app.session;
    await s.click('[aria-label="Maximize window"]');
    await waitFor("a maximised window", () => app.window.state().maximized, 30_000);
    await s.waitFor('[aria-label="Restore window"]');
    // A maximised window has no edges to resize by.
    expect(await s.findAll(".window-edge")).toHaveLength(0);
    await s.click('[aria-label="Restore window"]');
    await waitFor("the window restored", () => !app.window.state().maximized, 30_000);
    await s.waitFor('[aria-label="Maximize window"]');

    // A real double click on the title bar maximises, though its first press starts a drag.
    const bar = await s.rect('[aria-label="Drag window"]');
    app.window.move(bar.x + bar.width / 2, bar.y + bar.height / 2);
    await sleep(100);
    app.display.x("xdotool", ["click", "--repeat", "2", "--delay", "80", "1"]);
    await waitFor(
      "a window maximised by a double click",
      () => app.window.state().maximized,
      30_000,
    );
    await s.waitFor('[aria-label="Restore window"]');
    await app.session.screenshot(join(app.folders.artifacts, "window-double-click-maximised.png"));
    await s.click('[aria-label="Restore window"]');
    await waitFor("the window restored", () => !app.window.state().maximized, 30_000);
    await s.setWindowSize(1280, 800);
  });

  it('builds the scope it shows after "Build another": a character, then the whole installation', async () => {
    const s = app.session;
    const [hero] = characters(games.medium);
    const first = await exportThroughWizard(app, {
      gamePath: games.medium,
      character: hero,
      name: "One character",
    });
    const one = packageCharacters(first.exportPath);
    expect(one).toEqual(new Set([`${hero!.realm}/${hero!.name}`]));

    await press(app, "Build another");
    await s.waitForText("The installation that will be packaged.");
    await app.session.closeNotices();
    await press(app, "Continue");
    await s.waitForText("Choose AddOns");
    // The character chosen last is still shown; the player widens it to every account.
    await chooseScope(app, "Account", "");
    await press(app, "Continue");
    await s.waitForText("Name the file");
    await s.waitForText("All accounts, realms, and characters");
    // The field still holds the last build's name; the player types over it.
    await s.execute(() => document.querySelector<HTMLInputElement>("input.export-input")?.select());
    await s.type("input.export-input", "Whole installation");
    await waitFor(
      "the size estimate",
      () =>
        s.execute<boolean>(() =>
          [...document.querySelectorAll(".figure-detail")].some((d) =>
            /^[\d,]+ files?$/.test(d.textContent ?? ""),
          ),
        ),
      60_000,
    );
    await press(app, "Create the package");
    await s.waitForText("Ready to carry over", 180_000);
    const whole = await s.text(".export-file-path");
    expect(await s.text(".export-file-name")).toBe("Whole_installation.ondri");
    expect(whole).not.toBe(first.exportPath);
    expect(packageCharacters(whole).size).toBe(characters(games.medium).length);
  });

  it("keeps a line of History for each of three exports of the largest installation, over a restart", async () => {
    const s = app.session;
    for (const name of ["Raid night", "Mythic plus", "Alt army"])
      await exportThroughWizard(app, { gamePath: games.large, name });
    await press(app, "History");
    await s.waitForTitle("History | Ondri");
    const titles = ["Raid_night.ondri", "Mythic_plus.ondri", "Alt_army.ondri"];
    for (const title of titles) await s.waitForText(title);
    // The page's storage holds the player's own data, and no scan.
    const keys = await s.execute<string[]>(() => Object.keys(window.localStorage));
    expect(keys.filter((k) => k.includes("scan"))).toEqual([]);
    await pageShots(app, "history");

    await app.stop({ keepFolders: true });
    app = await App.launch({ name: "window", root: app.folders.root });
    await app.session.waitForText("Welcome to Ondri!", 60_000);
    await press(app, "History");
    await app.session.waitForTitle("History | Ondri");
    for (const title of titles) await app.session.waitForText(title);
    const kept = await storedHistory(app);
    expect(
      kept
        .filter((e) => e.kind === "export" && e.gamePath === games.large)
        .map((e) => e.title)
        .sort(),
    ).toEqual([...titles].sort());
    // Every line names the installation it ran on: three are known here.
    const lines = await app.session.execute<string[]>(() =>
      [...document.querySelectorAll(".history-row .muted-line")].map((l) => l.textContent ?? ""),
    );
    expect(lines.length).toBeGreaterThanOrEqual(3);
    for (const line of lines.slice(0, 3)) expect(line).toContain("Retail · ");
    // The scans were kept in the program's store, one file per installation.
    expect(readdirSync(app.folders.data).filter((f) => f.startsWith("ondri-scan-")).length).toBe(3);
  });

  it("imports as many files as its review counted, leaves the categories switched off alone, and says a failed launch beside its button", async () => {
    const s = app.session;
    // A character of the large installation, shared, and brought onto one of the small one.
    const source = characters(games.large)[0]!;
    const target = characters(games.small)[1]!;
    const built = await exportCharacterPackage(app, games.large, source, "Shared healer");
    const downloads = join(app.folders.home, "Downloads");
    mkdirSync(downloads, { recursive: true });
    const packagePath = join(downloads, "Shared_healer.ondri");
    writeFileSync(packagePath, readFileSync(built));
    const wtf = join(games.small, "WTF");
    const before = tree(wtf);
    const personal = ["bindings-cache.wtf", "macros-cache.txt", "config-cache.wtf"].map((f) =>
      join("Account", target.account, target.realm, target.name, f),
    );
    expect(personal.filter((p) => before.has(p))).toHaveLength(3);

    await app.session.closeNotices();
    await press(app, "Home");
    await s.click('[aria-label="Import UI: Choose file"]');
    await s.waitForTitle("Import UI | Ondri");
    const select = await s.find('select[aria-label="WoW installation"]');
    await s.execute((path: string) => {
      const el = document.querySelector<HTMLSelectElement>(
        'select[aria-label="WoW installation"]',
      )!;
      el.value = path;
      el.dispatchEvent(new Event("change", { bubbles: true }));
    }, games.small);
    await waitFor(
      "the small installation selected",
      async () => (await s.attribute(select, "disabled")) === null,
      60_000,
    );
    await chooseFileInDialog(app, ".import-pick", packagePath);
    await s.waitForText("Pick a character first", 60_000);
    await chooseCharacter(app, "Your character", target);
    await s.waitForText("Analysis complete!", 60_000);
    await press(app, "Continue");
    await s.waitForText("What will change", WORK_MS);
    await s.waitForText("already on disk · a backup is written first", 60_000);
    const counted = await s.execute<number>(() => {
      const tab = [...document.querySelectorAll('[role="tab"]')].find((t) =>
        (t.textContent ?? "").startsWith("All Changes"),
      );
      return Number((tab?.textContent ?? "").replace(/\D/g, ""));
    });
    const review = await s.execute<string>(() => document.body.innerText);
    // Keybindings, macros and the game's settings are off by default: nothing of theirs is listed.
    expect(review).not.toContain("Bindings & Macros");
    expect(review).not.toContain("bindings-cache.wtf");
    await pageShots(app, "import-review", { end: true });

    await press(app, "Back up and import");
    await s.waitForText("Import Complete!", 180_000);
    const changed = treeChanges(before, tree(wtf));
    expect(changed.length).toBe(counted);
    for (const file of personal) expect(changed.filter((c) => c.endsWith(file))).toEqual([]);
    // The completion figures and the history line say the same.
    const figures = await s.execute<number[]>(() =>
      [...document.querySelectorAll(".import-tiles .figure-value")].map((v) =>
        Number(v.textContent),
      ),
    );
    expect(figures[1]! + figures[2]!).toBe(counted);
    const imported = (await storedHistory(app)).find((e) => e.kind === "import");
    expect(imported?.title).toBe("Shared_healer.ondri");

    // No Wine here: the game cannot start, and the page says why where the button is.
    await press(app, "Launch World of Warcraft");
    const said = await waitFor(
      "the launch failure",
      () =>
        s
          .execute<string | null>(() => {
            const panel = [...document.querySelectorAll(".wizard-panel")].find((p) =>
              (p.textContent ?? "").includes("Launch World of Warcraft"),
            );
            return panel?.querySelector(".inline-alert")?.textContent ?? null;
          })
          .then((text) => text ?? undefined),
      60_000,
    );
    expect(said.length).toBeGreaterThan(10);
    expect(await s.findAll(".import-errors")).toHaveLength(0);
    await pageShots(app, "import-complete", { end: true });
  });
});

describe("the window's place over a restart", () => {
  let app: App;
  beforeAll(async () => {
    app = await App.launch({ name: "window-place" });
  });
  afterAll(async () => {
    await app?.stop();
  });

  const alive = (pid: number) => {
    try {
      process.kill(pid, 0);
      return true;
    } catch {
      return false;
    }
  };
  /** Ends the program by its own Close button, as a player does. */
  async function closeByItsButton(): Promise<void> {
    const pid = app.window.pid();
    const close = await app.session.rect('[aria-label="Close window"]');
    await app.window.click(close.x + close.width / 2, close.y + close.height / 2);
    await waitFor("the program to end", () => !alive(pid), 30_000);
    await app.stop({ keepFolders: true });
  }
  const relaunch = async () => {
    app = await App.launch({ name: "window-place", root: app.folders.root });
    await app.session.waitForTitle("Home | Ondri");
  };
  const keptFile = () => join(app.folders.data, "ondri-window.json");

  it("comes back where and as large as it was left, and onto today's screen", async () => {
    await app.session.waitForTitle("Home | Ondri");
    // Moved and sized as a player would with the window manager.
    app.display.x("xdotool", ["windowsize", app.window.id, "1100", "700"]);
    app.display.x("xdotool", ["windowmove", app.window.id, "300", "200"]);
    await waitFor("the window moved and resized", () => {
      const g = app.window.geometry();
      return Math.abs(g.x - 300) <= 2 && Math.abs(g.y - 200) <= 2 && g.width === 1100;
    });
    const left = app.window.geometry();
    await closeByItsButton();
    const kept = JSON.parse(readFileSync(keptFile(), "utf8")) as { main: unknown };
    expect(kept.main).toMatchObject({ width: left.width, height: left.height, maximized: false });

    await relaunch();
    await waitFor("the place it was left", () => {
      const g = app.window.geometry();
      return g.x === left.x && g.y === left.y && g.width === left.width && g.height === left.height;
    });

    // A place kept from a larger screen, or one no longer there, is brought onto this one.
    await closeByItsButton();
    writeFileSync(
      keptFile(),
      JSON.stringify({ main: { x: 2600, y: 1500, width: 2400, height: 1400, maximized: false } }),
    );
    await relaunch();
    await waitFor("the window inside the 1920x1080 screen", () => {
      const g = app.window.geometry();
      return g.x >= 0 && g.y >= 0 && g.x + g.width <= 1920 && g.y + g.height <= 1080;
    });
    await app.session.screenshots(app.folders.artifacts, "window-restored");
  });
});
