/**
 * The sign-in service's side of the program's account operations (sign up,
 * sign in, tokens, the account, password recovery and changes, sign out, and
 * the administration the edge functions use), its accounts kept in
 * auth.users of the test PostgreSQL. Access tokens are HS256 tokens of the
 * project's test secret, carrying the claims the REST and storage layers read;
 * sessions and mail live in memory. Mail is not sent: a test reads it.
 */
import { randomBytes, randomInt, randomUUID, scryptSync, timingSafeEqual } from "node:crypto";
import pg from "pg";
import { signToken, verifyToken, type Claims } from "./jwt";

export type Mail = {
  kind: "signup" | "recovery" | "reauthentication" | "email_change";
  /** The code to type (recovery and reauthentication: eight digits). */
  code: string;
  /** The confirmation link (sign-up and address changes). */
  link: string | null;
};

type Time = Date | string | null;

type UserRow = {
  id: string;
  email: string;
  encrypted_password: string | null;
  raw_user_meta_data: Record<string, unknown>;
  email_confirmed_at: Time;
  last_sign_in_at: Time;
  email_change: string | null;
  email_change_sent_at: Time;
  created_at: Time;
  updated_at: Time;
};

type SessionRecord = { userId: string; createdAt: number; refresh: string; revoked: boolean };

export type SessionAnswer = {
  access_token: string;
  token_type: "bearer";
  expires_in: number;
  expires_at: number;
  refresh_token: string;
  user: Record<string, unknown>;
};

const TOKEN_SECONDS = 3600;
const API_VERSION = { "x-supabase-api-version": "2024-01-01" };

// Cheap on purpose: this service only ever holds test accounts.
function hashPassword(password: string): string {
  const salt = randomBytes(16);
  return `scrypt$${salt.toString("base64")}$${scryptSync(password, salt, 32, { N: 1024 }).toString("base64")}`;
}

function passwordMatches(password: string, stored: string | null): boolean {
  const [kind, salt, hash] = (stored ?? "").split("$");
  if (kind !== "scrypt" || !salt || !hash) return false;
  const expected = Buffer.from(hash, "base64");
  const given = scryptSync(password, Buffer.from(salt, "base64"), 32, { N: 1024 });
  return given.length === expected.length && timingSafeEqual(given, expected);
}

export class AuthError extends Error {
  constructor(
    readonly status: number,
    readonly code: string,
    message: string,
    readonly extra: Record<string, unknown> = {},
  ) {
    super(message);
  }
}

const USER_COLUMNS =
  "id, email, encrypted_password, raw_user_meta_data, email_confirmed_at, last_sign_in_at, email_change, email_change_sent_at, created_at, updated_at";

export class AuthService {
  private readonly sessions = new Map<string, SessionRecord>();
  private readonly mailbox = new Map<string, Mail[]>();
  private readonly codes = new Map<string, { userId: string; kind: Mail["kind"] }>();

  constructor(
    private readonly pool: pg.Pool,
    private readonly secret: string,
    /** The project's public address, which the tokens name as their issuer. */
    private readonly publicUrl: string,
    readonly options: { confirmSignUps: boolean },
  ) {}

  // ---------------------------------------------------------------------------
  // Accounts.

  private async user(where: string, value: string): Promise<UserRow | null> {
    const result = await this.pool.query<UserRow>(
      `select ${USER_COLUMNS} from auth.users where ${where}`,
      [value],
    );
    return result.rows[0] ?? null;
  }

  private byEmail(email: string): Promise<UserRow | null> {
    return this.user("lower(email) = lower(btrim($1))", email);
  }

  private byId(id: string): Promise<UserRow | null> {
    return /^[0-9a-f-]{36}$/i.test(id) ? this.user("id = $1", id) : Promise.resolve(null);
  }

  userJson(row: UserRow): Record<string, unknown> {
    const iso = (t: Time) => (t === null ? null : new Date(t).toISOString());
    const user: Record<string, unknown> = {
      id: row.id,
      aud: "authenticated",
      role: "authenticated",
      email: row.email,
      email_confirmed_at: iso(row.email_confirmed_at),
      confirmed_at: iso(row.email_confirmed_at),
      phone: "",
      last_sign_in_at: iso(row.last_sign_in_at),
      app_metadata: { provider: "email", providers: ["email"] },
      user_metadata: row.raw_user_meta_data ?? {},
      identities: [],
      created_at: iso(row.created_at),
      updated_at: iso(row.updated_at),
      is_anonymous: false,
    };
    if (row.email_change) {
      user.new_email = row.email_change;
      user.email_change_sent_at = iso(row.email_change_sent_at);
    }
    return user;
  }

  /** Makes an account, confirmed unless told otherwise (tests and the administration). */
  async createAccount(input: {
    email: string;
    password: string;
    id?: string;
    metadata?: Record<string, unknown>;
    confirmed?: boolean;
  }): Promise<UserRow> {
    const id = input.id ?? randomUUID();
    const result = await this.pool.query<UserRow>(
      `insert into auth.users (id, email, encrypted_password, raw_user_meta_data, email_confirmed_at)
       values ($1, $2, $3, $4, case when $5 then now() end)
       returning ${USER_COLUMNS}`,
      [id, input.email.trim(), hashPassword(input.password), JSON.stringify(input.metadata ?? {}), input.confirmed ?? true],
    );
    return result.rows[0]!;
  }

  async deleteAccount(id: string): Promise<boolean> {
    for (const [sessionId, s] of this.sessions) if (s.userId === id) this.sessions.delete(sessionId);
    return ((await this.pool.query("delete from auth.users where id = $1", [id])).rowCount ?? 0) > 0;
  }

  async confirmEmail(email: string): Promise<void> {
    await this.pool.query("update auth.users set email_confirmed_at = now() where lower(email) = lower($1)", [email]);
  }

  /** The account takes the address it was asked to change to, as if both links were followed. */
  async confirmEmailChange(id: string): Promise<void> {
    await this.pool.query(
      "update auth.users set email = email_change, email_change = null, email_change_sent_at = null, updated_at = now() where id = $1 and email_change is not null",
      [id],
    );
  }

  mail(email: string): Mail[] {
    return [...(this.mailbox.get(email.toLowerCase()) ?? [])];
  }

  /** Makes the account's sessions older, so that a password change asks for a code. */
  ageSessions(userId: string, ms = 25 * 3600_000): void {
    for (const s of this.sessions.values()) if (s.userId === userId) s.createdAt -= ms;
  }

  private send(email: string, kind: Mail["kind"], userId: string, redirectTo: string | null): Mail {
    const code = kind === "signup" || kind === "email_change" ? randomBytes(20).toString("hex") : String(randomInt(10_000_000, 100_000_000));
    const link =
      kind === "signup" || kind === "email_change"
        ? `${this.publicUrl}/auth/v1/verify?${new URLSearchParams({ token: code, type: kind === "signup" ? "signup" : "email_change", ...(redirectTo ? { redirect_to: redirectTo } : {}) }).toString()}`
        : null;
    this.codes.set(code, { userId, kind });
    const mail: Mail = { kind, code, link };
    const key = email.toLowerCase();
    this.mailbox.set(key, [...(this.mailbox.get(key) ?? []), mail]);
    return mail;
  }

  // ---------------------------------------------------------------------------
  // Tokens and sessions.

  private async issue(row: UserRow): Promise<SessionAnswer> {
    const sessionId = randomUUID();
    const refresh = randomBytes(24).toString("base64url");
    this.sessions.set(sessionId, { userId: row.id, createdAt: Date.now(), refresh, revoked: false });
    await this.pool.query("update auth.users set last_sign_in_at = now() where id = $1", [row.id]);
    return this.answer((await this.byId(row.id))!, sessionId, refresh);
  }

  private answer(row: UserRow, sessionId: string, refresh: string): SessionAnswer {
    const now = Math.floor(Date.now() / 1000);
    const user = this.userJson(row);
    const claims: Claims = {
      aud: "authenticated",
      exp: now + TOKEN_SECONDS,
      iat: now,
      iss: `${this.publicUrl}/auth/v1`,
      sub: row.id,
      email: row.email,
      phone: "",
      app_metadata: user.app_metadata,
      user_metadata: user.user_metadata,
      role: "authenticated",
      aal: "aal1",
      amr: [{ method: "password", timestamp: now }],
      session_id: sessionId,
      is_anonymous: false,
    };
    return {
      access_token: signToken(claims, this.secret),
      token_type: "bearer",
      expires_in: TOKEN_SECONDS,
      expires_at: now + TOKEN_SECONDS,
      refresh_token: refresh,
      user,
    };
  }

  /** The live session and account of an access token. */
  private async current(token: string | null): Promise<{ row: UserRow; sessionId: string; session: SessionRecord }> {
    const claims = token ? verifyToken(token, this.secret) : null;
    if (!claims || typeof claims.sub !== "string") throw new AuthError(403, "bad_jwt", "invalid JWT: unable to parse or verify signature, token is invalid");
    const sessionId = String(claims.session_id ?? "");
    const session = this.sessions.get(sessionId);
    if (!session || session.revoked) throw new AuthError(403, "session_not_found", "Session from session_id claim in JWT does not exist");
    const row = await this.byId(claims.sub);
    if (!row) throw new AuthError(403, "user_not_found", "User from sub claim in JWT does not exist");
    return { row, sessionId, session };
  }

  // ---------------------------------------------------------------------------
  // The service's interface.

  async handle(request: Request, path: string, isService: boolean): Promise<Response> {
    try {
      const answer = await this.route(request, path, isService);
      if (answer instanceof Response) return answer;
      return new Response(answer === null ? null : JSON.stringify(answer), {
        status: answer === null ? 204 : 200,
        headers: { ...API_VERSION, ...(answer === null ? {} : { "Content-Type": "application/json" }) },
      });
    } catch (error) {
      if (!(error instanceof AuthError)) throw error;
      return new Response(JSON.stringify({ code: error.code, message: error.message, ...error.extra }), {
        status: error.status,
        headers: { ...API_VERSION, "Content-Type": "application/json" },
      });
    }
  }

  private async route(request: Request, path: string, isService: boolean): Promise<unknown> {
    const url = new URL(request.url);
    const method = request.method;
    const token = /^Bearer\s+(.+)$/i.exec(request.headers.get("Authorization") ?? "")?.[1] ?? null;
    const body = async () => {
      try {
        return ((await request.json()) ?? {}) as Record<string, unknown>;
      } catch {
        throw new AuthError(400, "bad_json", "Could not parse request body as JSON");
      }
    };
    const text = (value: unknown) => (typeof value === "string" ? value : "");

    if (path === "/health" || path === "/settings")
      return { external: { email: true }, disable_signup: false, mailer_autoconfirm: !this.options.confirmSignUps };

    if (path === "/signup" && method === "POST") {
      const b = await body();
      const email = text(b.email).trim();
      const password = text(b.password);
      if (!/^[^@\s]+@[^@\s]+\.[^@\s]+$/.test(email))
        throw new AuthError(400, "validation_failed", "Unable to validate email address: invalid format");
      if (password.length < 6)
        throw new AuthError(422, "weak_password", "Password should be at least 6 characters.", { weak_password: { reasons: ["length"] } });
      const existing = await this.byEmail(email);
      if (existing) {
        if (!this.options.confirmSignUps) throw new AuthError(422, "user_already_exists", "User already registered");
        // As the service does while confirmations are on: an answer that tells nothing.
        return { ...this.userJson(existing), id: randomUUID(), identities: [] };
      }
      const metadata = b.data && typeof b.data === "object" ? (b.data as Record<string, unknown>) : {};
      const row = await this.createAccount({ email, password, metadata, confirmed: !this.options.confirmSignUps });
      if (!this.options.confirmSignUps) return this.issue(row);
      this.send(email, "signup", row.id, url.searchParams.get("redirect_to"));
      return this.userJson(row);
    }

    if (path === "/token" && method === "POST") {
      const b = await body();
      const grant = url.searchParams.get("grant_type");
      if (grant === "password") {
        const row = await this.byEmail(text(b.email));
        if (!row || !passwordMatches(text(b.password), row.encrypted_password))
          throw new AuthError(400, "invalid_credentials", "Invalid login credentials");
        if (!row.email_confirmed_at) throw new AuthError(400, "email_not_confirmed", "Email not confirmed");
        return this.issue(row);
      }
      if (grant === "refresh_token") {
        const refresh = text(b.refresh_token);
        const entry = [...this.sessions].find(([, s]) => s.refresh === refresh && !s.revoked);
        if (!entry) throw new AuthError(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
        const [sessionId, session] = entry;
        const row = await this.byId(session.userId);
        if (!row) throw new AuthError(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
        session.refresh = randomBytes(24).toString("base64url");
        return this.answer(row, sessionId, session.refresh);
      }
      throw new AuthError(400, "unsupported_grant_type", "Unsupported grant type");
    }

    if (path === "/user" && method === "GET") return this.userJson((await this.current(token)).row);

    if (path === "/user" && method === "PUT") return this.updateUser(await this.current(token), await body());

    if (path === "/logout" && method === "POST") {
      const claims = token ? verifyToken(token, this.secret) : null;
      const scope = url.searchParams.get("scope") ?? "global";
      const sessionId = String(claims?.session_id ?? "");
      for (const [id, s] of this.sessions) {
        if (!claims || s.userId !== claims.sub) continue;
        if (scope === "global" || (scope === "local" && id === sessionId) || (scope === "others" && id !== sessionId))
          s.revoked = true;
      }
      return null;
    }

    if (path === "/recover" && method === "POST") {
      const row = await this.byEmail(text((await body()).email));
      if (row) this.send(row.email, "recovery", row.id, null);
      return {};
    }

    if (path === "/verify" && method === "POST") {
      const b = await body();
      const entry = this.codes.get(text(b.token).trim());
      const row = entry ? await this.byId(entry.userId) : null;
      const wanted = text(b.type) === "recovery" ? "recovery" : "signup";
      if (!entry || !row || entry.kind !== wanted || (b.email !== undefined && row.email.toLowerCase() !== text(b.email).trim().toLowerCase()))
        throw new AuthError(403, "otp_expired", "Token has expired or is invalid");
      this.codes.delete(text(b.token).trim());
      if (wanted === "signup") await this.confirmEmail(row.email);
      return this.issue(row);
    }

    if (path === "/verify" && method === "GET") {
      // A confirmation link followed in a browser.
      const code = url.searchParams.get("token") ?? "";
      const entry = this.codes.get(code);
      if (!entry || (entry.kind !== "signup" && entry.kind !== "email_change"))
        throw new AuthError(403, "otp_expired", "Email link is invalid or has expired");
      this.codes.delete(code);
      const row = await this.byId(entry.userId);
      if (row && entry.kind === "signup") await this.confirmEmail(row.email);
      if (row && entry.kind === "email_change") await this.confirmEmailChange(row.id);
      const target = url.searchParams.get("redirect_to");
      return target ? new Response(null, { status: 303, headers: { Location: target } }) : {};
    }

    if (path === "/reauthenticate" && method === "GET") {
      const { row } = await this.current(token);
      this.send(row.email, "reauthentication", row.id, null);
      return {};
    }

    const admin = /^\/admin\/users(?:\/([^/]+))?$/.exec(path);
    if (admin) {
      if (!isService) throw new AuthError(403, "not_admin", "User not allowed");
      const id = admin[1];
      if (!id && method === "POST") {
        const b = await body();
        const row = await this.createAccount({
          email: text(b.email),
          password: text(b.password) || randomBytes(12).toString("hex"),
          ...(typeof b.id === "string" ? { id: b.id } : {}),
          metadata: (b.user_metadata as Record<string, unknown>) ?? {},
          confirmed: b.email_confirm === true,
        });
        return this.userJson(row);
      }
      if (id && method === "GET") {
        const row = await this.byId(id);
        if (!row) throw new AuthError(404, "user_not_found", "User not found");
        return this.userJson(row);
      }
      if (id && method === "DELETE") {
        if (!(await this.deleteAccount(id))) throw new AuthError(404, "user_not_found", "User not found");
        return {};
      }
    }
    throw new AuthError(404, "not_found", `No ${method} ${path} here`);
  }

  private async updateUser(
    current: { row: UserRow; session: SessionRecord },
    b: Record<string, unknown>,
  ): Promise<Record<string, unknown>> {
    const { row, session } = current;
    if (typeof b.password === "string") {
      if (b.password.length < 6)
        throw new AuthError(422, "weak_password", "Password should be at least 6 characters.", { weak_password: { reasons: ["length"] } });
      if (typeof b.current_password === "string" && !passwordMatches(b.current_password, row.encrypted_password))
        throw new AuthError(400, "current_password_mismatch", "Current password is incorrect.");
      if (typeof b.nonce === "string") {
        const entry = this.codes.get(b.nonce.trim());
        if (!entry || entry.kind !== "reauthentication" || entry.userId !== row.id)
          throw new AuthError(400, "reauthentication_not_valid", "Invalid nonce or token");
        this.codes.delete(b.nonce.trim());
      } else if (Date.now() - session.createdAt > 24 * 3600_000) {
        throw new AuthError(400, "reauthentication_needed", "Password update requires reauthentication");
      }
      if (passwordMatches(b.password, row.encrypted_password))
        throw new AuthError(422, "same_password", "New password should be different from the old password.");
      await this.pool.query("update auth.users set encrypted_password = $2, updated_at = now() where id = $1", [row.id, hashPassword(b.password)]);
    }
    if (typeof b.email === "string" && b.email.trim().toLowerCase() !== row.email.toLowerCase()) {
      const email = b.email.trim();
      if (await this.byEmail(email))
        throw new AuthError(422, "email_exists", "A user with this email address has already been registered");
      await this.pool.query("update auth.users set email_change = $2, email_change_sent_at = now(), updated_at = now() where id = $1", [row.id, email]);
      this.send(email, "email_change", row.id, null);
      this.send(row.email, "email_change", row.id, null);
    }
    if (b.data && typeof b.data === "object") {
      await this.pool.query(
        "update auth.users set raw_user_meta_data = raw_user_meta_data || $2::jsonb, updated_at = now() where id = $1",
        [row.id, JSON.stringify(b.data)],
      );
    }
    return this.userJson((await this.byId(row.id))!);
  }
}
