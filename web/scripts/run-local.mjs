/**
 * `make run BACKEND=local`: the program with the whole backend on this machine. Starts the
 * loopback front over a throwaway PostgreSQL (backend/testing/local.ts), builds the program with
 * the front's address and key in its web interface (the make command given after the build
 * folder), starts it pointed at the front, and throws the front and its database away when the
 * window closes (or this is interrupted).
 *
 *   node scripts/run-local.mjs BUILD_DIR MAKE [ARGS...]
 */
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

// The environment as it was given: loading the backend's modules through Vite sets NODE_ENV for
// its own development mode, which would make the program's build a development build.
const given = { ...process.env };
const { runnerImport } = await import("vite");

const web = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const repo = resolve(web, "..");
const [buildDir, ...make] = process.argv.slice(2);
if (!buildDir || make.length === 0) {
  console.error("usage: node scripts/run-local.mjs BUILD_DIR MAKE [ARGS...]");
  process.exit(2);
}

// An interrupt (Ctrl+C reaches every process of the terminal's group) ends the running step,
// never this script before the backend is thrown away.
let child = null;
let interrupted = false;
for (const signal of ["SIGINT", "SIGTERM", "SIGHUP"])
  process.on(signal, () => {
    interrupted = true;
    child?.kill(signal);
  });

/** Runs a program to its end: its exit status, 1 when a signal ended it. */
function run(command, args, env) {
  return new Promise((done, failed) => {
    child = spawn(command, args, { stdio: "inherit", env });
    child.on("error", failed);
    child.on("exit", (code, signal) => {
      child = null;
      done(code ?? (signal ? 1 : 0));
    });
  });
}

const { module: local } = await runnerImport(join(repo, "backend/testing/local.ts"), {
  configFile: false,
  // The front lives beside the schema but uses this folder's modules: PostgreSQL's client is
  // found from here, and loaded by Node as it is.
  root: web,
  logLevel: "warn",
  cacheDir: join(web, "node_modules/.vite-local"),
  resolve: { dedupe: ["pg"] },
});
console.log("Starting the local backend (PostgreSQL and the loopback front)…");
const backend = await local.startLocalBackend();
// The program's settings and web view data for this backend only: its sessions mean nothing to
// another one. The game folders and restore points are the player's own, as in every run.
const data = mkdtempSync(join(tmpdir(), "ondri-local-data-"));
let status = 1;
try {
  if (!interrupted)
    status = await run(make[0], make.slice(1), { ...given, ...backend.webBuildEnv });
  if (status === 0 && !interrupted) {
    const { email, password } = local.LOCAL_PLAYER;
    console.log(
      `Local backend at ${backend.front.url}: sign in as ${email} (password ${password}),` +
        " or register any address (no mail is sent). It is thrown away when the window closes.",
    );
    status = await run(join(resolve(buildDir), "ondri"), [], {
      ...given,
      ...backend.programEnv,
      ONDRI_DATA_DIR: data,
    });
  }
} finally {
  await backend.stop();
  rmSync(data, { recursive: true, force: true });
  console.log("The local backend is stopped and its database is gone.");
}
process.exit(status);
