/**
 * Installing an update in the real window, from a loopback feed of minisign-signed release files
 * (signed as a release is, with the trusted comment "ondri {version} {platform}"): a genuine older
 * release that the feed announces as 9.9.9 is refused, the file signed for 9.9.9 and this platform
 * is installed and the program starts again; Stop mid-download ends the download, says so and
 * leaves nothing; closing the window mid-download ends the program and installs nothing.
 */
import { spawnSync } from "node:child_process";
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  rmSync,
  statSync,
  writeFileSync,
} from "node:fs";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { App, waitFor } from "./harness";

const PLATFORM = process.arch === "arm64" ? "linux-aarch64" : "linux-x86_64";
const OLD_BUILD = "#!/bin/sh\necho the build on this machine\n";

type Offer = "old" | "new" | "slow";

/** Keys, two genuinely signed release files and a feed that announces 9.9.9 with one of them. */
class ReleaseSite {
  readonly dir = mkdtempSync(join(tmpdir(), "ondri-e2e-release-"));
  readonly installed = join(this.dir, "installed", "ondri");
  offer: Offer = "old";
  private server: Server | null = null;
  private base = "";
  private readonly files = {
    old: "#!/bin/sh\necho ondri 1.0.0\n",
    new: "#!/bin/sh\necho ondri 9.9.9\n",
  };
  private readonly signatures: Record<"old" | "new", string> = { old: "", new: "" };

  constructor() {
    const key = join(this.dir, "release.key");
    this.minisign(["-G", "-W", "-f", "-p", join(this.dir, "release.pub"), "-s", key]);
    for (const [name, version] of [
      ["old", "1.0.0"],
      ["new", "9.9.9"],
    ] as const) {
      const file = join(this.dir, `${name}.bin`);
      writeFileSync(file, this.files[name]);
      this.minisign(["-S", "-s", key, "-m", file, "-t", `ondri ${version} ${PLATFORM}`]);
      this.signatures[name] = readFileSync(`${file}.minisig`, "utf8");
    }
    mkdirSync(join(this.dir, "installed"));
    writeFileSync(this.installed, OLD_BUILD);
  }

  /** The public key as the program's setting holds it. */
  publicKey(): string {
    return readFileSync(join(this.dir, "release.pub")).toString("base64");
  }

  async start(): Promise<string> {
    this.server = createServer((request, response) => {
      if (request.url === "/latest.json") {
        const file = this.offer === "slow" ? "new" : this.offer;
        response.writeHead(200, { "content-type": "application/json" }).end(
          JSON.stringify({
            version: "9.9.9",
            notes: "A release to install.",
            pub_date: "2026-12-01T10:00:00Z",
            platforms: {
              [PLATFORM]: {
                url: `${this.base}/${this.offer}.bin`,
                signature: Buffer.from(this.signatures[file]).toString("base64"),
              },
            },
          }),
        );
        return;
      }
      if (request.url === "/slow.bin") {
        // A download of unknown length that takes as long as the test needs it to.
        response.writeHead(200, { "content-type": "application/octet-stream" });
        const chunk = Buffer.alloc(64 * 1024, 7);
        const timer = setInterval(() => response.write(chunk), 100);
        response.on("close", () => clearInterval(timer));
        return;
      }
      const name = request.url === "/new.bin" ? "new" : "old";
      response.writeHead(200, { "content-type": "application/octet-stream" });
      response.end(this.files[name]);
    });
    await new Promise<void>((done) => this.server!.listen(0, "127.0.0.1", done));
    this.base = `http://127.0.0.1:${(this.server.address() as AddressInfo).port}`;
    return `${this.base}/latest.json`;
  }

  /** What lies beside the installed program: nothing but itself once an update ended. */
  besideTheProgram(): string[] {
    return readdirSync(join(this.dir, "installed"));
  }

  installedText(): string {
    return readFileSync(this.installed, "utf8");
  }

  newRelease(): string {
    return this.files.new;
  }

  async stop(): Promise<void> {
    this.server?.closeAllConnections();
    await new Promise<void>((done) => (this.server ? this.server.close(() => done()) : done()));
    rmSync(this.dir, { recursive: true, force: true });
  }

  private minisign(args: string[]): void {
    const r = spawnSync("minisign", args, { stdio: ["ignore", "ignore", "pipe"] });
    if (r.status !== 0) throw new Error(`minisign ${args[0]} failed: ${String(r.stderr)}`);
  }
}

async function launch(site: ReleaseSite, name: string): Promise<App> {
  return App.launch({
    name,
    env: {
      ONDRI_UPDATE_ENDPOINT: await site.start(),
      ONDRI_UPDATE_PUBKEY: site.publicKey(),
      ONDRI_UPDATE_INSTALL_PATH: site.installed,
    },
  });
}

async function shots(app: App, name: string): Promise<void> {
  await app.session.screenshots(app.folders.artifacts, name);
  await app.session.setWindowSize(1280, 800);
}

/** "Install and restart" where the user sees it: in the prompt while it is open, else in the bar. */
async function install(app: App): Promise<void> {
  const s = app.session;
  const inPrompt = await s.findAll(".update-dialog .update-buttons button");
  await s.click(
    inPrompt.length > 0
      ? inPrompt[inPrompt.length - 1]!
      : await s.findByText("Install and restart", "button"),
  );
}

function running(pid: number): boolean {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

describe("an update from a feed that offers an older release as 9.9.9, then the real one", () => {
  const site = new ReleaseSite();
  let app: App;
  beforeAll(async () => {
    app = await launch(site, "update-install");
  });
  afterAll(async () => {
    await app?.stop();
    await site.stop();
  });

  it("refuses the older release, however genuine its signature", async () => {
    const s = app.session;
    await s.waitForText("Ondri 9.9.9 is ready", 30_000);
    await install(app);
    // The dialog the player pressed comes back and says why, in the player's words, cause first;
    // the updater's own text is behind Details.
    await s.waitForText("did not pass Ondri's signature check, so it was not installed", 30_000);
    const dialog = await s.execute<string>(
      () => document.querySelector(".update-dialog")?.textContent ?? "",
    );
    expect(dialog).toMatch(/The downloaded update did not pass Ondri's signature check/);
    expect(dialog).toContain('is signed as "ondri 1.0.0');
    expect(dialog).toContain(`not as "ondri 9.9.9 ${PLATFORM}"`);
    expect(dialog).toContain("Try again");
    const bar = await s.text(".update-bar");
    expect(bar).toContain("did not pass Ondri's signature check");
    expect(site.installedText()).toBe(OLD_BUILD);
    expect(site.besideTheProgram()).toEqual(["ondri"]);
    expect(await s.title()).toBe("Home | Ondri");
    await shots(app, "update-refused");
  });

  it("installs the file signed for 9.9.9 on this platform and starts again", async () => {
    site.offer = "new";
    await install(app);
    await waitFor(
      "the new release in place",
      () => site.installedText() === site.newRelease(),
      60_000,
    );
    expect(statSync(site.installed).mode & 0o111).not.toBe(0);
    expect(site.besideTheProgram()).toEqual(["ondri"]);
    await waitFor("the restart", () => app.log().includes("the program starts again"), 60_000);
  });
});

describe("closing the window while an update downloads", () => {
  const site = new ReleaseSite();
  let app: App;
  beforeAll(async () => {
    site.offer = "slow";
    app = await launch(site, "update-close");
  });
  afterAll(async () => {
    await app?.stop();
    await site.stop();
  });

  it("stops the download when asked, says so and leaves nothing behind", async () => {
    const s = app.session;
    await s.waitForText("Ondri 9.9.9 is ready", 30_000);
    await install(app);
    await s.waitForText("Downloading it now — the app restarts by itself when it is done.");
    await waitFor("the download beside the program", () => site.besideTheProgram().length === 2);
    await s.click(await s.findByText("Stop", "button"));
    await s.waitForText("The update was stopped. Nothing was changed.", 30_000);
    expect(await s.findAll(".update-dialog")).toHaveLength(0);
    await shots(app, "update-stopped");
    expect(site.installedText()).toBe(OLD_BUILD);
    expect(site.besideTheProgram()).toEqual(["ondri"]);
    expect(await s.findAll(".update-bar button")).not.toHaveLength(0);
  });

  it("ends the program at once and installs nothing", async () => {
    const s = app.session;
    await s.waitForText("Ondri 9.9.9 is ready", 30_000);
    await install(app);
    await s.waitForText("Downloading it now — the app restarts by itself when it is done.");
    // The program, and the download beside it.
    await waitFor("the download beside the program", () => site.besideTheProgram().length === 2);
    await shots(app, "update-downloading");
    expect(site.besideTheProgram()).toHaveLength(2);
    const pid = app.window.pid();
    // A real click: the window is gone before WebDriver could answer one of its own.
    const close = await s.rect('[aria-label="Close window"]');
    await app.window.click(close.x + close.width / 2, close.y + close.height / 2);
    await waitFor("the program to end", () => !running(pid), 30_000);
    expect(app.display.hasWindow("Ondri")).toBe(false);
    expect(site.installedText()).toBe(OLD_BUILD);
    expect(site.besideTheProgram()).toEqual(["ondri"]);
    const log = app.log();
    expect(log).not.toMatch(/Segmentation|AddressSanitizer|core dumped|terminate called/);
    expect(existsSync(site.installed)).toBe(true);
  });
});

describe("an update for a copy the system's package manager installed", () => {
  const site = new ReleaseSite();
  let app: App;
  beforeAll(async () => {
    site.offer = "new";
    // The marker the package installs, where the install rules put it from the program's folder.
    const marker = join(dirname(site.installed), "../share/ondri/package-managed");
    mkdirSync(dirname(marker), { recursive: true });
    writeFileSync(marker, "");
    app = await launch(site, "update-package-managed");
  });
  afterAll(async () => {
    await app?.stop();
    await site.stop();
  });

  it("says the release is out and that the package manager installs it, and replaces nothing", async () => {
    const s = app.session;
    await s.waitForText("Ondri 9.9.9 is out", 30_000);
    const dialog = await s.text(".update-dialog");
    expect(dialog).toContain("installed by your system's package manager");
    expect(dialog).toContain("A release to install.");
    const buttons = await s.findAll(".update-dialog .update-buttons button");
    expect(buttons).toHaveLength(1);
    expect(await s.text(buttons[0]!)).toBe("Got it");
    await shots(app, "update-package-managed");
    await s.click(buttons[0]!);
    await s.waitForText("Ondri 9.9.9 is out.");
    expect(await s.text(".update-bar")).toContain("Your system's package manager installs it");
    expect(await s.findAll(".update-bar button")).toHaveLength(1);
    await shots(app, "update-package-managed-bar");
    // The Settings page's Updates card says the same, and offers no install either.
    await s.click(await s.findByText("Settings", "button"));
    await s.waitForTitle("Settings | Ondri");
    await s.click("#settings-tab-about");
    await s.waitForText("Version 9.9.9 is available");
    await s.waitForText("Your system's package manager installs them.");
    const offered = await s.execute<boolean>(() =>
      [...document.querySelectorAll("button")].some((b) =>
        b.textContent?.includes("Install and restart"),
      ),
    );
    expect(offered).toBe(false);
    await shots(app, "update-package-managed-settings");
    expect(site.installedText()).toBe(OLD_BUILD);
    expect(site.besideTheProgram()).toEqual(["ondri"]);
  });
});
