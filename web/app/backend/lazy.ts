/**
 * The backend client loaded on first use: the service's library is a chunk of
 * its own, so the first screen does not wait for it. Table and procedure
 * requests are recorded by `QueryBuilder` and replayed onto the library's own
 * builder once it is there.
 */
import {
  QueryBuilder,
  tableApi,
  type AuthApi,
  type BackendClient,
  type BucketApi,
  type Filter,
  type QueryResult,
  type RpcRequest,
  type TableRequest,
} from "./client";

/* eslint-disable @typescript-eslint/no-explicit-any -- the library's builders are typed by a schema we do not generate */
type Builder = any;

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
      return `${filter.column}.wfts(${filter.config}).${filter.query}`;
    default:
      return `${filter.column}.${filter.kind}.${String(filter.value)}`;
  }
}

function applyFilter(query: Builder, filter: Filter): Builder {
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
      return query.textSearch(filter.column, filter.query, {
        type: filter.type,
        config: filter.config,
      });
    default:
      return query[filter.kind](filter.column, filter.value);
  }
}

export function replay(
  library: Builder,
  request: TableRequest | RpcRequest,
): PromiseLike<QueryResult<unknown>> {
  let query: Builder;
  if (request.kind === "rpc") {
    query = library.rpc(request.fn, request.args);
  } else {
    const table = library.from(request.table);
    const rows = request.rows.length === 1 ? request.rows[0] : request.rows;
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
  if (request.single === "one") query = query.single();
  if (request.single === "maybe") query = query.maybeSingle();
  return query;
}

export function lazyClient(load: () => Promise<Builder>): BackendClient {
  let loading: Promise<Builder> | null = null;
  const library = () => (loading ??= load());
  const execute = async (request: TableRequest | RpcRequest) => {
    const result = await replay(await library(), request);
    return {
      data: result.data ?? null,
      error: result.error ?? null,
      status: result.status ?? 0,
      count: result.count ?? null,
    };
  };
  const later =
    <K extends keyof AuthApi>(name: K) =>
    async (...args: unknown[]) =>
      (await library()).auth[name](...args);
  const auth: AuthApi = {
    getSession: later("getSession"),
    getUser: later("getUser"),
    signUp: later("signUp"),
    signInWithPassword: later("signInWithPassword"),
    signOut: later("signOut"),
    resetPasswordForEmail: later("resetPasswordForEmail"),
    verifyOtp: later("verifyOtp"),
    updateUser: later("updateUser"),
    reauthenticate: later("reauthenticate"),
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
  } as AuthApi;
  const bucket = (name: string): BucketApi => {
    const call =
      (method: keyof BucketApi) =>
      async (...args: unknown[]) =>
        (await library()).storage.from(name)[method](...args);
    return {
      upload: call("upload"),
      remove: call("remove"),
      copy: call("copy"),
      createSignedUrl: call("createSignedUrl"),
      createSignedUploadUrl: call("createSignedUploadUrl"),
      uploadToSignedUrl: call("uploadToSignedUrl"),
      getPublicUrl: () => {
        throw new Error(
          "Public addresses are formed from the backend address, not through the lazy client.",
        );
      },
    } as BucketApi;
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
