/**
 * Moving a whole installation's interface to another PC: the package of everything the first
 * installation holds, written onto an account of the second one through the wizard's mapping
 * ("Send one somewhere else"), so that nothing lands under the first PC's account name.
 */
import {
  copyFileSync,
  existsSync,
  mkdirSync,
  readFileSync,
  readdirSync,
  writeFileSync,
} from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { App, makeFixture, waitFor, WORK_MS } from "./harness";
import { chooseFileInDialog, pageShots, press, tree, treeChanges } from "./flows/import";

const gameOf = (root: string, name: string) => join(root, name, "World of Warcraft/_retail_");
const accountsOf = (game: string) =>
  readdirSync(join(game, "WTF/Account"))
    .filter((a) => a !== "SavedVariables")
    .sort();

describe("moving an installation's UI onto another account", () => {
  let app: App;
  let from = "";
  let onto = "";

  beforeAll(async () => {
    app = await App.launch({
      name: "import-mapping",
      prepare: (f) => {
        makeFixture(join(f.root, "old-pc"), ["--characters", "2", "--seed", "3"]);
        makeFixture(join(f.root, "new-pc"), ["--characters", "2", "--seed", "4"]);
        from = gameOf(f.root, "old-pc");
        onto = gameOf(f.root, "new-pc");
        const installations = [onto, from].map((gamePath) => ({
          gamePath,
          version: "11.0.2.56819",
          type: "retail",
        }));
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

  it("maps the package's account onto this PC's account and writes it there", async () => {
    const s = app.session;
    const [sourceAccount] = accountsOf(from);
    const [targetAccount] = accountsOf(onto);
    expect(sourceAccount).not.toBe(targetAccount);

    // Everything of the old PC, as the export builds it by default.
    expect(
      await app.call(
        "start_wow_export_profile",
        JSON.stringify({ gamePath: from, selection: null }),
      ),
    ).toMatchObject({ ok: true });
    const built = await waitFor(
      "the package",
      async () => {
        const jobs = (await app.call(
          "list_wow_export_jobs",
          JSON.stringify({ gamePath: from }),
        )) as {
          value?: { state: string; result: { exportPath: string } | null }[];
        };
        const job = jobs.value?.[0];
        return job?.state === "completed" ? job.result?.exportPath : undefined;
      },
      60_000,
    );
    const packagePath = join(app.folders.home, "Old_PC.ondri");
    copyFileSync(built, packagePath);
    const before = tree(join(onto, "WTF"));

    await s.waitForText("Welcome to Ondri!", 30_000);
    await s.click('[aria-label="Import UI: Choose file"]');
    await s.waitForTitle("Import UI | Ondri");
    await chooseFileInDialog(app, ".import-pick", packagePath);
    await s.waitForText("Analysis complete!", 60_000);
    await s.waitForText("Where these files land");

    await s.click(await s.findByText("Send one somewhere else", "strong"));
    await s.waitFor(".import-mapping select");
    // The whole account of the package onto the account of this PC.
    const mapped = await s.execute<boolean>(
      (source: string, target: string) => {
        const [from, to] = [
          ...document.querySelectorAll<HTMLSelectElement>(".import-mapping select"),
        ];
        const pick = (select: HTMLSelectElement | undefined, text: string) => {
          const option = [...(select?.options ?? [])].find((o) => o.text === text);
          if (!select || !option) return false;
          select.value = option.value;
          select.dispatchEvent(new Event("change", { bubbles: true }));
          return true;
        };
        return pick(from, source) && (to === undefined || pick(to, target));
      },
      sourceAccount!,
      targetAccount!,
    );
    expect(mapped).toBe(true);
    await waitFor(
      "the mapped analysis",
      async () =>
        (await s.execute<string>(() =>
          [...document.querySelectorAll<HTMLSelectElement>(".import-mapping select")]
            .map((select) => select.selectedOptions[0]?.text ?? "")
            .join("|"),
        )) === `${sourceAccount}|${targetAccount}` || undefined,
      30_000,
    );
    await waitFor(
      "the analysis to settle",
      async () =>
        !(await s.execute<string>(() => document.body.innerText)).includes(
          "Recalculating target conflicts",
        ) || undefined,
      30_000,
    );
    await pageShots(app, "mapping-contents", { at: ".import-mapping" });

    await press(app, "Continue");
    await s.waitForText("What will change", WORK_MS);
    await pageShots(app, "mapping-review", { end: true });
    await press(app, "Back up and import");
    await s.waitForText("Import Complete!", 120_000);
    await s.waitForText("Profile written onto another account");
    await pageShots(app, "mapping-complete");

    // Nothing landed under the old PC's account name; the account's files came from the package.
    expect(existsSync(join(onto, "WTF/Account", sourceAccount!))).toBe(false);
    const sv = (game: string, account: string) =>
      join(game, "WTF/Account", account, "SavedVariables");
    for (const file of readdirSync(sv(from, sourceAccount!)).filter((f) => f.endsWith(".lua"))) {
      expect(
        readFileSync(join(sv(onto, targetAccount!), file)).equals(
          readFileSync(join(sv(from, sourceAccount!), file)),
        ),
        file,
      ).toBe(true);
    }
    const changes = treeChanges(before, tree(join(onto, "WTF")));
    expect(changes.length).toBeGreaterThan(0);
  });
});
