/**
 * The bounds the page and the in-memory backend read from `limits.json` are the database's own:
 * `ondri_private.limit_of` knows exactly the names of the file and gives each the file's value,
 * on a database made by the migrations and on one brought up to them from an earlier schema.
 */
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import pg from "pg";
import limits from "../../web/app/backend/limits.json";

const server = inject("postgres");

for (const schema of ["current", "upgraded"] as const) {
  describe(`the shared bounds (${schema} schema)`, () => {
    let pool: pg.Pool;
    beforeAll(() => {
      pool = new pg.Pool({ host: server.socketDir, user: server.user, database: server.databases[schema], max: 1 });
    });
    afterAll(() => pool.end());

    it("limit_of names each bound of limits.json and no other", async () => {
      const { rows } = await pool.query<{ body: string }>(
        "select pg_get_functiondef('ondri_private.limit_of(text)'::regprocedure) as body",
      );
      const named = [...(rows[0]?.body ?? "").matchAll(/when '([a-z_]+)' then/g)].map((m) => m[1]);
      expect(named.length).toBeGreaterThan(0);
      expect([...named].sort()).toEqual(Object.keys(limits).sort());
    });

    it("limit_of gives each bound the file's value", async () => {
      const { rows } = await pool.query<{ name: string; value: number | null }>(
        "select name, ondri_private.limit_of(name) as value from unnest($1::text[]) as name",
        [Object.keys(limits)],
      );
      expect(Object.fromEntries(rows.map((row) => [row.name, row.value]))).toEqual(limits);
    });
  });
}
