/**
 * The backend client loaded on first use: the service's library is a chunk of
 * its own, so the first screen does not wait for it. Table and procedure
 * requests are recorded by `QueryBuilder` and replayed onto the library's own
 * builder once it is there.
 */
import {
  QueryBuilder,
  renewingExecutor,
  tableApi,
  type AuthApi,
  type BackendClient,
  type BackendError,
  type BucketApi,
  type Filter,
  type FunctionsApi,
  type Row,
  type RpcRequest,
  type TableRequest,
} from "./client";

/** What one of the library's answers holds; it may leave out the members it has no value for. */
type LibraryAnswer = {
  data: unknown;
  error: BackendError | null;
  status?: number;
  count?: number | null;
};

/**
 * The library's query builder as far as the replay uses it. Its own types are
 * generic over a database schema we do not generate, so the replay states the
 * few calls it makes and nothing more.
 */
export interface LibraryQuery extends PromiseLike<LibraryAnswer> {
  select(columns: string): LibraryQuery;
  eq(column: string, value: unknown): LibraryQuery;
  neq(column: string, value: unknown): LibraryQuery;
  gt(column: string, value: unknown): LibraryQuery;
  gte(column: string, value: unknown): LibraryQuery;
  lt(column: string, value: unknown): LibraryQuery;
  lte(column: string, value: unknown): LibraryQuery;
  in(column: string, values: readonly unknown[]): LibraryQuery;
  is(column: string, value: null | boolean): LibraryQuery;
  contains(column: string, value: unknown): LibraryQuery;
  or(filters: string): LibraryQuery;
  textSearch(
    column: string,
    query: string,
    options: { type?: "websearch" | "plain" | "phrase"; config: string },
  ): LibraryQuery;
  order(column: string, options: { ascending: boolean; nullsFirst?: boolean }): LibraryQuery;
  limit(count: number): LibraryQuery;
  single(): PromiseLike<LibraryAnswer>;
  maybeSingle(): PromiseLike<LibraryAnswer>;
}

export interface LibraryTable {
  select(columns: string): LibraryQuery;
  insert(rows: Row | Row[]): LibraryQuery;
  update(row: Row): LibraryQuery;
  upsert(
    rows: Row | Row[],
    options: { onConflict: string | undefined; ignoreDuplicates: boolean },
  ): LibraryQuery;
  delete(): LibraryQuery;
}

/** The service's library (supabase-js) as the program uses it. */
export interface BackendLibrary {
  from(table: string): LibraryTable;
  rpc(fn: string, args: Row): LibraryQuery;
  auth: AuthApi;
  storage: { from(bucket: string): Omit<BucketApi, "getPublicUrl"> };
  functions: FunctionsApi;
}

/**
 * The library taken as `BackendLibrary`. The compiler checks its sign-in, storage
 * and function members; its builders' `select` parses the column list within the
 * type system, too deep to compare with ours, so the tables and procedures are
 * taken as they are (lazy.test.ts runs the replay on the real library).
 */
export function asBackendLibrary(
  library: Omit<BackendLibrary, "from" | "rpc"> & {
    from(table: string): unknown;
    rpc(fn: string, args: Row): unknown;
  },
): BackendLibrary {
  return library as BackendLibrary;
}

function filterText(filter: Filter): string {
  switch (filter.kind) {
    case "or":
    case "and":
      return filter.raw !== undefined && filter.kind === "or"
        ? `or(${filter.raw})`
        : `${filter.kind}(${filter.filters.map(filterText).join(",")})`;
    case "in":
      return `${filter.column}.in.(${filter.values.map(String).join(",")})`;
    case "is":
      return `${filter.column}.is.${String(filter.value)}`;
    case "cs":
      return `${filter.column}.cs.{${(filter.value as unknown[]).map((v) => JSON.stringify(String(v))).join(",")}}`;
    case "fts":
      return `${filter.column}.${SEARCH_OPERATORS[filter.type]}(${filter.config}).${filter.query}`;
    default:
      return `${filter.column}.${filter.kind}.${String(filter.value)}`;
  }
}

const SEARCH_OPERATORS = {
  websearch: "wfts",
  plain: "plfts",
  phrase: "phfts",
  query: "fts",
} as const;

function applyFilter(query: LibraryQuery, filter: Filter): LibraryQuery {
  switch (filter.kind) {
    case "or":
      return query.or(filter.raw ?? filter.filters.map(filterText).join(","));
    case "and":
      return filter.filters.reduce(applyFilter, query);
    case "in":
      return query.in(filter.column, filter.values);
    case "is":
      return query.is(filter.column, filter.value);
    case "cs":
      return query.contains(filter.column, filter.value);
    case "fts":
      // the library sends a search without a type as the query syntax itself (fts)
      return query.textSearch(filter.column, filter.query, {
        ...(filter.type !== "query" ? { type: filter.type } : {}),
        config: filter.config,
      });
    default:
      return query[filter.kind](filter.column, filter.value);
  }
}

export function replay(
  library: BackendLibrary,
  request: TableRequest | RpcRequest,
): PromiseLike<LibraryAnswer> {
  let query: LibraryQuery;
  if (request.kind === "rpc") {
    query = library.rpc(request.fn, request.args);
  } else {
    const table = library.from(request.table);
    const [first] = request.rows;
    const rows = request.rows.length === 1 && first ? first : request.rows;
    switch (request.action) {
      case "select":
        query = table.select((request.columns ?? ["*"]).join(","));
        break;
      case "insert":
        query = table.insert(rows);
        break;
      case "update":
        query = table.update(request.rows[0] ?? {});
        break;
      case "upsert":
        query = table.upsert(rows, {
          onConflict: request.onConflict?.join(","),
          ignoreDuplicates: request.ignoreDuplicates,
        });
        break;
      case "delete":
        query = table.delete();
        break;
    }
    if (request.action !== "select" && request.columns)
      query = query.select(request.columns.join(","));
  }
  query = request.filters.reduce(applyFilter, query);
  for (const o of request.order)
    query = query.order(
      o.column,
      o.nullsFirst === null
        ? { ascending: o.ascending }
        : { ascending: o.ascending, nullsFirst: o.nullsFirst },
    );
  if (request.limit !== null) query = query.limit(request.limit);
  if (request.single === "one") return query.single();
  if (request.single === "maybe") return query.maybeSingle();
  return query;
}

export function lazyClient(load: () => Promise<BackendLibrary>): BackendClient {
  let loading: Promise<BackendLibrary> | null = null;
  const library = () => (loading ??= load());
  const once = async (request: TableRequest | RpcRequest) => {
    const result = await replay(await library(), request);
    return {
      data: result.data ?? null,
      error: result.error ?? null,
      status: result.status ?? 0,
      count: result.count ?? null,
    };
  };
  const auth: AuthApi = {
    getSession: async () => (await library()).auth.getSession(),
    refreshSession: async () => (await library()).auth.refreshSession(),
    getUser: async () => (await library()).auth.getUser(),
    signUp: async (input) => (await library()).auth.signUp(input),
    signInWithPassword: async (input) => (await library()).auth.signInWithPassword(input),
    signOut: async (options) => (await library()).auth.signOut(options),
    resetPasswordForEmail: async (email, options) =>
      (await library()).auth.resetPasswordForEmail(email, options),
    verifyOtp: async (input) => (await library()).auth.verifyOtp(input),
    updateUser: async (attributes, options) =>
      (await library()).auth.updateUser(attributes, options),
    reauthenticate: async () => (await library()).auth.reauthenticate(),
    onAuthStateChange(callback) {
      let stopped = false;
      let stop: () => void = () => {};
      void library().then((lib) => {
        if (stopped) return;
        const { data } = lib.auth.onAuthStateChange(callback);
        stop = () => data.subscription.unsubscribe();
      });
      return {
        data: {
          subscription: {
            unsubscribe() {
              stopped = true;
              stop();
            },
          },
        },
      };
    },
  };
  const execute = renewingExecutor(once, () => Promise.resolve(auth));
  const bucket = (name: string): BucketApi => {
    const storage = async () => (await library()).storage.from(name);
    return {
      upload: async (path, body, options) => (await storage()).upload(path, body, options),
      remove: async (paths) => (await storage()).remove(paths),
      copy: async (from, to) => (await storage()).copy(from, to),
      createSignedUrl: async (path, expiresIn) =>
        (await storage()).createSignedUrl(path, expiresIn),
      createSignedUploadUrl: async (path) => (await storage()).createSignedUploadUrl(path),
      uploadToSignedUrl: async (path, token, body, options) =>
        (await storage()).uploadToSignedUrl(path, token, body, options),
      getPublicUrl: () => {
        throw new Error(
          "Public addresses are formed from the backend address, not through the lazy client.",
        );
      },
    };
  };
  return {
    from: (table) => tableApi(table, execute),
    rpc: (fn, args = {}) => QueryBuilder.rpc(fn, args, execute),
    functions: {
      invoke: async (name, options) => (await library()).functions.invoke(name, options),
    },
    storage: { from: bucket },
    auth,
  };
}
