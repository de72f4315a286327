/**
 * The operations of the hosted backend's client that the program uses, typed
 * once. The production client (supabase-js) offers them; the in-memory backend
 * of the web tests and the PostgreSQL runner of the backend's contract tests
 * implement them through `QueryBuilder`, which records a request and hands it
 * to an executor when awaited.
 */

export type Row = Record<string, unknown>;

/** A refusal of the database or its REST layer: SQLSTATE or PGRST code, message, detail, hint. */
export type BackendError = {
  code: string;
  message: string;
  details: string | null;
  hint: string | null;
};

/** A refusal thrown on: an Error that keeps the record's members, so callers read `code` as before. */
export class BackendFailure extends Error implements BackendError {
  readonly code: string;
  readonly details: string | null;
  readonly hint: string | null;

  constructor(error: BackendError) {
    super(error.message);
    this.name = "BackendFailure";
    this.code = error.code;
    this.details = error.details;
    this.hint = error.hint;
  }
}

export type QueryResult<T> = {
  data: T | null;
  error: BackendError | null;
  status: number;
  count: number | null;
};

export type Comparison = "eq" | "neq" | "gt" | "gte" | "lt" | "lte";

export type Filter =
  | { kind: Comparison; column: string; value: unknown }
  | { kind: "in"; column: string; values: readonly unknown[] }
  | { kind: "is"; column: string; value: null | boolean }
  | { kind: "cs"; column: string; value: unknown }
  | {
      kind: "fts";
      column: string;
      query: string;
      type: "websearch" | "plain" | "phrase" | "query";
      config: string;
    }
  | { kind: "or" | "and"; filters: Filter[]; raw?: string };

export type Ordering = { column: string; ascending: boolean; nullsFirst: boolean | null };

export type TableAction = "select" | "insert" | "update" | "upsert" | "delete";

export type TableRequest = {
  kind: "table";
  table: string;
  action: TableAction;
  /** Columns read, or asked back after a write; null after a write that asks nothing back. */
  columns: string[] | null;
  rows: Row[];
  onConflict: string[] | null;
  ignoreDuplicates: boolean;
  filters: Filter[];
  order: Ordering[];
  limit: number | null;
  single: "one" | "maybe" | null;
};

export type RpcRequest = {
  kind: "rpc";
  fn: string;
  args: Row;
  filters: Filter[];
  order: Ordering[];
  limit: number | null;
  single: "one" | "maybe" | null;
};

export type Executor = (request: TableRequest | RpcRequest) => Promise<QueryResult<unknown>>;

export interface Query<T = Row> extends PromiseLike<QueryResult<T[]>> {
  select(columns?: string): Query<T>;
  eq(column: string, value: unknown): Query<T>;
  neq(column: string, value: unknown): Query<T>;
  gt(column: string, value: unknown): Query<T>;
  gte(column: string, value: unknown): Query<T>;
  lt(column: string, value: unknown): Query<T>;
  lte(column: string, value: unknown): Query<T>;
  in(column: string, values: readonly unknown[]): Query<T>;
  is(column: string, value: null | boolean): Query<T>;
  contains(column: string, value: unknown): Query<T>;
  or(filters: string): Query<T>;
  textSearch(
    column: string,
    query: string,
    options?: { type?: "websearch" | "plain" | "phrase" | "query"; config?: string },
  ): Query<T>;
  order(column: string, options?: { ascending?: boolean; nullsFirst?: boolean }): Query<T>;
  limit(count: number): Query<T>;
  maybeSingle(): PromiseLike<QueryResult<T>>;
  single(): PromiseLike<QueryResult<T>>;
}

export interface TableApi {
  select(columns?: string): Query;
  insert(values: Row | Row[]): Query;
  update(values: Row): Query;
  upsert(values: Row | Row[], options?: { onConflict?: string; ignoreDuplicates?: boolean }): Query;
  delete(): Query;
}

export type StorageError = { message: string; statusCode?: string };
export type StorageResult<T> = { data: T | null; error: StorageError | null };
export type UploadBody = Blob | ArrayBuffer | Uint8Array | string;

export interface BucketApi {
  upload(
    path: string,
    body: UploadBody,
    options?: { contentType?: string; upsert?: boolean; cacheControl?: string },
  ): Promise<StorageResult<{ path: string }>>;
  remove(paths: string[]): Promise<StorageResult<{ name: string }[]>>;
  copy(from: string, to: string): Promise<StorageResult<{ path: string }>>;
  createSignedUrl(path: string, expiresIn: number): Promise<StorageResult<{ signedUrl: string }>>;
  createSignedUploadUrl(
    path: string,
  ): Promise<StorageResult<{ signedUrl: string; token: string; path: string }>>;
  uploadToSignedUrl(
    path: string,
    token: string,
    body: UploadBody,
    options?: { contentType?: string },
  ): Promise<StorageResult<{ path: string }>>;
  getPublicUrl(path: string): { data: { publicUrl: string } };
}

/** A failed function call: the client's kinds carry the function's HTTP answer as `context`. */
export type FunctionsFailure = Error & { name: string; context?: unknown };

export interface FunctionsApi {
  invoke(
    name: string,
    options?: { body?: unknown },
  ): Promise<{ data: unknown; error: FunctionsFailure | null }>;
}

export type AccountMetadata = Record<string, unknown>;

export type Account = {
  id: string;
  email?: string;
  created_at: string;
  updated_at?: string;
  user_metadata: AccountMetadata;
  new_email?: string;
  email_change_sent_at?: string;
};

export type Session = {
  access_token: string;
  refresh_token: string;
  expires_at?: number;
  user: Account;
};

export type AuthFailure = Error & { code?: string; status?: number };

export type AuthEvent =
  | "INITIAL_SESSION"
  | "SIGNED_IN"
  | "SIGNED_OUT"
  | "TOKEN_REFRESHED"
  | "USER_UPDATED"
  | "PASSWORD_RECOVERY"
  // The service sends it after a second factor; the program signs in with a password only.
  | "MFA_CHALLENGE_VERIFIED";

type AuthAnswer<T> = Promise<{ data: T; error: AuthFailure | null }>;

export interface AuthApi {
  getSession(): AuthAnswer<{ session: Session | null }>;
  getUser(): AuthAnswer<{ user: Account | null }>;
  onAuthStateChange(callback: (event: AuthEvent, session: Session | null) => void): {
    data: { subscription: { unsubscribe(): void } };
  };
  signUp(input: {
    email: string;
    password: string;
    options?: { data?: AccountMetadata; emailRedirectTo?: string };
  }): AuthAnswer<{ user: Account | null; session: Session | null }>;
  signInWithPassword(input: {
    email: string;
    password: string;
  }): AuthAnswer<{ user: Account | null; session: Session | null }>;
  /** A new access token for the stored session; its failure ends the session on this PC. */
  refreshSession(): AuthAnswer<{ session: Session | null }>;
  signOut(options?: {
    scope?: "global" | "local" | "others";
  }): Promise<{ error: AuthFailure | null }>;
  resetPasswordForEmail(email: string, options?: { redirectTo?: string }): AuthAnswer<unknown>;
  verifyOtp(input: {
    email: string;
    token: string;
    type: "recovery";
  }): AuthAnswer<{ user: Account | null; session: Session | null }>;
  updateUser(
    attributes: {
      email?: string;
      password?: string;
      current_password?: string;
      nonce?: string;
      data?: AccountMetadata;
    },
    options?: { emailRedirectTo?: string },
  ): AuthAnswer<{ user: Account | null }>;
  reauthenticate(): AuthAnswer<unknown>;
}

export interface BackendClient {
  from(table: string): TableApi;
  rpc(fn: string, args?: Row): Query;
  functions: FunctionsApi;
  storage: { from(bucket: string): BucketApi };
  auth: AuthApi;
}

// ---------------------------------------------------------------------------
// The request recorder shared by the in-memory backend and the contract runner.

function splitColumns(columns: string): string[] {
  return columns
    .split(",")
    .map((c) => c.trim())
    .filter((c) => c !== "");
}

export class QueryBuilder<T = Row> implements Query<T> {
  private readonly request: TableRequest | RpcRequest;
  private readonly execute: Executor;

  constructor(request: TableRequest | RpcRequest, execute: Executor) {
    this.request = request;
    this.execute = execute;
  }

  static table(
    table: string,
    action: TableAction,
    execute: Executor,
    rows: Row[] = [],
    columns: string[] | null = null,
  ): QueryBuilder {
    return new QueryBuilder(
      {
        kind: "table",
        table,
        action,
        columns,
        rows,
        onConflict: null,
        ignoreDuplicates: false,
        filters: [],
        order: [],
        limit: null,
        single: null,
      },
      execute,
    );
  }

  static rpc(fn: string, args: Row, execute: Executor): QueryBuilder {
    return new QueryBuilder(
      { kind: "rpc", fn, args, filters: [], order: [], limit: null, single: null },
      execute,
    );
  }

  /** For the executors: the request as recorded. */
  get recorded(): TableRequest | RpcRequest {
    return this.request;
  }

  withConflict(onConflict: string | undefined, ignoreDuplicates: boolean | undefined): this {
    if (this.request.kind === "table") {
      this.request.onConflict = onConflict ? splitColumns(onConflict) : null;
      this.request.ignoreDuplicates = ignoreDuplicates === true;
    }
    return this;
  }

  private filter(filter: Filter): this {
    this.request.filters.push(filter);
    return this;
  }

  select(columns = "*"): this {
    if (this.request.kind === "table") this.request.columns = splitColumns(columns);
    return this;
  }
  eq(column: string, value: unknown) {
    return this.filter({ kind: "eq", column, value });
  }
  neq(column: string, value: unknown) {
    return this.filter({ kind: "neq", column, value });
  }
  gt(column: string, value: unknown) {
    return this.filter({ kind: "gt", column, value });
  }
  gte(column: string, value: unknown) {
    return this.filter({ kind: "gte", column, value });
  }
  lt(column: string, value: unknown) {
    return this.filter({ kind: "lt", column, value });
  }
  lte(column: string, value: unknown) {
    return this.filter({ kind: "lte", column, value });
  }
  in(column: string, values: readonly unknown[]) {
    return this.filter({ kind: "in", column, values });
  }
  is(column: string, value: null | boolean) {
    return this.filter({ kind: "is", column, value });
  }
  contains(column: string, value: unknown) {
    return this.filter({ kind: "cs", column, value });
  }
  or(filters: string) {
    return this.filter({ kind: "or", filters: parseFilterList(filters), raw: filters });
  }
  textSearch(
    column: string,
    query: string,
    options: { type?: "websearch" | "plain" | "phrase" | "query"; config?: string } = {},
  ) {
    return this.filter({
      kind: "fts",
      column,
      query,
      type: options.type ?? "plain",
      config: options.config ?? "simple",
    });
  }
  order(column: string, options: { ascending?: boolean; nullsFirst?: boolean } = {}) {
    this.request.order.push({
      column,
      ascending: options.ascending ?? true,
      nullsFirst: options.nullsFirst ?? null,
    });
    return this;
  }
  limit(count: number) {
    this.request.limit = count;
    return this;
  }
  maybeSingle(): PromiseLike<QueryResult<T>> {
    this.request.single = "maybe";
    return this as unknown as PromiseLike<QueryResult<T>>;
  }
  single(): PromiseLike<QueryResult<T>> {
    this.request.single = "one";
    return this as unknown as PromiseLike<QueryResult<T>>;
  }

  then<A = QueryResult<T[]>, B = never>(
    onfulfilled?: ((value: QueryResult<T[]>) => A | PromiseLike<A>) | null,
    onrejected?: ((reason: unknown) => B | PromiseLike<B>) | null,
  ): PromiseLike<A | B> {
    return (this.execute(this.request) as Promise<QueryResult<T[]>>).then(onfulfilled, onrejected);
  }
}

/** Builds the table interface over one executor. */
/**
 * The backend refused the request's access token itself (expired, or not one it can read): the
 * request did not run, so it can go again with a renewed one.
 */
export function isRefusedToken(error: BackendError | null): boolean {
  if (error === null) return false;
  if (error.code === "PGRST301" || error.code === "PGRST303") return true;
  const message = error.message.toLowerCase();
  return message.includes("jwt expired") || message.includes("invalid jwt");
}

/**
 * Requests that renew the session once when the backend refuses its token, then go again; a
 * renewal that fails ends the session on this PC, so the frame shows the player signed out
 * instead of a signed-in account whose every write is refused.
 */
export function renewingExecutor(execute: Executor, auth: () => Promise<AuthApi>): Executor {
  return async (request) => {
    const first = await execute(request);
    if (!isRefusedToken(first.error)) return first;
    const api = await auth();
    const renewed = await api.refreshSession().catch(() => null);
    if (renewed === null || renewed.error !== null || renewed.data.session === null) {
      await api.signOut({ scope: "local" }).catch(() => undefined);
      return first;
    }
    return execute(request);
  };
}

export function tableApi(table: string, execute: Executor): TableApi {
  const rows = (values: Row | Row[]) => (Array.isArray(values) ? values : [values]);
  return {
    select: (columns = "*") => QueryBuilder.table(table, "select", execute).select(columns),
    insert: (values) => QueryBuilder.table(table, "insert", execute, rows(values)),
    update: (values) => QueryBuilder.table(table, "update", execute, [values]),
    upsert: (values, options = {}) =>
      QueryBuilder.table(table, "upsert", execute, rows(values)).withConflict(
        options.onConflict,
        options.ignoreDuplicates,
      ),
    delete: () => QueryBuilder.table(table, "delete", execute),
  };
}

// ---------------------------------------------------------------------------
// The REST layer's filter syntax, as `or()` takes it: "a.eq.1,tags.cs.{"Priest"}".

function splitTopLevel(text: string): string[] {
  const parts: string[] = [];
  let depth = 0;
  let quoted = false;
  let current = "";
  for (let i = 0; i < text.length; i++) {
    const c = text[i]!;
    if (quoted) {
      current += c;
      if (c === "\\" && i + 1 < text.length) current += text[++i];
      else if (c === '"') quoted = false;
      continue;
    }
    if (c === '"') quoted = true;
    else if (c === "(" || c === "{") depth++;
    else if (c === ")" || c === "}") depth--;
    if (c === "," && depth === 0) {
      parts.push(current);
      current = "";
    } else current += c;
  }
  if (current !== "") parts.push(current);
  return parts.map((p) => p.trim());
}

function unquote(value: string): string {
  if (value.length >= 2 && value.startsWith('"') && value.endsWith('"'))
    return value.slice(1, -1).replace(/\\(.)/g, "$1");
  return value;
}

/** A text array literal {a,"b c"} as a list. */
export function parseArrayLiteral(text: string): string[] {
  const inner = text.trim().replace(/^\{/, "").replace(/\}$/, "");
  return inner === "" ? [] : splitTopLevel(inner).map(unquote);
}

const SEARCH_TYPES = { fts: "query", plfts: "plain", phfts: "phrase", wfts: "websearch" } as const;

/** One condition of the REST layer's syntax: "column.op.value", or an "or(…)"/"and(…)" group. */
export function parseCondition(text: string): Filter {
  const group = /^(or|and)\((.*)\)$/s.exec(text);
  if (group) return { kind: group[1] as "or" | "and", filters: parseFilterList(group[2]!) };
  const search = /^([a-z_][a-z0-9_]*)\.(fts|plfts|phfts|wfts)(?:\(([a-z_]+)\))?\.(.*)$/s.exec(text);
  if (search) {
    const [, column, op, config, query] = search as unknown as [
      string,
      string,
      keyof typeof SEARCH_TYPES,
      string | undefined,
      string,
    ];
    return { kind: "fts", column, query, type: SEARCH_TYPES[op], config: config ?? "simple" };
  }
  const match = /^([a-z_][a-z0-9_]*)\.(eq|neq|gt|gte|lt|lte|is|in|cs)\.(.*)$/s.exec(text);
  if (!match) throw new Error(`Unsupported filter: ${text}`);
  const [, column, op, raw] = match as unknown as [string, string, string, string];
  switch (op) {
    case "is":
      return { kind: "is", column, value: raw === "null" ? null : raw === "true" };
    case "in":
      return {
        kind: "in",
        column,
        values: splitTopLevel(raw.replace(/^\(/, "").replace(/\)$/, "")).map(unquote),
      };
    case "cs":
      return { kind: "cs", column, value: parseArrayLiteral(raw) };
    default:
      return { kind: op as Comparison, column, value: unquote(raw) };
  }
}

export function parseFilterList(text: string): Filter[] {
  return splitTopLevel(text).map(parseCondition);
}

/** The status the REST layer answers a database refusal with. */
export function statusForCode(code: string, signedIn: boolean): number {
  if (code === "42501") return signedIn ? 403 : 401;
  if (code === "23505" || code === "23503") return 409;
  if (code === "PGRST116") return 406;
  if (code === "42P01" || code === "PGRST202") return 404;
  if (/^(22|23|42|PGRST)/.test(code)) return 400;
  return 500;
}

export function backendError(
  code: string,
  message: string,
  details: string | null = null,
  hint: string | null = null,
): BackendError {
  return { code, message, details, hint };
}

/** Applies the single-row forms to a list answer, as the REST layer does. */
export function singleResult(
  rows: unknown[],
  single: "one" | "maybe" | null,
  status: number,
  signedIn: boolean,
): QueryResult<unknown> {
  if (single === null) return { data: rows, error: null, status, count: null };
  if (rows.length === 1) return { data: rows[0], error: null, status, count: null };
  if (rows.length === 0 && single === "maybe")
    return { data: null, error: null, status, count: null };
  const error = backendError(
    "PGRST116",
    "JSON object requested, multiple (or no) rows returned",
    `The result contains ${rows.length} rows`,
  );
  return { data: null, error, status: statusForCode(error.code, signedIn), count: null };
}
