/**
 * What the edge functions share: their settings from the environment, JSON
 * answers with the headers the web view's cross-origin calls need, who called
 * (asked of the sign-in service with the caller's own token), and the
 * service's REST, procedure and storage interfaces used with the service key.
 * Web-standard Request, Response, fetch and crypto only, so the same code runs
 * on the hosted service's Deno and under Node for the tests.
 */

export type Env = Record<string, string | undefined>;
export type Fetch = (input: Request | string | URL, init?: RequestInit) => Promise<Response>;
export type Handler = (request: Request, env: Env, fetcher?: Fetch) => Promise<Response>;

export const CORS_HEADERS: Record<string, string> = {
  "Access-Control-Allow-Origin": "*",
  "Access-Control-Allow-Headers": "authorization, x-client-info, apikey, content-type, x-region",
  "Access-Control-Allow-Methods": "POST, GET, OPTIONS",
};

export function json(status: number, body: unknown): Response {
  return new Response(JSON.stringify(body), {
    status,
    headers: { ...CORS_HEADERS, "Content-Type": "application/json" },
  });
}

/** A failure the function answers as it is: a status and a JSON body. */
export class Refusal extends Error {
  constructor(
    readonly status: number,
    readonly body: Record<string, unknown>,
  ) {
    super(typeof body.error === "string" ? body.error : JSON.stringify(body));
  }
}

/** The settings a function needs; a missing one is the deployer's to fix, not the caller's. */
export function settings<K extends string>(env: Env, names: readonly K[]): Record<K, string> {
  const missing = names.filter((n) => !env[n]?.trim());
  if (missing.length) throw new Refusal(500, { error: `The function is not set up: ${missing.join(", ")} missing.` });
  return Object.fromEntries(names.map((n) => [n, env[n]!.trim()])) as Record<K, string>;
}

/** Answers the browser's preflight, and turns a Refusal (or anything else) into an answer. */
export function serve(body: (request: Request) => Promise<Response>): (request: Request) => Promise<Response> {
  return async (request) => {
    if (request.method === "OPTIONS") return new Response(null, { status: 204, headers: CORS_HEADERS });
    try {
      return await body(request);
    } catch (error) {
      if (error instanceof Refusal) return json(error.status, error.body);
      console.error(error);
      return json(500, { error: "The service failed. Try again later." });
    }
  };
}

export async function jsonBody(request: Request): Promise<Record<string, unknown>> {
  try {
    const body: unknown = await request.json();
    if (body && typeof body === "object" && !Array.isArray(body)) return body as Record<string, unknown>;
  } catch {
    // Not JSON: answered below.
  }
  throw new Refusal(400, { error: "The request body must be a JSON object." });
}

export type SignedIn = { id: string; email: string | null };

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

export function isUuid(value: unknown): value is string {
  return typeof value === "string" && UUID.test(value);
}

/** The project's interfaces, used with the service's key (or, for sign-ins, the public key). */
export class Project {
  readonly url: string;

  constructor(
    url: string,
    private readonly anonKey: string,
    private readonly serviceKey: string,
    private readonly fetcher: Fetch,
  ) {
    this.url = url.replace(/\/+$/, "");
  }

  static from(env: Env, fetcher: Fetch = fetch): Project {
    const s = settings(env, ["SUPABASE_URL", "SUPABASE_ANON_KEY", "SUPABASE_SERVICE_ROLE_KEY"] as const);
    return new Project(s.SUPABASE_URL, s.SUPABASE_ANON_KEY, s.SUPABASE_SERVICE_ROLE_KEY, fetcher);
  }

  private async send(path: string, init: RequestInit & { key?: "anon" | "service"; token?: string }): Promise<Response> {
    const key = init.key === "anon" ? this.anonKey : this.serviceKey;
    const headers = new Headers(init.headers);
    headers.set("apikey", key);
    headers.set("Authorization", `Bearer ${init.token ?? key}`);
    if (init.body !== undefined && !headers.has("Content-Type")) headers.set("Content-Type", "application/json");
    try {
      return await this.fetcher(`${this.url}${path}`, { ...init, headers });
    } catch {
      throw new Refusal(502, { error: "The backend could not be reached. Try again later." });
    }
  }

  /**
   * The signed-in account the request was made for, or null for a signed-out
   * caller (no token, or the project's public key). A token the sign-in
   * service does not accept is refused.
   */
  async caller(request: Request): Promise<SignedIn | null> {
    const token = /^Bearer\s+(.+)$/i.exec(request.headers.get("Authorization") ?? "")?.[1]?.trim();
    if (!token || token === this.anonKey || !/^[\w-]+\.[\w-]+\.[\w-]+$/.test(token)) return null;
    const answer = await this.send("/auth/v1/user", { method: "GET", key: "anon", token });
    if (answer.status === 401 || answer.status === 403)
      throw new Refusal(401, { error: "Your sign-in has run out. Sign in again." });
    if (!answer.ok) throw new Refusal(502, { error: "The sign-in service did not answer. Try again later." });
    const user = (await answer.json()) as { id?: unknown; email?: unknown };
    if (!isUuid(user.id)) throw new Refusal(401, { error: "Your sign-in has run out. Sign in again." });
    return { id: user.id, email: typeof user.email === "string" ? user.email : null };
  }

  /** Whether the password is the account's: a sign-in with it succeeds. */
  async passwordMatches(email: string, password: string): Promise<boolean> {
    const answer = await this.send("/auth/v1/token?grant_type=password", {
      method: "POST",
      key: "anon",
      body: JSON.stringify({ email, password }),
    });
    if (answer.ok) return true;
    if (answer.status === 400 || answer.status === 401 || answer.status === 403 || answer.status === 422) return false;
    throw new Refusal(502, { error: "The sign-in service did not answer. Nothing was changed." });
  }

  /** A remote procedure's rows. */
  async rpc(name: string, args: Record<string, unknown>): Promise<Record<string, unknown>[]> {
    const answer = await this.send(`/rest/v1/rpc/${name}`, { method: "POST", body: JSON.stringify(args) });
    if (!answer.ok) throw new Refusal(502, { error: `The backend refused ${name}: ${await answer.text()}` });
    const rows: unknown = await answer.json();
    return Array.isArray(rows) ? (rows as Record<string, unknown>[]) : [];
  }

  /** A table request of the REST interface; its JSON answer, or null for an empty one. */
  async rest(method: string, path: string, body?: unknown, prefer?: string): Promise<unknown> {
    const answer = await this.send(`/rest/v1/${path}`, {
      method,
      ...(body === undefined ? {} : { body: JSON.stringify(body) }),
      headers: prefer ? { Prefer: prefer } : {},
    });
    if (!answer.ok) throw new Refusal(502, { error: `The backend refused ${path.split("?")[0]}: ${await answer.text()}` });
    const text = await answer.text();
    return text === "" ? null : (JSON.parse(text) as unknown);
  }

  /** A signed download address of an object, valid `seconds`; null when there is no such object. */
  async signedUrl(bucket: string, name: string, seconds: number): Promise<string | null> {
    const answer = await this.send(`/storage/v1/object/sign/${bucket}/${encodeName(name)}`, {
      method: "POST",
      body: JSON.stringify({ expiresIn: seconds }),
    });
    if (!answer.ok) return null;
    const body = (await answer.json()) as { signedURL?: unknown };
    return typeof body.signedURL === "string" ? `${this.url}/storage/v1${body.signedURL}` : null;
  }

  /** Removes objects of a bucket; answers how many the storage service removed. */
  async removeObjects(bucket: string, names: string[]): Promise<number> {
    let removed = 0;
    for (let i = 0; i < names.length; i += 1000) {
      const answer = await this.send(`/storage/v1/object/${bucket}`, {
        method: "DELETE",
        body: JSON.stringify({ prefixes: names.slice(i, i + 1000) }),
      });
      if (!answer.ok) throw new Refusal(502, { error: "Removing the stored files failed. Try again later." });
      const rows: unknown = await answer.json();
      removed += Array.isArray(rows) ? rows.length : 0;
    }
    return removed;
  }

  /** Removes an account (its rows go with it) through the sign-in service's administration. */
  async removeAccount(id: string): Promise<void> {
    const answer = await this.send(`/auth/v1/admin/users/${id}`, { method: "DELETE" });
    if (!answer.ok && answer.status !== 404)
      throw new Refusal(502, { error: "Your files are gone, but removing the account failed. Try again." });
  }
}

export function encodeName(name: string): string {
  return name.split("/").map(encodeURIComponent).join("/");
}
