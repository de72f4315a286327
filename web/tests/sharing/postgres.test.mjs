// The sharing cases on PostgreSQL: the schema with its row rules, reached the way the service's
// REST layer reaches it (backend/contract/postgres-client.ts), as two accounts and signed out.
// supabase.test.mjs runs the same cases through supabase-js on the service's loopback front.
import { afterAll, beforeAll, beforeEach, describe, inject, it } from "vitest";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import pg from "pg";
import { PostgresBackend } from "../../../backend/contract/postgres-client.ts";
import { StorageService } from "../../../backend/testing/front/storage.ts";
import { SHARING_IDS, sharingCases } from "../../app/testing/sharingCases.ts";

const server = inject("postgres");
const BACKEND_URL = "https://project.supabase.co";

// As the service's tokens name their issuer: the sign-in service of the backend's address.
const caller = (actor) => {
  if (actor === "anon") return { role: "anon", userId: null };
  const id = SHARING_IDS[actor];
  return {
    role: "authenticated",
    userId: id,
    claims: { sub: id, role: "authenticated", iss: `${BACKEND_URL}/auth/v1` },
  };
};

for (const schema of ["current", "earlier"]) {
  describe(`sharing on PostgreSQL (${schema} schema)`, () => {
    let pool;
    let backend;
    let files;

    beforeAll(() => {
      const database = schema === "current" ? server.databases.current : server.databases.earlier;
      pool = new pg.Pool({ host: server.socketDir, user: server.user, database, max: 4 });
      files = mkdtempSync(join(tmpdir(), "ondri-sharing-storage-"));
      const storage = new StorageService(pool, files, "sharing-test-secret");
      backend = new PostgresBackend(pool, storage, BACKEND_URL);
    });
    afterAll(async () => {
      await pool.end();
      rmSync(files, { recursive: true, force: true });
    });

    // Every case starts from the two accounts and nothing else, link names and visits included.
    beforeEach(async () => {
      const tables = (
        await pool.query(
          "select schemaname, tablename from pg_tables where schemaname in ('public', 'ondri_private')",
        )
      ).rows.map((r) => `${r.schemaname}.${r.tablename}`);
      await pool.query(`truncate auth.users, storage.objects, ${tables.join(", ")} cascade`);
      for (const [name, id] of Object.entries(SHARING_IDS))
        await pool.query("insert into auth.users (id, email) values ($1, $2)", [
          id,
          `${name}@example.com`,
        ]);
    });

    const world = { ids: SHARING_IDS, as: (actor) => backend.client(caller(actor)) };
    for (const sharingCase of sharingCases.filter((c) => (c.schema ?? "current") === schema))
      it(sharingCase.name, () => sharingCase.run(world));
  });
}
