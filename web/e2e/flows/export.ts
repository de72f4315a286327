/**
 * Building a package through the Move to another PC wizard in the real window, as a user does it:
 * from Home, through the four steps, to the written package. Other end-to-end tests use it to
 * make the package they import.
 */
import { expect } from "vitest";
import { waitFor, WORK_MS, type App } from "../harness";

export type Character = { account: string; realm: string; name: string };

export type ExportFlow = {
  /** Package this installation (chosen in the wizard's installation chooser) instead of the selected one. */
  gamePath?: string;
  /** Narrow the package to this character (account, realm and character choosers). */
  character?: Character;
  /** Typed into the file name field; the wizard's own name when left out. */
  name?: string;
  /** Called at every step with its name ("export-source", …), for screenshots. */
  shot?: (name: string) => Promise<void>;
};

export type BuiltPackage = { exportPath: string; fileName: string };

/** Picks `value` in the chooser labelled `label` of the export page. */
async function choose(app: App, label: string, value: string): Promise<void> {
  const chosen = await app.session.execute<boolean>(
    (text: string, wanted: string) => {
      const field = [...document.querySelectorAll(".export-field")].find(
        (f) => f.querySelector(".export-field-label")?.textContent === text,
      );
      const select = field?.querySelector("select");
      if (!select || select.disabled) return false;
      if (![...select.options].some((o) => o.value === wanted)) return false;
      select.value = wanted;
      select.dispatchEvent(new Event("change", { bubbles: true }));
      return true;
    },
    label,
    value,
  );
  expect(chosen, `${label} ${value}`).toBe(true);
}

const footerHint = (app: App) =>
  app.session.execute<string>(
    () => document.querySelector(".wizard-footer-hint")?.textContent ?? "",
  );

/** Clicks the footer's main button once it can be pressed. */
async function proceed(app: App, label: string): Promise<void> {
  const button = await app.session.findByText(label, "button");
  await waitFor(
    `"${label}" enabled`,
    async () => (await app.session.attribute(button, "disabled")) === null,
    30_000,
  );
  await app.session.click(button);
}

/**
 * Opens the wizard from Home, on `gamePath` when given, and waits until the installation has been
 * read; the first step is then ready to continue.
 */
export async function openExportWizard(app: App, gamePath?: string): Promise<void> {
  const s = app.session;
  await s.closeNotices();
  await s.click(await s.findByText("Home", "button"));
  await s.click('[aria-label="Move to another PC: Open the wizard"]');
  await s.waitForTitle("Move to another PC | Ondri");
  await s.waitForText("The installation that will be packaged.");
  if (gamePath !== undefined) {
    const chosen = await s.execute<boolean>((path: string) => {
      const select = document.querySelector<HTMLSelectElement>(
        'select[aria-label="WoW installation"]',
      );
      if (!select || ![...select.options].some((o) => o.value === path)) return false;
      if (select.value !== path) {
        select.value = path;
        select.dispatchEvent(new Event("change", { bubbles: true }));
      }
      return true;
    }, gamePath);
    expect(chosen, gamePath).toBe(true);
  }
  // Read when the scans are done and Continue can be pressed.
  await waitFor(
    "the installation read",
    async () =>
      /AddOns · \d+ with settings$/.test(await footerHint(app)) &&
      (await s.execute<boolean>((path: string | null) => {
        const button = [
          ...document.querySelectorAll<HTMLButtonElement>(".wizard-footer button"),
        ].find((b) => b.textContent?.trim() === "Continue");
        const select = document.querySelector<HTMLSelectElement>(
          'select[aria-label="WoW installation"]',
        );
        const chosen = path === null || select?.value === path;
        return chosen && button !== undefined && !button.disabled && select?.disabled === false;
      }, gamePath ?? null)),
    WORK_MS,
  );
}

export async function exportThroughWizard(app: App, flow: ExportFlow = {}): Promise<BuiltPackage> {
  const s = app.session;
  const shot = flow.shot ?? (async () => {});
  await openExportWizard(app, flow.gamePath);
  await shot("export-source");

  await proceed(app, "Continue");
  await s.waitForText("Choose AddOns");
  if (flow.character) {
    await choose(app, "Account", flow.character.account);
    await choose(app, "Realm", flow.character.realm);
    await choose(app, "Character", flow.character.name);
    // The scope leaves the account's own AddOn settings above it: the page says so, and takes
    // them along.
    await s.waitForText(`Include ${flow.character.account}'s account-wide AddOn settings`);
    await s.waitForText("Packs the settings of");
  }
  await shot("export-contents");
  await s.execute(() => {
    const main = document.getElementById("ondri-main-content");
    main?.scrollTo({ top: main.scrollHeight });
  });
  await shot("export-contents-end");

  await proceed(app, "Continue");
  await s.waitForText("Name the file");
  if (flow.name !== undefined) {
    await s.clear("input.export-input");
    await s.type("input.export-input", flow.name);
  }
  await waitFor(
    "the size estimate",
    async () =>
      s.execute<boolean>(() =>
        [...document.querySelectorAll(".figure-detail")].some((d) =>
          /^[\d,]+ files?$/.test(d.textContent ?? ""),
        ),
      ),
    30_000,
  );
  await shot("export-review");

  await proceed(app, "Create the package");
  await s.waitForText("Ready to carry over", WORK_MS);
  await shot("export-run");
  const exportPath = await s.text(".export-file-path");
  const fileName = await s.text(".export-file-name");
  return { exportPath, fileName };
}
