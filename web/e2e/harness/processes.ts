/**
 * Helper processes of a run (X server, window manager, WebDriver), each the leader of a process
 * group of its own, so that stopping one also ends what it started (the driver's program and
 * WebKit's helper processes). Whatever is still running when the test process ends is killed.
 */
import { spawn, spawnSync, type ChildProcess, type SpawnOptions } from "node:child_process";
import { openSync, closeSync } from "node:fs";

const running = new Set<Started>();

export class Started {
  readonly exited: Promise<number | null>;
  private done = false;

  constructor(
    readonly name: string,
    readonly child: ChildProcess,
  ) {
    this.exited = new Promise((resolve) => {
      child.once("exit", (code, signal) => {
        this.done = true;
        running.delete(this);
        resolve(code ?? (signal ? null : 0));
      });
      child.once("error", () => {
        this.done = true;
        running.delete(this);
        resolve(null);
      });
    });
    running.add(this);
  }

  get pid(): number {
    return this.child.pid ?? -1;
  }

  get alive(): boolean {
    return !this.done;
  }

  /** SIGTERM to the whole group, SIGKILL after `graceMs`; resolves once the leader has ended. */
  async stop(graceMs = 5000): Promise<void> {
    if (this.done) {
      killGroup(this.pid, "SIGKILL");
      return;
    }
    killGroup(this.pid, "SIGTERM");
    const ended = await Promise.race([
      this.exited.then(() => true),
      sleep(graceMs).then(() => false),
    ]);
    // The leader may be gone while members of its group live on; they go too.
    killGroup(this.pid, "SIGKILL");
    if (!ended) await this.exited;
  }
}

function killGroup(pid: number, signal: NodeJS.Signals): void {
  if (pid <= 0) return;
  try {
    process.kill(-pid, signal);
  } catch {
    // The group is gone already.
  }
}

export type StartOptions = { env?: NodeJS.ProcessEnv; log?: string; extraFds?: number };

/** Starts `command` as a group leader, its output appended to the file `log` (or dropped). */
export function start(
  name: string,
  command: string,
  args: string[],
  options: StartOptions = {},
): Started {
  const out = options.log ? openSync(options.log, "a") : "ignore";
  const stdio: SpawnOptions["stdio"] = ["ignore", out, out];
  for (let i = 0; i < (options.extraFds ?? 0); i++) stdio.push("pipe");
  const child = spawn(command, args, { detached: true, env: options.env ?? process.env, stdio });
  if (typeof out === "number") closeSync(out);
  return new Started(name, child);
}

/** Runs a short tool to its end and gives its standard output; throws when it fails. */
export function run(
  command: string,
  args: string[],
  env: NodeJS.ProcessEnv,
  timeoutMs = 15000,
): string {
  const result = spawnSync(command, args, { env, encoding: "utf8", timeout: timeoutMs });
  if (result.error) throw result.error;
  if (result.status !== 0)
    throw new Error(
      `${command} ${args.join(" ")} failed (${result.status}): ${result.stderr.trim()}`,
    );
  return result.stdout;
}

export function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

/**
 * How long a step doing real work (reading or writing a package, an import, a restore, a job
 * stopping) may take before it counts as hung: on a two-core machine beside other suites such a
 * step takes many times what it takes alone.
 */
export const WORK_MS = 180_000;

/** Polls `check` until it gives a value other than undefined/false, or fails after `timeoutMs`. */
const describe = (error: unknown): string =>
  error instanceof Error ? error.message : JSON.stringify(error);

export async function waitFor<T>(
  what: string,
  check: () => T | undefined | false | Promise<T | undefined | false>,
  timeoutMs = 30_000,
  everyMs = 100,
): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  let last: unknown;
  for (;;) {
    try {
      const value = await check();
      if (value !== undefined && value !== false) return value;
    } catch (error) {
      last = error;
    }
    if (Date.now() > deadline)
      throw new Error(`timed out waiting for ${what}${last ? `: ${describe(last)}` : ""}`);
    await sleep(everyMs);
  }
}

function killAll(): void {
  for (const p of running) killGroup(p.pid, "SIGKILL");
}
process.once("exit", killAll);
for (const signal of ["SIGINT", "SIGTERM", "SIGHUP"] as const) {
  process.once(signal, () => {
    killAll();
    process.exit(128 + (signal === "SIGINT" ? 2 : signal === "SIGTERM" ? 15 : 1));
  });
}
