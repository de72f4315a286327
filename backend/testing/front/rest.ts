/**
 * The REST layer's side (the service's PostgREST) of the program's table and
 * procedure requests: the query string, Prefer and Accept headers and body
 * supabase-js sends, read into the request records of web/app/backend/client
 * and carried onto PostgreSQL by the contract runner's translation, answered
 * with the REST layer's statuses and bodies.
 */
import {
  parseCondition,
  parseFilterList,
  statusForCode,
  type Filter,
  type Ordering,
  type Row,
  type RpcRequest,
  type TableAction,
  type TableRequest,
} from "../../../web/app/backend/client";
import type { PostgresBackend } from "../../contract/postgres-client";
import type { Caller } from "./caller";

const RESERVED = new Set(["select", "order", "limit", "offset", "on_conflict", "columns"]);

function failure(status: number, code: string, message: string): Response {
  return Response.json({ code, message, details: null, hint: null }, { status });
}

function filtersOf(params: URLSearchParams): Filter[] {
  const filters: Filter[] = [];
  for (const [key, value] of params) {
    if (RESERVED.has(key)) continue;
    if (key === "or" || key === "and") {
      filters.push({ kind: key, filters: parseFilterList(value.replace(/^\(/, "").replace(/\)$/, "")) });
    } else {
      filters.push(parseCondition(`${key}.${value}`));
    }
  }
  return filters;
}

function orderOf(text: string | null): Ordering[] {
  if (!text) return [];
  return text.split(",").map((part) => {
    const [column = "", ...modifiers] = part.trim().split(".");
    return {
      column,
      ascending: !modifiers.includes("desc"),
      nullsFirst: modifiers.includes("nullsfirst") ? true : modifiers.includes("nullslast") ? false : null,
    };
  });
}

function columnsOf(select: string | null): string[] {
  return (select ?? "*")
    .split(",")
    .map((c) => c.trim())
    .filter((c) => c !== "");
}

function preferences(request: Request): Set<string> {
  return new Set((request.headers.get("prefer") ?? "").split(",").map((p) => p.trim()));
}

async function bodyRows(request: Request): Promise<Row[]> {
  const text = await request.text();
  if (text.trim() === "") return [];
  const body: unknown = JSON.parse(text);
  return Array.isArray(body) ? (body as Row[]) : [body as Row];
}

export async function restAnswer(request: Request, path: string, caller: Caller, backend: PostgresBackend): Promise<Response> {
  const url = new URL(request.url);
  const params = url.searchParams;
  const single = (request.headers.get("accept") ?? "").includes("application/vnd.pgrst.object+json") ? "one" : null;
  const limitText = params.get("limit");
  const limit = limitText === null ? null : Number(limitText);
  let filters: Filter[];
  try {
    filters = filtersOf(params);
  } catch (error) {
    return failure(400, "PGRST100", error instanceof Error ? error.message : String(error));
  }
  const order = orderOf(params.get("order"));

  let record: TableRequest | RpcRequest;
  const rpc = /^rpc\/([a-z_][a-z0-9_]*)$/.exec(path);
  if (rpc) {
    let args: Row = {};
    if (request.method === "POST") {
      const text = await request.text();
      args = text.trim() === "" ? {} : (JSON.parse(text) as Row);
    } else {
      for (const [k, v] of params) if (!RESERVED.has(k)) args[k] = v;
      filters = [];
    }
    record = { kind: "rpc", fn: rpc[1]!, args, filters, order, limit, single };
  } else {
    if (!/^[a-z_][a-z0-9_]*$/.test(path)) return failure(404, "PGRST205", `Could not find the table 'public.${path}' in the schema cache`);
    const prefer = preferences(request);
    const representation = prefer.has("return=representation");
    let action: TableAction;
    let rows: Row[] = [];
    switch (request.method) {
      case "GET":
      case "HEAD":
        action = "select";
        break;
      case "POST":
        action = prefer.has("resolution=merge-duplicates") || prefer.has("resolution=ignore-duplicates") ? "upsert" : "insert";
        rows = await bodyRows(request);
        break;
      case "PATCH":
        action = "update";
        rows = await bodyRows(request);
        break;
      case "DELETE":
        action = "delete";
        break;
      default:
        return failure(405, "PGRST117", `Unsupported HTTP method: ${request.method}`);
    }
    const onConflict = params.get("on_conflict");
    record = {
      kind: "table",
      table: path,
      action,
      columns: action === "select" || representation ? columnsOf(params.get("select")) : null,
      rows,
      onConflict: onConflict ? onConflict.split(",").map((c) => c.trim()) : null,
      ignoreDuplicates: prefer.has("resolution=ignore-duplicates"),
      filters,
      order,
      limit,
      single,
    };
  }

  const result = await backend.execute(caller, record);
  if (result.error) {
    const status = statusForCode(result.error.code, caller.userId !== null);
    return Response.json(result.error, { status });
  }
  if (result.data === null && result.status !== 200) return new Response(null, { status: result.status });
  const head = request.method === "HEAD";
  return new Response(head ? null : JSON.stringify(result.data), {
    status: result.status,
    headers: { "Content-Type": single ? "application/vnd.pgrst.object+json; charset=utf-8" : "application/json; charset=utf-8" },
  });
}
