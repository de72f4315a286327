/**
 * A throwaway PostgreSQL 15 for the contract tests: its own data folder and
 * socket under a temporary folder, no TCP port, no system service, stopped and
 * removed at the end. Run as root (CI), the server runs as `nobody`, since
 * PostgreSQL refuses to run as root.
 *
 * Its superuser is supabase_admin, as on the hosted service, so that the
 * project role the migrations are applied as (postgres, made by the service's
 * stand-in) is no superuser and owns none of the service's tables.
 *
 * Four databases: "ondri" deployed by backend/README.md's commands,
 * "ondri_earlier" holding an earlier release of the schema,
 * "ondri_upgraded", that earlier release brought to the newest by the same
 * commands, and "ondri_upgraded_again", the newest turned into the earlier
 * release's shape by testing/without_optional_columns.sql and brought along
 * again.
 */
import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { chmodSync, chownSync, existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir, userInfo } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import pg from "pg";

const backend = resolve(fileURLToPath(new URL(".", import.meta.url)), "..");
const SUPERUSER = "supabase_admin";
/** The project's own role, as on the hosted service: the migrations are applied as it. */
export const PROJECT_ROLE = "postgres";
const STAND_IN = join(backend, "testing", "supabase_stand_in.sql");

function binDir(): string {
  const explicit = process.env.ONDRI_PG_BIN;
  if (explicit) return explicit;
  const dir = "/usr/lib/postgresql/15/bin";
  if (!existsSync(join(dir, "postgres"))) {
    throw new Error("PostgreSQL 15 is not installed (Debian package postgresql-15): run scripts/install-deps.sh");
  }
  return dir;
}

/** The account the server runs as, and how to run a program as it. */
function runAs(): { uid: number; gid: number; wrap: (program: string, args: string[]) => [string, string[]] } {
  const me = userInfo();
  if (me.uid !== 0) return { uid: me.uid, gid: me.gid, wrap: (p, a) => [p, a] };
  const uid = Number(execFileSync("id", ["-u", "nobody"], { encoding: "utf8" }).trim());
  const gid = Number(execFileSync("id", ["-g", "nobody"], { encoding: "utf8" }).trim());
  return { uid, gid, wrap: (p, a) => ["setpriv", [`--reuid=${uid}`, `--regid=${gid}`, "--clear-groups", p, ...a]] };
}

export type ServerInfo = {
  socketDir: string;
  /** The cluster's superuser. */
  user: string;
  databases: { current: string; earlier: string; upgraded: string; upgradedAgain: string };
};

async function waitForServer(socketDir: string, server: ChildProcess, log: () => string): Promise<void> {
  const deadline = Date.now() + 30_000;
  for (;;) {
    if (server.exitCode !== null) throw new Error(`PostgreSQL stopped while starting:\n${log()}`);
    const client = new pg.Client({ host: socketDir, user: SUPERUSER, database: "postgres" });
    try {
      await client.connect();
      await client.end();
      return;
    } catch {
      await client.end().catch(() => {});
      if (Date.now() > deadline) throw new Error(`PostgreSQL did not start within 30 s:\n${log()}`);
      await new Promise((done) => setTimeout(done, 100));
    }
  }
}

/** Applies files in order: the service's stand-in as the superuser, every other as the project role. */
async function applyFiles(database: string, socketDir: string, files: string[]): Promise<void> {
  for (const file of files) {
    const client = new pg.Client({ host: socketDir, user: file === STAND_IN ? SUPERUSER : PROJECT_ROLE, database });
    await client.connect();
    try {
      await client.query(readFileSync(file, "utf8"));
    } catch (error) {
      throw new Error(`${file}: ${(error as Error).message}`);
    } finally {
      await client.end();
    }
  }
}

/** The migrations, in the order the migration tool applies them. */
export function migrationFiles(): string[] {
  const dir = join(backend, "migrations");
  return readdirSync(dir)
    .filter((name) => name.endsWith(".sql"))
    .sort()
    .map((name) => join(dir, name));
}

/**
 * The deployment commands of backend/README.md for plain PostgreSQL: the
 * fenced block after the line `<!-- deployment -->`, so that what the tests
 * stand up is what a deployer is told to do.
 */
export function readmeDeployment(): string {
  const text = readFileSync(join(backend, "README.md"), "utf8");
  const block = /<!-- deployment -->\s*```sh\n([\s\S]*?)```/.exec(text);
  if (!block) throw new Error("backend/README.md has no deployment block after <!-- deployment -->");
  return block[1]!.replace(/^ +/gm, "");
}

/** Runs the README's deployment commands from the repository's root on a database of the cluster. */
export function deploy(cluster: { socketDir: string; user: string }, database: string): void {
  const url = (user: string) => `postgresql:///${database}?host=${encodeURIComponent(cluster.socketDir)}&user=${user}`;
  try {
    execFileSync("bash", ["-euo", "pipefail", "-c", readmeDeployment()], {
      cwd: resolve(backend, ".."),
      env: { ...process.env, SUPERUSER_URL: url(cluster.user), DATABASE_URL: url(PROJECT_ROLE) },
      stdio: "pipe",
    });
  } catch (error) {
    const failure = error as { stderr?: Buffer; stdout?: Buffer; message: string };
    throw new Error(`the README's deployment failed on ${database}: ${failure.stderr?.toString() || failure.message}`);
  }
}

/**
 * An earlier release as it was deployed before migrations were recorded: the
 * service's stand-in and the first migrations applied as plain files, less the
 * optional column groups of a still earlier one.
 */
export function earlierFiles(): string[] {
  return [
    STAND_IN,
    ...migrationFiles().filter((file) => /\/000[1-7]_[^/]+\.sql$/.test(file)),
    join(backend, "testing", "without_optional_columns.sql"),
  ];
}

export type Cluster = { socketDir: string; user: string; stop: () => Promise<void> };

/** A throwaway PostgreSQL without databases of ours yet. */
export async function startCluster(): Promise<Cluster> {
  const bin = binDir();
  const who = runAs();
  const root = mkdtempSync(join(tmpdir(), "ondri-pg-"));
  chmodSync(root, 0o700);
  chownSync(root, who.uid, who.gid);
  const data = join(root, "data");

  const [initProgram, initArgs] = who.wrap(join(bin, "initdb"), [
    "-D", data, "-U", SUPERUSER, "--auth=trust", "--encoding=UTF8", "--locale=C", "--no-sync",
  ]);
  execFileSync(initProgram, initArgs, { stdio: "pipe" });

  let output = "";
  const [program, args] = who.wrap(join(bin, "postgres"), [
    "-D", data, "-k", root, "-c", "listen_addresses=", "-c", "fsync=off", "-c", "synchronous_commit=off",
    "-c", "full_page_writes=off", "-c", "max_connections=60", "-c", "TimeZone=UTC",
  ]);
  const server = spawn(program, args, { stdio: ["ignore", "pipe", "pipe"] });
  server.stdout?.on("data", (chunk) => (output += chunk));
  server.stderr?.on("data", (chunk) => (output += chunk));

  const stop = async () => {
    if (server.exitCode === null) {
      const exited = new Promise((done) => server.once("exit", done));
      server.kill("SIGINT"); // fast shutdown
      await Promise.race([exited, new Promise((done) => setTimeout(done, 10_000))]);
      if (server.exitCode === null) server.kill("SIGKILL");
    }
    rmSync(root, { recursive: true, force: true });
  };
  try {
    await waitForServer(root, server, () => output);
  } catch (error) {
    await stop();
    throw error;
  }
  return { socketDir: root, user: SUPERUSER, stop };
}

/** A new database in the cluster: deployed as the README says, or holding `files` applied in order. */
export async function createDatabase(cluster: { socketDir: string; user: string }, name: string, files?: string[]): Promise<void> {
  const admin = new pg.Client({ host: cluster.socketDir, user: SUPERUSER, database: "postgres" });
  await admin.connect();
  try {
    await admin.query(`create database ${name}`);
  } finally {
    await admin.end();
  }
  if (files) await applyFiles(name, cluster.socketDir, files);
  else deploy(cluster, name);
}

export async function startServer(): Promise<{ info: ServerInfo; stop: () => Promise<void> }> {
  const cluster = await startCluster();
  try {
    await createDatabase(cluster, "ondri");
    await createDatabase(cluster, "ondri_earlier", earlierFiles());
    // The earlier release brought to the newest by the README's own commands.
    await createDatabase(cluster, "ondri_upgraded", earlierFiles());
    deploy(cluster, "ondri_upgraded");
    // The newest, turned back into the earlier release's shape, brought along again.
    await createDatabase(cluster, "ondri_upgraded_again");
    await applyFiles("ondri_upgraded_again", cluster.socketDir, [join(backend, "testing", "without_optional_columns.sql")]);
    deploy(cluster, "ondri_upgraded_again");
  } catch (error) {
    await cluster.stop();
    throw error;
  }
  return {
    info: {
      socketDir: cluster.socketDir,
      user: cluster.user,
      databases: { current: "ondri", earlier: "ondri_earlier", upgraded: "ondri_upgraded", upgradedAgain: "ondri_upgraded_again" },
    },
    stop: cluster.stop,
  };
}
