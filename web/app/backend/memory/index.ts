/**
 * A typed in-memory stand-in for the hosted backend, for the web tests:
 * accounts with e-mailed codes, sessions kept in a storage the test chooses,
 * the tables, procedures and buckets of the schema with their row rules, and
 * the edge functions the program calls. Requests can be held or failed to
 * test the program's handling of slow and broken backends.
 */
import {
  QueryBuilder,
  backendError,
  renewingExecutor,
  tableApi,
  type Account,
  type AccountMetadata,
  type AuthApi,
  type AuthEvent,
  type AuthFailure,
  type BackendClient,
  type BackendError,
  type BucketApi,
  type FunctionsFailure,
  type QueryResult,
  type Row,
  type RpcRequest,
  type Session,
  type StorageResult,
  type TableRequest,
  type UploadBody,
} from "../client";
import { Database, databaseTime, type Who } from "./database";
import { mayReachListing, procedures, tables } from "./schema";

export { databaseTime, type Who } from "./database";

type StoredAccount = {
  id: string;
  email: string;
  password: string;
  confirmed: boolean;
  metadata: AccountMetadata;
  created_at: string;
  updated_at: string;
  new_email: string | null;
  email_change_sent_at: string | null;
};

type Token = { userId: string; issuedAt: number; revoked: boolean; expired?: boolean };

export type FunctionAnswer = { status: number; body: unknown };
export type FunctionHandler = (
  body: unknown,
  who: Who,
  backend: MemoryBackend,
) => FunctionAnswer | Promise<FunctionAnswer>;

export type RequestRecord = {
  kind: "table" | "rpc" | "function";
  name: string;
  action: string;
  who: Who;
  request: TableRequest | RpcRequest | { body: unknown };
};

type Fault = { match: (record: RequestRecord) => boolean; error: BackendError; remaining: number };

export type SessionStorageLike = {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
};

const SERVICE: Who = { role: "service_role", userId: null };
const ANON: Who = { role: "anon", userId: null };
const OAUTH_HOST = "oauth.battle.net";

/** The in-memory backend's address, on which its public addresses are formed. */
export const MEMORY_BACKEND_URL = "https://memory.invalid";

const MiB = 1024 * 1024;
const PICTURES = ["image/png", "image/jpeg", "image/webp"];
/** The buckets' limits as backend/migrations/0006_storage.sql gives them. */
const BUCKETS: Record<string, { largest: number; types: string[] }> = {
  "ondri-profile-packages": { largest: 200 * MiB, types: ["application/zip"] },
  "ondri-backups": { largest: 200 * MiB, types: ["application/zip"] },
  "ondri-avatars": { largest: 6 * MiB, types: PICTURES },
  "ondri-profile-screenshots": { largest: 8 * MiB, types: PICTURES },
};

function bodySize(body: UploadBody): number {
  if (typeof body === "string") return new TextEncoder().encode(body).length;
  if (body instanceof ArrayBuffer) return body.byteLength;
  if (body instanceof Uint8Array) return body.byteLength;
  return body.size;
}

function authFailure(message: string, code: string, status: number): AuthFailure {
  return Object.assign(new Error(message), { name: "AuthApiError", code, status });
}

function functionsFailure(name: string, message: string, context?: unknown): FunctionsFailure {
  return Object.assign(new Error(message), { name, context });
}

class MemoryStorage implements SessionStorageLike {
  private values = new Map<string, string>();
  getItem(key: string) {
    return this.values.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.values.set(key, value);
  }
  removeItem(key: string) {
    this.values.delete(key);
  }
}

export class MemoryBackend {
  readonly db: Database;
  readonly requests: RequestRecord[] = [];
  /** Codes and links "sent by e-mail", by address, newest last. */
  readonly mailbox = new Map<string, string[]>();
  /** Characters `blizzard-my-characters` answers, by account id. */
  readonly characters = new Map<string, Row[]>();
  /** Whether a new account must confirm its address before it can sign in. */
  requireConfirmation = true;
  /** Called before every request is answered; a test can hold requests here. */
  gate: ((record: RequestRecord) => Promise<void>) | null = null;
  /**
   * Called after a table or procedure request ran and before its answer reaches the caller: a
   * test can hold an answer read before a later change, as a slow connection delivers it.
   */
  reply: ((record: RequestRecord) => Promise<void>) | null = null;

  private readonly accounts = new Map<string, StoredAccount>();
  private readonly tokens = new Map<string, Token>();
  private readonly recoveryCodes = new Map<string, string>();
  private readonly nonces = new Map<string, string>();
  private readonly objects = new Map<string, { owner: string | null; type?: string }>();
  private readonly functionHandlers = new Map<string, FunctionHandler>();
  private readonly faults: Fault[] = [];
  private counter = 0;

  /** The backend's address: where its public and signed addresses lie. */
  readonly url: string;

  constructor(options: { schema?: "current" | "earlier"; url?: string } = {}) {
    this.url = options.url ?? MEMORY_BACKEND_URL;
    this.db = new Database(tables, procedures, options.schema === "earlier");
    this.functionHandlers.set("download-profile", downloadProfile);
    this.functionHandlers.set("delete-account", deleteAccount);
    this.functionHandlers.set("blizzard-callback", blizzardCallback);
    this.functionHandlers.set("blizzard-my-characters", blizzardCharacters);
  }

  // ---------------------------------------------------------------------------
  // Test controls.

  addAccount(input: {
    email: string;
    password: string;
    id?: string;
    metadata?: AccountMetadata;
    confirmed?: boolean;
    createdAt?: string;
  }): string {
    const id = input.id ?? crypto.randomUUID();
    const at = input.createdAt ?? databaseTime(Date.now());
    this.accounts.set(id, {
      id,
      email: input.email,
      password: input.password,
      confirmed: input.confirmed ?? true,
      metadata: { ...(input.metadata ?? {}) },
      created_at: at,
      updated_at: at,
      new_email: null,
      email_change_sent_at: null,
    });
    this.db.users.set(id, { id, email: input.email });
    return id;
  }

  account(id: string): Account | null {
    const a = this.accounts.get(id);
    if (!a) return null;
    const account: Account = {
      id: a.id,
      email: a.email,
      created_at: a.created_at,
      updated_at: a.updated_at,
      user_metadata: structuredClone(a.metadata),
    };
    if (a.new_email) account.new_email = a.new_email;
    if (a.email_change_sent_at) account.email_change_sent_at = a.email_change_sent_at;
    return account;
  }

  removeAccount(id: string): number {
    this.accounts.delete(id);
    for (const token of this.tokens.values()) if (token.userId === id) token.revoked = true;
    this.db.removeUser(id);
    let removed = 0;
    for (const key of [...this.objects.keys()]) {
      if (key.split("/")[1] === id) {
        this.objects.delete(key);
        removed++;
      }
    }
    return removed;
  }

  confirmAccount(email: string): void {
    for (const a of this.accounts.values()) if (a.email === email) a.confirmed = true;
  }

  /** The service stops accepting the account's refresh tokens (a session removed elsewhere). */
  revokeSessions(userId: string): void {
    for (const token of this.tokens.values()) if (token.userId === userId) token.revoked = true;
  }

  /** Makes the account's sessions older than a day, so a password change needs a code. */
  ageSessions(userId: string, ms = 25 * 3600_000): void {
    for (const token of this.tokens.values()) if (token.userId === userId) token.issuedAt -= ms;
  }

  confirmEmailChange(userId: string): void {
    const a = this.accounts.get(userId);
    if (!a?.new_email) return;
    a.email = a.new_email;
    a.new_email = null;
    a.email_change_sent_at = null;
    a.updated_at = databaseTime(Date.now());
  }

  setEmailChange(userId: string, newEmail: string | null, sentAt: string | null): void {
    const a = this.accounts.get(userId);
    if (a) Object.assign(a, { new_email: newEmail, email_change_sent_at: sentAt });
  }

  setFunction(name: string, handler: FunctionHandler): void {
    this.functionHandlers.set(name, handler);
  }

  /** Fails the next `times` requests that match with `error` (code and message as the service sends them). */
  fail(
    match: (record: RequestRecord) => boolean,
    error: Partial<BackendError> & { message: string },
    times = Infinity,
  ): void {
    this.faults.push({
      match,
      error: backendError(
        error.code ?? "",
        error.message,
        error.details ?? null,
        error.hint ?? null,
      ),
      remaining: times,
    });
  }

  clearFaults(): void {
    this.faults.length = 0;
    this.db.statementFault = null;
  }

  /** Refuses the statements inside procedures that match, as the database would refuse them. */
  failInsideProcedures(
    match: (table: string, action: string) => boolean,
    error: Partial<BackendError> & { message: string },
  ): void {
    const refusal = backendError(error.code ?? "", error.message, null, null);
    this.db.statementFault = (table, action) => (match(table, action) ? refusal : null);
  }

  /** The paths of a bucket's stored objects. */
  objectsIn(bucket: string): string[] {
    return [...this.objects.keys()]
      .filter((key) => key.startsWith(`${bucket}/`))
      .map((key) => key.slice(bucket.length + 1));
  }

  lastCode(email: string): string | null {
    return this.mailbox.get(email)?.at(-1) ?? null;
  }

  // ---------------------------------------------------------------------------
  // Clients.

  /** A client that acts as one fixed caller, for the contract cases. */
  clientAs(who: Who): BackendClient {
    return this.makeClient(
      () => who,
      new SessionKeeper(this, new MemoryStorage(), "sb-memory-auth-token"),
    );
  }

  /** A client whose caller is whoever signs in through it, its session kept in `storage`. */
  client(options: { storage?: SessionStorageLike; storageKey?: string } = {}): BackendClient {
    const keeper = new SessionKeeper(
      this,
      options.storage ?? new MemoryStorage(),
      options.storageKey ?? "sb-memory-auth-token",
    );
    return this.makeClient(() => keeper.caller(), keeper);
  }

  /** Refuses the account's access tokens as expired, as the service does once their time is up. */
  expireSessions(userId: string): void {
    for (const token of this.tokens.values()) if (token.userId === userId) token.expired = true;
  }

  /** Whether the service refuses this token as expired (the request then does not run). */
  isExpired(accessToken: string | null): boolean {
    return accessToken !== null && this.tokens.get(accessToken)?.expired === true;
  }

  /** Refresh tokens the service no longer renews (the player signed out elsewhere, say). */
  refusesRefresh = false;

  callerOf(accessToken: string | null): Who {
    const token = accessToken ? this.tokens.get(accessToken) : undefined;
    if (!token || token.revoked || token.expired || !this.accounts.has(token.userId)) return ANON;
    return { role: "authenticated", userId: token.userId };
  }

  issueSession(userId: string): Session {
    const access = `token-${++this.counter}`;
    this.tokens.set(access, { userId, issuedAt: Date.now(), revoked: false });
    return {
      access_token: access,
      refresh_token: `refresh-${this.counter}`,
      expires_at: Math.floor(Date.now() / 1000) + 3600,
      user: this.account(userId)!,
    };
  }

  tokenInfo(accessToken: string): Token | undefined {
    return this.tokens.get(accessToken);
  }

  revokeToken(accessToken: string, everywhere: boolean): void {
    const token = this.tokens.get(accessToken);
    if (!token) return;
    if (everywhere) this.revokeSessions(token.userId);
    else token.revoked = true;
  }

  private async admit(record: RequestRecord): Promise<BackendError | null> {
    this.requests.push(record);
    if (this.gate) await this.gate(record);
    const fault = this.faults.find((f) => f.remaining > 0 && f.match(record));
    if (!fault) return null;
    fault.remaining--;
    return fault.error;
  }

  private makeClient(who: () => Who, keeper: SessionKeeper): BackendClient {
    const once = async (request: TableRequest | RpcRequest): Promise<QueryResult<unknown>> => {
      if (keeper.expiredToken())
        return {
          data: null,
          error: backendError("PGRST303", "JWT expired", null, null),
          status: 401,
          count: null,
        };
      const caller = who();
      const record: RequestRecord =
        request.kind === "rpc"
          ? { kind: "rpc", name: request.fn, action: "call", who: caller, request }
          : { kind: "table", name: request.table, action: request.action, who: caller, request };
      const fault = await this.admit(record);
      if (fault) return { data: null, error: fault, status: 0, count: null };
      const answer = this.db.execute(request, caller);
      if (this.reply) await this.reply(record);
      return answer;
    };
    const authApi = keeper.api();
    const execute = renewingExecutor(once, () => Promise.resolve(authApi));
    return {
      from: (table) => tableApi(table, execute),
      rpc: (fn, args = {}) => QueryBuilder.rpc(fn, args, execute),
      functions: {
        invoke: async (name, options = {}) => {
          const caller = who();
          const fault = await this.admit({
            kind: "function",
            name,
            action: "invoke",
            who: caller,
            request: { body: options.body },
          });
          if (fault)
            return { data: null, error: functionsFailure("FunctionsFetchError", fault.message) };
          const handler = this.functionHandlers.get(name);
          const answer = handler
            ? await handler(options.body ?? {}, caller, this)
            : { status: 404, body: { error: "Function not found" } };
          if (answer.status >= 200 && answer.status < 300)
            return { data: structuredClone(answer.body), error: null };
          const context = new Response(JSON.stringify(answer.body), {
            status: answer.status,
            headers: { "content-type": "application/json" },
          });
          return {
            data: null,
            error: functionsFailure(
              "FunctionsHttpError",
              "Edge Function returned a non-2xx status code",
              context,
            ),
          };
        },
      },
      storage: { from: (bucket) => this.bucket(bucket, who) },
      auth: authApi,
    };
  }

  // ---------------------------------------------------------------------------
  // Storage, under the same rules as storage.objects.

  private bucket(bucket: string, who: () => Who): BucketApi {
    const key = (path: string) => `${bucket}/${path}`;
    // A published release's package stays as it was published.
    const released = (path: string) =>
      bucket === "ondri-profile-packages" &&
      who().role !== "service_role" &&
      this.db.rows("profile_versions").some((v) => v.package_path === path);
    // The page tests seed objects without a type (the service would take the
    // client's text/plain for them and refuse them), so only a given type is checked.
    const fits = (
      path: string,
      body: UploadBody,
      contentType: string | undefined,
    ): StorageResult<never> | null => {
      const rules = BUCKETS[bucket];
      if (!rules) return null;
      const type = contentType?.split(";")[0]!.trim().toLowerCase();
      if (type !== undefined && !rules.types.includes(type))
        return {
          data: null,
          error: { statusCode: "415", message: `mime type ${type} is not supported` },
        };
      const size = bodySize(body);
      if (size > rules.largest)
        return {
          data: null,
          error: { statusCode: "413", message: "The object exceeded the maximum allowed size" },
        };
      if (/\/avatar-[0-9]+\.[a-z]+$/.test(path) && size > 2 * MiB) return refused;
      return null;
    };
    const mayTouch = (path: string) => {
      const caller = who();
      if (caller.role === "service_role") return true;
      const ondri = [
        "ondri-profile-packages",
        "ondri-backups",
        "ondri-avatars",
        "ondri-profile-screenshots",
      ].includes(bucket);
      const folders = path.split("/").slice(0, -1);
      return ondri && caller.userId !== null && folders[0] === caller.userId;
    };
    const refused: StorageResult<never> = {
      data: null,
      error: { statusCode: "403", message: "new row violates row-level security policy" },
    };
    const notFound: StorageResult<never> = {
      data: null,
      error: { statusCode: "404", message: "Object not found" },
    };
    const store = (
      path: string,
      upsert: boolean,
      body: UploadBody,
      contentType: string | undefined,
    ): StorageResult<{ path: string }> => {
      const unfit = fits(path, body, contentType);
      if (unfit) return unfit;
      if (!mayTouch(path)) return refused;
      if (this.objects.has(key(path)) && !upsert)
        return { data: null, error: { statusCode: "409", message: "The resource already exists" } };
      if (this.objects.has(key(path)) && released(path)) return refused;
      this.objects.set(key(path), { owner: who().userId, type: contentType });
      return { data: { path }, error: null };
    };
    const visible = (path: string) => this.objects.has(key(path)) && mayTouch(path);
    return {
      upload: async (path, body, options = {}) =>
        store(path, options.upsert === true, body, options.contentType),
      remove: async (paths) => {
        const removed = paths.filter((p) => visible(p) && !released(p));
        for (const path of removed) this.objects.delete(key(path));
        return { data: removed.map((name) => ({ name })), error: null };
      },
      copy: async (from, to) =>
        visible(from) ? store(to, false, "", this.objects.get(key(from))?.type) : notFound,
      createSignedUrl: async (path, expiresIn) =>
        visible(path)
          ? {
              data: {
                signedUrl: `${this.url}/storage/v1/object/sign/${bucket}/${path}?expires=${expiresIn}`,
              },
              error: null,
            }
          : notFound,
      createSignedUploadUrl: async (path) => {
        if (!mayTouch(path)) return refused;
        return {
          data: {
            signedUrl: `${this.url}/storage/v1/object/upload/sign/${bucket}/${path}`,
            token: "t",
            path,
          },
          error: null,
        };
      },
      uploadToSignedUrl: async (path, _token, body, options = {}) => {
        const unfit = fits(path, body, options.contentType);
        if (unfit) return unfit;
        this.objects.set(key(path), { owner: who().userId, type: options.contentType });
        return { data: { path }, error: null };
      },
      getPublicUrl: (path) => ({
        data: { publicUrl: `${this.url}/storage/v1/object/public/${bucket}/${path}` },
      }),
    };
  }

  hasObject(bucket: string, path: string): boolean {
    return this.objects.has(`${bucket}/${path}`);
  }

  // ---------------------------------------------------------------------------
  // Accounts, for the session keeper.

  findByEmail(email: string): StoredAccount | undefined {
    return [...this.accounts.values()].find(
      (a) => a.email.toLowerCase() === email.trim().toLowerCase(),
    );
  }

  storedAccount(id: string): StoredAccount | undefined {
    return this.accounts.get(id);
  }

  sendCode(email: string, purpose: "recovery" | "reauthentication", userId: string): string {
    const code = String(10_000_000 + ((++this.counter * 7_919_113) % 90_000_000)).slice(0, 8);
    (purpose === "recovery" ? this.recoveryCodes : this.nonces).set(
      purpose === "recovery" ? email : userId,
      code,
    );
    this.mailbox.set(email, [...(this.mailbox.get(email) ?? []), code]);
    return code;
  }

  takeRecoveryCode(email: string, code: string): boolean {
    if (this.recoveryCodes.get(email) !== code) return false;
    this.recoveryCodes.delete(email);
    return true;
  }

  takeNonce(userId: string, code: string): boolean {
    if (this.nonces.get(userId) !== code) return false;
    this.nonces.delete(userId);
    return true;
  }

  serviceClient(): BackendClient {
    return this.clientAs(SERVICE);
  }
}

/** The auth half of one client: its stored session, its events and the account operations. */
type UserAttributes = Parameters<AuthApi["updateUser"]>[0];

class SessionKeeper {
  private listeners = new Set<(event: AuthEvent, session: Session | null) => void>();

  constructor(
    private readonly backend: MemoryBackend,
    private readonly storage: SessionStorageLike,
    private readonly key: string,
  ) {}

  private stored(): Session | null {
    try {
      const text = this.storage.getItem(this.key);
      return text ? (JSON.parse(text) as Session) : null;
    } catch {
      return null;
    }
  }

  private keep(session: Session | null, event: AuthEvent): void {
    try {
      if (session) this.storage.setItem(this.key, JSON.stringify(session));
      else this.storage.removeItem(this.key);
    } catch {
      // The real client also carries on when its storage refuses.
    }
    for (const listener of [...this.listeners]) listener(event, session);
  }

  /** The stored session while the service still accepts it; else it is dropped with SIGNED_OUT. */
  private current(): Session | null {
    const session = this.stored();
    if (!session) return null;
    // an expired token is the client's to renew, not a sign-out
    if (this.backend.isExpired(session.access_token)) return session;
    if (this.backend.callerOf(session.access_token).role === "anon") {
      this.keep(null, "SIGNED_OUT");
      return null;
    }
    return session;
  }

  caller(): Who {
    return this.backend.callerOf(this.stored()?.access_token ?? null);
  }

  /** The stored access token, when the service now refuses it as expired. */
  expiredToken(): boolean {
    return this.backend.isExpired(this.stored()?.access_token ?? null);
  }

  private signedInAs(userId: string): Session {
    const session = this.backend.issueSession(userId);
    this.keep(session, "SIGNED_IN");
    return session;
  }

  private async refreshSession(): ReturnType<AuthApi["refreshSession"]> {
    const backend = this.backend;
    const session = this.stored();
    const token = session ? backend.tokenInfo(session.access_token) : undefined;
    if (!session || !token || token.revoked || backend.refusesRefresh) {
      this.keep(null, "SIGNED_OUT");
      return {
        data: { session: null },
        error: authFailure(
          "Invalid Refresh Token: Refresh Token Not Found",
          "refresh_token_not_found",
          400,
        ),
      };
    }
    token.revoked = true;
    const renewed = backend.issueSession(token.userId);
    this.keep(renewed, "TOKEN_REFRESHED");
    return { data: { session: renewed }, error: null };
  }

  private async signUp({
    email,
    password,
    options = {},
  }: Parameters<AuthApi["signUp"]>[0]): ReturnType<AuthApi["signUp"]> {
    const backend = this.backend;
    if (backend.findByEmail(email))
      return {
        data: { user: null, session: null },
        error: authFailure("User already registered", "user_already_exists", 422),
      };
    const id = backend.addAccount({
      email: email.trim(),
      password,
      metadata: options.data ?? {},
      confirmed: !backend.requireConfirmation,
    });
    if (backend.requireConfirmation)
      return { data: { user: backend.account(id), session: null }, error: null };
    const session = this.signedInAs(id);
    return { data: { user: session.user, session }, error: null };
  }

  private async signInWithPassword({
    email,
    password,
  }: Parameters<AuthApi["signInWithPassword"]>[0]): ReturnType<AuthApi["signInWithPassword"]> {
    const account = this.backend.findByEmail(email);
    const none = { user: null, session: null };
    if (!account || account.password !== password)
      return {
        data: none,
        error: authFailure("Invalid login credentials", "invalid_credentials", 400),
      };
    if (!account.confirmed)
      return {
        data: none,
        error: authFailure("Email not confirmed", "email_not_confirmed", 400),
      };
    const session = this.signedInAs(account.id);
    return { data: { user: session.user, session }, error: null };
  }

  /** Why a new password is refused: a wrong current one, or a reauthentication missing. */
  private passwordRefusal(
    session: Session,
    account: StoredAccount,
    attributes: UserAttributes,
  ): AuthFailure | null {
    const backend = this.backend;
    if (
      attributes.current_password !== undefined &&
      attributes.current_password !== account.password
    )
      return authFailure("Current password is incorrect.", "current_password_mismatch", 400);
    const token = backend.tokenInfo(session.access_token);
    const old = token !== undefined && Date.now() - token.issuedAt > 24 * 3600_000;
    if (attributes.nonce !== undefined) {
      if (!backend.takeNonce(account.id, attributes.nonce))
        return authFailure("Invalid nonce or token", "reauthentication_not_valid", 400);
    } else if (old) {
      return authFailure(
        "Password update requires reauthentication",
        "reauthentication_needed",
        400,
      );
    }
    return null;
  }

  /** Asks the new address to confirm the change; refused when another account holds it. */
  private changeEmail(account: StoredAccount, email: string): AuthFailure | null {
    const backend = this.backend;
    if (backend.findByEmail(email))
      return authFailure(
        "A user with this email address has already been registered",
        "email_exists",
        422,
      );
    account.new_email = email;
    account.email_change_sent_at = databaseTime(Date.now());
    backend.mailbox.set(email, [...(backend.mailbox.get(email) ?? []), "confirm-email-change"]);
    return null;
  }

  private async updateUser(attributes: UserAttributes): ReturnType<AuthApi["updateUser"]> {
    const backend = this.backend;
    const session = this.current();
    const account = session ? backend.storedAccount(session.user.id) : undefined;
    if (!session || !account)
      return {
        data: { user: null },
        error: authFailure("Auth session missing!", "session_not_found", 401),
      };
    if (attributes.password !== undefined) {
      const refused = this.passwordRefusal(session, account, attributes);
      if (refused) return { data: { user: null }, error: refused };
      account.password = attributes.password;
    }
    if (attributes.email !== undefined && attributes.email !== account.email) {
      const refused = this.changeEmail(account, attributes.email);
      if (refused) return { data: { user: null }, error: refused };
    }
    if (attributes.data) account.metadata = { ...account.metadata, ...attributes.data };
    account.updated_at = databaseTime(Date.now());
    const user = backend.account(account.id)!;
    this.keep({ ...session, user }, "USER_UPDATED");
    return { data: { user }, error: null };
  }

  api(): AuthApi {
    const backend = this.backend;
    const none = { user: null, session: null };
    return {
      getSession: async () => ({ data: { session: this.current() }, error: null }),
      refreshSession: () => this.refreshSession(),
      getUser: async () => {
        const session = this.current();
        return session
          ? { data: { user: backend.account(session.user.id) }, error: null }
          : {
              data: { user: null },
              error: authFailure("Auth session missing!", "session_not_found", 400),
            };
      },
      onAuthStateChange: (callback) => {
        this.listeners.add(callback);
        queueMicrotask(() => {
          if (this.listeners.has(callback)) callback("INITIAL_SESSION", this.stored());
        });
        return { data: { subscription: { unsubscribe: () => this.listeners.delete(callback) } } };
      },
      signUp: (input) => this.signUp(input),
      signInWithPassword: (input) => this.signInWithPassword(input),
      signOut: async (options = {}) => {
        const session = this.stored();
        if (session)
          backend.revokeToken(session.access_token, (options.scope ?? "global") === "global");
        this.keep(null, "SIGNED_OUT");
        return { error: null };
      },
      resetPasswordForEmail: async (email) => {
        const account = backend.findByEmail(email);
        if (account) backend.sendCode(account.email, "recovery", account.id);
        return { data: {}, error: null };
      },
      verifyOtp: async ({ email, token }) => {
        const account = backend.findByEmail(email);
        if (!account || !backend.takeRecoveryCode(account.email, token))
          return {
            data: none,
            error: authFailure("Token has expired or is invalid", "otp_expired", 403),
          };
        const session = this.signedInAs(account.id);
        return { data: { user: session.user, session }, error: null };
      },
      updateUser: (attributes) => this.updateUser(attributes),
      reauthenticate: async () => {
        const session = this.current();
        const account = session ? backend.storedAccount(session.user.id) : undefined;
        if (!account)
          return {
            data: {},
            error: authFailure("Auth session missing!", "session_not_found", 401),
          };
        backend.sendCode(account.email, "reauthentication", account.id);
        return { data: {}, error: null };
      },
    };
  }
}

// ---------------------------------------------------------------------------
// The edge functions as the service runs them.

const deleteAccount: FunctionHandler = (body, who, backend) => {
  if (!who.userId) return { status: 401, body: { error: "Sign in to delete your account." } };
  const password = (body as Row | null)?.password;
  const account = backend.storedAccount(who.userId);
  if (!account || typeof password !== "string" || password !== account.password)
    return { status: 403, body: { error: "That password is not right." } };
  const filesRemoved = backend.removeAccount(who.userId);
  return { status: 200, body: { deleted: true, filesRemoved } };
};

const blizzardCallback: FunctionHandler = (body, who) => {
  if (!who.userId) return { status: 401, body: { error: "Sign in first." } };
  if (typeof (body as Row | null)?.claim === "string")
    return {
      status: 403,
      body: {
        code: "not-this-program",
        error: "This Battle.net sign-in was not started from this Ondri.",
      },
    };
  const region = (body as Row | null)?.region;
  if (typeof region !== "string" || !["eu", "us", "kr", "tw"].includes(region))
    return { status: 400, body: { error: "Unknown region." } };
  return {
    status: 200,
    body: { authorizeUrl: `https://${OAUTH_HOST}/authorize?region=${region}&state=memory` },
  };
};

/** One account's first link for a release is one download; a signed-out caller's each link. */
const downloaded = new WeakMap<MemoryBackend, Set<string>>();

const downloadProfile: FunctionHandler = (body, who, backend) => {
  const request = (body ?? {}) as Row;
  if (typeof request.profileId !== "string" || request.profileId === "")
    return { status: 400, body: { error: "A profile is required to start a download." } };
  const listing = backend.db.rows("published_profiles").find((p) => p.id === request.profileId);
  const slug = typeof request.slug === "string" ? request.slug.trim().toLowerCase() : null;
  const reachable =
    listing !== undefined &&
    (mayReachListing(backend.db, listing.id, who.userId) ||
      (listing.visibility === "unlisted" &&
        listing.moderation_state === "visible" &&
        slug === listing.slug));
  const releases = backend.db
    .rows("profile_versions")
    .filter((v) => listing && v.profile_id === listing.id)
    .sort((a, b) => Date.parse(b.created_at as string) - Date.parse(a.created_at as string));
  const release = request.versionId
    ? releases.find((v) => v.id === request.versionId)
    : (releases.find((v) => v.id === listing?.current_version_id) ?? releases[0]);
  if (!listing || !reachable || !release)
    return {
      status: 404,
      body: { error: "This UI cannot be downloaded. It may have been taken down." },
    };
  const path = release.package_path;
  if (typeof path !== "string")
    return { status: 404, body: { error: "This release has no package to download." } };
  if (!backend.hasObject("ondri-profile-packages", path))
    return { status: 404, body: { error: "The package of this release is missing." } };
  const seen = downloaded.get(backend) ?? new Set<string>();
  downloaded.set(backend, seen);
  const key = `${String(release.id)}/${who.userId ?? ""}`;
  if (who.userId === null || !seen.has(key)) {
    seen.add(key);
    backend.db.changeRow("published_profiles", listing, {
      download_count: (listing.download_count as number) + 1,
    });
  }
  return {
    status: 200,
    body: {
      url: `${backend.url}/storage/v1/object/sign/ondri-profile-packages/${path}?token=memory`,
      expiresInSeconds: 300,
      profileName: listing.name,
      slug: listing.slug,
      version: release.version,
      sizeBytes: release.package_size_bytes ?? null,
      sha256: release.package_sha256 ?? null,
    },
  };
};

const blizzardCharacters: FunctionHandler = (_body, who, backend) => {
  if (!who.userId) return { status: 401, body: { code: "not-signed-in" } };
  const connection = backend.db.rows("blizzard_connections").find((c) => c.user_id === who.userId);
  if (!connection) return { status: 404, body: { code: "not-connected" } };
  if (Date.parse(connection.token_expires_at as string) <= Date.now())
    return { status: 401, body: { code: "expired" } };
  return { status: 200, body: { characters: backend.characters.get(who.userId) ?? [] } };
};

export const MEMORY_SERVICE = SERVICE;
export const MEMORY_ANON = ANON;
