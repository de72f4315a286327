/**
 * The account and settings pages in the real window. Without a backend each page says so and
 * nothing breaks. With the in-memory backend in place of the hosted one (handed to the page
 * before its own scripts), a new user signs up, signs out and in, meets the delete dialog over
 * the whole window, changes settings that reach the account copy once the typing pauses and are
 * still there after a restart, and links handed over by a second launch reach the page.
 */
import { existsSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it, type TestContext } from "vitest";
import { App, sleep, waitFor, type Element } from "./harness";

const WEBHOOK = "https://discord.com/api/webhooks/1234567890/abcdefghijklmnopqrstuvwxyz0123456789";

/** Real X click at the centre of the element. */
async function press(app: App, target: Element | string): Promise<void> {
  const r = await app.session.rect(target);
  await app.window.click(r.x + r.width / 2, r.y + r.height / 2);
}

/** Real X click on the switch of the settings row titled `title`. */
async function pressSwitch(app: App, title: string): Promise<void> {
  const r = await app.session.execute<{ x: number; y: number } | null>((title: string) => {
    for (const toggle of document.querySelectorAll<HTMLElement>("[role=switch]")) {
      const by = toggle.getAttribute("aria-labelledby");
      const label = by
        ? document.getElementById(by)?.textContent
        : toggle.getAttribute("aria-label");
      if (label?.trim() !== title) continue;
      toggle.scrollIntoView({ block: "center" });
      const box = toggle.getBoundingClientRect();
      return { x: box.left + box.width / 2, y: box.top + box.height / 2 };
    }
    return null;
  }, title);
  if (!r) throw new Error(`no switch for "${title}"`);
  await app.window.click(r.x, r.y);
}

/** Whether the switch of the row titled `title` can be used. */
function switchEnabled(app: App, title: string): Promise<boolean> {
  return app.session.execute<boolean>((title: string) => {
    for (const toggle of document.querySelectorAll<HTMLButtonElement>("[role=switch]")) {
      const by = toggle.getAttribute("aria-labelledby");
      const label = by
        ? document.getElementById(by)?.textContent
        : toggle.getAttribute("aria-label");
      if (label?.trim() === title) return !toggle.disabled;
    }
    throw new Error(`no switch for "${title}"`);
  }, title);
}

async function openSettingsSection(app: App, label: string): Promise<void> {
  const s = app.session;
  if ((await s.title()) !== "Settings | Ondri") {
    await s.click(await s.findByText("Settings", "button"));
    await s.waitForTitle("Settings | Ondri");
  }
  await s.click(await s.findByText(label, "span"));
  await s.waitFor(`.settings-tab-active`);
}

/** The text of the first element the selector matches, as the page has it. */
function textOf(app: App, selector: string): Promise<string | null> {
  return app.session.execute<string | null>(
    (selector: string) => document.querySelector(selector)?.textContent?.trim() ?? null,
    selector,
  );
}

/** What the window showed when a test failed, beside the run's other screenshots. */
async function shootFailure(app: App | undefined, context: TestContext): Promise<void> {
  if (!app || context.task.result?.state !== "fail") return;
  const name = context.task.name.replace(/[^a-z0-9]+/gi, "-").slice(0, 60);
  await app.session.screenshot(join(app.folders.artifacts, `failed-${name}.png`)).catch(() => {});
}

function pageText(app: App): Promise<string> {
  return app.session.execute<string>(() => document.body.innerText);
}

describe("without a backend", () => {
  let app: App;
  beforeAll(async () => {
    app = await App.launch({ name: "account-not-configured" });
  });
  afterEach((context) => shootFailure(app, context));
  afterAll(async () => {
    await app?.stop();
  });

  it("the account page says the build has no backend, and its form stays shut", async () => {
    const s = app.session;
    await press(app, "button.account-button");
    await s.waitForTitle("Account | Ondri");
    await s.waitForText("This build of Ondri has no backend configured");
    expect(await s.attribute("input[type=email]", "disabled")).not.toBeNull();
    expect(await pageText(app)).toContain("Cloud not configured");
    await s.screenshots(app.folders.artifacts, "account");
  });

  it("the settings page says which parts need the backend, and the rest works", async () => {
    const s = app.session;
    await openSettingsSection(app, "Connections");
    await s.waitForText(
      "Connecting Battle.net needs the Ondri backend. Everything local works without it.",
    );
    await s.screenshots(app.folders.artifacts, "settings-connections");
    await openSettingsSection(app, "Cloud Sync");
    await s.waitForText("Sign in to use cloud features");
    expect(await switchEnabled(app, "Keep my library with my account")).toBe(false);
    await s.screenshots(app.folders.artifacts, "settings-cloud");
    // Local settings need no account: the webhook address is kept on this machine.
    await openSettingsSection(app, "Discord");
    await s.type('input[placeholder^="https://discord.com"]', WEBHOOK);
    const stored = await s.execute<string | null>(() =>
      window.localStorage.getItem("ondri.settings.v1"),
    );
    expect(stored).toContain(WEBHOOK);
    expect(await pageText(app)).not.toMatch(/failed/i);
  });
});

describe("with the in-memory backend", () => {
  let app: App;
  let root = "";
  const init = "window.__ONDRI_MEMORY_BACKEND__ = {};";

  /** The in-memory backend's rows of a table, as the page holds them. */
  const rows = (table: string) =>
    app.session.execute<Record<string, unknown>[]>(
      (table: string) =>
        (
          window as unknown as {
            __ondriMemoryBackend: { db: { rows(t: string): Record<string, unknown>[] } };
          }
        ).__ondriMemoryBackend.db.rows(table),
      table,
    );
  /**
   * Types into a text field one character at a time, every keystroke's input event in one task
   * of the page. WebDriver's own typing sends each key on its own, and on a loaded machine the
   * gaps between keys can outlast the save delay; here no timer can fire between two keys, so
   * the whole address is one burst of typing, however slow the machine.
   */
  const typeInOneBurst = (selector: string, text: string) =>
    app.session.execute(
      (selector: string, text: string) => {
        const input = document.querySelector<HTMLInputElement>(selector);
        if (!input) throw new Error(`no field ${selector}`);
        // The prototype's setter, past React's own record of the value, as a keystroke would.
        const value = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value");
        input.focus();
        for (const char of text) {
          value?.set?.call(input, input.value + char);
          input.dispatchEvent(new Event("input", { bubbles: true }));
        }
        return input.value;
      },
      selector,
      text,
    );
  /** How many writes of the account's settings row the page has sent. */
  const settingsSaves = () =>
    app.session.execute<number>(
      () =>
        (
          window as unknown as {
            __ondriMemoryBackend: { requests: { name: string; action: string }[] };
          }
        ).__ondriMemoryBackend.requests.filter(
          (r) => r.name === "user_settings" && r.action === "upsert",
        ).length,
    );

  beforeAll(async () => {
    app = await App.launch({ name: "account-memory", initScript: init });
    root = app.folders.root;
  });
  afterEach((context) => shootFailure(app, context));
  afterAll(async () => {
    await app?.stop();
  });

  it("a new user signs up and is signed in at once", async () => {
    const s = app.session;
    await press(app, "button.account-button");
    await s.waitForTitle("Account | Ondri");
    await s.screenshots(app.folders.artifacts, "account-signed-out");
    await s.click(await s.findByText("Register", "button"));
    await s.type("input[type=email]", "nova@ondri.test");
    await s.type("input[placeholder=Optional]", "Nova");
    await s.type('input[placeholder="At least 8 characters"]', "novapass1");
    await s.type('input[placeholder="Repeat password"]', "novapass1");
    await s.click(await s.findByText("Create account", "button"));
    await s.waitForText("Password needs an uppercase letter.");
    await s.clear('input[placeholder="At least 8 characters"]');
    await s.type('input[placeholder="At least 8 characters"]', "NovaPass1");
    await s.clear('input[placeholder="Repeat password"]');
    await s.type('input[placeholder="Repeat password"]', "NovaPass1");
    await s.click(await s.findByText("Create account", "button"));
    await s.waitForText("Your account is ready, and you are signed in.");
    await s.waitForText("Nova · nova@ondri.test");
    expect(await textOf(app, ".account-name")).toBe("Nova");
    expect(await pageText(app)).toContain("Cloud account connected");
    await s.screenshots(app.folders.artifacts, "account-signed-in");
  });

  it("signs out and signs in with another account", async () => {
    const s = app.session;
    await press(app, await s.findByText("Sign out", "button"));
    await s.waitForText("You are signed out.");
    expect(await textOf(app, ".account-name")).toBe("Not signed in");
    // The new account's address is already in the form; another one replaces it.
    expect(
      await s.execute<string>(
        () => document.querySelector<HTMLInputElement>("input[type=email]")!.value,
      ),
    ).toBe("nova@ondri.test");
    await s.clear("input[type=email]");
    await s.type("input[type=email]", "demo@ondri.test");
    await s.type('input[placeholder="Your password"]', "Password1");
    await press(app, await s.findByText("Sign in", "button"));
    await s.waitForText("Login successful.");
    await s.waitForText("Demo Player · demo@ondri.test");
    // Signed in, the account button leads to the user's creator page, and from there back here.
    await s.click(await s.findByText("Home", "button"));
    await s.waitForTitle("Home | Ondri");
    await press(app, "button.account-button");
    // The creator page, titled with the creator's own name.
    await s.waitForText("Account settings");
    await s.click(await s.findByText("Account settings", "button"));
    await s.waitForTitle("Account | Ondri");
  });

  it("draws the delete dialog over the whole window, and a click beside it only closes it", async () => {
    const s = app.session;
    await s.click(await s.findByText("Delete account", "button"));
    await s.waitFor("[role=dialog]");
    const covered = await s.execute<string[]>(() => {
      const probes = [".sidebar", ".app-footer", ".titlebar"];
      return probes.map((selector) => {
        const r = document.querySelector(selector)!.getBoundingClientRect();
        const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        return `${selector} ${hit?.closest(".modal-backdrop") ? "covered" : "open"}`;
      });
    });
    expect(covered).toEqual([".sidebar covered", ".app-footer covered", ".titlebar covered"]);
    await s.screenshots(app.folders.artifacts, "account-delete-dialog");
    // Where the sidebar's Home entry is: the click lands on the backdrop and closes the dialog.
    const home = await s.rect(await s.findByText("Home", "button"));
    await app.window.click(home.x + home.width / 2, home.y + home.height / 2);
    await waitFor(
      "the dialog closed",
      async () => !(await s.execute<boolean>(() => !!document.querySelector("[role=dialog]"))),
      30_000,
    );
    expect(await s.title()).toBe("Account | Ondri");
    expect(await pageText(app)).toContain("Demo Player · demo@ondri.test");
  });

  it("saves the settings locally at once and the account copy once the typing pauses", async () => {
    const s = app.session;
    await openSettingsSection(app, "Discord");
    // The account copy is read when the page opens; only then do changes go out.
    await waitFor("the account copy read", async () => {
      const reads = await s.execute<number>(
        () =>
          (
            window as unknown as {
              __ondriMemoryBackend: { requests: { name: string; action: string }[] };
            }
          ).__ondriMemoryBackend.requests.filter(
            (r) => r.name === "user_settings" && r.action === "select",
          ).length,
      );
      return reads > 0;
    });
    const before = await settingsSaves();
    expect(await typeInOneBurst('input[placeholder^="https://discord.com"]', WEBHOOK)).toBe(
      WEBHOOK,
    );
    const local = await s.execute<string | null>(() =>
      window.localStorage.getItem("ondri.settings.v1"),
    );
    expect(local).toContain(WEBHOOK);
    await waitFor("the account copy saved", async () => (await settingsSaves()) > before, 30_000);
    await sleep(1200);
    expect(await settingsSaves()).toBe(before + 1);
    const [row] = await rows("user_settings");
    expect(row?.discord_webhook_url).toBe(WEBHOOK);

    // A switch goes out the same way, once.
    expect(await switchEnabled(app, "Announce new releases")).toBe(true);
    await pressSwitch(app, "Announce new releases");
    await waitFor(
      "the announcement switch in the account copy",
      async () => (await rows("user_settings"))[0]?.discord_webhook_enabled === true,
      30_000,
    );
    expect(await settingsSaves()).toBe(before + 2);
    expect(await pageText(app)).not.toMatch(/failed/i);
    await s.screenshots(app.folders.artifacts, "settings-discord");

    await openSettingsSection(app, "Cloud Sync");
    await pressSwitch(app, "Auto-upload backups");
    await waitFor(
      "automatic uploads in the account copy",
      async () => (await rows("user_settings"))[0]?.cloud_sync_auto_upload_backups === true,
      30_000,
    );
    await s.screenshots(app.folders.artifacts, "settings-cloud");
  });

  it("announces a Battle.net link handed over by a second launch only once the account is linked", async () => {
    const s = app.session;
    await openSettingsSection(app, "Connections");
    await s.click(await s.findByText("Connect Battle.net", "button"));
    await waitFor("the sign-in page in the browser", () =>
      app.openedUrls().some((u) => u.startsWith("https://oauth.battle.net/authorize")),
    );

    // Any page could open this link: without a connection it says nothing.
    expect(app.launchAgain(["ondri://blizzard?status=connected"])).toBe(0);
    await sleep(2000);
    expect(await pageText(app)).not.toContain("Battle.net connected");

    await s.execute(() => {
      const w = window as unknown as {
        __ondriMemoryBackend: {
          db: { rows(t: string): Record<string, unknown>[] };
          findByEmail(email: string): { id: string } | undefined;
        };
      };
      const backend = w.__ondriMemoryBackend;
      const user = backend.findByEmail("demo@ondri.test")!.id;
      const now = Date.now();
      backend.db.rows("blizzard_connections").push({
        user_id: user,
        region: "eu",
        battletag: "Demo#2187",
        connected_at: new Date(now).toISOString(),
        token_expires_at: new Date(now + 24 * 3600_000).toISOString(),
        access_token: "memory",
      });
    });
    expect(app.launchAgain(["ondri://blizzard?status=connected"])).toBe(0);
    await s.waitForText("Battle.net connected");
    await s.waitForText("Demo#2187 · EU");
    await s.screenshots(app.folders.artifacts, "settings-connections-linked");

    expect(app.launchAgain(["ondri://blizzard?status=failed&message=Battle.net%20said%20no"])).toBe(
      0,
    );
    await s.waitForText("Battle.net said no");
  });

  it("opens a shared UI's page from a link handed over by a second launch", async () => {
    expect(app.launchAgain(["ondri://ui/Clean-Frames"])).toBe(0);
    const state = await waitFor("the listing's page", async () => {
      const now = await app.session.execute<{ page: string; slug: string | null }>(() => {
        const nav = (
          window as unknown as {
            __ondriNavigation: {
              getState(): { currentPage: string; activeExploreSlug: string | null };
            };
          }
        ).__ondriNavigation.getState();
        return { page: nav.currentPage, slug: nav.activeExploreSlug };
      });
      return now.page === "exploreProfile" ? now : undefined;
    });
    expect(state.slug).toBe("clean-frames");
  });

  it("still has the settings after a restart", async () => {
    await app.stop({ keepFolders: true });
    const storage = join(root, "home/.local/share/app.ondri.desktop/webview/localstorage");
    expect(existsSync(storage) && readdirSync(storage).length > 0).toBe(true);
    app = await App.launch({ name: "account-memory", initScript: init, root });
    await openSettingsSection(app, "Discord");
    const value = await app.session.execute<string>(
      () =>
        document.querySelector<HTMLInputElement>('input[placeholder^="https://discord.com"]')!
          .value,
    );
    expect(value).toBe(WEBHOOK);
  });
});
