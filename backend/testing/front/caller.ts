/**
 * Who a request acts for, and running SQL as that caller the way the
 * service's REST and storage layers do: one transaction under the caller's
 * role, with the request's claims set so that auth.uid() answers the account.
 */
import pg from "pg";
import type { Claims } from "./jwt";

export type Role = "anon" | "authenticated" | "service_role";

export type Caller = { role: Role; userId: string | null; claims?: Claims };

export const ANON: Caller = { role: "anon", userId: null };
export const SERVICE: Caller = { role: "service_role", userId: null };

export function claimsOf(caller: Caller): Claims {
  if (caller.claims) return caller.claims;
  return caller.userId ? { sub: caller.userId, role: caller.role } : { role: caller.role };
}

/** Runs `body` in one transaction as the caller; it is rolled back when `body` throws. */
export async function asCaller<T>(
  pool: pg.Pool,
  caller: Caller,
  body: (client: pg.PoolClient) => Promise<T>,
): Promise<T> {
  const client = await pool.connect();
  try {
    await client.query("begin");
    await client.query(`set local role ${caller.role}`);
    await client.query(
      "select set_config('request.jwt.claims', $1, true), set_config('request.jwt.claim.sub', $2, true), set_config('request.jwt.claim.role', $3, true)",
      [JSON.stringify(claimsOf(caller)), caller.userId ?? "", caller.role],
    );
    const value = await body(client);
    await client.query("commit");
    return value;
  } catch (error) {
    await client.query("rollback").catch(() => {});
    throw error;
  } finally {
    client.release();
  }
}
