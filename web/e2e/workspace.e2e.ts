/**
 * The workspace pages in the real window, on a fixture installation: a character's UI cloned onto
 * a new alt through the Clone UI page (files and profile keys checked on disk), the History page
 * listing what ran before (an export and the clone), and the clone undone from its restore point.
 */
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join, relative } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { App, makeFixture, sleep, waitFor, WORK_MS } from "./harness";
import {
  focusedControl,
  pressKey,
  tabStops,
  waitForFirstControl,
  waitForFocusOn,
} from "./flows/keyboard";
import { treeChanges } from "./flows/import";

const ALT = "Neualt";
/** What the game writes when a character first logs in. */
const ALT_CONFIG = 'SET uiScale "1"\n';

type Character = { account: string; realm: string; name: string };

/** Every file below `dir`, as paths relative to it, with their bytes. */
function tree(dir: string): Map<string, Buffer> {
  const files = new Map<string, Buffer>();
  const walk = (at: string) => {
    for (const entry of readdirSync(at, { withFileTypes: true })) {
      const path = join(at, entry.name);
      if (entry.isDirectory()) walk(path);
      else files.set(relative(dir, path), readFileSync(path));
    }
  };
  if (existsSync(dir)) walk(dir);
  return files;
}

/** The profile a profileKeys table gives `key` ("Name - Realm"), or null. */
function profileOf(luaText: string, key: string): string | null {
  const line = luaText
    .split(/\r?\n/)
    .find((l) => l.trimStart().startsWith(`[${JSON.stringify(key)}] = `));
  if (!line) return null;
  return JSON.parse(line.slice(line.indexOf("= ") + 2).replace(/,\s*$/, "")) as string;
}

describe("the workspace pages", () => {
  let app: App;
  let game = "";
  let source: Character;
  const accountDir = () => join(game, "WTF/Account", source.account);
  const altDir = () => join(accountDir(), source.realm, ALT);
  const sourceDir = () => join(accountDir(), source.realm, source.name);

  beforeAll(async () => {
    app = await App.launch({
      name: "workspace",
      prepare: (f) => {
        makeFixture(join(f.root, "wow"), ["--accounts", "2", "--characters", "2"]);
        game = join(f.root, "wow/World of Warcraft/_retail_");
        // The first character of the first account that has one, and a new alt beside it.
        const accounts = readdirSync(join(game, "WTF/Account")).filter(
          (a) => a !== "SavedVariables",
        );
        for (const account of accounts) {
          const realms = readdirSync(join(game, "WTF/Account", account), {
            withFileTypes: true,
          }).filter((d) => d.isDirectory() && d.name !== "SavedVariables");
          const realm = realms[0];
          if (!realm) continue;
          const name = readdirSync(join(game, "WTF/Account", account, realm.name))[0]!;
          source = { account, realm: realm.name, name };
          break;
        }
        mkdirSync(altDir(), { recursive: true });
        writeFileSync(join(altDir(), "config-cache.wtf"), ALT_CONFIG);
        const installation = { gamePath: game, version: "11.0.2.56819", type: "retail" };
        mkdirSync(f.data, { recursive: true });
        writeFileSync(
          join(f.data, "ondri-settings.json"),
          JSON.stringify({
            wowInstallationState: {
              installations: [installation],
              selectedGamePath: game,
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

  /** Both sizes, then back to the larger one for the next steps. */
  async function shots(name: string): Promise<void> {
    await app.session.screenshots(app.folders.artifacts, name);
    await app.session.setWindowSize(1280, 800);
  }

  /** Chooses a character in the n-th character chooser of the page, as the user would. */
  async function pick(index: number, character: Character): Promise<void> {
    const chosen = await app.session.execute<boolean>(
      (i: number, group: string, name: string) => {
        const select = document.querySelectorAll("select")[i] as HTMLSelectElement;
        const option = [...select.querySelectorAll("optgroup")]
          .find((g) => g.label === group)
          ?.querySelectorAll("option");
        // Options read "Name — Realm", with the account where two share a name.
        const match = [...(option ?? [])].find(
          (o) => o.text === name || o.text.startsWith(`${name} — `),
        );
        if (!match) return false;
        select.value = match.value;
        select.dispatchEvent(new Event("change", { bubbles: true }));
        return true;
      },
      index,
      `${character.realm} · ${character.account}`,
      character.name,
    );
    expect(chosen).toBe(true);
  }

  it("records a package built while no page followed it, once the job lists are read again", async () => {
    // Whatever the interface has read so far, it reads nothing more until it is loaded again.
    await app.deafenInterface();
    const started = await app.call(
      "start_wow_export_profile",
      JSON.stringify({ gamePath: game, selection: null }),
    );
    expect(started).toMatchObject({ ok: true });
    await waitFor(
      "the package",
      async () => {
        const jobs = (await app.call(
          "list_wow_export_jobs",
          JSON.stringify({ gamePath: game }),
        )) as {
          value?: { state: string }[];
        };
        return jobs.value?.[0]?.state === "completed";
      },
      WORK_MS,
    );
    // A new start of the interface reads the lists afresh; the notice follows the start's
    // reads, which a loaded machine makes slow.
    await app.reload();
    await app.session.waitForText("Package built", WORK_MS);
  });

  it("shows the home page with its counts and cards", async () => {
    await app.session.waitForText("Welcome to Ondri!");
    await app.session.waitForText("AddOns installed");
    await shots("home-one-installation");
  });

  it("clones a character onto a new alt through the four steps", async () => {
    const s = app.session;
    const before = { source: tree(sourceDir()), alt: tree(altDir()), account: tree(accountDir()) };
    const sv = readFileSync(join(accountDir(), "SavedVariables/Details.lua"), "utf8");
    const sourceProfile = profileOf(sv, `${source.name} - ${source.realm}`);
    expect(sourceProfile).not.toBeNull();

    await app.session.closeNotices();
    await s.click('[aria-label="Clone UI: Open clone"]');
    await s.waitForTitle("Clone UI | Ondri");
    await s.waitForText("What this will do");
    // The keyboard starts in the step, once the characters are read.
    expect(await waitForFirstControl(app)).toBe("Refresh");
    await shots("clone-source-empty");
    await pick(1, source);
    await pick(2, { ...source, name: ALT });
    // Each named with its realm: two realms may each have a character of one name.
    await s.waitForText(`${source.name} (${source.realm}) → ${ALT} (${source.realm})`);
    await shots("clone-source");

    await s.click(await s.findByText("Continue", "button"));
    await s.waitForText("What comes along");
    await shots("clone-contents");
    // The categories are one Tab stop, on the first of them; the arrow keys move through them.
    const first = await waitForFirstControl(app);
    expect(first).toMatch(/^Interface layout/);
    const stops = await tabStops(app);
    console.log(`clone contents step: ${stops.stops} Tab stops, ${stops.controls} controls`);
    expect(stops.controls - stops.stops).toBeGreaterThanOrEqual(5);
    await pressKey(app, "Down");
    await waitFor("the next category", async () =>
      (await focusedControl(app)).label.startsWith("Which AddOns are on") ? true : undefined,
    );
    await pressKey(app, "Tab");
    await waitForFocusOn(app, "Back");

    await s.click(await s.findByText("Continue", "button"));
    await s.waitForText("settings files copied", 20_000);
    expect(await waitForFirstControl(app)).toMatch(/^Backed up first/);
    // The review counts every file the clone changes: those it copies and those its switch
    // re-points in the account.
    const review = await s.execute<string>(() => document.body.innerText);
    const copied = Number(/(\d+)\s*settings files copied/.exec(review)?.[1]);
    const changing = Number(/In all (\d+) files? change/.exec(review)?.[1] ?? copied);
    expect(review).not.toContain("used to copy");
    await shots("clone-review");

    await s.click(await s.findByText("Start cloning", "button"));
    await s.waitForText("Back up and start");
    await shots("clone-confirm");
    await s.click(await s.findByText("Back up and start", "button"));
    await s.waitForText(`${ALT} now has ${source.name}'s UI`, 60_000);
    await s.waitForText(`Log in as ${ALT} (${source.realm})`);
    const run = await s.execute<string>(() => document.body.innerText);
    expect(run).not.toMatch(/ondri-backup-\d+/);
    await shots("clone-run");
    // The files the review counted are the ones that changed.
    expect(treeChanges(before.account, tree(accountDir()))).toHaveLength(changing);
    await app.session.closeNotices();

    // Every file of the source's folder is now the alt's, byte for byte; the source is untouched.
    const alt = tree(altDir());
    for (const [path, bytes] of before.source) {
      if (path === "cache.md5" || path.endsWith(".bak") || path.endsWith(".old")) continue;
      if (path === "edit-mode-cache-character.txt") continue; // carried over by layout, not copied
      expect(alt.get(path)?.equals(bytes), path).toBe(true);
    }
    expect(tree(sourceDir())).toEqual(before.source);
    // The AddOns give the alt the look the source uses.
    const after = readFileSync(join(accountDir(), "SavedVariables/Details.lua"), "utf8");
    expect(profileOf(after, `${ALT} - ${source.realm}`)).toBe(sourceProfile);
    expect(profileOf(after, `${source.name} - ${source.realm}`)).toBe(sourceProfile);
  });

  it("lists the package and the clone in History, and undoes the clone from its restore point", async () => {
    const s = app.session;
    await s.click(await s.findByText("History", "button"));
    await s.waitForTitle("History | Ondri");
    await s.waitForText(`${source.name} (${source.realm}) → ${ALT} (${source.realm})`);
    const text = await s.execute<string>(() => document.body.innerText);
    expect(text).toMatch(/All\s*2/);
    expect(text).toMatch(/Clones\s*1/);
    expect(text).toMatch(/Exports\s*1/);
    // The restore point is there; its file name is not the player's business.
    expect(text).toContain("restore point kept");
    expect(text).not.toMatch(/ondri-backup-\d+/);
    await shots("history");

    await s.click(await s.findByText("Undo this clone", "button"));
    await s.waitForText("Undo that clone?");
    await shots("history-confirm");
    await s.click(await s.findByText("Restore", "button"));
    await s.waitForText("Restore finished", 60_000);
    // Undone, the clone has no second undo.
    await s.waitForText("Undone");
    expect(await s.execute<string>(() => document.body.innerText)).not.toContain("Undo this clone");
    await sleep(300);
    await shots("history-restored");

    // The alt is as the game left it, and no AddOn names it any more.
    const alt = tree(altDir());
    expect([...alt.keys()]).toEqual(["config-cache.wtf"]);
    expect(alt.get("config-cache.wtf")?.toString()).toBe(ALT_CONFIG);
    const sv = readFileSync(join(accountDir(), "SavedVariables/Details.lua"), "utf8");
    expect(profileOf(sv, `${ALT} - ${source.realm}`)).toBeNull();
  });
});
