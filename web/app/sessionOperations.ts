/**
 * What the sign-in session does, as plain functions: starting from the stored session, following
 * the profile of each new session, watching an e-mail change, and the account operations the pages
 * call. Each takes a `SessionContext` (the backend's client, the session of the last commit and the
 * setters of the state it changes), so it runs and is tested without a component; `AuthProvider`
 * holds the state and hands its setters in.
 */
import type { Account, AuthFailure, BackendClient, Session } from "./backend/client";
import { writeRememberMe } from "./backend";
import {
  clearLegacyAvatar,
  derivedProfile,
  ensureUserProfile,
  fetchUserProfile,
  isPermissionError,
  PROFILE_OLD_DATABASE,
  ProfileSaveError,
  saveUserProfile,
  type ProfileInput,
  type UserProfile,
} from "./account/profiles";
import { siteAddresses } from "./config";
import { errorMessage } from "./errors";
import { logger } from "./logger";
import { notify } from "./notifications";
import { flushSettingsSaves } from "./settings";

/** Confirmation links of the service live this long. */
export const EMAIL_CHANGE_LIFETIME_MINUTES = 60;
export const EMAIL_CHANGE_CHECK_MS = 15_000;

export type PendingEmailChange = { email: string; sentAt: Date | null; expired: boolean };

export function pendingEmailChange(
  account: Account | null | undefined,
  now: number = Date.now(),
): PendingEmailChange | null {
  const email = typeof account?.new_email === "string" ? account.new_email.trim() : "";
  if (email === "") return null;
  const raw = account?.email_change_sent_at;
  const ms = typeof raw === "string" ? Date.parse(raw) : NaN;
  const sentAt = Number.isNaN(ms) ? null : new Date(ms);
  return {
    email: account!.new_email!,
    sentAt,
    expired: sentAt !== null && now > ms + EMAIL_CHANGE_LIFETIME_MINUTES * 60_000,
  };
}

export function isReauthenticationNeeded(failure: unknown): boolean {
  const code = failure && typeof failure === "object" ? (failure as AuthFailure).code : undefined;
  return (
    code === "reauthentication_needed" ||
    errorMessage(failure, "").toLowerCase().includes("reauthentication")
  );
}

/** A new value, or how to make it from the current one. */
type Update<T> = T | ((current: T) => T);

export type SessionContext = {
  /** Read at each call: no backend configured throws there, and the tests put in another. */
  client(): BackendClient;
  /** The session of the last commit. */
  session(): Session | null;
  /** Set before a sign-out the user asked for, so that its event is not taken for a rejection. */
  signOutExpected: { current: boolean };
  setSession(update: Update<Session | null>): void;
  setProfile(profile: UserProfile | null): void;
  setLastError(update: Update<string | null>): void;
  setSessionWasRejected(rejected: boolean): void;
  setIsInitializing(initializing: boolean): void;
};

export type SessionSetters = Pick<
  SessionContext,
  "setSession" | "setProfile" | "setLastError" | "setSessionWasRejected" | "setIsInitializing"
>;

/** The context a provider hands out, told of each committed session and of its unmounting. */
export type ProviderContext = SessionContext & {
  committed(session: Session | null): void;
  mounted(on: boolean): void;
};

/**
 * A context over a provider's setters. An operation that ends after the provider has gone changes
 * nothing; `session()` answers the session of the last commit, since the operations are made once.
 */
export function providerContext(
  setters: SessionSetters,
  client: () => BackendClient,
): ProviderContext {
  let alive = true;
  let current: Session | null = null;
  const whileAlive =
    <T>(set: (value: T) => void) =>
    (value: T) => {
      if (alive) set(value);
    };
  return {
    client,
    session: () => current,
    signOutExpected: { current: false },
    setSession: whileAlive(setters.setSession),
    setProfile: whileAlive(setters.setProfile),
    setLastError: whileAlive(setters.setLastError),
    setSessionWasRejected: whileAlive(setters.setSessionWasRejected),
    setIsInitializing: whileAlive(setters.setIsInitializing),
    committed: (session) => {
      current = session;
    },
    mounted: (on) => {
      alive = on;
    },
  };
}

export type SignUpInput = { email: string; password: string; displayName: string | null };
export type SignInInput = { email: string; password: string; rememberMe: boolean };
export type PasswordResetInput = { email: string; code: string; password: string };
export type PasswordChangeInput = {
  currentPassword: string;
  newPassword: string;
  code: string | null;
};

export type AuthOperations = {
  /** `signedIn`: the backend asked no confirmation and the new account is signed in. */
  signUp(input: SignUpInput): Promise<{ signedIn: boolean }>;
  signIn(input: SignInInput): Promise<void>;
  requestPasswordReset(email: string): Promise<void>;
  completePasswordReset(input: PasswordResetInput): Promise<void>;
  changeEmail(email: string): Promise<void>;
  changePassword(input: PasswordChangeInput): Promise<"done" | "needs-code">;
  signOut(options?: { scope?: "global" | "local" }): Promise<void>;
  updateProfile(input: ProfileInput): Promise<void>;
  refreshProfile(): Promise<void>;
  clearLastError(): void;
};

/**
 * The stored session, then the client's session events until the answer is called. A saved
 * sign-in that does not survive the start, or a sign-out nobody asked for, marks the session as
 * rejected.
 */
export function startSession(context: SessionContext, hadSavedSignIn: boolean): () => void {
  let cancelled = false;
  const client = context.client();
  const failed = (message: string) => {
    context.setLastError(message);
    context.setSession(null);
    context.setProfile(null);
  };
  client.auth
    .getSession()
    .then(({ data, error }) => {
      if (cancelled) return;
      if (error) failed(error.message);
      else {
        context.setSession(data.session ?? null);
        if (!data.session && hadSavedSignIn) {
          logger.error("A saved sign-in was on disk and did not survive startup.");
          context.setSessionWasRejected(true);
        }
      }
      context.setIsInitializing(false);
    })
    .catch((failure: unknown) => {
      if (cancelled) return;
      logger.error("Failed to initialize auth session.");
      failed(errorMessage(failure, "Failed to initialize authentication session."));
      context.setIsInitializing(false);
    });
  const { data } = client.auth.onAuthStateChange((event, next) => {
    if (cancelled) return;
    context.setSession(next);
    if (!next) context.setProfile(null);
    if (event === "SIGNED_OUT" && !context.signOutExpected.current) {
      logger.error("Signed out without being asked to.");
      context.setSessionWasRejected(true);
    }
    if (event === "SIGNED_IN") {
      context.signOutExpected.current = false;
      context.setSessionWasRejected(false);
    }
  });
  return () => {
    cancelled = true;
    data.subscription.unsubscribe();
  };
}

/**
 * The profile of a new session value (sign-in, token refresh, account update): the stored row,
 * made when missing, or one derived from the account when the database will not give it.
 */
export function followProfile(context: SessionContext, account: Account): () => void {
  let cancelled = false;
  const client = context.client();
  void (async () => {
    try {
      const cleaned = await clearLegacyAvatar(client, account);
      const next = await ensureUserProfile(client, cleaned, null);
      if (cancelled) return;
      context.setProfile(next);
    } catch {
      if (cancelled) return;
      logger.warn("Profile bootstrap fell back to local derived profile.");
      context.setProfile(derivedProfile(account));
    }
    // The notice about an old database outlives the session update that its own save causes.
    context.setLastError((current) => (current === PROFILE_OLD_DATABASE ? current : null));
  })();
  return () => {
    cancelled = true;
  };
}

/**
 * While a change of address waits for its confirmation link: the account read again now, on each
 * return to the window and every `EMAIL_CHANGE_CHECK_MS`, until the change is confirmed or expires.
 * Nothing to stop when nothing waits.
 */
export function watchEmailChange(
  context: SessionContext,
  account: Account,
): (() => void) | undefined {
  const pending = pendingEmailChange(account);
  if (!pending || pending.expired) return undefined;
  let stopped = false;
  const client = context.client();
  const check = async () => {
    let fresh: Account | null;
    try {
      const { data, error } = await client.auth.getUser();
      if (error) return;
      fresh = data.user;
    } catch {
      return;
    }
    if (stopped || !fresh) return;
    const still = pendingEmailChange(fresh);
    if (still && !still.expired) return;
    stopped = true;
    context.setSession((current) => (current ? { ...current, user: fresh } : current));
    if (fresh.email === pending.email)
      notify.success("Email address confirmed", `This account now uses ${fresh.email}.`);
  };
  void check();
  const timer = window.setInterval(() => void check(), EMAIL_CHANGE_CHECK_MS);
  const onFocus = () => void check();
  window.addEventListener("focus", onFocus);
  return () => {
    stopped = true;
    window.clearInterval(timer);
    window.removeEventListener("focus", onFocus);
  };
}

/** The profile of an account that has just signed in, with `name` for a new one. */
async function bootstrapProfile(
  context: SessionContext,
  account: Account,
  name: string | null,
  warning: string,
) {
  const client = context.client();
  try {
    const cleaned = await clearLegacyAvatar(client, account);
    context.setProfile(await ensureUserProfile(client, cleaned, name));
  } catch {
    logger.warn(warning);
    context.setProfile(derivedProfile(account, name));
  }
  context.setLastError(null);
}

export async function signUp(
  context: SessionContext,
  { email, password, displayName }: SignUpInput,
): Promise<{ signedIn: boolean }> {
  const { data, error } = await context.client().auth.signUp({
    email,
    password,
    options: {
      data: { display_name: displayName },
      emailRedirectTo: siteAddresses.confirmationPage,
    },
  });
  if (error) throw error;
  context.setLastError(null);
  if (!data.session?.user) return { signedIn: false };
  await bootstrapProfile(
    context,
    data.session.user,
    displayName,
    "Sign-up profile bootstrap fell back to derived profile.",
  );
  return { signedIn: true };
}

export async function signIn(
  context: SessionContext,
  { email, password, rememberMe }: SignInInput,
): Promise<void> {
  writeRememberMe(rememberMe);
  const client = context.client();
  const { data, error } = await client.auth.signInWithPassword({ email, password });
  if (error) throw error;
  if (data.session) {
    let account = data.session.user;
    try {
      account = await clearLegacyAvatar(client, account);
    } catch {
      // The profile bootstrap below falls back on its own.
    }
    context.setSession({ ...data.session, user: account });
    await bootstrapProfile(
      context,
      account,
      null,
      "Sign-in profile bootstrap fell back to derived profile.",
    );
  }
  context.setLastError(null);
}

export async function requestPasswordReset(context: SessionContext, email: string) {
  const { error } = await context.client().auth.resetPasswordForEmail(email);
  if (error) throw error;
  context.setLastError(null);
}

export async function completePasswordReset(
  context: SessionContext,
  { email, code, password }: PasswordResetInput,
): Promise<void> {
  const client = context.client();
  const verified = await client.auth.verifyOtp({ email, token: code, type: "recovery" });
  if (verified.error) throw verified.error;
  const changed = await client.auth.updateUser({ password });
  if (changed.error) throw changed.error;
  const next = verified.data.session;
  if (next?.user) {
    context.setSession(next);
    await bootstrapProfile(
      context,
      next.user,
      null,
      "Password reset profile bootstrap fell back to derived profile.",
    );
  }
  context.setLastError(null);
}

export async function changeEmail(context: SessionContext, email: string): Promise<void> {
  const { data, error } = await context
    .client()
    .auth.updateUser({ email }, { emailRedirectTo: siteAddresses.confirmationPage });
  if (error) throw error;
  const user = data.user;
  if (user) context.setSession((current) => (current ? { ...current, user } : current));
  context.setLastError(null);
}

/**
 * "needs-code" when the service wants the account proven again: it has sent a code, and the same
 * call with that code finishes the change.
 */
export async function changePassword(
  context: SessionContext,
  { currentPassword, newPassword, code }: PasswordChangeInput,
): Promise<"done" | "needs-code"> {
  const client = context.client();
  const attributes: { password: string; current_password: string; nonce?: string } = {
    password: newPassword,
    current_password: currentPassword,
  };
  if (code !== null) attributes.nonce = code;
  const { error } = await client.auth.updateUser(attributes);
  if (!error) return "done";
  if (code === null && isReauthenticationNeeded(error)) {
    const asked = await client.auth.reauthenticate();
    if (asked.error) throw asked.error;
    return "needs-code";
  }
  throw error;
}

export async function signOut(
  context: SessionContext,
  options: { scope?: "global" | "local" } = {},
): Promise<void> {
  // a settings change still waiting goes to the account while it can be written there
  await flushSettingsSaves();
  context.signOutExpected.current = true;
  context.setSessionWasRejected(false);
  const { error } = await context.client().auth.signOut({ scope: options.scope ?? "global" });
  if (error) throw error;
  context.setProfile(null);
  context.setLastError(null);
}

export async function updateProfile(context: SessionContext, input: ProfileInput): Promise<void> {
  const current = context.session();
  if (!current) throw new Error("You must be signed in to update your profile.");
  try {
    const { profile, notice } = await saveUserProfile(context.client(), current.user, input);
    context.setProfile(profile);
    context.setLastError(notice);
  } catch (failure) {
    if (failure instanceof ProfileSaveError) {
      if (failure.fallback) context.setProfile(failure.fallback);
      throw new Error(failure.message, { cause: failure });
    }
    throw failure;
  }
}

export async function refreshProfile(context: SessionContext): Promise<void> {
  const current = context.session();
  if (!current) {
    context.setProfile(null);
    return;
  }
  try {
    const row = await fetchUserProfile(context.client(), current.user.id);
    context.setProfile(row ?? derivedProfile(current.user));
  } catch (failure) {
    if (!isPermissionError(failure)) throw failure;
    context.setProfile(derivedProfile(current.user));
  }
  context.setLastError(null);
}

/** The account operations, bound to one context. */
export function sessionOperations(context: SessionContext): AuthOperations {
  return {
    signUp: (input) => signUp(context, input),
    signIn: (input) => signIn(context, input),
    requestPasswordReset: (email) => requestPasswordReset(context, email),
    completePasswordReset: (input) => completePasswordReset(context, input),
    changeEmail: (email) => changeEmail(context, email),
    changePassword: (input) => changePassword(context, input),
    signOut: (options) => signOut(context, options),
    updateProfile: (input) => updateProfile(context, input),
    refreshProfile: () => refreshProfile(context),
    clearLastError: () => context.setLastError(null),
  };
}
