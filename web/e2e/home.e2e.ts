/**
 * The home page as a new user first meets it, without any installation, and with three; and the
 * notices of a newer release, from a loopback update feed.
 */
import { createServer, type Server } from "node:http";
import { mkdirSync, writeFileSync } from "node:fs";
import type { AddressInfo } from "node:net";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { App, makeFixture, sleep, waitFor } from "./harness";

async function shots(app: App, name: string): Promise<void> {
  await app.session.screenshots(app.folders.artifacts, name);
  await app.session.setWindowSize(1280, 800);
}

describe("home without an installation", () => {
  let app: App;
  beforeAll(async () => {
    app = await App.launch({ name: "home-none" });
  });
  afterAll(async () => {
    await app?.stop();
  });

  it("leads to Settings and keeps only New UI open", async () => {
    const s = app.session;
    await s.waitForText("No World of Warcraft installation yet.");
    const disabled = await s.execute<string[]>(() =>
      [...document.querySelectorAll<HTMLButtonElement>(".action-card:disabled")].map(
        (b) => b.getAttribute("aria-label") ?? "",
      ),
    );
    expect(disabled).toEqual([
      "Import UI: Choose file",
      "Clone UI: Open clone",
      "Move to another PC: Open the wizard",
    ]);
    await shots(app, "home-no-installation");
    await s.click(await s.findByText("Open Settings", "button"));
    await s.waitForTitle("Settings | Ondri");
  });
});

describe("the first start with the game in two Wine prefixes", () => {
  let app: App;
  beforeAll(async () => {
    app = await App.launch({
      name: "home-first-start",
      prepare: (f) => {
        // A plain prefix and a Lutris one, as a player's home holds them; nothing stored yet.
        makeFixture(join(f.home, ".wine"), ["--wine-prefix"]);
        makeFixture(join(f.home, "Games/world-of-warcraft"), ["--wine-prefix"]);
      },
    });
  });
  afterAll(async () => {
    await app?.stop();
  });

  it("looks for the game by itself, selects the first it found and says so", async () => {
    const s = app.session;
    await s.waitForText("Found 2 World of Warcraft installations on this PC and selected", 30_000);
    const notice = await s.text(".app-state-notice");
    expect(notice).toMatch(/selected Retail · (Wine prefix \.wine|Lutris world-of-warcraft): /);
    expect(await s.findAll(".action-card:disabled")).toHaveLength(0);
    await s.waitForText("WoW installation ready");
    await shots(app, "home-first-start");
    // The choosers tell the two apart while closed.
    await s.click(await s.findByText("AddOns & Settings", "button"));
    const options = await s.execute<string[]>(() =>
      [...document.querySelectorAll('select[aria-label="WoW installation"] option')].map(
        (o) => o.textContent ?? "",
      ),
    );
    expect(options.map((o) => o.split(" · ").slice(0, 2).join(" · ")).sort()).toEqual([
      "Retail · Lutris world-of-warcraft",
      "Retail · Wine prefix .wine",
    ]);
    await shots(app, "addons-two-prefixes");
  });
});

describe("home with three installations, and an update on the feed", () => {
  let app: App;
  let feed: Server;
  let base = "";
  // Installing looks at the feed again before anything else. From the click on, that answer
  // waits until the test has seen the download going (at most 20 s, inside the updater's 30 s
  // feed limit): the release's signature is refused at once, and on a loaded machine the bar
  // could otherwise have moved on before the page is looked at.
  let installing = false;
  let downloadSeen = () => {};
  const seen = new Promise<void>((resolve) => (downloadSeen = resolve));

  beforeAll(async () => {
    // The update feed.
    feed = createServer((request, response) => {
      if (request.url === "/latest.json") {
        const answer = () =>
          response.writeHead(200, { "content-type": "application/json" }).end(
            JSON.stringify({
              version: "9.1.0",
              notes: "Clones carry Edit Mode layouts.\nThe history keeps its restore points.",
              pub_date: "2026-12-01T10:00:00Z",
              platforms: {
                "linux-x86_64": { url: `${base}/ondri-9.1.0`, signature: "not a signature" },
              },
            }),
          );
        if (!installing) {
          answer();
          return;
        }
        let guard: NodeJS.Timeout | undefined;
        const late = new Promise<void>((resolve) => (guard = setTimeout(resolve, 20_000)));
        void Promise.race([seen, late]).then(() => {
          clearTimeout(guard);
          answer();
        });
        return;
      }
      // The release itself is never asked for: its signature is refused first.
      response.writeHead(404).end();
    });
    await new Promise<void>((done) => feed.listen(0, "127.0.0.1", done));
    base = `http://127.0.0.1:${(feed.address() as AddressInfo).port}`;

    app = await App.launch({
      name: "home-three",
      env: {
        ONDRI_UPDATE_ENDPOINT: `${base}/latest.json`,
        // Never the program under test: the release would be written here, were it genuine.
        ONDRI_UPDATE_INSTALL_PATH: "/nonexistent/ondri",
      },
      prepare: (f) => {
        const products: [string, string][] = [
          ["_retail_", "retail"],
          ["_classic_era_", "classicEra"],
          ["_classic_", "classic"],
        ];
        const installations = products.map(([product, type]) => {
          makeFixture(join(f.root, "wow"), ["--product", product, "--addons", "12"]);
          return {
            gamePath: join(f.root, "wow/World of Warcraft", product),
            version: "11.0.2.56819",
            type,
          };
        });
        mkdirSync(f.data, { recursive: true });
        writeFileSync(
          join(f.data, "ondri-settings.json"),
          JSON.stringify({
            wowInstallationState: {
              installations,
              selectedGamePath: installations[0]!.gamePath,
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
    feed?.close();
  });

  it("asks to install the new release at start", async () => {
    const s = app.session;
    await s.waitForText("Ondri 9.1.0 is ready", 20_000);
    await s.waitForText("What changed");
    await s.waitForText("You are on 1.6.0.");
    await sleep(300);
    await shots(app, "update-prompt");
    await s.click(await s.findByText("Not now", "button"));
    await s.waitForText("Ondri 9.1.0 is ready.");
  });

  it("shows the counts of the selected installation and every restore point", async () => {
    const s = app.session;
    await s.waitForText("AddOns installed");
    const counts = await s.execute<string[]>(() =>
      [...document.querySelectorAll(".count-button")].map((b) => b.textContent ?? ""),
    );
    expect(counts).toEqual(["12AddOns installed", "0UIs of your own", "0Restore points"]);
    await shots(app, "home-three-installations");
  });

  it("follows the download in the bar and says why the release was not installed", async () => {
    const s = app.session;
    const install = await s.findByText("Install and restart", "button");
    installing = true;
    await s.click(install);
    await s.waitForText("Downloading it now — the app restarts by itself when it is done.");
    await sleep(1200);
    await shots(app, "update-downloading");
    downloadSeen();
    // Said in the player's words, the updater's own text behind Details.
    await s.waitForText("so it was not installed", 30_000);
    const bar = await s.text(".update-bar");
    // The heading follows the install: it did not happen.
    expect(bar).toContain("Ondri 9.1.0 could not be installed.");
    expect(bar).not.toContain("is ready");
    const detail = await s.execute<string>(
      () => document.querySelector(".update-bar .notice-details")?.textContent ?? "",
    );
    expect(detail).toContain("updater:");
    // The program is still this one: nothing was replaced, nothing restarted.
    expect(await s.title()).toBe("Home | Ondri");
    await shots(app, "update-failed");
    // Its close button puts the failed bar away, and the window gets its room back.
    await s.click('.update-bar button[aria-label="Remind me next time"]');
    await waitFor("the bar to go", async () => (await s.findAll(".update-bar")).length === 0);
    await shots(app, "update-failed-dismissed");
  });
});
