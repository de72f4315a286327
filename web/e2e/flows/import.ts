/**
 * Steps of the import and export flows that several end-to-end tests take: a package built by the
 * core, a file chosen in the program's own file dialog as a user would, a character chosen in a
 * chooser, and the files of a folder to compare before and after.
 */
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";
import { expect } from "vitest";
import { sleep, waitFor, WORK_MS, type App } from "../harness";

export type Character = { account: string; realm: string; name: string };

/** Every file below `dir`, as paths relative to it, with their bytes. */
export function tree(dir: string): Map<string, Buffer> {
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

/** What differs between two trees: paths added, removed or changed, sorted. */
export function treeChanges(before: Map<string, Buffer>, after: Map<string, Buffer>): string[] {
  const changed: string[] = [];
  for (const [path, bytes] of after) {
    const old = before.get(path);
    if (!old) changed.push(`+ ${path}`);
    else if (!old.equals(bytes)) changed.push(`~ ${path}`);
  }
  for (const path of before.keys()) if (!after.has(path)) changed.push(`- ${path}`);
  return changed.sort();
}

/** The characters of an installation, account by account, as the WTF folder holds them. */
export function characters(gamePath: string): Character[] {
  const found: Character[] = [];
  const accounts = join(gamePath, "WTF/Account");
  const dirs = (at: string) =>
    readdirSync(at, { withFileTypes: true })
      .filter((d) => d.isDirectory() && d.name !== "SavedVariables")
      .map((d) => d.name)
      .sort();
  for (const account of dirs(accounts))
    for (const realm of dirs(join(accounts, account)))
      for (const name of dirs(join(accounts, account, realm))) found.push({ account, realm, name });
  return found;
}

export const characterDir = (gamePath: string, c: Character): string =>
  join(gamePath, "WTF/Account", c.account, c.realm, c.name);

/**
 * Builds a package of one character through the core's own export command (as the export page
 * does), shared from that character so that it can land on any other; answers its path.
 */
export async function exportCharacterPackage(
  app: App,
  gamePath: string,
  character: Character,
  profileName: string,
  /** More of the selection: the UI's id, version, pictures and named AddOns of a shared UI. */
  more: Record<string, unknown> = {},
): Promise<string> {
  const sv: string[] = [];
  for (const base of [
    `WTF/Account/${character.account}/SavedVariables`,
    `WTF/Account/${character.account}/${character.realm}/${character.name}/SavedVariables`,
  ]) {
    const dir = join(gamePath, base);
    if (!existsSync(dir)) continue;
    for (const file of readdirSync(dir).sort())
      if (file.endsWith(".lua")) sv.push(`${base}/${file}`);
  }
  const target = {
    accountName: character.account,
    realmName: character.realm,
    characterName: character.name,
  };
  const started = await app.call(
    "start_wow_export_profile",
    JSON.stringify({
      gamePath,
      selection: {
        addonDirectories: [],
        savedVariablePaths: sv,
        includeSettings: true,
        profileName,
        description: "",
        scope: target,
        shareFromCharacter: target,
        ...more,
      },
    }),
  );
  expect(started).toMatchObject({ ok: true });
  return waitFor(
    "the exported package",
    async () => {
      const jobs = (await app.call("list_wow_export_jobs", JSON.stringify({ gamePath }))) as {
        value?: {
          state: string;
          errorMessage: string | null;
          result: { exportPath: string } | null;
        }[];
      };
      const job = jobs.value?.[0];
      if (job?.state === "failed") throw new Error(job.errorMessage ?? "the export failed");
      return job?.state === "completed" ? job.result?.exportPath : undefined;
    },
    WORK_MS,
  );
}

/**
 * Answers the program's file dialog ("Select Ondri profile") with `path`, typed into its location
 * field through the X server as a user would. Opens the dialog by clicking `opener` first.
 */
export async function chooseFileInDialog(app: App, opener: string, path: string): Promise<void> {
  await app.session.click(opener);
  const dialog = await app.display.window("Select Ondri profile", 30_000);
  const closed = () => !app.display.hasWindow("Select Ondri profile");
  // Keys sent before the dialog is ready for them are lost on a busy machine: the location is
  // typed again (over what is there) until the dialog takes it and closes.
  for (let attempt = 1; ; attempt++) {
    await dialog.focus();
    await sleep(400);
    app.display.x("xdotool", ["key", "--clearmodifiers", "ctrl+l"]);
    await sleep(200);
    app.display.x("xdotool", ["key", "--clearmodifiers", "ctrl+a"]);
    app.display.x("xdotool", ["type", "--delay", "5", path]);
    await sleep(200);
    app.display.x("xdotool", ["key", "Return"]);
    try {
      await waitFor("the dialog to close", () => closed() || undefined, 10_000);
      return;
    } catch (error) {
      if (attempt >= 4 || closed()) throw error;
    }
  }
}

/** Chooses a character in the chooser labelled `label`, by its realm, account and name. */
export async function chooseCharacter(
  app: App,
  label: string,
  character: Character,
): Promise<void> {
  const chosen = await app.session.execute<boolean>(
    (text: string, group: string, name: string) => {
      const field = [...document.querySelectorAll("label")].find(
        (l) => l.querySelector(".form-label")?.textContent === text,
      );
      const select = field?.querySelector("select");
      if (!select) return false;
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
    label,
    `${character.realm} · ${character.account}`,
    character.name,
  );
  expect(chosen).toBe(true);
}

/** The step the wizard's stepper marks as current (0-based), or -1 when it shows all done. */
export async function currentStep(app: App): Promise<number> {
  return app.session.execute<number>(() =>
    [...document.querySelectorAll(".stepper li")].findIndex(
      (li) => li.getAttribute("aria-current") === "step",
    ),
  );
}

/** Clicks the button whose text is `label`. */
export async function press(app: App, label: string): Promise<void> {
  await app.session.click(await app.session.findByText(label, "button"));
}

const SIZES = [
  [1280, 800],
  [1024, 640],
] as const;

/**
 * Screenshots of the page at both window sizes: its top as `<name>-<w>x<h>.png`, with `at` the
 * part a selector names (`<name>-part-…`), with `end` the end of the page (`<name>-end-…`). The
 * window is left at 1280×800, scrolled to the top.
 */
export async function pageShots(
  app: App,
  name: string,
  { at = "", end = false }: { at?: string; end?: boolean } = {},
): Promise<void> {
  const s = app.session;
  const dir = app.folders.artifacts;
  const scroll = (where: string) =>
    s.execute((selector: string) => {
      const main = document.querySelector("main");
      if (selector === "top") main?.scrollTo({ top: 0 });
      else if (selector === "end") main?.scrollTo({ top: main.scrollHeight });
      else document.querySelector(selector)?.scrollIntoView({ block: "start" });
    }, where);
  const views: [string, string][] = [["top", name]];
  if (at !== "") views.push([at, `${name}-part`]);
  if (end) views.push(["end", `${name}-end`]);
  for (const [w, h] of SIZES) {
    await s.setWindowSize(w, h);
    await sleep(300);
    for (const [where, file] of views) {
      await scroll(where);
      await sleep(150);
      await s.screenshot(join(dir, `${file}-${w}x${h}.png`));
    }
  }
  await s.setWindowSize(1280, 800);
  await scroll("top");
}
