// Drives Debian's chromium against the built interface (dist/) with a fake shell injected.
// Prints one "N passed, N failed" line and exits non-zero on any failure.
import { createServer } from "node:http";
import { readFile, mkdir } from "node:fs/promises";
import { existsSync } from "node:fs";
import { extname, join, normalize, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { build, transformWithOxc } from "vite";

const here = fileURLToPath(new URL(".", import.meta.url));
const webRoot = resolve(here, "../..");
const dist = join(webRoot, "dist");
const shots = join(webRoot, "test-results");
const fakeBridge = await readFile(join(here, "fakeBridge.js"), "utf8");
// The picture module on its own (it imports nothing), so its canvas runs in a real browser.
const CROP_MODULE = "/__tests__/cropPicture.js";
const cropModule = (
  await transformWithOxc(
    await readFile(join(webRoot, "app", "sharing", "cropPicture.ts"), "utf8"),
    "cropPicture.ts",
    { lang: "ts" },
  )
).code;

// The command wrappers' own answer guards, bundled from the interface's sources: every answer
// the fake shell gives must pass the guard of its command, or the test it was given in fails.
const bundled = await build({
  configFile: false,
  root: webRoot,
  logLevel: "warn",
  build: {
    write: false,
    minify: false,
    copyPublicDir: false,
    lib: { entry: join(webRoot, "app", "testing", "fakeAnswers.ts"), formats: ["es"] },
  },
});
// vite gives the one output alone or in a list.
const [{ output }] = [bundled].flat();
const { fakeAnswerProblem } = await import(
  `data:text/javascript,${encodeURIComponent(output[0].code)}`
);
const fakeAnswerProblems = [];

if (!existsSync(join(dist, "index.html"))) {
  console.error("dist/index.html is missing: run `npm run build` first.");
  process.exit(1);
}

const types = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".woff2": "font/woff2",
  ".svg": "image/svg+xml",
  ".png": "image/png",
};

const server = createServer(async (request, response) => {
  const url = new URL(request.url ?? "/", "http://127.0.0.1");
  if (url.pathname === CROP_MODULE) {
    response.writeHead(200, { "content-type": "text/javascript" }).end(cropModule);
    return;
  }
  const relative = normalize(
    decodeURIComponent(url.pathname === "/" ? "/index.html" : url.pathname),
  );
  const file = resolve(dist, `.${relative}`);
  if (!file.startsWith(dist + sep)) {
    response.writeHead(403).end();
    return;
  }
  try {
    const body = await readFile(file);
    response
      .writeHead(200, { "content-type": types[extname(file)] ?? "application/octet-stream" })
      .end(body);
  } catch {
    response.writeHead(404).end();
  }
});
await new Promise((done) => server.listen(0, "127.0.0.1", done));
const base = `http://127.0.0.1:${server.address().port}/`;

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium",
  headless: true,
  args: [
    "--no-sandbox",
    "--disable-gpu",
    "--disable-background-networking",
    "--disable-component-update",
    "--no-first-run",
  ],
});

await mkdir(shots, { recursive: true });

async function openApp({ width = 1280, height = 800, scenario = {}, memory, beforeLoad } = {}) {
  const context = await browser.newContext({ viewport: { width, height }, deviceScaleFactor: 1 });
  await context.exposeFunction("__fakeAnswerGiven", (cmd, answer) => {
    const problem = fakeAnswerProblem(cmd, answer);
    if (problem) fakeAnswerProblems.push(problem);
  });
  const page = await context.newPage();
  // A wait ends as soon as its element shows; the limit leaves room for a busy machine.
  page.setDefaultTimeout(30_000);
  await beforeLoad?.(page);
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await page.addInitScript(`window.__FAKE_SCENARIO__ = ${JSON.stringify(scenario)};`);
  if (memory)
    await page.addInitScript(`window.__ONDRI_MEMORY_BACKEND__ = ${JSON.stringify(memory)};`);
  await page.addInitScript(fakeBridge);
  await page.goto(base);
  await page.getByRole("navigation", { name: "Primary navigation" }).waitFor();
  return { context, page, errors };
}

function assert(condition, message) {
  if (!condition) throw new Error(message);
}

const tests = [];
const test = (name, body) => tests.push({ name, body });

test("the frame renders with sidebar, title bar, footer and the selected installation", async () => {
  const { context, page, errors } = await openApp();
  try {
    for (const label of ["Home", "AddOns & Settings", "My UIs", "Backups", "History", "Explore"]) {
      await page
        .getByRole("navigation", { name: "Primary navigation" })
        .getByRole("button", { name: label, exact: true })
        .waitFor();
    }
    await page
      .getByRole("complementary")
      .getByRole("button", { name: "Settings", exact: true })
      .waitFor();
    for (const label of [
      "Drag window",
      "Open settings",
      "Minimize window",
      "Maximize window",
      "Close window",
    ]) {
      assert((await page.getByLabel(label, { exact: true }).count()) === 1, `missing ${label}`);
    }
    await page.getByText("WoW installation ready").waitFor();
    await page.getByText(/^Latest backup: \d/).waitFor();
    await page.getByText("Cloud not configured").waitFor();
    await page.getByText("Backup completed").waitFor();
    assert((await page.title()) === "Home | Ondri", `title was ${await page.title()}`);

    await page.getByLabel("Minimize window").click();
    await page.waitForFunction(() => window.__fakeCalls.some((c) => c.cmd === "window.minimize"));
    assert(errors.length === 0, `page errors: ${errors.join("; ")}`);
  } finally {
    await context.close();
  }
});

test("the first screen needs one script, and the interface font is asked for from the head", async () => {
  const scripts = [];
  // Once Home has settled the page fetches the other pages' code ahead of
  // need; holding every script but the entry shows that the first screen
  // draws without any of them, however soon that fetch starts.
  const held = [];
  let released = false;
  const { context, page } = await openApp({
    beforeLoad: async (p) => {
      p.on(
        "request",
        (r) => r.resourceType() === "script" && scripts.push(new URL(r.url()).pathname),
      );
      await p.route(/\/assets\/[^/]+\.js$/, (route) =>
        released || /\/assets\/index-[^/]+\.js$/.test(new URL(route.request().url()).pathname)
          ? route.continue()
          : held.push(route),
      );
    },
  });
  try {
    await page.getByRole("heading", { level: 1, name: "Welcome to Ondri!" }).waitFor();
    assert(
      /\/assets\/index-[^/]+\.js$/.test(scripts[0] ?? "") &&
        scripts.filter((s) => /\/assets\/index-/.test(s)).length === 1,
      `scripts for the first screen: ${scripts.join(", ")}`,
    );
    released = true;
    await Promise.all(held.splice(0).map((route) => route.continue()));
    const preload = await page.evaluate(() => {
      const link = document.head.querySelector('link[rel="preload"][as="font"]');
      return link
        ? { href: link.getAttribute("href"), cors: link.getAttribute("crossorigin") }
        : null;
    });
    assert(
      preload && /^\.\/assets\/inter-latin-wght-normal-[^/]+\.woff2$/.test(preload.href),
      `font preload: ${JSON.stringify(preload)}`,
    );
    // A preload without CORS mode would not be reused by the font face, and the font would be fetched twice.
    assert(preload.cors === "", `font preload crossorigin: ${preload.cors}`);
    assert(existsSync(join(dist, preload.href)), `${preload.href} is not in the build`);
    const fontLoaded = await page.evaluate(async () => {
      await document.fonts.ready;
      return [...document.fonts].some((f) => f.family.includes("Inter") && f.status === "loaded");
    });
    assert(fontLoaded, "the interface font did not load");
  } finally {
    await context.close();
  }
});

test("the notification centre lists the running job and stops it", async () => {
  const { context, page } = await openApp();
  try {
    const bell = page.getByRole("button", { name: /^Notifications, 1 job running, / });
    await bell.waitFor();
    await bell.click();
    const panel = page.getByRole("dialog", { name: "Notifications" });
    await panel.getByText("Running now").waitFor();
    await panel.getByText("Building a package").waitFor();
    await panel.getByText("42%").waitFor();
    await panel.getByRole("button", { name: "Stop building a package" }).click();
    await page.waitForFunction(() =>
      window.__fakeCalls.some(
        (c) => c.cmd === "cancel_wow_export_job" && c.args.jobId === "export-1-1",
      ),
    );
    await page.keyboard.press("Escape");
    await panel.waitFor({ state: "detached" });
  } finally {
    await context.close();
  }
});

test("pages switch from the sidebar, and Alt+Left goes back", async () => {
  const { context, page } = await openApp();
  try {
    const nav = page.getByRole("navigation", { name: "Primary navigation" });
    await nav.getByRole("button", { name: "Backups", exact: true }).click();
    await page.getByRole("heading", { level: 1, name: "Backups" }).waitFor();
    await page.waitForFunction(() => document.title === "Backups | Ondri");
    assert(
      (await nav
        .getByRole("button", { name: "Backups", exact: true })
        .getAttribute("aria-current")) === "page",
      "Backups not highlighted",
    );

    await nav.getByRole("button", { name: "Explore", exact: true }).click();
    await page.getByRole("heading", { level: 1, name: "Explore" }).waitFor();

    await page.keyboard.press("Alt+ArrowLeft");
    await page.getByRole("heading", { level: 1, name: "Backups" }).waitFor();
    await page.keyboard.press("Alt+ArrowRight");
    await page.getByRole("heading", { level: 1, name: "Explore" }).waitFor();

    await page.getByRole("button", { name: "Collapse sidebar" }).click();
    await page.getByRole("button", { name: "Expand sidebar" }).waitFor();
    assert((await nav.getByText("Workspace").count()) === 0, "group titles stay when collapsed");
  } finally {
    await context.close();
  }
});

test("a rendering fault shows the error screen, and Try again returns to the page", async () => {
  const { context, page } = await openApp({ scenario: { noJobs: true } });
  try {
    const nav = page.getByRole("navigation", { name: "Primary navigation" });
    await nav.getByRole("button", { name: "History", exact: true }).click();
    await page.getByRole("heading", { level: 1, name: "History" }).waitFor();
    await page.getByText(/^Latest backup: \d/).waitFor();

    // Break date formatting, which the footer needs on every render.
    await page.evaluate(() => {
      window.__realDateTimeFormat = Intl.DateTimeFormat;
      Intl.DateTimeFormat = function broken() {
        throw new Error("The clock could not be formatted.");
      };
    });
    await nav.getByRole("button", { name: "Backups", exact: true }).click();
    await page.getByRole("heading", { name: "Something went wrong" }).waitFor();
    await page.getByText("The clock could not be formatted.").waitFor();
    assert(
      (await page.getByRole("navigation", { name: "Primary navigation" }).count()) === 0,
      "sidebar still shown",
    );
    await page.screenshot({ path: join(shots, "error-screen-1280x800.png") });

    await page.evaluate(() => {
      Intl.DateTimeFormat = window.__realDateTimeFormat;
    });
    await page.getByRole("button", { name: "Try again" }).click();
    await page.getByRole("heading", { level: 1, name: "Backups" }).waitFor();
  } finally {
    await context.close();
  }
});

test("a failed scan at start-up becomes one warning naming the installation", async () => {
  const { context, page } = await openApp({ scenario: { wtfFails: true, noJobs: true } });
  try {
    await page.getByText("Some data could not be refreshed").waitFor();
    await page
      .getByText(
        "Retail: Missing WTF directory at /games/World of Warcraft/_retail_/WTF. Everything else is up to date; you can retry from the AddOns & Settings page.",
      )
      .waitFor();
    const scanned = await page.evaluate(() =>
      window.__fakeCalls.filter((c) => c.cmd === "scan_wow_wtf").map((c) => c.args.gamePath),
    );
    assert(scanned.length === 2, `scanned ${JSON.stringify(scanned)}`);
  } finally {
    await context.close();
  }
});

test("in an ordinary browser the frame says the desktop app is needed", async () => {
  const { context, page } = await openApp({ scenario: { browserMode: true } });
  try {
    await page.getByText("WoW installation desktop only").waitFor();
    await page.getByText("Latest backup: never").waitFor();
    await page
      .getByText(
        "No World of Warcraft installation yet. Settings → Game & Paths finds one for you, or takes the folder if you point at it.",
      )
      .waitFor();
    await page.getByText(/^Pick a .ondri package from disk\./).waitFor();
    await page.getByLabel("Minimize window").click();
    await page.screenshot({ path: join(shots, "browser-mode-1280x800.png") });
  } finally {
    await context.close();
  }
});

/** The footer's notice is read whole or not shown at all, never cut off. */
async function footerNoticeWhole(page) {
  const clipped = await page.evaluate(() => {
    const text = document.querySelector(".footer-notice-text");
    return text !== null && text.getClientRects().length > 0 && text.scrollWidth > text.clientWidth;
  });
  assert(!clipped, "the footer notice is cut off");
}

for (const [width, height] of [
  [1280, 800],
  [1024, 640],
]) {
  test(`screenshots at ${width}x${height}`, async () => {
    const { context, page } = await openApp({ width, height });
    try {
      await page.getByText("Backup completed").waitFor();
      await page.getByText("WoW installation ready").waitFor();
      await page.evaluate(() => document.fonts.ready);
      await page.waitForTimeout(300); // let the toast finish sliding in
      await page.screenshot({ path: join(shots, `frame-${width}x${height}.png`) });
      await footerNoticeWhole(page);

      await page.getByRole("button", { name: /^Notifications/ }).click();
      await page.getByRole("dialog", { name: "Notifications" }).getByText("Running now").waitFor();
      await page.screenshot({ path: join(shots, `notifications-${width}x${height}.png`) });
      await page.keyboard.press("Escape");
      await page.getByRole("dialog", { name: "Notifications" }).waitFor({ state: "detached" });

      // The entries move as the sidebar narrows: the click waits for the narrow one, drawn.
      await page.getByRole("button", { name: "Collapse sidebar" }).click();
      await page.getByRole("button", { name: "Expand sidebar" }).waitFor();
      await page.evaluate(
        () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))),
      );
      await page
        .getByRole("navigation", { name: "Primary navigation" })
        .getByRole("button", { name: "Backups" })
        .click();
      await page.getByRole("heading", { level: 1, name: "Backups" }).waitFor();
      await page.waitForTimeout(250);
      await page.screenshot({ path: join(shots, `collapsed-${width}x${height}.png`) });
      await footerNoticeWhole(page);
      const overflow = await page.evaluate(
        () => document.documentElement.scrollWidth > window.innerWidth,
      );
      assert(!overflow, "the frame is wider than the window");
    } finally {
      await context.close();
    }
  });
}

async function settle(page) {
  await page.evaluate(() => document.fonts.ready);
  await page.waitForTimeout(250);
}

async function noSideways(page, what) {
  const overflow = await page.evaluate(
    () => document.documentElement.scrollWidth > window.innerWidth,
  );
  assert(!overflow, `${what} is wider than the window`);
}

test("the account page signs in with the backend, changes the address and offers the deletion", async () => {
  const { context, page, errors } = await openApp({ scenario: { noJobs: true }, memory: {} });
  try {
    await page.getByRole("button", { name: /Not signed in/ }).click();
    await page.getByRole("heading", { name: "Sign in" }).waitFor();
    await page.getByLabel("Email").fill("demo@ondri.test");
    await page.getByLabel("Password", { exact: true }).fill("Password1");
    await page.getByRole("button", { name: "Sign in", exact: true }).click();
    await page.getByText("Login successful.").waitFor();
    await page.getByText("Demo Player · demo@ondri.test").waitFor();
    await page.getByRole("button", { name: "Change" }).first().click();
    await page.getByLabel("New email address").fill("moved@ondri.test");
    await page.getByRole("button", { name: "Send confirmation" }).click();
    await page.getByText(/^Confirmation sent to moved@ondri.test/).waitFor();
    await page
      .getByText(
        "Waiting for moved@ondri.test to be confirmed. A link went to both addresses, and both have to be opened.",
      )
      .waitFor();
    await page.getByRole("button", { name: "Delete account" }).click();
    await page.getByRole("dialog", { name: "Delete your account" }).waitFor();
    await page.keyboard.press("Escape");
    await page.getByRole("dialog").waitFor({ state: "detached" });
    assert(errors.length === 0, `page errors: ${errors.join("; ")}`);
  } finally {
    await context.close();
  }
});

test("the Settings page saves the account copy once after fast typing", async () => {
  const { context, page } = await openApp({
    scenario: { noJobs: true },
    memory: { signedIn: true },
  });
  try {
    await page
      .getByRole("complementary")
      .getByRole("button", { name: "Settings", exact: true })
      .click();
    await page.getByRole("tab", { name: /Discord/ }).click();
    await page.waitForFunction(() =>
      window.__ondriMemoryBackend.requests.some(
        (r) => r.name === "user_settings" && r.action === "select",
      ),
    );
    const address = "https://discord.com/api/webhooks/1234567890/abcdefABCDEF";
    // The page's clock is driven by the test: a busy machine's pauses between keystrokes would
    // otherwise count as the user stopping to think. Each key comes 100 ms of page time after
    // the one before, a fast typist's pace, well inside the pause that sends the copy.
    await page.clock.install();
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
    const field = page.getByLabel("Webhook URL", { exact: true });
    for (const key of address) {
      await field.pressSequentially(key);
      await page.clock.runFor(100);
    }
    const upserts = () =>
      page.evaluate(
        () =>
          window.__ondriMemoryBackend.requests.filter(
            (r) => r.name === "user_settings" && r.action === "upsert",
          ).length,
      );
    assert((await upserts()) === 0, "the account copy was saved while the user typed");
    // The copy goes out once the typing has paused; a moment past that, no second save follows.
    await page.clock.runFor(2000);
    await page.clock.resume();
    await page.waitForFunction(
      (address) =>
        window.__ondriMemoryBackend.db.rows("user_settings")[0]?.discord_webhook_url === address,
      address,
    );
    await page.waitForTimeout(900);
    const saved = await page.evaluate(() => ({
      saves: window.__ondriMemoryBackend.requests.filter(
        (r) => r.name === "user_settings" && r.action === "upsert",
      ).length,
      url: window.__ondriMemoryBackend.db.rows("user_settings")[0]?.discord_webhook_url ?? null,
    }));
    assert(
      saved.saves === 1 && saved.url === address,
      `account copy after typing: ${JSON.stringify(saved)}`,
    );
  } finally {
    await context.close();
  }
});

test("the Settings page's section tabs keep their icon beside the text after the AddOns page", async () => {
  const { context, page } = await openApp({ scenario: { noJobs: true, characters: true } });
  try {
    const nav = page.getByRole("navigation", { name: "Primary navigation" });
    await nav.getByRole("button", { name: "AddOns & Settings", exact: true }).click();
    await page.getByRole("heading", { level: 1, name: "AddOns & Settings" }).waitFor();
    await page
      .getByRole("complementary")
      .getByRole("button", { name: "Settings", exact: true })
      .click();
    const tab = page.getByRole("tab", { name: /Cloud Sync/ });
    await tab.waitFor();
    const layout = await tab.evaluate((el) => {
      const icon = el.querySelector("svg").getBoundingClientRect();
      const text = el.querySelector(".settings-tab-text").getBoundingClientRect();
      return {
        direction: getComputedStyle(el).flexDirection,
        iconRight: icon.right,
        textLeft: text.left,
      };
    });
    assert(
      layout.direction === "row" && layout.iconRight <= layout.textLeft,
      `section tab layout: ${JSON.stringify(layout)}`,
    );
    // And the other way round: the AddOns page's own Settings tab still fills its panel.
    await page
      .getByRole("navigation", { name: "Primary navigation" })
      .getByRole("button", { name: "AddOns & Settings", exact: true })
      .click();
    await page.getByRole("tab", { name: /^Settings/ }).click();
    const panel = page.getByRole("tabpanel", { name: "Settings" });
    await panel.locator(".settings-account").first().waitFor();
    const widths = await panel.evaluate((el) => ({
      panel: el.getBoundingClientRect().width,
      card: el.querySelector(".settings-account").getBoundingClientRect().width,
    }));
    assert(widths.card >= widths.panel - 1, `WTF tree card width: ${JSON.stringify(widths)}`);
  } finally {
    await context.close();
  }
});

const accountStates = [
  ["not-configured", undefined, null],
  ["signed-out", {}, null],
  ["rejected", { rejectedSignIn: true }, null],
  [
    "signed-in",
    { signedIn: true, pendingEmailMinutes: 5 },
    "Waiting for new-address@ondri.test to be confirmed.",
  ],
  [
    "change-expired",
    { signedIn: true, pendingEmailMinutes: 61 },
    "new-address@ondri.test was never confirmed",
  ],
  ["delete-dialog", { signedIn: true }, "dialog"],
];

const settingsStates = [
  ["wow", undefined, "Game & Paths"],
  ["cloud-signed-out", {}, "Cloud Sync"],
  ["cloud-signed-in", { signedIn: true }, "Cloud Sync"],
  ["discord", { signedIn: true }, "Discord"],
  ["connections-not-configured", undefined, "Connections"],
  ["connections-not-connected", { signedIn: true }, "Connections"],
  ["connections-linked", { signedIn: true, blizzard: "linked" }, "Connections"],
  ["connections-expired", { signedIn: true, blizzard: "expired" }, "Connections"],
  ["about", undefined, "About"],
];

const ACTIVITY = [
  {
    id: "clone-3",
    kind: "clone",
    outcome: "completed",
    at: new Date(Date.now() - 600_000).toISOString(),
    gamePath: "/games/World of Warcraft/_retail_",
    title: "Hero → Twink",
    detail: "14 files · 47.1 KB · 11 AddOns switched",
    backupPath: "/games/World of Warcraft/_retail_/Backups/gone.zip",
    backupFileName: "ondri-backup-1760000000-files.zip",
    packagePath: null,
    errorMessage: null,
  },
  {
    id: "export-2",
    kind: "export",
    outcome: "failed",
    at: new Date(Date.now() - 3_600_000).toISOString(),
    gamePath: "/games/World of Warcraft/_retail_",
    title: "Package",
    detail: "No package was written.",
    backupPath: null,
    backupFileName: null,
    packagePath: null,
    errorMessage: "Export failed: the disk is full",
  },
  {
    id: "import-1",
    kind: "import",
    outcome: "cancelled",
    at: new Date(Date.now() - 86_400_000).toISOString(),
    gamePath: "/games/World of Warcraft/_classic_era_",
    title: "Healer UI.ondri",
    detail: "No files were written.",
    backupPath: null,
    backupFileName: null,
    packagePath: "/downloads/Healer UI.ondri",
    errorMessage: "Import was stopped by user.",
  },
];

for (const [width, height] of [
  [1280, 800],
  [1024, 640],
]) {
  test(`account page screenshots at ${width}x${height}`, async () => {
    for (const [name, memory, expect] of accountStates) {
      const { context, page } = await openApp({
        width,
        height,
        scenario: { noJobs: true },
        memory,
      });
      try {
        if (memory?.signedIn) {
          await page.getByRole("button", { name: /Demo Player/ }).waitFor();
          await page.evaluate(() => window.__ondriNavigation.getState().setCurrentPage("account"));
        } else {
          await page.getByRole("button", { name: /Not signed in/ }).click();
        }
        await page.locator(".account-page").waitFor();
        if (name === "not-configured") await page.getByText(/no backend configured/).waitFor();
        if (name === "rejected")
          await page
            .getByText(
              "You were signed out because the saved sign-in could not be renewed. Signing in again fixes it.",
            )
            .waitFor();
        if (expect === "dialog") {
          await page.getByRole("button", { name: "Delete account" }).click();
          await page.getByRole("dialog", { name: "Delete your account" }).waitFor();
        } else if (expect) {
          await page.getByText(expect, { exact: false }).waitFor();
        }
        await settle(page);
        await page.screenshot({ path: join(shots, `account-${name}-${width}x${height}.png`) });
        await noSideways(page, `account ${name}`);
      } finally {
        await context.close();
      }
    }
  });

  test(`settings page screenshots at ${width}x${height}`, async () => {
    for (const [name, memory, section] of settingsStates) {
      const { context, page } = await openApp({
        width,
        height,
        scenario: { noJobs: true },
        memory,
      });
      try {
        await page
          .getByRole("complementary")
          .getByRole("button", { name: "Settings", exact: true })
          .click();
        await page.getByRole("tab", { name: section }).click();
        if (name === "discord")
          await page
            .getByLabel("Webhook URL", { exact: true })
            .fill("https://example.com/not-a-hook");
        if (name === "connections-not-configured")
          await page
            .getByText(
              "Connecting Battle.net needs the Ondri backend. Everything local works without it.",
            )
            .waitFor();
        if (name === "connections-not-connected")
          await page.getByRole("button", { name: "Connect Battle.net" }).waitFor();
        if (name === "connections-linked")
          await page.getByText("Valid until", { exact: true }).waitFor();
        if (name === "connections-expired")
          await page.getByText("Ran out", { exact: true }).waitFor();
        await settle(page);
        await page.screenshot({ path: join(shots, `settings-${name}-${width}x${height}.png`) });
        await noSideways(page, `settings ${name}`);
      } finally {
        await context.close();
      }
    }
  });

  test(`workspace states at ${width}x${height}`, async () => {
    // One more entry whose restore point the installation still has, so it offers the undo.
    const now = Math.floor(Date.now() / 1000);
    const undoable = {
      ...ACTIVITY[0],
      id: "clone-4",
      at: new Date((now - 7200) * 1000).toISOString(),
      title: "Hero → Alt",
      backupPath: `/games/World of Warcraft/_retail_/Backups/ondri-backup-${now - 7200}-full.zip`,
      backupFileName: `ondri-backup-${now - 7200}-full.zip`,
    };
    const { context, page, errors } = await openApp({
      width,
      height,
      scenario: { noJobs: true, characters: true, cloneRunning: true, now, restoresFiles: true },
      beforeLoad: (p) =>
        p.addInitScript(
          (entries) => window.localStorage.setItem("ondri.activity.v1", JSON.stringify(entries)),
          [...ACTIVITY, undoable],
        ),
    });
    try {
      const nav = page.getByRole("navigation", { name: "Primary navigation" });
      const noOverflow = async (what) =>
        assert(
          !(await page.evaluate(() => document.documentElement.scrollWidth > window.innerWidth)),
          `${what} is wider than the window`,
        );

      // A clone that is running pins its page to the last step.
      await page.getByRole("button", { name: "Clone UI: Open clone" }).click();
      await page.getByRole("progressbar", { name: "Backing up first, 37 percent" }).waitFor();
      await page.getByText("37% · 1.5 MB of 4.0 MB").waitFor();
      await page.waitForTimeout(200);
      await page.screenshot({ path: join(shots, `clone-running-${width}x${height}.png`) });
      await noOverflow("the running clone");

      // The notification centre lists it among the running jobs and stops it.
      await page.getByRole("button", { name: /^Notifications, 1 job running, / }).click();
      const panel = page.getByRole("dialog", { name: "Notifications" });
      await panel.getByText("Copying a character's UI").waitFor();
      await panel.getByRole("button", { name: "Stop copying a character's ui" }).click();
      await page.waitForFunction(() =>
        window.__fakeCalls.some(
          (c) => c.cmd === "cancel_character_clone_job" && c.args.jobId === "clone-1-1",
        ),
      );
      await page.keyboard.press("Escape");

      await nav.getByRole("button", { name: "History", exact: true }).click();
      await page.getByText("Export failed: the disk is full").waitFor();
      await page.getByText(/· backup deleted$/).waitFor();
      await page.screenshot({ path: join(shots, `history-kinds-${width}x${height}.png`) });
      await noOverflow("the history");
      // The question that takes the place of an entry's undo button leaves the entry readable.
      await page.locator(".history-actions button").first().click();
      const confirm = page.locator(".history-actions .confirm-row");
      await confirm.waitFor();
      await noOverflow("the history asking to undo");
      const entryWidth = await confirm.evaluate(
        (row) => row.closest(".history-row").querySelector(".history-text").clientWidth,
      );
      assert(entryWidth > 200, `the entry beside the question is ${entryWidth}px wide`);
      await page.screenshot({ path: join(shots, `history-confirm-${width}x${height}.png`) });
      assert(errors.length === 0, `page errors: ${errors.join("; ")}`);
    } finally {
      await context.close();
    }
  });

  test(`a clone across two accounts at ${width}x${height}`, async () => {
    const { context, page } = await openApp({
      width,
      height,
      scenario: { noJobs: true, characters: true },
    });
    try {
      await page.getByRole("button", { name: "Clone UI: Open clone" }).click();
      const value = (account, realm, name) => JSON.stringify([account, realm, name]);
      await page.getByLabel("Source character").selectOption(value("ANA#1", "Silvermoon", "Hero"));
      await page.getByLabel("Target character").selectOption(value("BOB#2", "Argent Dawn", "Far"));
      await page.getByRole("button", { name: "Continue" }).click();
      await page.getByText("These characters are on different accounts").waitFor();
      await page.screenshot({ path: join(shots, `clone-accounts-${width}x${height}.png`) });
      await page
        .getByRole("switch", { name: "Also copy the settings shared by the whole account" })
        .click();
      await page.getByRole("button", { name: "Continue" }).click();
      await page.getByText(/Far will keep its own look/).waitFor();
      await page.screenshot({ path: join(shots, `clone-review-accounts-${width}x${height}.png`) });
    } finally {
      await context.close();
    }
  });
}

for (const [width, height] of [
  [1280, 800],
  [1024, 640],
]) {
  test(`the export wizard's run states at ${width}x${height}`, async () => {
    // A job whose package is written but still being validated reads 100 in the core.
    const running = await openApp({ width, height, scenario: { exportPercent: 100 } });
    try {
      const { page, errors } = running;
      await page.getByRole("button", { name: "Move to another PC: Open the wizard" }).click();
      await page.getByRole("progressbar", { name: /percent$/ }).waitFor();
      const now = await page.getByRole("progressbar").getAttribute("aria-valuenow");
      assert(now === "99", `the bar reads ${now}`);
      await page.getByText("99%").waitFor();
      await settle(page);
      await page.screenshot({ path: join(shots, `export-running-${width}x${height}.png`) });
      await noSideways(page, "the running export");
      assert(errors.length === 0, `page errors: ${errors.join("; ")}`);
    } finally {
      await running.context.close();
    }

    const failing = await openApp({
      width,
      height,
      scenario: { noJobs: true, gameRunning: true, exportStartFails: true },
    });
    try {
      const { page, errors } = failing;
      await page.getByRole("button", { name: "Move to another PC: Open the wizard" }).click();
      await page.getByText("1 AddOn · 0 with settings").waitFor();
      await settle(page);
      await page.screenshot({ path: join(shots, `export-source-${width}x${height}.png`) });
      await page.getByRole("button", { name: "Continue" }).click();
      await page.getByText("Choose AddOns").waitFor();
      await page.getByRole("button", { name: "Clear all" }).first().click();
      await page.getByRole("switch", { name: "Include the game's own settings" }).click();
      await page
        .getByText(
          "Nothing is selected yet — a package needs at least one AddOn or one settings file.",
        )
        .waitFor();
      await page.getByRole("switch", { name: "Include the game's own settings" }).click();
      await page.getByRole("button", { name: "Select all" }).first().click();
      await settle(page);
      await page.screenshot({ path: join(shots, `export-contents-${width}x${height}.png`) });
      await noSideways(page, "the export contents");
      await page.getByRole("button", { name: "Continue" }).click();
      await page.getByText("1.8 MB").waitFor();
      await page.getByText("World of Warcraft is running right now (Wow.exe).").waitFor();
      await page.getByRole("textbox", { name: "File name" }).fill("!!!");
      await page.getByText("Saved as profile.ondri").waitFor();
      await settle(page);
      await page.screenshot({ path: join(shots, `export-review-${width}x${height}.png`) });
      await page.evaluate(() => {
        const main = document.getElementById("ondri-main-content");
        main?.scrollTo({ top: main.scrollHeight });
      });
      await settle(page);
      await page.screenshot({ path: join(shots, `export-review-end-${width}x${height}.png`) });
      await noSideways(page, "the export review");
      await page.getByRole("button", { name: "Create the package" }).click();
      await page.getByRole("heading", { name: "Export Failed" }).waitFor();
      await page
        .getByText("Creating export failed: No space left on device (os error 28)")
        .waitFor();
      await settle(page);
      await page.screenshot({ path: join(shots, `export-failed-${width}x${height}.png`) });
      await noSideways(page, "the failed export");
      assert(errors.length === 0, `page errors: ${errors.join("; ")}`);
    } finally {
      await failing.context.close();
    }
  });

  test(`the backups page with a running backup, rows of every kind and a send at ${width}x${height}`, async () => {
    const now = Math.floor(Date.now() / 1000);
    const retail = "/games/World of Warcraft/_retail_";
    const entry = (fileName, more) => ({
      backupPath: `/program/Backups/retail/${fileName}`,
      fileName,
      createdAtUnix: String(now - 3600),
      sizeBytes: 48_213,
      includes: ["WTF"],
      fileCount: 212,
      reason: null,
      addons: ["ElvUI", "ElvUI_Options", "Details", "WeakAuras", "Plater"],
      gameSettingsFileCount: 6,
      characterCount: 3,
      restoresFiles: false,
      ...more,
    });
    const { context, page, errors } = await openApp({
      width,
      height,
      memory: { signedIn: true },
      scenario: {
        characters: true,
        answers: {
          list_wow_backups: [
            entry(`ondri-backup-${now - 600}-files.zip`, {
              createdAtUnix: String(now - 600),
              includes: ["WTF/Account/ANA#1/Silvermoon/Hero"],
              reason: "Before importing Clean Mythic+ Frames",
              restoresFiles: true,
              fileCount: 9,
            }),
            entry(`ondri-backup-${now - 3600}-account.zip`, {
              includes: ["WTF/Account/ANA#1", "Interface"],
              sizeBytes: 62_914_560,
            }),
            entry(`ondri-backup-${now - 90_000}-full.zip`, { createdAtUnix: String(now - 90_000) }),
          ],
          list_wow_backup_jobs: [
            {
              jobId: "backup-1-1",
              gamePath: retail,
              scope: "Full",
              state: "running",
              progressPercent: 37,
              startedAtUnix: String(now - 4),
              finishedAtUnix: null,
              result: null,
              errorMessage: null,
              processedBytes: 3_145_728,
              totalBytes: 8_493_465,
              outputSizeBytes: 1_048_576,
            },
          ],
          start_package_upload: {
            jobId: "package-upload-1-1",
            gamePath: retail,
            state: "running",
            progressPercent: 42,
            startedAtUnix: String(now),
            finishedAtUnix: null,
            errorMessage: null,
            packagePath: "/program/Backups/retail/x.zip",
            fileName: "x.zip",
            phase: "sending",
            processedBytes: "20000",
            totalBytes: "48213",
            result: null,
          },
        },
      },
    });
    try {
      await page.getByRole("button", { name: "Backups", exact: true }).click();
      await page.getByText("Creating Full").waitFor();
      await page.evaluate((time) => {
        const record = JSON.parse(localStorage.getItem("sb-memory-auth-token"));
        const user = record.user.id;
        window.__ondriMemoryBackend.db.rows("backups").push(
          ...[
            [`ondri-backup-${time - 90_000}-full.zip`, ["WTF"], time - 90_000],
            [
              `ondri-backup-${time - 400_000}-realm.zip`,
              ["WTF/Account/BOB#2/Argent Dawn"],
              time - 400_000,
            ],
          ].map(([file_name, covers, at]) => ({
            id: crypto.randomUUID(),
            user_id: user,
            scope: "wtf",
            storage_bucket: "ondri-backups",
            storage_path: `${user}/${at * 1000}-${file_name}`,
            file_size_bytes: 40_960,
            file_name,
            sha256: null,
            covers,
            file_count: 120,
            game_version: "_retail_",
            game_build: "11.1.5.60822",
            reason: null,
            addons: [],
            created_at: new Date(at * 1000).toISOString(),
            game_settings_file_count: null,
            character_count: null,
            restores_files: false,
            is_automatic: true,
          })),
        );
      }, now);
      await page.getByRole("button", { name: "Refresh" }).click();
      await page.getByText("Argent Dawn on BOB#2").waitFor();
      await page.getByText("Too large to send — over 50.0 MB").first().waitFor();
      await page.screenshot({ path: join(shots, `backups-states-${width}x${height}.png`) });

      const undo = page.locator("li.restore-point", { hasText: "Hero of Silvermoon" }).first();
      await undo.getByRole("button", { name: "Restore" }).click();
      await undo.getByText("Undo that import?", { exact: false }).waitFor();
      await page.screenshot({ path: join(shots, `backups-undo-import-${width}x${height}.png`) });
      await undo.getByRole("button", { name: "Cancel" }).click();
      await undo.getByRole("button", { name: "Send to cloud" }).click();
      await undo.getByText("Sending to the cloud…").waitFor();
      await undo.getByText("42%").waitFor();
      await page.screenshot({ path: join(shots, `backups-sending-${width}x${height}.png`) });

      const opened = page.locator("li.restore-point").first();
      await opened.getByRole("button", { name: /^Show details of/ }).click();
      await opened.getByText("AddOns you need for this").waitFor();
      const addonList = opened.locator(".referenced-table, .muted-line").first();
      await addonList.waitFor();
      await addonList.scrollIntoViewIfNeeded();
      await page.screenshot({ path: join(shots, `backups-details-${width}x${height}.png`) });
      assert(errors.length === 0, `page errors: ${errors.join("; ")}`);
    } finally {
      await context.close();
    }
  });
}

test("pictures are framed and scaled into JPEGs on the browser's canvas, transparency over the background colour", async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  try {
    await page.goto(`${base}index.html`);
    const result = await page.evaluate(async (modulePath) => {
      const crop = await import(modulePath);
      // 400 × 200: the left quarter transparent, the middle half green, the right quarter blue.
      const source = document.createElement("canvas");
      source.width = 400;
      source.height = 200;
      const paint = source.getContext("2d");
      paint.fillStyle = "#00ff00";
      paint.fillRect(100, 0, 200, 200);
      paint.fillStyle = "#0000ff";
      paint.fillRect(300, 0, 100, 200);
      const png = source.toDataURL("image/png");

      const decode = async (blob) => {
        const bytes = new Uint8Array(await blob.arrayBuffer());
        const image = await createImageBitmap(blob);
        const canvas = document.createElement("canvas");
        canvas.width = image.width;
        canvas.height = image.height;
        const context = canvas.getContext("2d");
        context.drawImage(image, 0, 0);
        const at = (x, y) => [...context.getImageData(x, y, 1, 1).data.slice(0, 3)];
        const w = image.width - 1;
        const h = image.height - 1;
        return {
          type: blob.type,
          jpeg: bytes[0] === 0xff && bytes[1] === 0xd8,
          size: [image.width, image.height],
          corners: [at(1, 1), at(w - 1, 1), at(1, h - 1), at(w - 1, h - 1)],
        };
      };
      return {
        // The left half: transparent on its left, green on its right.
        framed: await decode(
          await crop.cropPictureToJpeg(png, { x: 0, y: 0, width: 0.5, height: 1 }, 160, 160),
        ),
        // No framing: the centred square, all green.
        centred: await decode(await crop.cropPictureToJpeg(png, null, 90, 90)),
        shrunk: await decode(await crop.scalePictureToJpeg(png, 100, 100, 0.85)),
        never: await decode(await crop.scalePictureToJpeg(png, 1920, 1080, 0.85)),
        broken: await crop.scalePictureToJpeg("data:image/png;base64,AAAA", 10, 10, 0.8).then(
          () => "read",
          (error) => error.message,
        ),
      };
    }, CROP_MODULE);

    const near = (actual, expected) => actual.every((v, i) => Math.abs(v - expected[i]) <= 24);
    const BACKGROUND = [0x0b, 0x10, 0x20];
    const GREEN = [0, 255, 0];
    const BLUE = [0, 0, 255];
    for (const [name, picture] of Object.entries(result).filter(([k]) => k !== "broken"))
      assert(picture.type === "image/jpeg" && picture.jpeg, `${name} is not a JPEG`);
    const check = (name, size, corners) => {
      const picture = result[name];
      assert(
        picture.size.join("x") === size.join("x"),
        `${name}: size ${picture.size.join("x")}, expected ${size.join("x")}`,
      );
      picture.corners.forEach((corner, i) =>
        assert(
          near(corner, corners[i]),
          `${name}: corner ${i} is ${corner.join(",")}, expected ${corners[i].join(",")}`,
        ),
      );
    };
    check("framed", [160, 160], [BACKGROUND, GREEN, BACKGROUND, GREEN]);
    check("centred", [90, 90], [GREEN, GREEN, GREEN, GREEN]);
    check("shrunk", [100, 50], [BACKGROUND, BLUE, BACKGROUND, BLUE]);
    check("never", [400, 200], [BACKGROUND, BLUE, BACKGROUND, BLUE]);
    assert(result.broken === "The picture could not be read.", `broken: ${result.broken}`);
  } finally {
    await context.close();
  }
});

let passed = 0;
let failed = 0;
for (const { name, body } of tests) {
  fakeAnswerProblems.length = 0;
  let failure = null;
  try {
    await body();
  } catch (error) {
    failure = error;
  }
  // An answer off the contract is the cause of whatever else went wrong after it.
  if (fakeAnswerProblems.length > 0)
    failure = new Error([...new Set(fakeAnswerProblems)].join("\n"));
  if (failure === null) {
    passed += 1;
    console.log(`  ✓ ${name}`);
  } else {
    failed += 1;
    console.log(
      `  ✗ ${name}\n    ${failure instanceof Error ? failure.message.split("\n").slice(0, 6).join("\n    ") : String(failure)}`,
    );
  }
}

await browser.close();
server.close();
console.log(`browser: ${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
