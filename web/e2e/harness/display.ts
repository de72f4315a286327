/**
 * A private X server with an EWMH window manager (openbox), and real X input on it: pointer
 * moves, clicks and drags go through the X server (XTest), as a user's would, so the window
 * manager and GTK see them; WebDriver's own clicks stay inside the web view.
 */
import { join } from "node:path";
import { run, sleep, start, waitFor, type Started } from "./processes";

export type Geometry = { x: number; y: number; width: number; height: number };
export type WindowState = { maximized: boolean; minimized: boolean };

export class Display {
  private constructor(
    readonly name: string,
    private readonly server: Started,
    private readonly wm: Started,
  ) {}

  /** The server picks a display number no other server holds (-displayfd), so runs never collide. */
  static async start(dir: string, size = "1920x1080"): Promise<Display> {
    const server = start(
      "Xvfb",
      "Xvfb",
      ["-displayfd", "3", "-screen", "0", `${size}x24`, "-nolisten", "tcp", "-noreset"],
      {
        log: join(dir, "xvfb.log"),
        extraFds: 1,
      },
    );
    const number = await new Promise<string>((resolve, reject) => {
      let text = "";
      const pipe = server.child.stdio[3] as NodeJS.ReadableStream | null;
      if (!pipe) return reject(new Error("Xvfb gave no display pipe"));
      pipe.on("data", (chunk: Buffer) => {
        text += chunk.toString();
        if (text.includes("\n")) resolve(text.trim());
      });
      void server.exited.then(() => reject(new Error("Xvfb ended before it named its display")));
      setTimeout(() => reject(new Error("Xvfb named no display within 30 s")), 30_000).unref();
    });
    const name = `:${number}`;
    const env: NodeJS.ProcessEnv = { ...process.env, DISPLAY: name };
    delete env.WAYLAND_DISPLAY;
    const wm = start("openbox", "openbox", ["--sm-disable"], {
      env,
      log: join(dir, "openbox.log"),
    });
    const display = new Display(name, server, wm);
    // The manager puts its check window on the root early in its start, before it takes
    // windows. On two loaded cores a program's window mapped soon after was once never taken:
    // it stayed unmapped for good, the manager listing no client. So the manager counts as
    // ready only once it has taken a window of the harness's own.
    await waitFor(
      "openbox",
      () => /window id # 0x/.test(display.x("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"])),
      30_000,
    );
    await display.managesWindows(dir);
    return display;
  }

  /** Maps a probe window and waits until the manager lists it among its clients, then closes it. */
  private async managesWindows(dir: string): Promise<void> {
    const title = `ondri-probe-${process.pid}`;
    const probe = start("xmessage", "xmessage", ["-title", title, "-name", title, "probe"], {
      env: this.env(),
      log: join(dir, "probe.log"),
    });
    const managed = (): string[] => {
      try {
        return (this.x("xprop", ["-root", "_NET_CLIENT_LIST"]).match(/0x[0-9a-f]+/gi) ?? []).map(
          (id) => String(parseInt(id, 16)),
        );
      } catch {
        return [];
      }
    };
    let id: string;
    try {
      id = await waitFor(
        "the window manager to take a window",
        () => {
          try {
            const found = this.x("xdotool", ["search", "--name", `^${title}$`])
              .trim()
              .split("\n");
            return found.find((w) => managed().includes(w));
          } catch {
            return undefined;
          }
        },
        30_000,
      );
    } finally {
      await probe.stop(2000);
    }
    await waitFor("the probe window to go", () => !managed().includes(id), 30_000);
  }

  env(): NodeJS.ProcessEnv {
    const env: NodeJS.ProcessEnv = { ...process.env, DISPLAY: this.name };
    delete env.WAYLAND_DISPLAY;
    return env;
  }

  /** Runs an X tool (xdotool, xprop) against this display. */
  x(tool: string, args: string[]): string {
    return run(tool, args, this.env());
  }

  /** The visible top-level window titled exactly `title`. */
  async window(title: string, timeoutMs = 30_000): Promise<XWindow> {
    let lastFailure = "";
    try {
      const id = await waitFor(
        `a window titled ${title}`,
        () => {
          try {
            return (
              this.x("xdotool", ["search", "--onlyvisible", "--name", `^${title}$`])
                .trim()
                .split("\n")[0] || undefined
            );
          } catch (error) {
            // xdotool exits 1 when nothing matches; anything else is worth telling.
            lastFailure = error instanceof Error ? error.message : String(error);
            return undefined;
          }
        },
        timeoutMs,
      );
      return new XWindow(this, id);
    } catch (error) {
      throw new Error(
        `${error instanceof Error ? error.message : String(error)}\n` +
          `--- last search: ${lastFailure || "no failure"}\n--- windows on ${this.name}:\n` +
          this.windowsReport(title),
        { cause: error },
      );
    }
  }

  /** Every window titled `title`, mapped or not, with its map state, and the root's clients. */
  private windowsReport(title: string): string {
    const tell = (tool: string, args: string[]): string => {
      try {
        return this.x(tool, args).trim();
      } catch (error) {
        return error instanceof Error ? error.message : String(error);
      }
    };
    const ids = tell("xdotool", ["search", "--name", `^${title}$`]);
    const states = ids
      .split("\n")
      .filter((id) => /^\d+$/.test(id))
      .map(
        (id) =>
          `${id}: ${tell("xwininfo", ["-id", id])
            .split("\n")
            .filter((l) => /Map State|geometry/.test(l))
            .join("; ")}`,
      );
    return [
      `titled ${title}: ${ids || "none"}`,
      ...states,
      `managed: ${tell("xprop", ["-root", "_NET_CLIENT_LIST"])}`,
      `top level: ${tell("xwininfo", ["-root", "-children"]).split("\n").slice(0, 20).join(" | ")}`,
    ].join("\n");
  }

  /** Whether any window titled `title` is still on the display (mapped or not). */
  hasWindow(title: string): boolean {
    try {
      return this.x("xdotool", ["search", "--name", `^${title}$`]).trim() !== "";
    } catch {
      return false;
    }
  }

  async stop(): Promise<void> {
    await this.wm.stop(2000);
    await this.server.stop(2000);
  }
}

export class XWindow {
  constructor(
    readonly display: Display,
    readonly id: string,
  ) {}

  geometry(): Geometry {
    const out = this.display.x("xdotool", ["getwindowgeometry", "--shell", this.id]);
    const field = (k: string) => Number(new RegExp(`^${k}=(-?\\d+)`, "m").exec(out)?.[1] ?? NaN);
    return { x: field("X"), y: field("Y"), width: field("WIDTH"), height: field("HEIGHT") };
  }

  state(): WindowState {
    let net = "";
    let wm = "";
    try {
      net = this.display.x("xprop", ["-id", this.id, "_NET_WM_STATE"]);
      wm = this.display.x("xprop", ["-id", this.id, "WM_STATE"]);
    } catch {
      // A window that is gone has no state.
    }
    return {
      maximized:
        net.includes("_NET_WM_STATE_MAXIMIZED_VERT") &&
        net.includes("_NET_WM_STATE_MAXIMIZED_HORZ"),
      minimized: net.includes("_NET_WM_STATE_HIDDEN") || /window state: Iconic/.test(wm),
    };
  }

  pid(): number {
    return Number(this.display.x("xdotool", ["getwindowpid", this.id]).trim());
  }

  /** Moves the real pointer to (x, y) of the window's client area. */
  move(x: number, y: number): void {
    this.display.x("xdotool", [
      "mousemove",
      "--window",
      this.id,
      String(Math.round(x)),
      String(Math.round(y)),
    ]);
  }

  /** A real click (press and release) of `button` at (x, y): 1 primary, 3 secondary, 8 back, 9 forward. */
  async click(x: number, y: number, button = 1): Promise<void> {
    this.move(x, y);
    await sleep(50);
    this.display.x("xdotool", ["click", String(button)]);
  }

  /**
   * Presses the primary button at (x, y), moves by (dx, dy) in steps and releases it. With
   * `holdUntil`, the button stays down until that holds (or `holdMs` have passed): a drag the
   * program hands to the window manager only ends well once the manager has taken it.
   */
  async drag(
    x: number,
    y: number,
    dx: number,
    dy: number,
    options: { steps?: number; holdUntil?: () => boolean; holdMs?: number } = {},
  ): Promise<void> {
    const steps = options.steps ?? 10;
    this.move(x, y);
    await sleep(50);
    this.display.x("xdotool", ["mousedown", "1"]);
    // The page asks for the move on mouse-down; let that call reach the shell first.
    await sleep(300);
    for (let i = 0; i < steps; i++) {
      this.display.x("xdotool", [
        "mousemove_relative",
        "--",
        String(Math.round(dx / steps)),
        String(Math.round(dy / steps)),
      ]);
      await sleep(30);
    }
    await sleep(100);
    if (options.holdUntil) {
      const check = options.holdUntil;
      await waitFor("the drag taken", () => check(), options.holdMs ?? 30_000, 50).catch(() => {});
    }
    this.display.x("xdotool", ["mouseup", "1"]);
    await sleep(200);
  }

  /** Asks the window manager to show and focus the window (un-minimises it). */
  activate(): void {
    this.display.x("xdotool", ["windowactivate", this.id]);
  }

  /** Whether the window manager has made this the active window (the one keys go to). */
  isActive(): boolean {
    try {
      const active = this.display.x("xdotool", ["getactivewindow"]).trim();
      return active !== "" && Number(active) === Number(this.id);
    } catch {
      return false;
    }
  }

  /** Activates the window and waits until the window manager has given it the keyboard. */
  async focus(timeoutMs = 30_000): Promise<void> {
    await waitFor(
      "the window to take the keyboard",
      () => {
        if (this.isActive()) return true;
        this.activate();
        return false;
      },
      timeoutMs,
      200,
    );
  }
}
