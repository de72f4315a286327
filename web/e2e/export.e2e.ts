/**
 * Move to another PC in the real window, on a fixture installation: one character's interface
 * packed through the four steps, and the package on disk checked entry by entry against the game
 * folder it came from.
 */
import { spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join, relative, sep } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { App, makeFixture, waitFor, WORK_MS } from "./harness";
import { exportThroughWizard, openExportWizard, type Character } from "./flows/export";

/** Every entry of a zip archive with the SHA-256 of its bytes, in archive order. */
function zipEntries(path: string): { name: string; sha256: string }[] {
  const script = `
import hashlib, json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    print(json.dumps([{"name": i.filename, "sha256": hashlib.sha256(z.read(i)).hexdigest()} for i in z.infolist()]))
`;
  const run = spawnSync("python3", ["-c", script, path], { encoding: "utf8" });
  if (run.status !== 0) throw new Error(`reading ${path}: ${run.stderr}`);
  return JSON.parse(run.stdout) as { name: string; sha256: string }[];
}

function zipText(path: string, entry: string): string {
  const script = `
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    sys.stdout.write(z.read(sys.argv[2]).decode("utf-8"))
`;
  const run = spawnSync("python3", ["-c", script, path, entry], { encoding: "utf8" });
  if (run.status !== 0) throw new Error(`reading ${entry}: ${run.stderr}`);
  return run.stdout;
}

const sha256 = (file: string) => createHash("sha256").update(readFileSync(file)).digest("hex");

/** The files below `dir`, as slash paths relative to `base`. */
function filesBelow(dir: string, base: string): string[] {
  const found: string[] = [];
  const walk = (at: string) => {
    for (const entry of readdirSync(at, { withFileTypes: true })) {
      const path = join(at, entry.name);
      if (entry.isDirectory()) walk(path);
      else found.push(relative(base, path).split(sep).join("/"));
    }
  };
  if (existsSync(dir)) walk(dir);
  return found.sort();
}

describe("Move to another PC", () => {
  let app: App;
  let game = "";
  let big = "";
  let hero: Character;

  beforeAll(async () => {
    app = await App.launch({
      name: "export",
      prepare: (f) => {
        makeFixture(join(f.root, "wow"), ["--accounts", "2", "--characters", "2"]);
        game = join(f.root, "wow/World of Warcraft/_retail_");
        const account = readdirSync(join(game, "WTF/Account"))
          .filter((a) => a !== "SavedVariables")
          .sort()[0]!;
        const realm = readdirSync(join(game, "WTF/Account", account), { withFileTypes: true })
          .filter((d) => d.isDirectory() && d.name !== "SavedVariables")
          .map((d) => d.name)
          .sort()[0]!;
        const name = readdirSync(join(game, "WTF/Account", account, realm)).sort()[0]!;
        hero = { account, realm, name };
        // A second installation whose settings are large enough that a build takes seconds.
        makeFixture(join(f.root, "big"), [
          ...["--accounts", "1", "--characters", "1", "--sv-bytes", "60000000"],
          ...["--product", "_classic_era_"],
        ]);
        big = join(f.root, "big/World of Warcraft/_classic_era_");
        mkdirSync(f.data, { recursive: true });
        writeFileSync(
          join(f.data, "ondri-settings.json"),
          JSON.stringify({
            wowInstallationState: {
              installations: [
                { gamePath: game, version: "11.0.2.56819", type: "retail" },
                { gamePath: big, version: "1.15.4.56857", type: "classicEra" },
              ],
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

  const shot = async (name: string) => {
    await app.session.screenshots(app.folders.artifacts, name);
    await app.session.setWindowSize(1280, 800);
  };

  it("packs one character through the four steps into a checked package", async () => {
    const before = filesBelow(join(game, "WTF"), game).map((p) => [p, sha256(join(game, p))]);
    const built = await exportThroughWizard(app, { character: hero, name: "Raid night", shot });

    expect(built.fileName).toBe("Raid_night.ondri");
    const exports = join(app.folders.program, "Exports");
    expect(built.exportPath.startsWith(exports + sep)).toBe(true);
    expect(
      built.exportPath.endsWith(join(hero.account, hero.realm, hero.name, built.fileName)),
    ).toBe(true);
    expect(existsSync(`${built.exportPath}.partial`)).toBe(false);

    const entries = zipEntries(built.exportPath);
    const names = entries.map((e) => e.name);
    expect(names.slice(0, 3)).toEqual(["Interface/", "Interface/AddOns/", "WTF/"]);
    expect(names.at(-1)).toBe("ondri-export-metadata.json");
    // No AddOn file travels, and no backup copy.
    expect(names.filter((n) => n.startsWith("Interface/AddOns/") && !n.endsWith("/"))).toEqual([]);
    expect(names.filter((n) => /\.(bak|old)$/i.test(n))).toEqual([]);

    // Every SavedVariables file of the character, of its account (where most AddOns keep their
    // profiles, taken along unless switched off) and the shared ones, byte for byte; no other
    // character's.
    const characterDir = join("WTF/Account", hero.account, hero.realm, hero.name)
      .split(sep)
      .join("/");
    const wanted = [
      ...filesBelow(join(game, characterDir, "SavedVariables"), game),
      ...filesBelow(join(game, "WTF/Account", hero.account, "SavedVariables"), game),
      ...filesBelow(join(game, "WTF/Account/SavedVariables"), game),
    ].filter((p) => !p.endsWith(".bak"));
    expect(wanted.length).toBeGreaterThan(1);
    for (const path of wanted) {
      const entry = entries.find((e) => e.name === path);
      expect(entry?.sha256, path).toBe(sha256(join(game, path)));
    }
    const otherCharacters = names.filter(
      (n) =>
        n.startsWith("WTF/Account/") &&
        n.split("/").length > 5 &&
        !n.startsWith(`${characterDir}/`),
    );
    expect(otherCharacters).toEqual([]);
    // The character's own game settings come along.
    expect(names).toContain(`${characterDir}/bindings-cache.wtf`);
    for (const entry of entries.filter((e) => e.name.startsWith(`${characterDir}/`)))
      expect(entry.sha256, entry.name).toBe(sha256(join(game, entry.name)));

    const manifest = JSON.parse(zipText(built.exportPath, "ondri-export-metadata.json")) as {
      profileName: string;
      packageKind: string;
      sharedAddons: { folder: string; provider: string }[];
      enabledAddonFolders: string[];
      metadata: { savedVariablesFiles: number; settingsAddonCount: number };
    };
    expect(manifest.packageKind).toBe("ondri-profile");
    expect(manifest.profileName).toBe("Raid night");
    expect(manifest.metadata.savedVariablesFiles).toBe(wanted.length);
    expect(manifest.metadata.settingsAddonCount).toBeGreaterThan(0);
    const installed = readdirSync(join(game, "Interface/AddOns")).sort();
    expect([...manifest.enabledAddonFolders].sort()).toEqual(installed);
    expect(manifest.sharedAddons.length).toBeGreaterThan(0);

    // The page says what it wrote, and the game folder is as it was.
    const text = await app.session.execute<string>(() => document.body.innerText);
    expect(text).toContain(`Settings files\n${wanted.length}`);
    expect(filesBelow(join(game, "WTF"), game).map((p) => [p, sha256(join(game, p))])).toEqual(
      before,
    );
  });

  it("keeps the selection for another build, and packs the whole installation on a new visit", async () => {
    const s = app.session;
    await s.click(await s.findByText("Build another", "button"));
    await s.waitForText("The installation that will be packaged.");
    // The last build's notice sits over the wizard's footer until it is closed.
    await s.closeNotices();
    await s.click(await s.findByText("Continue", "button"));
    await s.waitForText("Choose AddOns");
    const character = await s.execute<string>(
      () =>
        [...document.querySelectorAll<HTMLSelectElement>(".export-field select")].at(-1)?.value ??
        "",
    );
    expect(character).toBe(hero.name);

    const built = await exportThroughWizard(app, {});
    expect(built.fileName).toBe("My_Retail_setup.ondri");
    const names = zipEntries(built.exportPath).map((e) => e.name);
    const accounts = new Set(
      names.filter((n) => n.startsWith("WTF/Account/")).map((n) => n.split("/")[2]),
    );
    expect(accounts.size).toBeGreaterThanOrEqual(2);
  });

  it("stops a build of another installation mid-way and leaves no package behind", async () => {
    const s = app.session;
    await openExportWizard(app, big);
    await s.click(await s.findByText("Continue", "button"));
    await s.waitForText("Choose AddOns");
    await s.click(await s.findByText("Continue", "button"));
    await s.waitForText("Saved as My_Classic_Era_setup.ondri");
    await s.click(await s.findByText("Create the package", "button"));
    await s.waitForText("Creating My_Classic_Era_setup.ondri", WORK_MS);
    // Stopped as soon as the job is running: on a fast machine the whole build takes about a
    // second, less than two of the page's 750 ms looks at it, so waiting to see its progress
    // first would race the build's end.
    const cancel = await s.findByText("Cancel Export", "button");
    await s.click(cancel);
    await s.waitForText("Export Cancelled", WORK_MS);
    await s.waitForText("Export was stopped by user.");
    await shot("export-cancelled");

    const written = filesBelow(join(app.folders.program, "Exports"), app.folders.program);
    expect(written.filter((p) => p.includes("_classic_era_"))).toEqual([]);
    expect(written.filter((p) => p.endsWith(".partial"))).toEqual([]);
  });
});

describe("the AddOn cards of an installation with thirty AddOns", () => {
  let app: App;
  beforeAll(async () => {
    app = await App.launch({
      name: "export-many",
      prepare: (f) => {
        makeFixture(join(f.root, "wow"), ["--addons", "30"]);
        const game = join(f.root, "wow/World of Warcraft/_retail_");
        mkdirSync(f.data, { recursive: true });
        writeFileSync(
          join(f.data, "ondri-settings.json"),
          JSON.stringify({
            wowInstallationState: {
              installations: [{ gamePath: game, version: "11.0.2.56819", type: "retail" }],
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

  it("shows every card whole, its version line included, at both sizes", async () => {
    const s = app.session;
    await openExportWizard(app);
    await s.click(await s.findByText("Continue", "button"));
    await s.waitForText("Choose AddOns");
    for (const [width, height] of [
      [1280, 800],
      [1024, 640],
    ] as const) {
      await s.setWindowSize(width, height);
      // Each card's row holds the whole card: nothing of it is cut off below.
      await waitFor(`whole cards at ${width}x${height}`, () =>
        s.execute<boolean>(() => {
          const rows = [...document.querySelectorAll('ul[aria-label="AddOns"] > li')];
          return (
            rows.length === 30 &&
            rows.every((row) => {
              const card = row.querySelector(".export-check-detail")!.getBoundingClientRect();
              return card.bottom <= row.getBoundingClientRect().bottom + 0.5;
            })
          );
        }),
      );
    }
    await app.session.screenshots(app.folders.artifacts, "export-many-addons");
  });
});
