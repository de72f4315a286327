/**
 * The loopback front: the subset of the hosted service's REST (PostgREST),
 * sign-in (GoTrue), storage and edge-function interfaces that supabase-js and
 * the native core send for the program's operations, onto a throwaway
 * PostgreSQL with the schema and its row rules. `startBackend` is all a test
 * needs: it answers the addresses, keys and controls (see backend/README.md).
 *
 * It listens twice on 127.0.0.1: at `url`, https with a throwaway CA under the
 * name backend.localhost (the address the program is given: the web view
 * reaches *.localhost on the loopback, its security policy allows it with
 * ONDRI_BACKEND_DOMAIN=localhost:*, and the native core trusts the CA through
 * ONDRI_TEST_CA_FILE), and at `httpUrl`, plain http for Node's own clients.
 * Tokens name `url` as their issuer and signed addresses lie on it.
 */
import { randomBytes } from "node:crypto";
import { createReadStream, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Readable } from "node:stream";
import pg from "pg";
import { serviceClient, type SessionStorageLike } from "../../../web/app/backend";
import type { BackendClient } from "../../../web/app/backend/client";
import { PostgresBackend } from "../../contract/postgres-client";
import { createDatabase, startCluster, type Cluster } from "../../contract/postgres-server";
import blizzardCallback from "../../functions/blizzard-callback/handler";
import blizzardMyCharacters from "../../functions/blizzard-my-characters/handler";
import deleteAccount from "../../functions/delete-account/handler";
import downloadProfile from "../../functions/download-profile/handler";
import type { Env, Handler } from "../../functions/_shared/service";
import { AuthService, type Mail, type SessionAnswer } from "./auth";
import { BattleNetStandIn } from "./battlenet";
import { ANON, SERVICE, type Caller, type Role } from "./caller";
import { listen, type Listening } from "./http";
import { isTokenShaped, verifyToken } from "./jwt";
import { restAnswer } from "./rest";
import { isFailure, StorageService, type Answer, type StoredFile } from "./storage";
import { makeCertificates } from "./tls";

export type { Mail } from "./auth";

const FUNCTIONS: Record<string, Handler> = {
  "download-profile": downloadProfile,
  "delete-account": deleteAccount,
  "blizzard-callback": blizzardCallback,
  "blizzard-my-characters": blizzardMyCharacters,
};

export const HOST_NAME = "backend.localhost";

const CORS = {
  "Access-Control-Allow-Origin": "*",
  "Access-Control-Expose-Headers": "content-range, content-length, etag, x-supabase-api-version, x-relay-error",
};

function key(prefix: string): string {
  const letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_";
  return prefix + Array.from(randomBytes(31), (b) => letters[b % letters.length]).join("");
}

class MemoryStorage implements SessionStorageLike {
  private readonly values = new Map<string, string>();
  getItem(k: string) {
    return this.values.get(k) ?? null;
  }
  setItem(k: string, v: string) {
    this.values.set(k, v);
  }
  removeItem(k: string) {
    this.values.delete(k);
  }
}

export type StartOptions = {
  /** A running cluster to make the database in (the contract runs share one); else one of its own. */
  cluster?: { socketDir: string; user: string };
  /** New accounts confirm their address before they can sign in (the service's default). */
  confirmSignUps?: boolean;
};

export type Account = { id: string; email: string; password: string };

export class BackendStandIn {
  /** The program's backend address (https, backend.localhost). */
  url = "";
  /** The same front over plain http, for Node's clients. */
  httpUrl = "";
  readonly anonKey = key("sb_publishable_");
  readonly serviceKey = key("sb_secret_");
  readonly jwtSecret = randomBytes(32).toString("hex");
  readonly caFile: string;
  readonly certFile: string;
  readonly database: string;
  readonly pool: pg.Pool;
  readonly auth: AuthService;
  readonly storage: StorageService;
  readonly battleNet: BattleNetStandIn;
  private readonly rest: PostgresBackend;
  private readonly listeners: Listening[] = [];

  private constructor(
    private readonly root: string,
    private readonly cluster: { socketDir: string; user: string },
    private readonly ownCluster: Cluster | null,
    database: string,
    https: Listening,
    options: StartOptions,
  ) {
    this.database = database;
    this.url = `https://${HOST_NAME}:${https.port}`;
    this.caFile = join(root, "tls", "ca.pem");
    this.certFile = join(root, "tls", "server.pem");
    this.pool = new pg.Pool({ host: cluster.socketDir, user: cluster.user, database, max: 8 });
    // A connection the server ends while it sits idle (the cluster stopping under a test's
    // last request) leaves the pool; without a listener it would end the test process.
    this.pool.on("error", () => {});
    this.storage = new StorageService(this.pool, join(root, "storage"), this.jwtSecret);
    this.rest = new PostgresBackend(this.pool, this.storage, this.url);
    this.auth = new AuthService(this.pool, this.jwtSecret, this.url, { confirmSignUps: options.confirmSignUps ?? true });
    this.battleNet = new BattleNetStandIn(`${this.url}/__battle.net`);
    this.listeners.push(https);
  }

  static async start(options: StartOptions = {}): Promise<BackendStandIn> {
    const root = mkdtempSync(join(tmpdir(), "ondri-front-"));
    let own: Cluster | null = null;
    try {
      own = options.cluster ? null : await startCluster();
      const cluster = options.cluster ?? own!;
      const database = `ondri_front_${randomBytes(4).toString("hex")}`;
      await createDatabase(cluster, database);
      const tlsDir = join(root, "tls");
      mkdirSync(tlsDir);
      const certificates = makeCertificates(tlsDir, [HOST_NAME]);
      let front: BackendStandIn | null = null;
      const handler = (request: Request) => front!.handle(request);
      const https = await listen(handler, { key: certificates.key, cert: certificates.cert });
      front = new BackendStandIn(root, cluster, own, database, https, options);
      const http = await listen(handler);
      front.listeners.push(http);
      front.httpUrl = `http://127.0.0.1:${http.port}`;
      return front;
    } catch (error) {
      await own?.stop();
      rmSync(root, { recursive: true, force: true });
      throw error;
    }
  }

  async stop(): Promise<void> {
    for (const l of this.listeners) await l.close();
    await this.pool.end();
    if (this.ownCluster) await this.ownCluster.stop();
    else {
      const admin = new pg.Client({ host: this.cluster.socketDir, user: this.cluster.user, database: "postgres" });
      await admin.connect();
      await admin.query(`drop database if exists ${this.database} with (force)`);
      await admin.end();
    }
    rmSync(this.root, { recursive: true, force: true });
  }

  // ---------------------------------------------------------------------------
  // For tests.

  /** SQL as the database's owner (row rules do not apply). */
  async sql<T extends pg.QueryResultRow = Record<string, unknown>>(text: string, params: unknown[] = []): Promise<T[]> {
    return (await this.pool.query<T>(text, params)).rows;
  }

  /** A confirmed account that can sign in at once. */
  async createAccount(input: { email: string; password: string; displayName?: string; id?: string }): Promise<Account> {
    const row = await this.auth.createAccount({
      email: input.email,
      password: input.password,
      ...(input.id ? { id: input.id } : {}),
      metadata: input.displayName ? { display_name: input.displayName } : {},
    });
    return { id: row.id, email: row.email, password: input.password };
  }

  mail(email: string): Mail[] {
    return this.auth.mail(email);
  }

  /**
   * The program's client (supabase-js, as web/app/backend builds it) over
   * `httpUrl`, signed in as `account` when one is given; `key` "service"
   * makes the service's client.
   */
  async client(account?: { email: string; password: string } | "service"): Promise<BackendClient> {
    // supabase-js makes its realtime client at once and wants a WebSocket for
    // it, which Node 20 lacks; nothing here opens one.
    (globalThis as { WebSocket?: unknown }).WebSocket ??= class NoRealtime {
      constructor() {
        throw new Error("The program's operations open no realtime connection.");
      }
    };
    const client = serviceClient(
      { url: this.httpUrl, anonKey: account === "service" ? this.serviceKey : this.anonKey },
      new MemoryStorage(),
      false,
    );
    if (account && account !== "service") {
      const { error } = await client.auth.signInWithPassword({ email: account.email, password: account.password });
      if (error) throw new Error(`signing in ${account.email}: ${error.message}`);
    }
    return client;
  }

  /** A session of the account, as a sign-in answers it (its access token for the native core). */
  async signIn(email: string, password: string): Promise<SessionAnswer> {
    const answer = await this.handle(
      new Request(`${this.httpUrl}/auth/v1/token?grant_type=password`, {
        method: "POST",
        headers: { apikey: this.anonKey, "Content-Type": "application/json" },
        body: JSON.stringify({ email, password }),
      }),
    );
    if (!answer.ok) throw new Error(`signing in ${email}: ${await answer.text()}`);
    return (await answer.json()) as SessionAnswer;
  }

  /** What the real window needs (App.launch options): the backend handed to the page, the settings, the certificate. */
  windowOptions(): {
    initScript: string;
    env: Record<string, string>;
    certificates: { host: string; certificateFile: string }[];
  } {
    return {
      initScript: `window.__ONDRI_BACKEND__ = ${JSON.stringify({ url: this.url, anonKey: this.anonKey })};`,
      env: { ONDRI_BACKEND_DOMAIN: "localhost:*", ONDRI_TEST_CA_FILE: this.caFile },
      certificates: [{ host: HOST_NAME, certificateFile: this.certFile }],
    };
  }

  /** A https address of the front as Node reaches it (over `httpUrl`). */
  local(address: string): string {
    return address.startsWith(this.url) ? this.httpUrl + address.slice(this.url.length) : address;
  }

  // ---------------------------------------------------------------------------
  // The front.

  private functionEnv(): Env {
    return {
      SUPABASE_URL: this.url,
      SUPABASE_ANON_KEY: this.anonKey,
      SUPABASE_SERVICE_ROLE_KEY: this.serviceKey,
      BLIZZARD_CLIENT_ID: this.battleNet.clientId,
      BLIZZARD_CLIENT_SECRET: this.battleNet.clientSecret,
      BLIZZARD_OAUTH_URL: this.battleNet.oauthUrl,
      BLIZZARD_API_URL: this.battleNet.apiUrl,
    };
  }

  /** The functions' fetch: requests to the front itself go straight to it. */
  private readonly fetchFromFunction = (input: Request | string | URL, init?: RequestInit): Promise<Response> => {
    const request = new Request(input, init);
    const origin = new URL(request.url).origin;
    if (origin === new URL(this.url).origin || origin === new URL(this.httpUrl).origin) return this.handle(request);
    return fetch(request);
  };

  /** Who a request acts for: the project's keys, or a token the project signed. */
  private callerOf(request: Request): Caller | Response {
    const apikey = request.headers.get("apikey") ?? new URL(request.url).searchParams.get("apikey");
    const bearer = /^Bearer\s+(.+)$/i.exec(request.headers.get("authorization") ?? "")?.[1]?.trim();
    if (!apikey && !bearer)
      return Response.json({ message: "No API key found in request", hint: "No `apikey` request header or url param was found." }, { status: 401 });
    if (apikey && apikey !== this.anonKey && apikey !== this.serviceKey && !isTokenShaped(apikey))
      return Response.json({ message: "Invalid API key" }, { status: 401 });
    const token = bearer ?? apikey!;
    if (token === this.anonKey) return ANON;
    if (token === this.serviceKey) return SERVICE;
    const claims = isTokenShaped(token) ? verifyToken(token, this.jwtSecret) : null;
    if (!claims) return Response.json({ code: "PGRST301", message: "JWT could not be decoded", details: null, hint: null }, { status: 401 });
    const role = (["anon", "authenticated", "service_role"] as Role[]).find((r) => r === claims.role) ?? "anon";
    return { role, userId: typeof claims.sub === "string" ? claims.sub : null, claims };
  }

  async handle(request: Request): Promise<Response> {
    const url = new URL(request.url);
    if (request.method === "OPTIONS")
      return new Response(null, {
        status: 204,
        headers: {
          ...CORS,
          "Access-Control-Allow-Methods": "GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS",
          "Access-Control-Allow-Headers": request.headers.get("access-control-request-headers") ?? "*",
          "Access-Control-Max-Age": "600",
        },
      });
    const answer = await this.route(request, url);
    const headers = new Headers(answer.headers);
    for (const [k, v] of Object.entries(CORS)) if (!headers.has(k)) headers.set(k, v);
    return new Response(answer.body, { status: answer.status, headers });
  }

  private async route(request: Request, url: URL): Promise<Response> {
    const path = url.pathname;
    const under = (prefix: string) => (path.startsWith(prefix) ? path.slice(prefix.length) : null);
    const fn = under("/functions/v1/");
    if (fn !== null) {
      const handler = FUNCTIONS[fn];
      if (!handler) return Response.json({ code: "NOT_FOUND", message: "Requested function was not found" }, { status: 404 });
      return handler(request, this.functionEnv(), this.fetchFromFunction);
    }
    const bnet = under("/__battle.net");
    if (bnet !== null) return this.battleNet.handle(request, bnet);

    // Public and signed addresses are opened without the project's key.
    const storage = under("/storage/v1");
    if (storage !== null) {
      const open = this.openObject(request, storage, url);
      if (open) return open;
    }
    // A confirmation link is followed in a browser, without the project's key.
    const auth = under("/auth/v1");
    if (auth === "/verify" && request.method === "GET") return this.auth.handle(request, auth, false);
    const caller = this.callerOf(request);
    if (caller instanceof Response) return caller;
    const rest = under("/rest/v1/");
    if (rest !== null) return restAnswer(request, rest, caller, this.rest);
    if (auth !== null) return this.auth.handle(request, auth, caller.role === "service_role");
    if (storage !== null) return this.storageAnswer(request, storage, caller);
    return Response.json({ message: "no Route matched with those values" }, { status: 404 });
  }

  // ---------------------------------------------------------------------------
  // Storage routes.

  private openObject(request: Request, path: string, url: URL): Promise<Response> | null {
    const m = /^\/object\/(public|sign)\/([^/]+)\/(.+)$/.exec(path);
    if (!m || (request.method !== "GET" && request.method !== "HEAD")) return null;
    const [, kind, bucket, encoded] = m as unknown as [string, string, string, string];
    const name = decodeName(encoded);
    const answer =
      kind === "public"
        ? this.storage.publicObject(bucket, name)
        : this.storage.signedObject(bucket, name, url.searchParams.get("token") ?? "");
    return answer.then((a) => fileAnswer(a, request.method === "HEAD"));
  }

  private async storageAnswer(request: Request, path: string, caller: Caller): Promise<Response> {
    const method = request.method;
    const s = this.storage;
    const object = /^\/object\/(?:authenticated\/)?([^/]+)\/(.+)$/.exec(path);
    const signUpload = /^\/object\/upload\/sign\/([^/]+)\/(.+)$/.exec(path);
    const sign = /^\/object\/sign\/([^/]+)\/(.+)$/.exec(path);
    const bucketOnly = /^\/object\/([^/]+)$/.exec(path);
    const token = new URL(request.url).searchParams.get("token") ?? "";

    if (signUpload && method === "POST")
      return jsonAnswer(await s.signUpload(caller, signUpload[1]!, decodeName(signUpload[2]!), request.headers.get("x-upsert") === "true"));
    if (signUpload && method === "PUT") {
      const file = await uploadBody(request);
      return jsonAnswer(await s.uploadSigned(signUpload[1]!, decodeName(signUpload[2]!), token, file.body, file));
    }
    if (sign && method === "POST") {
      const b = (await request.json()) as { expiresIn?: number };
      return jsonAnswer(await s.signUrl(caller, sign[1]!, decodeName(sign[2]!), Number(b.expiresIn ?? 60)));
    }
    if (path === "/object/copy" && method === "POST") {
      const b = (await request.json()) as { bucketId: string; sourceKey: string; destinationKey: string; destinationBucket?: string };
      return jsonAnswer(await s.copy(caller, b.bucketId, b.sourceKey, b.destinationKey, b.destinationBucket ?? b.bucketId));
    }
    if (bucketOnly && method === "DELETE") {
      const b = (await request.json()) as { prefixes?: unknown };
      const names = Array.isArray(b.prefixes) ? b.prefixes.filter((p): p is string => typeof p === "string") : [];
      return jsonAnswer(await s.remove(caller, bucketOnly[1]!, names));
    }
    if (object) {
      const [, bucket, encoded] = object as unknown as [string, string, string];
      const name = decodeName(encoded);
      if (method === "POST" || method === "PUT") {
        const file = await uploadBody(request);
        return jsonAnswer(
          await s.upload(caller, bucket, name, file.body, { ...file, upsert: method === "PUT" || request.headers.get("x-upsert") === "true" }),
        );
      }
      if (method === "GET" || method === "HEAD") return fileAnswer(await s.download(caller, bucket, name), method === "HEAD");
      if (method === "DELETE") {
        const removed = await s.remove(caller, bucket, [name]);
        if (isFailure(removed.body)) return jsonAnswer(removed);
        return removed.body.length
          ? Response.json({ message: "Successfully deleted" })
          : Response.json({ statusCode: "404", error: "not_found", message: "Object not found" }, { status: 404 });
      }
    }
    return Response.json({ statusCode: "404", error: "not_found", message: `No ${method} ${path}` }, { status: 404 });
  }
}

function decodeName(encoded: string): string {
  return encoded.split("/").map(decodeURIComponent).join("/");
}

function jsonAnswer<T>(answer: Answer<T>): Response {
  return Response.json(answer.body, { status: answer.status });
}

function fileAnswer(answer: Answer<StoredFile>, head: boolean): Response {
  if (isFailure(answer.body)) return jsonAnswer(answer);
  const file = answer.body;
  const headers = {
    "Content-Type": file.mimetype,
    "Content-Length": String(file.size),
    "Cache-Control": file.cacheControl,
    ETag: file.etag,
  };
  if (head) return new Response(null, { status: 200, headers });
  return new Response(Readable.toWeb(createReadStream(file.file)) as ReadableStream<Uint8Array>, { status: 200, headers });
}

/** An upload's body as the client sends it: the raw file, or a form with the file and its cache time. */
async function uploadBody(request: Request): Promise<{
  body: Uint8Array | AsyncIterable<Uint8Array>;
  contentType: string;
  cacheControl: string;
  declaredLength?: number;
}> {
  const type = request.headers.get("content-type") ?? "application/octet-stream";
  if (type.startsWith("multipart/form-data")) {
    const form = await request.formData();
    const file = [...form.values()].find((v): v is File => typeof v !== "string");
    const cache = form.get("cacheControl");
    const bytes = new Uint8Array(file ? await file.arrayBuffer() : new ArrayBuffer(0));
    return {
      body: bytes,
      contentType: file?.type || "application/octet-stream",
      cacheControl: `max-age=${typeof cache === "string" ? cache : "3600"}`,
    };
  }
  const length = Number(request.headers.get("content-length") ?? "");
  return {
    body: request.body ? (request.body as unknown as AsyncIterable<Uint8Array>) : new Uint8Array(0),
    contentType: type,
    cacheControl: request.headers.get("cache-control") ?? "no-cache",
    ...(Number.isFinite(length) && length > 0 ? { declaredLength: length } : {}),
  };
}

/** Starts PostgreSQL (or uses the given cluster) and the front on free loopback ports. */
export function startBackend(options: StartOptions = {}): Promise<BackendStandIn> {
  return BackendStandIn.start(options);
}
