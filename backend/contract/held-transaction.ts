/**
 * A transaction held open as a caller, for the cases where two requests must
 * meet: the case runs a statement in it, waits until that statement waits for
 * another transaction's lock, and commits when it chooses.
 */
import pg from "pg";
import { claimsOf, type Caller } from "../testing/front/caller";
import type { HeldTransaction } from "./cases";

export async function heldTransaction(pool: pg.Pool, caller: Caller): Promise<HeldTransaction> {
  const client = await pool.connect();
  await client.query("begin");
  await client.query(`set local role ${caller.role}`);
  await client.query("select set_config('request.jwt.claims', $1, true)", [JSON.stringify(claimsOf(caller))]);
  const own = (await client.query<{ pid: number }>("select pg_backend_pid() as pid")).rows[0]!.pid;
  let done = false;
  const finish = () => {
    if (!done) {
      done = true;
      client.release();
    }
  };
  return {
    async query(sql, params = []) {
      try {
        return (await client.query(sql, params)).rows as Record<string, unknown>[];
      } catch (error) {
        await client.query("rollback").catch(() => {});
        finish();
        throw error;
      }
    },
    async waitsForLock() {
      const deadline = Date.now() + 30_000;
      for (;;) {
        const waiting = await pool.query("select 1 from pg_stat_activity where pid = $1 and wait_event_type = 'Lock'", [own]);
        if (waiting.rowCount) return;
        if (Date.now() > deadline) throw new Error("the statement never waited for a lock");
        await new Promise((done) => setTimeout(done, 20));
      }
    },
    async commit() {
      try {
        await client.query("commit");
      } finally {
        finish();
      }
    },
  };
}
