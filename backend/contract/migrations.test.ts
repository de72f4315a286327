/**
 * The migration tool as a deployer runs it: each migration applied once and
 * recorded, a second run applying nothing, an edited migration stopping the
 * run, and a database without the service's own schemas told why.
 */
import { execFile, execFileSync } from "node:child_process";
import { appendFileSync, cpSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, inject, it } from "vitest";
import pg from "pg";
import { createDatabase, deploy, earlierFiles, migrationFiles, PROJECT_ROLE } from "./postgres-server";

const server = inject("postgres");
const backend = resolve(fileURLToPath(new URL(".", import.meta.url)), "..");
let made = 0;
// Each case stands a database up by the migrations: generous on a loaded machine.
const DEPLOYS = { timeout: 180_000 };

// The migrations are applied as the project role, as on the hosted service.
const urlOf = (database: string, user = PROJECT_ROLE) =>
  `postgresql:///${database}?host=${encodeURIComponent(server.socketDir)}&user=${user}`;

/** Runs a migrate.sh without waiting for it, for runs at the same time. */
function migrateAlongside(tool: string, database: string): Promise<{ status: number; output: string }> {
  return new Promise((done) => {
    execFile(tool, [urlOf(database)], { encoding: "utf8" }, (error, stdout, stderr) =>
      done({ status: error ? ((error as { code?: number }).code ?? 1) : 0, output: `${stdout}${stderr}` }),
    );
  });
}

function psql(database: string, sql: string, user = PROJECT_ROLE): { status: number; output: string } {
  try {
    return { status: 0, output: execFileSync("psql", [urlOf(database, user), "-X", "-q", "-v", "ON_ERROR_STOP=1", "-c", sql], { encoding: "utf8", stdio: "pipe" }) };
  } catch (error) {
    const failed = error as { status: number; stdout: string; stderr: string };
    return { status: failed.status, output: `${failed.stdout}${failed.stderr}` };
  }
}

/** Runs a migrate.sh on a database: its exit status and what it wrote. */
function migrate(tool: string, database: string): { status: number; output: string } {
  try {
    const output = execFileSync(tool, [urlOf(database)], { encoding: "utf8", stdio: "pipe" });
    return { status: 0, output };
  } catch (error) {
    const failed = error as { status: number; stdout: string; stderr: string };
    return { status: failed.status, output: `${failed.stdout}${failed.stderr}` };
  }
}

async function rows<T>(database: string, sql: string): Promise<T[]> {
  const client = new pg.Client({ host: server.socketDir, user: server.user, database });
  await client.connect();
  try {
    return (await client.query(sql)).rows as T[];
  } finally {
    await client.end();
  }
}

describe("the migration tool", () => {
  it("applies each migration once, in order, and records it with its checksum", DEPLOYS, async () => {
    const database = `ondri_migrations_${++made}`;
    await createDatabase(server, database);
    const recorded = await rows<{ name: string; sha256: string }>(database, "select name, sha256 from ondri_private.applied_migrations order by name");
    expect(recorded.map((r) => r.name)).toEqual(migrationFiles().map((f) => basename(f, ".sql")));
    expect(recorded.every((r) => /^[0-9a-f]{64}$/.test(r.sha256))).toBe(true);
    const again = migrate(join(backend, "migrate.sh"), database);
    expect(again).toEqual({ status: 0, output: "the schema is up to date (0 applied now)\n" });
  });

  it("stops at a migration edited after it was applied, and changes nothing", DEPLOYS, async () => {
    const database = `ondri_migrations_${++made}`;
    await createDatabase(server, database);
    const copy = mkdtempSync(join(tmpdir(), "ondri-migrate-"));
    try {
      cpSync(join(backend, "migrate.sh"), join(copy, "migrate.sh"));
      cpSync(join(backend, "migrations"), join(copy, "migrations"), { recursive: true });
      const [first] = migrationFiles();
      appendFileSync(join(copy, "migrations", basename(first!)), "\n-- edited\n");
      const edited = migrate(join(copy, "migrate.sh"), database);
      expect(edited.status).toBe(1);
      expect(edited.output).toContain(`${basename(first!, ".sql")} was changed after it was applied here`);
      expect(await rows(database, "select count(*)::int as n from ondri_private.applied_migrations")).toEqual([{ n: migrationFiles().length }]);
    } finally {
      rmSync(copy, { recursive: true, force: true });
    }
  });

  it("lets runs at the same time wait for each other: each finds what the other applied, and neither fails", DEPLOYS, async () => {
    const database = `ondri_migrations_${++made}`;
    await createDatabase(server, database, [join(backend, "testing", "supabase_stand_in.sql")]);
    const tool = join(backend, "migrate.sh");
    const runs = await Promise.all([migrateAlongside(tool, database), migrateAlongside(tool, database)]);
    for (const run of runs) {
      expect(run.status, run.output).toBe(0);
      expect(run.output).toMatch(/the schema is up to date \(\d+ applied now\)\n$/);
    }
    const applied = runs.map((run) => Number(/\((\d+) applied now\)/.exec(run.output)![1]));
    expect(applied[0]! + applied[1]!).toBe(migrationFiles().length);
    expect(await rows(database, "select count(*)::int as n from ondri_private.applied_migrations")).toEqual([{ n: migrationFiles().length }]);
  });

  it("applies the migrations as a project role that owns none of the service's tables, which it cannot alter", DEPLOYS, async () => {
    const database = `ondri_migrations_${++made}`;
    await createDatabase(server, database);
    const owners = await rows<{ t: string; owner: string }>(database, "select c.oid::regclass::text as t, c.relowner::regrole::text as owner from pg_class c where c.oid in ('storage.objects'::regclass, 'storage.buckets'::regclass, 'auth.users'::regclass) order by 1");
    expect(owners).toEqual([
      { t: "auth.users", owner: "supabase_auth_admin" },
      { t: "storage.buckets", owner: "supabase_storage_admin" },
      { t: "storage.objects", owner: "supabase_storage_admin" },
    ]);
    expect(await rows(database, "select count(*)::int as n from pg_policies where schemaname = 'storage' and tablename = 'objects'")).toEqual([{ n: 4 }]);
    for (const statement of [
      "alter table storage.objects add column stray integer",
      "alter table storage.objects disable row level security",
      "alter table auth.users add column stray integer",
      "drop trigger objects_ondri_name on storage.objects",
    ]) {
      const refused = psql(database, statement);
      expect(refused.status === 0, statement).toBe(false);
      expect(refused.output).toMatch(/must be owner/);
    }
  });

  it("bounds the link names an account's releases hold (54000), renamed into too; a name it holds is published under again", DEPLOYS, async () => {
    const database = `ondri_migrations_${++made}`;
    await createDatabase(server, database);
    const alice = "00000000-0000-4000-8000-0000000000a1";
    await rows(database, `insert into auth.users (id, email) values ('${alice}', 'alice@example.com');
      insert into ondri_private.link_names (slug, user_id, released) select 'held-' || i, '${alice}', true from generate_series(1, 100) as i`);
    const publishUnder = (slug: string) => `begin;
      set local role authenticated;
      select set_config('request.jwt.claims', '{"sub": "${alice}", "role": "authenticated"}', true);
      insert into public.published_profiles (user_id, slug, name, game_version) values ('${alice}', '${slug}', 'Frames', '_retail_');
      insert into public.profile_versions (profile_id, user_id, version, package_sha256)
        select id, user_id, '1.0.0', repeat('a', 64) from ondri_private.published_profiles where slug = '${slug}';
      commit;`;
    await expect(rows(database, publishUnder("one-more"))).rejects.toMatchObject({ code: "54000" });
    await rows(database, publishUnder("held-7"));
    const renamed = `begin;
      set local role authenticated;
      select set_config('request.jwt.claims', '{"sub": "${alice}", "role": "authenticated"}', true);
      update public.published_profiles set slug = 'renamed-frames' where slug = 'held-7';
      commit;`;
    await expect(rows(database, renamed), "renaming a released listing into a new name").rejects.toMatchObject({ code: "54000" });
    expect(await rows(database, "select count(*)::int as n from ondri_private.link_names where released")).toEqual([{ n: 100 }]);
  });

  it("gives a link-only listing carried over from an earlier release an unguessable name; its readable one answers update notices only", DEPLOYS, async () => {
    const database = `ondri_migrations_${++made}`;
    await createDatabase(server, database, earlierFiles());
    const alice = "00000000-0000-4000-8000-0000000000a1";
    await rows(database, `insert into auth.users (id, email) values ('${alice}', 'alice@example.com');
      insert into ondri_private.published_profiles (user_id, slug, name, game_version, visibility)
        values ('${alice}', 'old-frames', 'Old Frames', '_retail_', 'unlisted');
      insert into public.profile_versions (profile_id, user_id, version, package_sha256)
        select id, user_id, '1.0.0', repeat('a', 64) from ondri_private.published_profiles where slug = 'old-frames';`);
    deploy(server, database);
    const [listing] = await rows<{ slug: string }>(database, "select slug from ondri_private.published_profiles");
    expect(listing!.slug).toMatch(/^old-frames-[0-9a-f]{16}$/);
    const signedOut = async (procedure: string) => {
      const client = new pg.Client({ host: server.socketDir, user: server.user, database });
      await client.connect();
      try {
        await client.query("begin");
        await client.query("set local role anon");
        return (await client.query<{ slug: string }>(`select * from public.${procedure}`)).rows;
      } finally {
        await client.end();
      }
    };
    expect(await signedOut("profile_by_slug('old-frames')")).toEqual([]);
    expect((await signedOut("listing_updates(array['old-frames'])")).map((r) => r.slug)).toEqual(["old-frames"]);
    expect(migrate(join(backend, "migrate.sh"), database).output).toBe("the schema is up to date (0 applied now)\n");
  });

  it("tells a deployer why a database without the service's schemas cannot take the backend", DEPLOYS, async () => {
    const database = `ondri_migrations_${++made}`;
    await createDatabase(server, database, []);
    const plain = migrate(join(backend, "migrate.sh"), database);
    expect(plain.status).toBe(1);
    expect(plain.output).toContain("This database has no schema auth and storage");
    expect(plain.output).toContain("backend/testing/supabase_stand_in.sql");
    expect(await rows(database, "select 1 from pg_namespace where nspname = 'ondri_private'")).toEqual([]);
  });
});
