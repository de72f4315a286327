/**
 * The in-memory database behind the test backend: tables with typed columns,
 * keys, checks and references, privileges and row rules per role, triggers,
 * and the REST layer's reading of requests (filters, orders, single rows).
 * It answers refusals with the codes PostgreSQL and the REST layer use, so
 * that the contract cases pass here exactly as they pass on PostgreSQL.
 */
import {
  backendError,
  singleResult,
  statusForCode,
  type BackendError,
  type Filter,
  type QueryResult,
  type Row,
  type RpcRequest,
  type TableRequest,
} from "../client";

export type Who = { role: "anon" | "authenticated" | "service_role"; userId: string | null };

export type ColumnType = "uuid" | "text" | "bool" | "int" | "json" | "texts" | "time" | "tsv";

export type Column = {
  type: ColumnType;
  nullable?: boolean;
  default?: (who: Who, db: Database) => unknown;
  /** Part of an optional column group that an earlier schema lacks. */
  optional?: boolean;
};

export type Privileges = {
  select?: true | string[];
  insert?: true | string[];
  update?: true | string[];
  delete?: true;
};

export type Rule = (row: Row, who: Who, db: Database) => boolean;

export type TableSpec = {
  columns: Record<string, Column>;
  key: string[];
  unique?: Record<string, string[]>;
  checks?: Record<string, (row: Row) => boolean>;
  references?: {
    columns: string[];
    table: string;
    target: string[];
    onDelete: "cascade" | "set null";
  }[];
  grants: { anon?: Privileges; authenticated?: Privileges };
  rules: { select?: Rule; insert?: Rule; update?: Rule; updateCheck?: Rule; delete?: Rule };
  /** Runs before a row is written, as the table's owner; `who` made the statement. */
  before?: (row: Row, old: Row | null, db: Database, who: Who) => Row;
  /** Runs before a client's statement removes a row; it may refuse. */
  beforeDelete?: (row: Row, db: Database, who: Who) => void;
  /** What a caller reads of a stored row. */
  readAs?: (row: Row, who: Who, db: Database) => Row;
  /** Runs after a row was written or removed, as the table's owner. */
  after?: (row: Row | null, old: Row | null, db: Database) => void;
};

export type Procedure = (args: Row, who: Who, db: Database) => Row[];

export class Refusal extends Error {
  constructor(readonly error: BackendError) {
    super(error.message);
  }
}

export const refuse = (code: string, message: string, details: string | null = null): never => {
  throw new Refusal(backendError(code, message, details));
};

/** A value as the database prints it in a message: texts as they are, the rest as JSON. */
export function shown(value: unknown): string {
  return typeof value === "string" ? value : (JSON.stringify(value) ?? "null");
}

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

/** A time as the database writes it in JSON: UTC, seconds, a fraction only when there is one. */
export function databaseTime(ms: number): string {
  const iso = new Date(ms).toISOString(); // 2024-05-01T10:00:00.123Z
  const fraction = iso.slice(20, 23).replace(/0+$/, "");
  return `${iso.slice(0, 19)}${fraction ? `.${fraction}` : ""}+00:00`;
}

const clone = <T>(value: T): T =>
  value === undefined ? value : (JSON.parse(JSON.stringify(value)) as T);

/** Words of a text as the "simple" search configuration cuts them. */
export function searchWords(text: string): string[] {
  return text.toLowerCase().match(/[\p{L}\p{N}]+/gu) ?? [];
}

function webSearchMatches(words: Set<string>, query: string): boolean {
  const tokens = query.match(/-?"[^"]*"|\S+/g) ?? [];
  let any = false;
  for (const token of tokens) {
    if (token.toLowerCase() === "or") continue;
    const negated = token.startsWith("-");
    const terms = searchWords(negated ? token.slice(1) : token);
    if (terms.length === 0) continue;
    any = true;
    const present = terms.every((t) => words.has(t));
    if (negated ? present : !present) return false;
  }
  return any;
}

/** The query syntax as far as the program writes it: terms joined by "&", "term:*" a word's start. */
function queryMatches(words: Set<string>, query: string): boolean {
  const terms = query.split("&").map((term) => term.trim().toLowerCase());
  return terms.every((term) => {
    const prefix = term.endsWith(":*");
    const word = prefix ? term.slice(0, -2) : term;
    if (word === "") return true;
    return prefix ? [...words].some((w) => w.startsWith(word)) : words.has(word);
  });
}

function jsonContains(haystack: unknown, needle: unknown): boolean {
  if (Array.isArray(needle)) {
    return Array.isArray(haystack) && needle.every((n) => haystack.some((h) => jsonContains(h, n)));
  }
  if (needle && typeof needle === "object") {
    if (!haystack || typeof haystack !== "object" || Array.isArray(haystack)) return false;
    return Object.entries(needle as Row).every(([k, v]) => jsonContains((haystack as Row)[k], v));
  }
  return haystack === needle;
}

export class Database {
  tables = new Map<string, Row[]>();
  /** Accounts of the auth schema, by id. */
  users = new Map<string, Row>();
  /** Link names ever used, with the account that used them (null once it is gone). */
  linkNames = new Map<string, string | null>();
  /** "account/listing" of the link-only listings an account opened by their link name. */
  linkVisits = new Set<string>();

  constructor(
    readonly specs: Record<string, TableSpec>,
    readonly procedures: Record<string, Procedure>,
    readonly earlier: boolean,
  ) {
    for (const name of Object.keys(specs)) this.tables.set(name, []);
  }

  now(): string {
    return databaseTime(Date.now());
  }

  columnsOf(table: string): Record<string, Column> {
    const spec = this.spec(table);
    return Object.fromEntries(
      Object.entries(spec.columns).filter(([, c]) => !(this.earlier && c.optional)),
    );
  }

  spec(table: string): TableSpec {
    const spec = this.specs[table];
    if (!spec) refuse("42P01", `relation "public.${table}" does not exist`);
    return spec!;
  }

  /** The rows of a table as its owner sees them. */
  rows(table: string): Row[] {
    return this.tables.get(table) ?? [];
  }

  // ---------------------------------------------------------------------------
  // Values in and out.

  private coerce(table: string, column: string, type: ColumnType, value: unknown): unknown {
    if (value === null || value === undefined) return null;
    const bad = (): never =>
      refuse(
        "22P02",
        `invalid input syntax for type ${type}: "${shown(value)}"`,
        `column ${table}.${column}`,
      );
    switch (type) {
      case "uuid":
        return typeof value === "string" && UUID.test(value) ? value.toLowerCase() : bad();
      case "text":
        return typeof value === "string"
          ? value
          : typeof value === "number" || typeof value === "boolean"
            ? String(value)
            : bad();
      case "bool":
        if (typeof value === "boolean") return value;
        if (value === "true" || value === "false") return value === "true";
        return bad();
      case "int":
        if (typeof value === "number" && Number.isInteger(value)) return value;
        if (typeof value === "string" && /^-?\d+$/.test(value)) return Number(value);
        return bad();
      case "texts":
        if (Array.isArray(value) && value.every((v) => typeof v === "string")) return [...value];
        return refuse("22P02", `malformed array literal: "${JSON.stringify(value)}"`);
      case "time": {
        const ms = typeof value === "string" ? Date.parse(value) : NaN;
        return Number.isNaN(ms) ? bad() : databaseTime(ms);
      }
      case "json":
        return clone(value);
      case "tsv":
        return value;
    }
  }

  private comparable(type: ColumnType | undefined, value: unknown): unknown {
    if (value === null || value === undefined) return null;
    if (type === "time") return typeof value === "string" ? Date.parse(value) : NaN;
    if (type === "uuid") return typeof value === "string" ? value.toLowerCase() : value;
    if (type === "bool") return value === true || value === "true";
    if (type === "int") return Number(value);
    return value;
  }

  // ---------------------------------------------------------------------------
  // Reading requests.

  private matches(table: string, row: Row, filter: Filter): boolean {
    const columns = this.columnsOf(table);
    const typeOf = (column: string): ColumnType => {
      const c = columns[column];
      if (!c) refuse("42703", `column ${table}.${column} does not exist`);
      return c!.type;
    };
    switch (filter.kind) {
      case "or":
        return filter.filters.some((f) => this.matches(table, row, f));
      case "and":
        return filter.filters.every((f) => this.matches(table, row, f));
      case "is": {
        typeOf(filter.column);
        const v = row[filter.column] ?? null;
        return filter.value === null ? v === null : v === filter.value;
      }
      case "in": {
        const type = typeOf(filter.column);
        const v = this.comparable(type, row[filter.column]);
        return filter.values.some((x) => v !== null && this.comparable(type, x) === v);
      }
      case "cs": {
        const type = typeOf(filter.column);
        const v = row[filter.column];
        if (type === "texts")
          return (
            Array.isArray(v) &&
            (filter.value as unknown[]).every((x) => (v as unknown[]).includes(x))
          );
        return jsonContains(v, filter.value);
      }
      case "fts": {
        typeOf(filter.column);
        const words = new Set((row[filter.column] as string[] | null) ?? []);
        if (filter.type === "websearch") return webSearchMatches(words, filter.query);
        if (filter.type === "query") return queryMatches(words, filter.query);
        return searchWords(filter.query).every((w) => words.has(w));
      }
      default: {
        const type = typeOf(filter.column);
        const a = this.comparable(type, row[filter.column]);
        const b = this.comparable(
          type,
          this.coerce(table, filter.column, type === "tsv" ? "text" : type, filter.value),
        );
        if (a === null || b === null) return false;
        switch (filter.kind) {
          case "eq":
            return a === b;
          case "neq":
            return a !== b;
          case "gt":
            return (a as number) > (b as number);
          case "gte":
            return (a as number) >= (b as number);
          case "lt":
            return (a as number) < (b as number);
          case "lte":
            return (a as number) <= (b as number);
        }
      }
    }
  }

  private filterColumns(filters: Filter[]): string[] {
    return filters.flatMap((f) => ("filters" in f ? this.filterColumns(f.filters) : [f.column]));
  }

  private ordered(table: string, rows: Row[], order: TableRequest["order"]): Row[] {
    const columns = this.columnsOf(table);
    return [...rows].sort((x, y) => {
      for (const o of order) {
        const type = columns[o.column]?.type;
        if (!type) refuse("42703", `column ${table}.${o.column} does not exist`);
        const a = this.comparable(type, x[o.column]);
        const b = this.comparable(type, y[o.column]);
        const nullsFirst = o.nullsFirst ?? !o.ascending;
        if (a === null || b === null) {
          if (a === b) continue;
          return (a === null) === nullsFirst ? -1 : 1;
        }
        if (a === b) continue;
        const less = (a as number | string) < (b as number | string);
        return (less ? -1 : 1) * (o.ascending ? 1 : -1);
      }
      return 0;
    });
  }

  private project(table: string, rows: Row[], columns: string[], who?: Who): Row[] {
    const known = this.columnsOf(table);
    const list = columns.flatMap((c) => (c === "*" ? Object.keys(known) : [c]));
    for (const c of list) if (!known[c]) refuse("42703", `column ${table}.${c} does not exist`);
    const readAs = this.spec(table).readAs;
    return rows
      .map((row) => (readAs && who ? readAs(row, who, this) : row))
      .map((row) => Object.fromEntries(list.map((c) => [c, clone(row[c] ?? null)])));
  }

  // ---------------------------------------------------------------------------
  // Privileges and rules.

  private privileges(table: string, who: Who): Privileges | null {
    if (who.role === "service_role") return null;
    return (
      (who.role === "anon"
        ? this.spec(table).grants.anon
        : this.spec(table).grants.authenticated) ?? {}
    );
  }

  private require(table: string, who: Who, action: keyof Privileges, columns: string[]): void {
    const granted = this.privileges(table, who);
    if (granted === null) return;
    const grant = granted[action];
    const known = this.columnsOf(table);
    const list = columns
      .flatMap((c) => (c === "*" ? Object.keys(known) : [c]))
      .filter((c) => known[c]);
    if (grant === true || (action === "select" && list.length === 0)) return;
    if (
      grant &&
      action !== "delete" &&
      list.every((c) => grant.includes(c)) &&
      (list.length > 0 || grant.length > 0)
    )
      return;
    refuse("42501", `permission denied for table ${table}`);
  }

  private allowed(table: string, rule: keyof TableSpec["rules"], row: Row, who: Who): boolean {
    if (who.role === "service_role") return true;
    const rules = this.spec(table).rules;
    const test = rule === "updateCheck" ? (rules.updateCheck ?? rules.update) : rules[rule];
    return test ? test(row, who, this) : false;
  }

  visible(table: string, who: Who): Row[] {
    return this.rows(table).filter((row) => this.allowed(table, "select", row, who));
  }

  // ---------------------------------------------------------------------------
  // Writing.

  private validate(table: string, row: Row, self: Row | null): void {
    const spec = this.spec(table);
    const columns = this.columnsOf(table);
    for (const [name, column] of Object.entries(columns)) {
      if (
        !column.nullable &&
        (row[name] === null || row[name] === undefined) &&
        column.type !== "tsv"
      ) {
        refuse(
          "23502",
          `null value in column "${name}" of relation "${table}" violates not-null constraint`,
        );
      }
    }
    for (const [name, test] of Object.entries(spec.checks ?? {})) {
      if (!test(row))
        refuse("23514", `new row for relation "${table}" violates check constraint "${name}"`);
    }
    const keys: [string, string[]][] = [
      [`${table}_pkey`, spec.key],
      ...Object.entries(spec.unique ?? {}),
    ];
    for (const [name, cols] of keys) {
      if (cols.some((c) => row[c] === null || row[c] === undefined)) continue;
      const clash = this.rows(table).some(
        (other) => other !== self && cols.every((c) => other[c] === row[c]),
      );
      if (clash) {
        refuse(
          "23505",
          `duplicate key value violates unique constraint "${name}"`,
          `Key (${cols.join(", ")})=(${cols.map((c) => String(row[c])).join(", ")}) already exists.`,
        );
      }
    }
    for (const ref of spec.references ?? []) {
      if (ref.columns.some((c) => row[c] === null || row[c] === undefined)) continue;
      const target = ref.table === "auth.users" ? [...this.users.values()] : this.rows(ref.table);
      if (!target.some((t) => ref.columns.every((c, i) => t[ref.target[i]!] === row[c]))) {
        refuse(
          "23503",
          `insert or update on table "${table}" violates foreign key constraint "${table}_${ref.columns.join("_")}_fkey"`,
        );
      }
    }
  }

  private fullRow(table: string, payload: Row, keys: string[], who: Who): Row {
    const columns = this.columnsOf(table);
    const row: Row = {};
    for (const [name, column] of Object.entries(columns)) {
      if (keys.includes(name))
        row[name] = this.coerce(table, name, column.type, payload[name] ?? null);
      else row[name] = column.default ? column.default(who, this) : null;
    }
    return row;
  }

  /** Stores a new row; the statement's caller has already been checked. */
  private insertRow(table: string, row: Row, who: Who): Row {
    const spec = this.spec(table);
    const written = spec.before ? spec.before(row, null, this, who) : row;
    if (!this.allowed(table, "insert", written, who))
      refuse("42501", `new row violates row-level security policy for table "${table}"`);
    this.validate(table, written, null);
    this.rows(table).push(written);
    spec.after?.(written, null, this);
    return written;
  }

  /** Changes a stored row as its owner (triggers included). */
  changeRow(
    table: string,
    old: Row,
    changes: Row,
    who: Who = { role: "service_role", userId: null },
  ): Row {
    const spec = this.spec(table);
    const merged = { ...old, ...changes };
    const written = spec.before ? spec.before(merged, old, this, who) : merged;
    if (!this.allowed(table, "updateCheck", written, who)) {
      refuse("42501", `new row violates row-level security policy for table "${table}"`);
    }
    this.validate(table, written, old);
    const rows = this.rows(table);
    rows[rows.indexOf(old)] = written;
    spec.after?.(written, old, this);
    return written;
  }

  /** Removes rows with what refers to them, as the references say. */
  removeRows(table: string, doomed: Row[]): void {
    const spec = this.spec(table);
    this.tables.set(
      table,
      this.rows(table).filter((r) => !doomed.includes(r)),
    );
    for (const row of doomed) spec.after?.(null, row, this);
    for (const [other, otherSpec] of Object.entries(this.specs)) {
      for (const ref of otherSpec.references ?? []) {
        if (ref.table !== table) continue;
        const hit = (r: Row) =>
          doomed.some((d) =>
            ref.columns.every((c, i) => r[c] !== null && r[c] === d[ref.target[i]!]),
          );
        const affected = this.rows(other).filter(hit);
        if (affected.length === 0) continue;
        if (ref.onDelete === "cascade") this.removeRows(other, affected);
        else
          for (const r of affected)
            this.changeRow(other, r, Object.fromEntries(ref.columns.map((c) => [c, null])));
      }
    }
  }

  removeUser(id: string): void {
    const user = this.users.get(id);
    if (!user) return;
    this.users.delete(id);
    for (const [slug, holder] of this.linkNames) if (holder === id) this.linkNames.set(slug, null);
    for (const visit of [...this.linkVisits])
      if (visit.startsWith(`${id}/`)) this.linkVisits.delete(visit);
    for (const [table, spec] of Object.entries(this.specs)) {
      for (const ref of spec.references ?? []) {
        if (ref.table !== "auth.users") continue;
        const affected = this.rows(table).filter((r) => r[ref.columns[0]!] === id);
        if (affected.length) this.removeRows(table, affected);
      }
    }
  }

  // ---------------------------------------------------------------------------
  // Requests: one statement each, undone whole when refused.

  private snapshot(): Map<string, Row[]> {
    return new Map([...this.tables].map(([k, v]) => [k, [...v]]));
  }

  execute(request: TableRequest | RpcRequest, who: Who): QueryResult<unknown> {
    const saved = this.snapshot();
    const savedNames = new Map(this.linkNames);
    try {
      const rows =
        request.kind === "rpc" ? this.callProcedure(request, who) : this.run(request, who);
      const status = request.kind === "table" && request.action === "insert" ? 201 : 200;
      if (rows === null)
        return { data: null, error: null, status: status === 201 ? 201 : 204, count: null };
      return singleResult(rows, request.single, status, who.userId !== null);
    } catch (error) {
      this.tables = saved;
      this.linkNames = savedNames;
      if (!(error instanceof Refusal)) throw error;
      return {
        data: null,
        error: error.error,
        status: statusForCode(error.error.code, who.userId !== null),
        count: null,
      };
    }
  }

  private callProcedure(request: RpcRequest, who: Who): Row[] {
    const procedure = this.procedures[request.fn];
    if (!procedure)
      refuse("PGRST202", `Could not find the function public.${request.fn} in the schema cache`);
    return procedure!(request.args, who, this);
  }

  /** A test's refusal of statements inside procedures (table, action), or null. */
  statementFault: ((table: string, action: string) => BackendError | null) | null = null;

  /** One statement of a procedure, as the caller; the procedure's request undoes it when refused. */
  statement(
    request: Omit<Partial<TableRequest>, "kind"> & Pick<TableRequest, "table" | "action">,
    who: Who,
  ): Row[] {
    const fault = this.statementFault?.(request.table, request.action) ?? null;
    if (fault) throw new Refusal(fault);
    return (
      this.run(
        {
          kind: "table",
          columns: ["*"],
          rows: [],
          onConflict: null,
          ignoreDuplicates: false,
          filters: [],
          order: [],
          limit: null,
          single: null,
          ...request,
        },
        who,
      ) ?? []
    );
  }

  private run(request: TableRequest, who: Who): Row[] | null {
    const { table } = request;
    this.spec(table);
    const filterColumns = this.filterColumns(request.filters);
    const chosen = (candidates: Row[]) =>
      candidates.filter((row) => request.filters.every((f) => this.matches(table, row, f)));
    const answer = (written: Row[]) =>
      request.columns ? this.project(table, written, request.columns, who) : null;

    if (request.action === "select") {
      const columns = request.columns ?? ["*"];
      this.project(table, [], columns);
      this.require(table, who, "select", [
        ...columns,
        ...filterColumns,
        ...request.order.map((o) => o.column),
      ]);
      let found = this.ordered(table, chosen(this.visible(table, who)), request.order);
      if (request.limit !== null) found = found.slice(0, request.limit);
      return this.project(table, found, columns, who);
    }

    if (request.action === "delete") {
      this.require(table, who, "delete", []);
      this.require(table, who, "select", filterColumns);
      if (request.columns) this.require(table, who, "select", request.columns);
      const doomed = chosen(this.visible(table, who)).filter((row) =>
        this.allowed(table, "delete", row, who),
      );
      const guard = this.spec(table).beforeDelete;
      if (guard && who.role !== "service_role") for (const row of doomed) guard(row, this, who);
      const answered = answer(doomed);
      this.removeRows(table, doomed);
      return answered;
    }

    const keys = [...new Set(request.rows.flatMap((row) => Object.keys(row)))];
    const known = this.columnsOf(table);
    for (const key of keys) {
      if (!known[key])
        refuse("PGRST204", `Could not find the '${key}' column of '${table}' in the schema cache`);
    }
    if (request.columns) this.require(table, who, "select", request.columns);

    if (request.action === "update") {
      this.require(table, who, "update", keys);
      this.require(table, who, "select", filterColumns);
      const payload = request.rows[0] ?? {};
      const changes = Object.fromEntries(
        keys.map((k) => [k, this.coerce(table, k, known[k]!.type, payload[k] ?? null)]),
      );
      const targets = chosen(this.visible(table, who)).filter((row) =>
        this.allowed(table, "update", row, who),
      );
      return answer(targets.map((row) => this.changeRow(table, row, changes, who)));
    }

    this.require(table, who, "insert", keys);
    const written: Row[] = [];
    const conflictColumns = request.onConflict ?? this.spec(table).key;
    if (request.action === "upsert" && !request.ignoreDuplicates) {
      this.require(table, who, "update", keys);
      this.require(table, who, "select", conflictColumns);
    }
    for (const payload of request.rows) {
      const proposed = this.fullRow(table, payload, keys, who);
      if (request.action === "upsert") {
        const existing = this.rows(table).find((r) =>
          conflictColumns.every((c) => r[c] !== null && r[c] === proposed[c]),
        );
        if (existing) {
          const spec = this.spec(table);
          const checked = spec.before ? spec.before({ ...proposed }, null, this, who) : proposed;
          if (!this.allowed(table, "insert", checked, who))
            refuse("42501", `new row violates row-level security policy for table "${table}"`);
          if (request.ignoreDuplicates) continue;
          if (!this.allowed(table, "update", existing, who)) {
            refuse(
              "42501",
              `new row violates row-level security policy (USING expression) for table "${table}"`,
            );
          }
          written.push(
            this.changeRow(
              table,
              existing,
              Object.fromEntries(keys.map((k) => [k, proposed[k]])),
              who,
            ),
          );
          continue;
        }
      }
      written.push(this.insertRow(table, proposed, who));
    }
    return answer(written);
  }
}
