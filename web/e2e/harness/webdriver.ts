/**
 * WebKitWebDriver and a small client of its W3C endpoints (fetch, JSON). The driver starts the
 * program itself, with "--automation", and its session drives the program's main view.
 */
import { writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { join } from "node:path";
import { sleep, start, waitFor, type Started } from "./processes";

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

export class WebDriverError extends Error {
  constructor(
    readonly status: number,
    readonly code: string,
    message: string,
  ) {
    super(`${code}: ${message}`);
  }
}

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      const port = typeof address === "object" && address ? address.port : 0;
      server.close(() => resolve(port));
    });
  });
}

async function request(
  url: string,
  method: string,
  body?: unknown,
  timeoutMs = 60000,
): Promise<unknown> {
  const response = await fetch(url, {
    method,
    headers: body === undefined ? {} : { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(timeoutMs),
  });
  const text = await response.text();
  const json = text ? (JSON.parse(text) as { value?: unknown }) : {};
  const value = json.value;
  if (!response.ok) {
    const error = (value ?? {}) as { error?: string; message?: string };
    throw new WebDriverError(
      response.status,
      error.error ?? "unknown error",
      error.message ?? text,
    );
  }
  return value ?? null;
}

export class Driver {
  private constructor(
    readonly url: string,
    private readonly process: Started,
  ) {}

  /** Starts the driver on a free loopback port; `env` is what the program it starts will see. */
  static async start(env: NodeJS.ProcessEnv, log: string): Promise<Driver> {
    for (let attempt = 0; ; attempt++) {
      const port = await freePort();
      const p = start("WebKitWebDriver", "WebKitWebDriver", [`--port=${port}`], { env, log });
      const url = `http://127.0.0.1:${port}`;
      try {
        await waitFor(
          "WebKitWebDriver",
          async () =>
            p.alive && (await request(`${url}/status`, "GET", undefined, 2000)) !== undefined,
          30_000,
        );
        return new Driver(url, p);
      } catch (error) {
        // Another process may have taken the port in between; try another.
        await p.stop(1000);
        if (attempt >= 3) throw error;
      }
    }
  }

  /** `certificates`: servers whose certificate the web view accepts, as {host, certificateFile}. */
  async session(
    binary: string,
    args: string[],
    certificates: { host: string; certificateFile: string }[] = [],
  ): Promise<Session> {
    const browserOptions = {
      binary,
      args: ["--automation", ...args],
      ...(certificates.length ? { certificates } : {}),
    };
    const value = (await request(`${this.url}/session`, "POST", {
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": browserOptions } },
    })) as { sessionId: string };
    return new Session(`${this.url}/session/${value.sessionId}`);
  }

  async stop(): Promise<void> {
    await this.process.stop(3000);
  }
}

export type Element = { readonly id: string; readonly selector: string };
export type Rect = { x: number; y: number; width: number; height: number };

/** One WebDriver session on the program's main view. */
export class Session {
  private ended = false;

  constructor(readonly url: string) {}

  private call(method: string, path: string, body?: unknown, timeoutMs?: number): Promise<unknown> {
    return request(`${this.url}${path}`, method, body, timeoutMs);
  }

  title(): Promise<string> {
    return this.call("GET", "/title") as Promise<string>;
  }

  currentUrl(): Promise<string> {
    return this.call("GET", "/url") as Promise<string>;
  }

  /** Loads `url` in the view and waits for it, as a browser's address bar does. */
  async navigate(url: string): Promise<void> {
    await this.call("POST", "/url", { url });
  }

  /** The first element matching the CSS selector; fails when there is none. */
  async find(selector: string): Promise<Element> {
    const value = (await this.call("POST", "/element", {
      using: "css selector",
      value: selector,
    })) as Record<string, string>;
    return { id: value[ELEMENT]!, selector };
  }

  async findAll(selector: string): Promise<Element[]> {
    const value = (await this.call("POST", "/elements", {
      using: "css selector",
      value: selector,
    })) as Record<string, string>[];
    return value.map((v) => ({ id: v[ELEMENT]!, selector }));
  }

  /** The first element of `tag` whose own text is `text` (blanks trimmed). */
  async findByText(text: string, tag = "*"): Promise<Element> {
    const literal = text.includes('"')
      ? `concat("${text.split('"').join(`", '"', "`)}")`
      : `"${text}"`;
    const value = (await this.call("POST", "/element", {
      using: "xpath",
      value: `//${tag}[normalize-space(.)=${literal}]`,
    }).catch(async (error: unknown) => {
      if (!(error instanceof WebDriverError) || error.code !== "no such element") throw error;
      const shown = await this.execute<string>(() => document.body.innerText).catch(() => "");
      throw new WebDriverError(
        error.status,
        error.code,
        `no ${tag} reads ${JSON.stringify(text)}; the page showed: ${JSON.stringify(shown)}`,
      );
    })) as Record<string, string>;
    return { id: value[ELEMENT]!, selector: `text=${text}` };
  }

  /** Waits until an element of `tag` reads `text`, as `findByText` finds it. */
  waitForByText(text: string, tag = "*", timeoutMs = 30_000): Promise<Element> {
    return waitFor(
      `a ${tag} reading "${text}"`,
      () => this.findByText(text, tag).catch(() => undefined),
      timeoutMs,
    );
  }

  /** Waits until the selector matches an element. */
  waitFor(selector: string, timeoutMs = 30_000): Promise<Element> {
    return waitFor(
      `an element ${selector}`,
      () => this.find(selector).catch(() => undefined),
      timeoutMs,
    );
  }

  /** Waits until the page's visible text holds `text`. */
  async waitForText(text: string, timeoutMs = 30_000): Promise<void> {
    let shown = "";
    try {
      await waitFor(
        `the text "${text}"`,
        async () => {
          shown = await this.execute<string>(() => document.body.innerText);
          return shown.includes(text);
        },
        timeoutMs,
      );
    } catch (error) {
      // What the page showed instead is most of what a failure on a machine far away can tell.
      throw new Error(`${(error as Error).message}; the page showed: ${JSON.stringify(shown)}`, {
        cause: error,
      });
    }
  }

  async waitForTitle(title: string, timeoutMs = 30_000): Promise<void> {
    let shown = "";
    try {
      await waitFor(
        `the title "${title}"`,
        async () => (shown = await this.title()) === title,
        timeoutMs,
      );
    } catch (error) {
      throw new Error(`${(error as Error).message}; the title was ${JSON.stringify(shown)}`, {
        cause: error,
      });
    }
  }

  private async element(target: Element | string): Promise<Element> {
    return typeof target === "string" ? this.waitFor(target) : target;
  }

  /**
   * Closes every notice on screen, in one page task: a notice closes itself after a while, so
   * one found first and clicked next may be gone by then. Waits until the closed ones have left.
   */
  async closeNotices(): Promise<void> {
    const closed = await this.execute<number>(() => {
      const buttons = [...document.querySelectorAll<HTMLButtonElement>(".toast-close")];
      for (const button of buttons) button.click();
      return buttons.length;
    });
    if (closed === 0) return;
    await waitFor(
      "the closed notices to leave",
      async () =>
        (await this.execute<number>(() => document.querySelectorAll(".toast-close").length)) === 0,
      30_000,
    ).catch(() => {
      // A new notice came meanwhile; the ones closed are gone all the same.
    });
  }

  /** WebDriver's click, inside the web view. Use the display's pointer for the window manager's view. */
  async click(target: Element | string): Promise<void> {
    const e = await this.element(target);
    await this.call("POST", `/element/${e.id}/click`, {});
  }

  /** Types into a text field (after what it holds). */
  async type(target: Element | string, text: string): Promise<void> {
    const e = await this.element(target);
    await this.call("POST", `/element/${e.id}/value`, { text });
  }

  /**
   * Empties a text field as a user does, selecting all and deleting, so that the page hears the
   * input event. (WebDriver's own clear sets the value behind the page's back: a React field keeps
   * its state, and a list it filters stays filtered.)
   */
  async clear(target: Element | string): Promise<void> {
    const e = await this.element(target);
    await this.call("POST", `/element/${e.id}/value`, { text: "\uE009a\uE000\uE003" });
    const value = await this.execute<string | null>((el: HTMLInputElement) => el.value ?? null, {
      [ELEMENT]: e.id,
    });
    if (value !== null && value !== "")
      throw new Error(`${e.selector} still holds "${value}" after clearing it`);
  }

  async text(target: Element | string): Promise<string> {
    const e = await this.element(target);
    return (await this.call("GET", `/element/${e.id}/text`)) as string;
  }

  async attribute(target: Element | string, name: string): Promise<string | null> {
    const e = await this.element(target);
    return (await this.call("GET", `/element/${e.id}/attribute/${encodeURIComponent(name)}`)) as
      string | null;
  }

  /** The element's box in CSS pixels of the view, which are the window's pixels at scale 1. */
  async rect(target: Element | string): Promise<Rect> {
    const e = await this.element(target);
    return (await this.call("GET", `/element/${e.id}/rect`)) as Rect;
  }

  /**
   * Runs `fn` in the page with `args` (JSON values) and gives what it returns. A function is sent
   * as its source text, so it sees only its arguments and the page's globals.
   */
  async execute<T = unknown>(
    fn: string | ((...args: never[]) => unknown),
    ...args: unknown[]
  ): Promise<T> {
    const script =
      typeof fn === "string" ? fn : `return (${fn.toString()}).apply(null, arguments);`;
    return (await this.call("POST", "/execute/sync", { script, args })) as T;
  }

  /** Like `execute`, for a function that returns a promise; a rejection fails the call. */
  async executeAsync<T = unknown>(
    fn: (...args: never[]) => Promise<unknown>,
    ...args: unknown[]
  ): Promise<T> {
    const script = `const done = arguments[arguments.length - 1];
Promise.resolve().then(() => (${fn.toString()}).apply(null, Array.prototype.slice.call(arguments, 0, -1)))
  .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error) + (error && error.stack ? ' at ' + error.stack : '') }));`;
    const result = (await this.call("POST", "/execute/async", { script, args })) as {
      ok: boolean;
      value?: T;
      error?: string;
    };
    if (!result.ok) throw new Error(`script failed: ${result.error}`);
    return result.value as T;
  }

  async setTimeouts(timeouts: {
    script?: number;
    implicit?: number;
    pageLoad?: number;
  }): Promise<void> {
    await this.call("POST", "/timeouts", timeouts);
  }

  async windowRect(): Promise<Rect> {
    return (await this.call("GET", "/window/rect")) as Rect;
  }

  async setWindowSize(width: number, height: number): Promise<void> {
    await this.call("POST", "/window/rect", { width, height });
    await waitFor(
      `a ${width}×${height} view`,
      async () => {
        const size = await this.execute<[number, number]>(() => [
          window.innerWidth,
          window.innerHeight,
        ]);
        return size[0] === width && size[1] === height;
      },
      10000,
    );
  }

  /**
   * Writes a PNG of the view to `path`. WebKit takes it after the page's next rendering update,
   * which an idle page never has, so one is caused by a 1-pixel element that is transparent
   * whether shown or hidden: the picture is the page's own. It flickers until the picture has
   * come back: on a loaded machine the request can reach WebKit long after any fixed number of
   * frames, and a screenshot left waiting holds up every later command of the session.
   */
  async screenshot(path: string): Promise<void> {
    await this.execute(() => {
      const dot = document.createElement("div");
      dot.style.cssText =
        "position:fixed;right:0;bottom:0;width:1px;height:1px;pointer-events:none;background:transparent;z-index:2147483647";
      document.documentElement.appendChild(dot);
      const holder = window as unknown as { __e2eShotDots?: Set<HTMLElement> };
      const dots = (holder.__e2eShotDots ??= new Set());
      dots.add(dot);
      // A bound, should the test never say the picture came.
      const until = Date.now() + 180_000;
      let frames = 0;
      const tick = () => {
        dot.style.visibility = frames++ % 2 ? "hidden" : "visible";
        if (dots.has(dot) && Date.now() < until) requestAnimationFrame(tick);
        else dot.remove();
      };
      tick();
    });
    try {
      const data = (await this.call("GET", "/screenshot", undefined, 120_000)) as string;
      writeFileSync(path, Buffer.from(data, "base64"));
    } finally {
      await this.execute(() => {
        (window as unknown as { __e2eShotDots?: Set<HTMLElement> }).__e2eShotDots?.clear();
      });
    }
  }

  /** Screenshots at each size, named `<name>-<w>x<h>.png` in `dir`; the window keeps the last size. */
  async screenshots(
    dir: string,
    name: string,
    sizes: [number, number][] = [
      [1280, 800],
      [1024, 640],
    ],
  ): Promise<string[]> {
    const paths: string[] = [];
    for (const [w, h] of sizes) {
      await this.setWindowSize(w, h);
      await sleep(300);
      const path = join(dir, `${name}-${w}x${h}.png`);
      await this.screenshot(path);
      paths.push(path);
    }
    return paths;
  }

  /** Ends the session; the driver then closes the program. Safe to call twice or after the program ended. */
  async end(): Promise<void> {
    if (this.ended) return;
    this.ended = true;
    try {
      await request(this.url, "DELETE", undefined, 10000);
    } catch {
      // The program may be gone already (its window was closed).
    }
  }
}
