// The sharing cases on PostgreSQL: the schema with its row rules, reached the way the service's
// REST layer reaches it (backend/contract/postgres-client.ts), as two accounts and signed out.
// A world of supabase-js clients on the service's loopback front runs the same cases.
import { afterAll, beforeAll, beforeEach, describe, inject, it } from "vitest";
import pg from "pg";
import { PostgresBackend } from "../../../backend/contract/postgres-client.ts";
import { SHARING_IDS, sharingCases } from "../../app/testing/sharingCases.ts";

const server = inject("postgres");

const caller = (actor) =>
  actor === "anon"
    ? { role: "anon", userId: null }
    : { role: "authenticated", userId: SHARING_IDS[actor] };

for (const schema of ["current", "earlier"]) {
  describe(`sharing on PostgreSQL (${schema} schema)`, () => {
    let pool;
    let backend;

    beforeAll(() => {
      const database = schema === "current" ? server.databases.current : server.databases.earlier;
      pool = new pg.Pool({ host: server.socketDir, user: server.user, database, max: 4 });
      backend = new PostgresBackend(pool);
    });
    afterAll(async () => {
      await pool.end();
    });

    // Every case starts from the two accounts and nothing else.
    beforeEach(async () => {
      const tables = (
        await pool.query("select tablename from pg_tables where schemaname = 'public'")
      ).rows.map((r) => `public.${r.tablename}`);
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
