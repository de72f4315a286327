import { afterAll, beforeAll, beforeEach, describe, inject, it } from "vitest";
import pg from "pg";
import { ACCOUNT_IDS, contractCases, type Actor, type ContractWorld } from "./cases";
import { PostgresBackend, type Caller } from "./postgres-client";

const server = inject("postgres");

function caller(actor: Actor): Caller {
  if (actor === "anon") return { role: "anon", userId: null };
  if (actor === "service") return { role: "service_role", userId: null };
  return { role: "authenticated", userId: ACCOUNT_IDS[actor] };
}

for (const schema of ["current", "earlier"] as const) {
  describe(`the backend contract on PostgreSQL (${schema} schema)`, () => {
    let pool: pg.Pool;
    let backend: PostgresBackend;

    beforeAll(async () => {
      const database = schema === "current" ? server.databases.current : server.databases.earlier;
      pool = new pg.Pool({ host: server.socketDir, user: server.user, database, max: 4 });
      backend = new PostgresBackend(pool);
    });
    afterAll(async () => {
      await pool.end();
    });

    // Every case starts from two accounts and nothing else.
    beforeEach(async () => {
      const tables = (
        await pool.query<{ tablename: string }>("select tablename from pg_tables where schemaname = 'public'")
      ).rows.map((r) => `public.${r.tablename}`);
      await pool.query(`truncate auth.users, storage.objects, ${tables.join(", ")} cascade`);
      for (const [name, id] of Object.entries(ACCOUNT_IDS)) {
        await pool.query("insert into auth.users (id, email) values ($1, $2)", [id, `${name}@example.com`]);
      }
    });

    const world: ContractWorld = {
      ids: ACCOUNT_IDS,
      as: (actor) => backend.client(caller(actor)),
      removeAccount: async (account) => {
        await pool.query("delete from auth.users where id = $1", [ACCOUNT_IDS[account]]);
      },
    };

    for (const contractCase of contractCases.filter((c) => (c.schema ?? "current") === schema)) {
      it(contractCase.name, () => contractCase.run(world));
    }
  });
}
