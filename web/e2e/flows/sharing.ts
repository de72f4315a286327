/**
 * What the sharing tests share: the store files a PC starts with (its installations and its
 * library), the Cloud Sync figures of the Settings page, the library's sync checked there and
 * on the disk, presses through the X server, and a screenshot of every failed test.
 */
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { expect, type TestContext } from "vitest";
import { storedLibrary } from "../../app/testing/library";
import type { SavedProfile } from "../../app/sharing/profile";
import { waitFor, WORK_MS, type App, type Element } from "../harness";
import { pageShots } from "./import";

/** The installation state of a PC that knows these installations, the first one selected. */
export function writeInstallations(dataDir: string, gamePaths: readonly string[]): void {
  mkdirSync(dataDir, { recursive: true });
  writeFileSync(
    join(dataDir, "ondri-settings.json"),
    JSON.stringify({
      wowInstallationState: {
        installations: gamePaths.map((gamePath) => ({
          gamePath,
          version: "11.0.2.56819",
          type: "retail",
        })),
        selectedGamePath: gamePaths[0] ?? null,
        lastDetectedAt: null,
        selectedAccountName: null,
        selectedRealmName: null,
        selectedCharacterName: null,
      },
    }),
  );
}

/** The library a PC starts with. */
export function writeLibrary(dataDir: string, profiles: readonly SavedProfile[]): void {
  mkdirSync(dataDir, { recursive: true });
  writeFileSync(
    join(dataDir, "ondri-profiles.json"),
    JSON.stringify({ savedProfiles: storedLibrary([...profiles]) }),
  );
}

/** The names of the UIs in the PC's library file, sorted. */
export function storedLibraryNames(dataDir: string): string[] {
  const stored = JSON.parse(readFileSync(join(dataDir, "ondri-profiles.json"), "utf8")) as {
    savedProfiles?: { profiles: { name: string }[] };
  };
  return (stored.savedProfiles?.profiles ?? []).map((p) => p.name).sort();
}

/** Clicks the middle of an element (a CSS selector, or one found) as the X server's pointer. */
export async function pressAt(app: App, target: Element | string): Promise<void> {
  const r = await app.session.rect(target);
  await app.window.click(r.x + r.width / 2, r.y + r.height / 2);
}

/** Signs in on the Account page, which the frame's account button opens while signed out. */
export async function signIn(app: App, account: { email: string; password: string }) {
  const s = app.session;
  await pressAt(app, "button.account-button");
  await s.waitForTitle("Account | Ondri");
  await s.type("input[type=email]", account.email);
  await s.type('input[placeholder="Your password"]', account.password);
  await pressAt(app, await s.findByText("Sign in", "button"));
  await s.waitForText("Login successful.");
}

/** Signs out on the Account page (signed in, the account button opens the creator page). */
export async function signOut(app: App): Promise<void> {
  const s = app.session;
  await pressAt(app, "button.account-button");
  await s.waitForText("Account settings");
  await pressAt(app, await s.findByText("Account settings", "button"));
  await s.waitForTitle("Account | Ondri");
  await pressAt(app, await s.findByText("Sign out", "button"));
  await s.waitForText("You are signed out.");
}

/** Closes every notification; in one step in the page, as they also go by themselves. */
export async function dismissToasts(app: App): Promise<void> {
  await app.session.execute(() =>
    document.querySelectorAll<HTMLButtonElement>(".toast-close").forEach((b) => b.click()),
  );
}

/** For `afterEach`: a failed test leaves a screenshot of the window named after it. */
export async function shootFailure(app: App | undefined, context: TestContext): Promise<void> {
  if (!app || context.task.result?.state !== "fail") return;
  const name = context.task.name.replace(/[^a-z0-9]+/gi, "-").slice(0, 60);
  await app.session.screenshot(join(app.folders.artifacts, `failed-${name}.png`)).catch(() => {});
}

/** The value of one of the Cloud Sync figures ("UIs in your account", "UI on this PC"…). */
export function cloudFigure(app: App, label: string): Promise<string | null> {
  return app.session.execute<string | null>((label: string) => {
    for (const card of document.querySelectorAll(".settings-figure"))
      if (card.querySelector(".settings-figure-label")?.textContent === label)
        return card.querySelector(".settings-figure-value")?.textContent ?? null;
    return null;
  }, label);
}

async function waitForAccountCount(app: App, count: number): Promise<void> {
  await waitFor(
    `the account's count of ${count}`,
    async () =>
      (await cloudFigure(app, count === 1 ? "UI in your account" : "UIs in your account")) ===
        String(count) || undefined,
    WORK_MS,
  );
}

/**
 * On the Settings page's Cloud Sync tab: the account holds this PC's one UI; another PC of the
 * account adds one (`addElsewhere`), and Sync now brings it into this PC's library file.
 */
export async function syncNowBringsAnotherPcsUi(
  app: App,
  addElsewhere: () => Promise<void>,
  expectedNames: readonly string[],
): Promise<void> {
  const s = app.session;
  await s.click(await s.findByText("Settings", "button"));
  await s.waitForTitle("Settings | Ondri");
  await s.click(await s.findByText("Cloud Sync", "span"));
  await waitForAccountCount(app, 1);
  expect(await cloudFigure(app, "UI on this PC")).toBe("1");
  await s.waitForText("Last synced just now.");
  await pageShots(app, "settings-cloud-synced", { at: ".settings-figures" });

  await addElsewhere();
  await pressAt(app, await s.findByText("Sync now", "button"));
  await waitForAccountCount(app, 2);
  expect(await cloudFigure(app, "UIs on this PC")).toBe("2");
  expect(storedLibraryNames(app.folders.data)).toEqual([...expectedNames].sort());
  await pageShots(app, "settings-cloud-pulled", { at: ".settings-figures" });
}
