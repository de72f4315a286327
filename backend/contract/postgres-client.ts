/**
 * The backend client's table, procedure and storage operations carried out on
 * a real PostgreSQL the way the service's REST layer carries them out: one
 * transaction per request under the caller's role, with the caller's claims
 * set so that auth.uid() answers the account; rows in and out as JSON; the
 * REST layer's own refusal of a written column it does not know (PGRST204).
 */
import pg from "pg";
import {
  QueryBuilder,
  backendError,
  singleResult,
  statusForCode,
  tableApi,
  type Account,
  type AuthApi,
  type BackendClient,
  type BackendError,
  type BucketApi,
  type Filter,
  type QueryResult,
  type RpcRequest,
  type StorageResult,
  type TableRequest,
} from "../../web/app/backend/client";

export type Caller = { role: "anon" | "authenticated" | "service_role"; userId: string | null };

const IDENT = /^[a-z_][a-z0-9_]*$/;

class RequestError extends Error {
  constructor(readonly error: BackendError) {
    super(error.message);
  }
}

function ident(name: string): string {
  if (!IDENT.test(name)) throw new RequestError(backendError("PGRST100", `"${name}" is not a column or table name`));
  return `"${name}"`;
}

type ColumnInfo = Map<string, string>; // name -> data type

export class PostgresBackend {
  private readonly columns = new Map<string, ColumnInfo>();

  constructor(private readonly pool: pg.Pool) {}

  client(caller: Caller): BackendClient {
    const execute = (request: TableRequest | RpcRequest) => this.execute(caller, request);
    return {
      from: (table) => tableApi(table, execute),
      rpc: (fn, args = {}) => QueryBuilder.rpc(fn, args, execute),
      functions: {
        invoke: async () => ({ data: null, error: Object.assign(new Error("Edge functions are not part of the database."), { name: "FunctionsError" }) }),
      },
      storage: { from: (bucket) => this.bucket(caller, bucket) },
      auth: this.auth(caller),
    };
  }

  private async tableColumns(table: string): Promise<ColumnInfo> {
    let info = this.columns.get(table);
    if (!info) {
      const result = await this.pool.query<{ column_name: string; data_type: string }>(
        "select column_name, data_type from information_schema.columns where table_schema = 'public' and table_name = $1",
        [table],
      );
      info = new Map(result.rows.map((r) => [r.column_name, r.data_type]));
      this.columns.set(table, info);
    }
    return info;
  }

  /** Runs `body` in one transaction as the caller. */
  private async asCaller<T>(caller: Caller, body: (client: pg.PoolClient) => Promise<T>): Promise<T> {
    const client = await this.pool.connect();
    try {
      await client.query("begin");
      await client.query(`set local role ${caller.role}`);
      const claims = JSON.stringify(caller.userId ? { sub: caller.userId, role: caller.role } : { role: caller.role });
      await client.query(
        "select set_config('request.jwt.claims', $1, true), set_config('request.jwt.claim.sub', $2, true), set_config('request.jwt.claim.role', $3, true)",
        [claims, caller.userId ?? "", caller.role],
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

  private failure(caller: Caller, error: unknown): QueryResult<unknown> {
    const e =
      error instanceof RequestError
        ? error.error
        : error instanceof pg.DatabaseError
          ? backendError(error.code ?? "XX000", error.message, error.detail ?? null, error.hint ?? null)
          : backendError("XX000", error instanceof Error ? error.message : String(error));
    return { data: null, error: e, status: statusForCode(e.code, caller.userId !== null), count: null };
  }

  private async execute(caller: Caller, request: TableRequest | RpcRequest): Promise<QueryResult<unknown>> {
    try {
      const params: unknown[] = [];
      const { sql, returnsRows } =
        request.kind === "rpc" ? this.rpcSql(request, params) : await this.tableSql(request, params);
      const rows = await this.asCaller(caller, async (client) => {
        const result = await client.query(sql, params);
        return returnsRows ? ((result.rows[0]?.rows as unknown[]) ?? []) : null;
      });
      const status = request.kind === "table" && request.action === "insert" ? 201 : 200;
      if (rows === null) return { data: null, error: null, status: status === 201 ? 201 : 204, count: null };
      return singleResult(rows, request.single, status, caller.userId !== null);
    } catch (error) {
      return this.failure(caller, error);
    }
  }

  private condition(filter: Filter, params: unknown[], types: ColumnInfo | null): string {
    const param = (value: unknown) => {
      params.push(value);
      return `$${params.length}`;
    };
    switch (filter.kind) {
      case "or":
      case "and":
        return `(${filter.filters.map((f) => this.condition(f, params, types)).join(` ${filter.kind} `)})`;
      case "in":
        return `t.${ident(filter.column)} = any(${param(filter.values.map(String))})`;
      case "is":
        return `t.${ident(filter.column)} is ${filter.value === null ? "null" : filter.value ? "true" : "false"}`;
      case "cs": {
        const json = types?.get(filter.column) === "jsonb" || !Array.isArray(filter.value);
        return json
          ? `t.${ident(filter.column)} @> ${param(JSON.stringify(filter.value))}::jsonb`
          : `t.${ident(filter.column)} @> ${param(filter.value)}`;
      }
      case "fts": {
        if (!IDENT.test(filter.config)) throw new RequestError(backendError("PGRST100", "unknown search configuration"));
        const fn = { websearch: "websearch_to_tsquery", plain: "plainto_tsquery", phrase: "phraseto_tsquery" }[filter.type];
        return `t.${ident(filter.column)} @@ ${fn}('${filter.config}', ${param(filter.query)})`;
      }
      default: {
        const op = { eq: "=", neq: "<>", gt: ">", gte: ">=", lt: "<", lte: "<=" }[filter.kind];
        return `t.${ident(filter.column)} ${op} ${param(filter.value)}`;
      }
    }
  }

  private tail(request: TableRequest | RpcRequest, params: unknown[], types: ColumnInfo | null): string {
    let sql = request.filters.length ? ` where ${request.filters.map((f) => this.condition(f, params, types)).join(" and ")}` : "";
    if (request.order.length) {
      sql += ` order by ${request.order
        .map((o) => `t.${ident(o.column)} ${o.ascending ? "asc" : "desc"}${o.nullsFirst === null ? "" : o.nullsFirst ? " nulls first" : " nulls last"}`)
        .join(", ")}`;
    }
    if (request.limit !== null) sql += ` limit ${Math.max(0, Math.floor(request.limit))}`;
    return sql;
  }

  private selectList(columns: string[]): string {
    return columns.map((c) => (c === "*" ? "t.*" : `t.${ident(c)}`)).join(", ");
  }

  private rpcSql(request: RpcRequest, params: unknown[]): { sql: string; returnsRows: boolean } {
    const args = Object.entries(request.args).map(([name, value]) => {
      params.push(value);
      return `${ident(name)} => $${params.length}`;
    });
    const source = `public.${ident(request.fn)}(${args.join(", ")}) as t`;
    return { sql: `select coalesce(json_agg(x), '[]'::json) as rows from (select t.* from ${source}${this.tail(request, params, null)}) x`, returnsRows: true };
  }

  private async tableSql(request: TableRequest, params: unknown[]): Promise<{ sql: string; returnsRows: boolean }> {
    const table = `public.${ident(request.table)}`;
    const types = await this.tableColumns(request.table);
    const wrap = (statement: string) => `with r as (${statement}) select coalesce(json_agg(r), '[]'::json) as rows from r`;
    const returning = request.columns ? ` returning ${this.selectList(request.columns)}` : "";

    if (request.action === "select") {
      const columns = request.columns ?? ["*"];
      return {
        sql: `select coalesce(json_agg(x), '[]'::json) as rows from (select ${this.selectList(columns)} from ${table} as t${this.tail(request, params, types)}) x`,
        returnsRows: true,
      };
    }

    if (request.action === "delete") {
      const statement = `delete from ${table} as t${this.tail(request, params, types)}${returning}`;
      return request.columns ? { sql: wrap(statement), returnsRows: true } : { sql: statement, returnsRows: false };
    }

    // Writes: the REST layer refuses a column its schema cache does not know.
    const keys = [...new Set(request.rows.flatMap((row) => Object.keys(row)))];
    for (const key of keys) {
      if (!types.has(key)) {
        throw new RequestError(backendError("PGRST204", `Could not find the '${key}' column of '${request.table}' in the schema cache`));
      }
    }
    const list = keys.map(ident).join(", ");

    if (request.action === "update") {
      params.push(JSON.stringify(request.rows[0] ?? {}));
      const set = keys.map((k) => `${ident(k)} = v.${ident(k)}`).join(", ");
      const statement = `update ${table} as t set ${set} from (select * from json_populate_record(null::${table}, $1::json)) as v${this.tail(request, params, types)}${returning}`;
      return request.columns ? { sql: wrap(statement), returnsRows: true } : { sql: statement, returnsRows: false };
    }

    params.push(JSON.stringify(request.rows));
    let statement = `insert into ${table} as t (${list}) select ${list} from json_populate_recordset(null::${table}, $1::json)`;
    if (request.action === "upsert") {
      const target = request.onConflict ?? (await this.primaryKey(request.table));
      const conflict = target.map(ident).join(", ");
      statement += request.ignoreDuplicates
        ? ` on conflict (${conflict}) do nothing`
        : ` on conflict (${conflict}) do update set ${keys.map((k) => `${ident(k)} = excluded.${ident(k)}`).join(", ")}`;
    }
    statement += returning;
    return request.columns ? { sql: wrap(statement), returnsRows: true } : { sql: statement, returnsRows: false };
  }

  private async primaryKey(table: string): Promise<string[]> {
    const result = await this.pool.query<{ attname: string }>(
      `select a.attname from pg_index i join pg_attribute a on a.attrelid = i.indrelid and a.attnum = any(i.indkey)
        where i.indrelid = ('public.' || quote_ident($1))::regclass and i.indisprimary order by array_position(i.indkey, a.attnum)`,
      [table],
    );
    return result.rows.map((r) => r.attname);
  }

  // -------------------------------------------------------------------------
  // Storage: an object is a row of storage.objects under the same row rules
  // the storage service applies.

  private bucket(caller: Caller, bucket: string): BucketApi {
    const storageFailure = (error: unknown): StorageResult<never> => {
      const code = error instanceof pg.DatabaseError ? error.code : undefined;
      if (code === "23505") return { data: null, error: { statusCode: "409", message: "The resource already exists" } };
      if (code === "42501") return { data: null, error: { statusCode: "403", message: "new row violates row-level security policy" } };
      return { data: null, error: { statusCode: "400", message: error instanceof Error ? error.message : String(error) } };
    };
    const store = async (path: string, upsert: boolean, commit: boolean): Promise<StorageResult<{ path: string }>> => {
      try {
        await this.asCaller(caller, async (client) => {
          await client.query(
            `insert into storage.objects (bucket_id, name, owner) values ($1, $2, auth.uid())${upsert ? " on conflict (bucket_id, name) do update set updated_at = now()" : ""}`,
            [bucket, path],
          );
          if (!commit) throw new Error("rollback");
        });
        return { data: { path }, error: null };
      } catch (error) {
        if (!commit && error instanceof Error && error.message === "rollback") return { data: { path }, error: null };
        return storageFailure(error);
      }
    };
    const visible = async (path: string) =>
      this.asCaller(caller, async (client) => (await client.query("select 1 from storage.objects where bucket_id = $1 and name = $2", [bucket, path])).rowCount === 1);
    const notFound: StorageResult<never> = { data: null, error: { statusCode: "404", message: "Object not found" } };

    return {
      upload: (path, _body, options = {}) => store(path, options.upsert === true, true),
      remove: async (paths) => {
        try {
          const names = await this.asCaller(caller, async (client) =>
            (await client.query<{ name: string }>("delete from storage.objects where bucket_id = $1 and name = any($2) returning name", [bucket, paths])).rows,
          );
          return { data: names.map((r) => ({ name: r.name })), error: null };
        } catch (error) {
          return storageFailure(error);
        }
      },
      copy: async (from, to) => ((await visible(from)) ? store(to, false, true) : notFound),
      createSignedUrl: async (path, expiresIn) =>
        (await visible(path)) ? { data: { signedUrl: `https://storage.invalid/object/sign/${bucket}/${path}?expires=${expiresIn}` }, error: null } : notFound,
      createSignedUploadUrl: async (path) => {
        const allowed = await store(path, false, false);
        return allowed.error ? { data: null, error: allowed.error } : { data: { signedUrl: `https://storage.invalid/upload/sign/${bucket}/${path}`, token: "t", path }, error: null };
      },
      uploadToSignedUrl: async (path) => store(path, false, true),
      getPublicUrl: (path) => ({ data: { publicUrl: `https://storage.invalid/object/public/${bucket}/${path}` } }),
    };
  }

  private auth(caller: Caller): AuthApi {
    const refuse = async () => ({ data: null as never, error: Object.assign(new Error("Accounts are not part of the database contract."), { status: 400 }) });
    const account: Account | null = caller.userId ? { id: caller.userId, created_at: new Date(0).toISOString(), user_metadata: {} } : null;
    return {
      getSession: async () => ({ data: { session: null }, error: null }),
      getUser: async () => ({ data: { user: account }, error: null }),
      onAuthStateChange: () => ({ data: { subscription: { unsubscribe() {} } } }),
      signUp: refuse,
      signInWithPassword: refuse,
      signOut: async () => ({ error: null }),
      resetPasswordForEmail: refuse,
      verifyOtp: refuse,
      updateUser: refuse,
      reauthenticate: refuse,
    };
  }
}
