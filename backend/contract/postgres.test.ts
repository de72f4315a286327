import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, beforeEach, describe, inject, it } from "vitest";
import pg from "pg";
import { ACCOUNT_IDS, contractCases, type Actor, type ContractWorld } from "./cases";
import { hostileCases } from "./hostile";
import { publishingCases } from "./publishing";
import { heldTransaction } from "./held-transaction";
import { PostgresBackend, type Caller } from "./postgres-client";
import { StorageService } from "../testing/front/storage";

const server = inject("postgres");
const BACKEND_URL = "https://project.supabase.co";

// As the service's tokens name their issuer: the sign-in service of the backend's address.
function caller(actor: Actor): Caller {
  if (actor === "anon") return { role: "anon", userId: null };
  if (actor === "service") return { role: "service_role", userId: null };
  const id = ACCOUNT_IDS[actor];
  return { role: "authenticated", userId: id, claims: { sub: id, role: "authenticated", iss: `${BACKEND_URL}/auth/v1` } };
}

// "upgraded" is the earlier schema brought to the newest by the migrations
// ("upgradedAgain" the newest made earlier and brought along again): each is
// held to everything the newest is held to.
for (const schema of ["current", "earlier", "upgraded", "upgradedAgain"] as const) {
  const held = schema === "earlier" ? "earlier" : "current";
  describe(`the backend contract on PostgreSQL (${schema} schema)`, () => {
    let pool: pg.Pool;
    let backend: PostgresBackend;
    let files: string;

    beforeAll(async () => {
      const database = server.databases[schema];
      pool = new pg.Pool({ host: server.socketDir, user: server.user, database, max: 4 });
      files = mkdtempSync(join(tmpdir(), "ondri-contract-storage-"));
      backend = new PostgresBackend(pool, new StorageService(pool, files, "contract-test-secret"), BACKEND_URL);
    });
    afterAll(async () => {
      await pool.end();
      rmSync(files, { recursive: true, force: true });
    });

    // Every case starts from two accounts and nothing else.
    beforeEach(async () => {
      const tables = (
        await pool.query<{ t: string }>(
          `select schemaname || '.' || tablename as t from pg_tables
            where schemaname in ('public', 'ondri_private') and tablename not in ('applied_migrations', 'counting_key')`,
        )
      ).rows.map((r) => r.t);
      await pool.query(`truncate auth.users, storage.objects, ${tables.join(", ")} cascade`);
      for (const [name, id] of Object.entries(ACCOUNT_IDS)) {
        await pool.query("insert into auth.users (id, email) values ($1, $2)", [id, `${name}@example.com`]);
      }
    });

    const world: ContractWorld = {
      ids: ACCOUNT_IDS,
      backendUrl: BACKEND_URL,
      as: (actor) => backend.client(caller(actor)),
      removeAccount: async (account) => {
        await pool.query("delete from auth.users where id = $1", [ACCOUNT_IDS[account]]);
      },
      database: { begin: (actor) => heldTransaction(pool, caller(actor)) },
    };

    for (const contractCase of contractCases.filter((c) => (c.schema ?? "current") === held)) {
      it(contractCase.name, () => contractCase.run(world));
    }
    if (held === "current") {
      describe("what a hostile account tries", () => {
        for (const hostile of hostileCases) it(hostile.name, () => hostile.run(world));
      });
      describe("publishing through the program's module", () => {
        const publishing = { ...world, sql: async (text: string, params?: unknown[]) => (await pool.query(text, params)).rows };
        for (const publishingCase of publishingCases) it(publishingCase.name, () => publishingCase.run(publishing));
      });
    }
  });
}
