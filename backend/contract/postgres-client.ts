/**
 * The backend client's table, procedure and storage operations carried out on
 * a real PostgreSQL the way the service's REST layer carries them out: one
 * transaction per request under the caller's role, with the caller's claims
 * set so that auth.uid() answers the account; rows in and out as JSON; the
 * REST layer's own refusal of a written column it does not know (PGRST204).
 * The loopback front (backend/testing/front) serves its REST interface with
 * the same translation; storage goes through the front's storage service.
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
  type UploadBody,
} from "../../web/app/backend/client";
import { asCaller, type Caller } from "../testing/front/caller";
import { isFailure, type Answer, type StorageService } from "../testing/front/storage";

export type { Caller } from "../testing/front/caller";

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

  /** `backendUrl` is the service's address that signed storage addresses are made on. */
  constructor(
    private readonly pool: pg.Pool,
    private readonly storageService: StorageService,
    private readonly backendUrl: string,
  ) {}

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

  private failure(caller: Caller, error: unknown): QueryResult<unknown> {
    const e =
      error instanceof RequestError
        ? error.error
        : error instanceof pg.DatabaseError
          ? backendError(error.code ?? "XX000", error.message, error.detail ?? null, error.hint ?? null)
          : backendError("XX000", error instanceof Error ? error.message : String(error));
    return { data: null, error: e, status: statusForCode(e.code, caller.userId !== null), count: null };
  }

  async execute(caller: Caller, request: TableRequest | RpcRequest): Promise<QueryResult<unknown>> {
    try {
      const params: unknown[] = [];
      const { sql, returnsRows } =
        request.kind === "rpc" ? this.rpcSql(request, params) : await this.tableSql(request, params);
      const rows = await asCaller(this.pool, caller, async (client) => {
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
        const fn = { websearch: "websearch_to_tsquery", plain: "plainto_tsquery", phrase: "phraseto_tsquery", query: "to_tsquery" }[filter.type];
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
  // Storage: the front's storage service, answered the way the client answers.

  private bucket(caller: Caller, bucket: string): BucketApi {
    const service = this.storageService;
    const result = <T, U>(answer: Answer<T>, map: (body: T) => U): StorageResult<U> =>
      isFailure(answer.body)
        ? { data: null, error: { statusCode: answer.body.statusCode, message: answer.body.message } }
        : { data: map(answer.body), error: null };
    // As the client sends a body: a Blob goes as a form part of its own type (the client's
    // `contentType` option is not used then), anything else raw with that option's type or the
    // client's own default.
    const file = async (
      body: UploadBody,
      contentType: string | undefined,
    ): Promise<{ bytes: Uint8Array; contentType: string }> =>
      body instanceof Blob
        ? { bytes: new Uint8Array(await body.arrayBuffer()), contentType: body.type || "application/octet-stream" }
        : {
            bytes:
              typeof body === "string"
                ? new TextEncoder().encode(body)
                : body instanceof ArrayBuffer
                  ? new Uint8Array(body)
                  : body,
            contentType: contentType ?? "text/plain;charset=UTF-8",
          };
    const sign = (path: string) => `${this.backendUrl}/storage/v1${path}`;
    return {
      upload: async (path, body, options = {}) => {
        const sent = await file(body, options.contentType);
        return result(
          await service.upload(caller, bucket, path, sent.bytes, {
            contentType: sent.contentType,
            upsert: options.upsert === true,
          }),
          () => ({ path }),
        );
      },
      remove: async (paths) =>
        result(await service.remove(caller, bucket, paths), (rows) => rows.map((r) => ({ name: r.name as string }))),
      copy: async (from, to) => result(await service.copy(caller, bucket, from, to), () => ({ path: to })),
      createSignedUrl: async (path, expiresIn) =>
        result(await service.signUrl(caller, bucket, path, expiresIn), (b) => ({ signedUrl: sign(b.signedURL) })),
      createSignedUploadUrl: async (path) =>
        result(await service.signUpload(caller, bucket, path, false), (b) => ({ signedUrl: sign(b.url), token: b.token, path })),
      uploadToSignedUrl: async (path, token, body, options = {}) => {
        const sent = await file(body, options.contentType);
        return result(await service.uploadSigned(bucket, path, token, sent.bytes, { contentType: sent.contentType }), () => ({ path }));
      },
      getPublicUrl: (path) => ({ data: { publicUrl: `${this.backendUrl}/storage/v1/object/public/${bucket}/${path}` } }),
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
      refreshSession: refuse,
      signOut: async () => ({ error: null }),
      resetPasswordForEmail: refuse,
      verifyOtp: refuse,
      updateUser: refuse,
      reauthenticate: refuse,
    };
  }
}
