/**
 * The sign-in session with the hosted backend: `AuthProvider` holds the
 * session, the account's profile and the account operations, and hands them to
 * every page through `useAuthContext`.
 */
import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
} from "react";
import type { Account, AuthFailure, Session } from "./backend/client";
import { getBackendClient, hasSavedSignIn, isBackendConfigured, writeRememberMe } from "./backend";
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
import { flushSettingsSaves } from "./settings";
import { errorMessage } from "./errors";
import { logger } from "./logger";
import { notify } from "./notifications";

export type { UserProfile } from "./account/profiles";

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

export type AuthContextValue = {
  hasConfig: boolean;
  isInitializing: boolean;
  sessionWasRejected: boolean;
  session: Session | null;
  user: Account | null;
  profile: UserProfile | null;
  lastError: string | null;
  /** `signedIn`: the backend asked no confirmation and the new account is signed in. */
  signUp(input: {
    email: string;
    password: string;
    displayName: string | null;
  }): Promise<{ signedIn: boolean }>;
  signIn(input: { email: string; password: string; rememberMe: boolean }): Promise<void>;
  requestPasswordReset(email: string): Promise<void>;
  completePasswordReset(input: { email: string; code: string; password: string }): Promise<void>;
  changeEmail(email: string): Promise<void>;
  changePassword(input: {
    currentPassword: string;
    newPassword: string;
    code: string | null;
  }): Promise<"done" | "needs-code">;
  signOut(options?: { scope?: "global" | "local" }): Promise<void>;
  updateProfile(input: ProfileInput): Promise<void>;
  refreshProfile(): Promise<void>;
  clearLastError(): void;
};

const AuthContext = createContext<AuthContextValue | null>(null);

export function AuthProvider({ children }: { children: ReactNode }) {
  const hasConfig = isBackendConfigured();
  const [session, setSession] = useState<Session | null>(null);
  const [profile, setProfile] = useState<UserProfile | null>(null);
  const [lastError, setLastError] = useState<string | null>(null);
  const [sessionWasRejected, setSessionWasRejected] = useState(false);
  const [isInitializing, setIsInitializing] = useState(hasConfig);
  const expectingSignOut = useRef(false);
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  // Start: the stored session, then the client's session events for the provider's life.
  useEffect(() => {
    if (!hasConfig) return;
    let cancelled = false;
    const client = getBackendClient();
    const hadSavedSignIn = hasSavedSignIn();
    client.auth
      .getSession()
      .then(({ data, error }) => {
        if (cancelled) return;
        if (error) {
          setLastError(error.message);
          setSession(null);
          setProfile(null);
        } else {
          setSession(data.session ?? null);
          if (!data.session && hadSavedSignIn) {
            logger.error("A saved sign-in was on disk and did not survive startup.");
            setSessionWasRejected(true);
          }
        }
        setIsInitializing(false);
      })
      .catch((failure: unknown) => {
        if (cancelled) return;
        logger.error("Failed to initialize auth session.");
        setLastError(errorMessage(failure, "Failed to initialize authentication session."));
        setSession(null);
        setProfile(null);
        setIsInitializing(false);
      });
    const { data } = client.auth.onAuthStateChange((event, next) => {
      if (cancelled) return;
      setSession(next);
      if (!next) setProfile(null);
      if (event === "SIGNED_OUT" && !expectingSignOut.current) {
        logger.error("Signed out without being asked to.");
        setSessionWasRejected(true);
      }
      if (event === "SIGNED_IN") {
        expectingSignOut.current = false;
        setSessionWasRejected(false);
      }
    });
    return () => {
      cancelled = true;
      data.subscription.unsubscribe();
    };
  }, [hasConfig]);

  // Profile follow-up on every new session value (sign-in, token refresh, account update).
  useEffect(() => {
    if (!hasConfig || !session) return;
    let cancelled = false;
    const client = getBackendClient();
    const account = session.user;
    void (async () => {
      try {
        const cleaned = await clearLegacyAvatar(client, account);
        const next = await ensureUserProfile(client, cleaned, null);
        if (cancelled) return;
        setProfile(next);
      } catch {
        if (cancelled) return;
        logger.warn("Profile bootstrap fell back to local derived profile.");
        setProfile(derivedProfile(account));
      }
      // The notice about an old database outlives the session update that its own save causes.
      setLastError((current) => (current === PROFILE_OLD_DATABASE ? current : null));
    })();
    return () => {
      cancelled = true;
    };
  }, [hasConfig, session]);

  // E-mail change watcher: while a change waits for its confirmation link.
  useEffect(() => {
    if (!hasConfig || !session) return;
    const pending = pendingEmailChange(session.user);
    if (!pending || pending.expired) return;
    let stopped = false;
    const client = getBackendClient();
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
      setSession((current) => (current ? { ...current, user: fresh } : current));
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
  }, [hasConfig, session]);

  const bootstrap = useCallback(async (account: Account, name: string | null, warning: string) => {
    const client = getBackendClient();
    try {
      const cleaned = await clearLegacyAvatar(client, account);
      const next = await ensureUserProfile(client, cleaned, name);
      if (alive.current) setProfile(next);
    } catch {
      logger.warn(warning);
      if (alive.current) setProfile(derivedProfile(account, name));
    }
    if (alive.current) setLastError(null);
  }, []);

  // The operations below are made once and read the session of the last commit.
  const sessionRef = useRef<Session | null>(null);
  useLayoutEffect(() => {
    sessionRef.current = session;
  }, [session]);

  const operations = useMemo(
    () => ({
      async signUp({
        email,
        password,
        displayName,
      }: {
        email: string;
        password: string;
        displayName: string | null;
      }) {
        const client = getBackendClient();
        const { data, error } = await client.auth.signUp({
          email,
          password,
          options: {
            data: { display_name: displayName },
            emailRedirectTo: siteAddresses.confirmationPage,
          },
        });
        if (error) throw error;
        setLastError(null);
        if (!data.session?.user) return { signedIn: false };
        await bootstrap(
          data.session.user,
          displayName,
          "Sign-up profile bootstrap fell back to derived profile.",
        );
        return { signedIn: true };
      },
      async signIn({
        email,
        password,
        rememberMe,
      }: {
        email: string;
        password: string;
        rememberMe: boolean;
      }) {
        writeRememberMe(rememberMe);
        const client = getBackendClient();
        const { data, error } = await client.auth.signInWithPassword({ email, password });
        if (error) throw error;
        if (data.session) {
          let account = data.session.user;
          try {
            account = await clearLegacyAvatar(client, account);
          } catch {
            // The profile bootstrap below falls back on its own.
          }
          const next = { ...data.session, user: account };
          if (alive.current) setSession(next);
          await bootstrap(account, null, "Sign-in profile bootstrap fell back to derived profile.");
        }
        if (alive.current) setLastError(null);
      },
      async requestPasswordReset(email: string) {
        const { error } = await getBackendClient().auth.resetPasswordForEmail(email);
        if (error) throw error;
        setLastError(null);
      },
      async completePasswordReset({
        email,
        code,
        password,
      }: {
        email: string;
        code: string;
        password: string;
      }) {
        const client = getBackendClient();
        const verified = await client.auth.verifyOtp({ email, token: code, type: "recovery" });
        if (verified.error) throw verified.error;
        const changed = await client.auth.updateUser({ password });
        if (changed.error) throw changed.error;
        const next = verified.data.session;
        if (next?.user) {
          if (alive.current) setSession(next);
          await bootstrap(
            next.user,
            null,
            "Password reset profile bootstrap fell back to derived profile.",
          );
        }
        if (alive.current) setLastError(null);
      },
      async changeEmail(email: string) {
        const { data, error } = await getBackendClient().auth.updateUser(
          { email },
          { emailRedirectTo: siteAddresses.confirmationPage },
        );
        if (error) throw error;
        const user = data.user;
        if (user && alive.current)
          setSession((current) => (current ? { ...current, user } : current));
        setLastError(null);
      },
      async changePassword({
        currentPassword,
        newPassword,
        code,
      }: {
        currentPassword: string;
        newPassword: string;
        code: string | null;
      }) {
        const client = getBackendClient();
        const attributes: { password: string; current_password: string; nonce?: string } = {
          password: newPassword,
          current_password: currentPassword,
        };
        if (code !== null) attributes.nonce = code;
        const { error } = await client.auth.updateUser(attributes);
        if (!error) return "done" as const;
        if (code === null && isReauthenticationNeeded(error)) {
          const asked = await client.auth.reauthenticate();
          if (asked.error) throw asked.error;
          return "needs-code" as const;
        }
        throw error;
      },
      async signOut(options: { scope?: "global" | "local" } = {}) {
        // a settings change still waiting goes to the account while it can be written there
        await flushSettingsSaves();
        expectingSignOut.current = true;
        setSessionWasRejected(false);
        const { error } = await getBackendClient().auth.signOut({
          scope: options.scope ?? "global",
        });
        if (error) throw error;
        if (alive.current) {
          setProfile(null);
          setLastError(null);
        }
      },
      async updateProfile(input: ProfileInput) {
        const current = sessionRef.current;
        if (!current) throw new Error("You must be signed in to update your profile.");
        try {
          const { profile: saved, notice } = await saveUserProfile(
            getBackendClient(),
            current.user,
            input,
          );
          if (!alive.current) return;
          setProfile(saved);
          setLastError(notice);
        } catch (failure) {
          if (failure instanceof ProfileSaveError) {
            if (failure.fallback && alive.current) setProfile(failure.fallback);
            throw new Error(failure.message, { cause: failure });
          }
          throw failure;
        }
      },
      async refreshProfile() {
        const current = sessionRef.current;
        if (!current) {
          setProfile(null);
          return;
        }
        try {
          const row = await fetchUserProfile(getBackendClient(), current.user.id);
          if (alive.current) setProfile(row ?? derivedProfile(current.user));
        } catch (failure) {
          if (!isPermissionError(failure)) throw failure;
          if (alive.current) setProfile(derivedProfile(current.user));
        }
        if (alive.current) setLastError(null);
      },
      clearLastError() {
        setLastError(null);
      },
    }),
    [bootstrap],
  );

  const value = useMemo<AuthContextValue>(
    () => ({
      hasConfig,
      isInitializing,
      sessionWasRejected,
      session,
      user: session?.user ?? null,
      profile,
      lastError,
      ...operations,
    }),
    [hasConfig, isInitializing, sessionWasRejected, session, profile, lastError, operations],
  );

  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}

export function useAuthContext(): AuthContextValue {
  const value = useContext(AuthContext);
  if (!value) throw new Error("useAuthContext must be used inside AuthProvider.");
  return value;
}
