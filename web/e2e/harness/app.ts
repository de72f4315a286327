/**
 * The program in a real window: a private X server with openbox, WebKitWebDriver, and the built
 * `ondri` started by the driver in a throwaway home (its data, logs, settings and program folder
 * all inside the run's folder). `launch` gives the session, the X window and the folders;
 * `stop` ends every process it started.
 */
import {
  chmodSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { spawnSync } from "node:child_process";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { Display, type XWindow } from "./display";
import { run, waitFor } from "./processes";
import { Driver, type Session } from "./webdriver";

const here = dirname(fileURLToPath(import.meta.url));

/** The build folder: ONDRI_BUILD_DIR, else the repository's build/. */
export function buildDir(): string {
  return process.env.ONDRI_BUILD_DIR ?? resolve(here, "../../../build");
}

export type LaunchOptions = {
  /** Names the run's screenshot folder. */
  name?: string;
  /** More command-line arguments for the program. */
  args?: string[];
  /** More environment for the program (settings, loopback service addresses). */
  env?: Record<string, string>;
  /** Runs before the program starts, with the run's folders (write fixtures, settings). */
  prepare?: (folders: Folders) => void | Promise<void>;
  /**
   * Script run in the page at the start of every load, before the interface's own (as an init
   * script of a browser test): `window.__ONDRI_MEMORY_BACKEND__ = {…}` and the like.
   */
  initScript?: string;
  /**
   * The folder of an earlier run, stopped with `keepFolders`: the program starts again over the
   * same home, as after a restart (its data, web view storage and settings as they were left).
   */
  root?: string;
  /**
   * Loopback servers whose certificate the web view accepts (the backend front's, whose throwaway
   * CA the native core trusts through ONDRI_TEST_CA_FILE): {host, certificateFile} each.
   */
  certificates?: { host: string; certificateFile: string }[];
};

export type Folders = {
  /** The run's own folder; removed at stop unless ONDRI_E2E_KEEP is set. */
  root: string;
  /** HOME of the program; its XDG folders are inside. */
  home: string;
  /** ONDRI_PROGRAM_DIR: backups, exports, pictures. */
  program: string;
  /** Where the program's data (store files, web view data) lives. */
  data: string;
  /** Where screenshots go (kept after the run). */
  artifacts: string;
};

/** Builds a game installation with tools/fixtures into `dir`; flags as `ondri-fixture` takes them. */
export function makeFixture(dir: string, flags: string[] = []): string {
  // A guard against a hung generator, not a timing: a large installation takes a minute on a
  // loaded two-core machine.
  run(join(buildDir(), "ondri-fixture"), [dir, ...flags], process.env, 300_000);
  return dir;
}

/**
 * The user's browser in the throwaway home: a script registered for http, https and mailto that
 * writes each address it is given to a file (read with `App.openedUrls`).
 */
function installBrowser(root: string, home: string): void {
  const script = join(root, "browser.sh");
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${join(root, "opened.txt")}'\n`);
  chmodSync(script, 0o755);
  const apps = join(home, ".local/share/applications");
  mkdirSync(apps, { recursive: true });
  const types = ["x-scheme-handler/http", "x-scheme-handler/https", "x-scheme-handler/mailto"];
  writeFileSync(
    join(apps, "e2e-browser.desktop"),
    `[Desktop Entry]\nType=Application\nName=Test browser\nExec=${script} %u\nMimeType=${types.join(";")};\nNoDisplay=true\n`,
  );
  mkdirSync(join(home, ".config"), { recursive: true });
  writeFileSync(
    join(home, ".config/mimeapps.list"),
    `[Default Applications]\n${types.map((t) => `${t}=e2e-browser.desktop`).join("\n")}\n`,
  );
}

export type Answer =
  { ok: true; value: unknown } | { ok: false; error: unknown } | { timedOut: true };

export class App {
  private constructor(
    readonly folders: Folders,
    readonly display: Display,
    readonly driver: Driver,
    readonly session: Session,
    readonly window: XWindow,
    private readonly logFile: string,
    private readonly env: NodeJS.ProcessEnv,
    private readonly binary: string,
  ) {}

  static async launch(options: LaunchOptions = {}): Promise<App> {
    const root = options.root ?? mkdtempSync(join(tmpdir(), "ondri-e2e-"));
    const home = join(root, "home");
    const folders: Folders = {
      root,
      home,
      program: join(root, "program"),
      data: join(home, ".local/share/app.ondri.desktop"),
      artifacts: join(
        process.env.ONDRI_E2E_ARTIFACTS ?? join(buildDir(), "e2e-artifacts"),
        options.name ?? "run",
      ),
    };
    for (const d of [home, join(home, "run"), folders.program, folders.artifacts])
      mkdirSync(d, { recursive: true, mode: 0o700 });
    installBrowser(root, home);
    const logFile = join(root, "program.log");
    let display: Display | null = null;
    let driver: Driver | null = null;
    try {
      await options.prepare?.(folders);
      const binary = process.env.ONDRI_BINARY ?? join(buildDir(), "ondri");
      if (!existsSync(binary)) throw new Error(`no program at ${binary}: build it first`);
      display = await Display.start(root);
      const env: NodeJS.ProcessEnv = {
        ...display.env(),
        HOME: home,
        XDG_RUNTIME_DIR: join(home, "run"),
        XDG_DATA_HOME: join(home, ".local/share"),
        XDG_CONFIG_HOME: join(home, ".config"),
        XDG_CACHE_HOME: join(home, ".cache"),
        NO_AT_BRIDGE: "1",
        ONDRI_PROGRAM_DIR: folders.program,
        ...(options.initScript ? { ONDRI_AUTOMATION_SCRIPT: options.initScript } : {}),
        // No test asks the real update feed: a port that refuses reads as a feed out of reach.
        ONDRI_UPDATE_ENDPOINT: "http://127.0.0.1:9/latest.json",
        ...options.env,
      };
      driver = await Driver.start(env, logFile);
      const session = await driver.session(binary, options.args ?? [], options.certificates);
      const window = await display.window("Ondri");
      const app = new App(folders, display, driver, session, window, logFile, env, binary);
      await app.waitUntilShown();
      return app;
    } catch (error) {
      const log = existsSync(logFile) ? readFileSync(logFile, "utf8").slice(-4000) : "";
      await driver?.stop();
      await display?.stop();
      // A launch that failed leaves nothing behind, whatever step it failed at.
      if (!process.env.ONDRI_E2E_KEEP) rmSync(root, { recursive: true, force: true });
      throw new Error(`${String(error)}\n--- program output ---\n${log}`, { cause: error });
    }
  }

  /**
   * Starts the program a second time as the user's browser or desktop would (same home, display
   * and runtime folder), with `args` as its command line; it hands them to the running program
   * and ends. Gives its exit status.
   */
  launchAgain(args: string[], timeoutMs = 60_000): number | null {
    const result = spawnSync(this.binary, args, {
      env: this.env,
      timeout: timeoutMs,
      stdio: ["ignore", "ignore", "ignore"],
    });
    if (result.error) throw result.error;
    return result.status;
  }

  /** The addresses the program handed to the user's browser, in order. */
  openedUrls(): string[] {
    const file = join(this.folders.root, "opened.txt");
    return existsSync(file) ? readFileSync(file, "utf8").split("\n").filter(Boolean) : [];
  }

  /** Everything the program (and the driver) wrote so far. */
  log(): string {
    return existsSync(this.logFile) ? readFileSync(this.logFile, "utf8") : "";
  }

  /**
   * Loads the interface afresh, as a new start of the program would, and waits for the first
   * render of the new document: until the reload has replaced the old one, the old one still
   * passes `waitUntilShown`, and a step taken then finds nothing.
   */
  async reload(timeoutMs = 60_000): Promise<void> {
    type Marked = { __ondriBeforeReload?: boolean };
    await this.session
      .execute(() => {
        (window as Marked).__ondriBeforeReload = true;
        location.reload();
      })
      .catch(() => undefined);
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const old = await this.session
        .execute<boolean>(() => (window as Marked).__ondriBeforeReload === true)
        .catch(() => true);
      if (!old) break;
      if (Date.now() > deadline) throw new Error("the interface was not loaded again");
      await new Promise((r) => setTimeout(r, 100));
    }
    await this.waitUntilShown(timeoutMs);
  }

  /** Waits for the interface's first render ("root" has content and the title is set). */
  async waitUntilShown(timeoutMs = 60_000): Promise<void> {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const ready = await this.session
        .execute<boolean>(
          () =>
            (document.getElementById("root")?.children.length ?? 0) > 0 &&
            document.title.endsWith("Ondri"),
        )
        .catch(() => false);
      if (ready) return;
      if (Date.now() > deadline) throw new Error("the interface did not render");
      await new Promise((r) => setTimeout(r, 100));
    }
  }

  /**
   * Sends one call through the page's transport, as the bridge does, with `argsText` as the
   * arguments' exact JSON text (so a test can send what JSON.stringify never writes), and gives
   * the answer. `through: "webkit"` posts to WebKit's own handler instead, which the shell refuses.
   */
  async call(
    cmd: string,
    argsText = "{}",
    options: { through?: "bridge" | "webkit"; timeoutMs?: number } = {},
  ): Promise<Answer> {
    return this.session.executeAsync<Answer>(
      async (cmd: string, argsText: string, through: string, timeoutMs: number) => {
        type Tap = { waiting: Map<number, (m: unknown) => void>; next: number; deaf?: boolean };
        const w = window as unknown as { __e2eTap?: Tap; __ondri_receive?: (text: string) => void };
        if (!w.__e2eTap) {
          // Answers to the harness's ids are taken out; the rest go to the interface's receiver.
          const tap: Tap = { waiting: new Map(), next: 2 ** 40 };
          let app = w.__ondri_receive;
          const receive = (text: string) => {
            let m: { id?: unknown } | null;
            try {
              m = JSON.parse(text) as { id?: unknown };
            } catch {
              m = null;
            }
            if (m && typeof m.id === "number" && tap.waiting.has(m.id)) {
              const done = tap.waiting.get(m.id)!;
              tap.waiting.delete(m.id);
              done(m);
              return;
            }
            if (!tap.deaf) app?.(text);
          };
          Object.defineProperty(window, "__ondri_receive", {
            configurable: true,
            get: () => receive,
            set: (f: (text: string) => void) => {
              app = f;
            },
          });
          w.__e2eTap = tap;
        }
        const tap = w.__e2eTap;
        const id = tap.next++;
        const text = `{"id":${id},"cmd":${JSON.stringify(cmd)},"args":${argsText}}`;
        return new Promise((resolve) => {
          tap.waiting.set(id, (m) => {
            const { ok, value, error } = m as { ok: boolean; value?: unknown; error?: unknown };
            resolve(ok ? { ok: true, value: value ?? null } : { ok: false, error: error ?? null });
          });
          setTimeout(() => {
            if (tap.waiting.delete(id)) resolve({ timedOut: true });
          }, timeoutMs);
          const transport =
            through === "webkit"
              ? (
                  window as unknown as {
                    webkit: { messageHandlers: { ondri: { postMessage(t: string): void } } };
                  }
                ).webkit.messageHandlers.ondri
              : (window as unknown as { __ONDRI_IPC__: { postMessage(t: string): void } })
                  .__ONDRI_IPC__;
          transport.postMessage(text);
        });
      },
      cmd,
      argsText,
      options.through ?? "bridge",
      options.timeoutMs ?? 30_000,
    );
  }

  /**
   * From now until the next load the interface hears nothing from the shell (the harness's own
   * calls still get their answers): whatever the shell does meanwhile happens while no page
   * follows it, as if the interface were closed.
   */
  async deafenInterface(): Promise<void> {
    await this.call("app.version");
    await this.session.execute(() => {
      (window as unknown as { __e2eTap: { deaf?: boolean } }).__e2eTap.deaf = true;
    });
  }

  /**
   * Has WebKit collect the page's JavaScript objects at once (the program does so on SIGUSR2,
   * under automation only) and waits until an object the page has dropped is gone, which shows
   * that a full collection ran after the call. The program is asked again every few seconds, in
   * case a collection found the object still held (by a register or the stack it scans).
   */
  async collectGarbage(timeoutMs = 60000): Promise<void> {
    await this.session.execute(() => {
      (window as unknown as { __e2eDropped?: WeakRef<object> }).__e2eDropped = new WeakRef({
        dropped: true,
      });
    });
    const pid = this.window.pid();
    let askedAt = 0;
    await waitFor(
      "a garbage collection that takes a dropped object",
      async () => {
        if (Date.now() - askedAt > 3000) {
          process.kill(pid, "SIGUSR2");
          askedAt = Date.now();
        }
        return this.session.execute(
          () =>
            (window as unknown as { __e2eDropped?: WeakRef<object> }).__e2eDropped?.deref() ===
            undefined,
        );
      },
      timeoutMs,
      250,
    );
  }

  /**
   * Ends the session, the program, the driver, the window manager and the X server. The run's
   * folder goes too, unless `keepFolders` (to launch again over it) or ONDRI_E2E_KEEP.
   */
  async stop(options: { keepFolders?: boolean } = {}): Promise<void> {
    await this.session.end();
    await this.driver.stop();
    await this.display.stop();
    if (!options.keepFolders && !process.env.ONDRI_E2E_KEEP)
      rmSync(this.folders.root, { recursive: true, force: true });
  }
}
