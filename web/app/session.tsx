/**
 * The sign-in session with the hosted backend: `AuthProvider` holds the
 * session, the account's profile and the last error, and hands them with the
 * account operations to every page through `useAuthContext`. What the session
 * does lives in `sessionOperations.ts`; the provider gives it its setters.
 */
import {
  createContext,
  useContext,
  useEffect,
  useLayoutEffect,
  useMemo,
  useState,
  type ReactNode,
} from "react";
import type { Account, Session } from "./backend/client";
import { getBackendClient, hasSavedSignIn, isBackendConfigured } from "./backend";
import type { UserProfile } from "./account/profiles";
import {
  followProfile,
  providerContext,
  sessionOperations,
  startSession,
  watchEmailChange,
  type AuthOperations,
} from "./sessionOperations";

export type { UserProfile } from "./account/profiles";
export {
  EMAIL_CHANGE_CHECK_MS,
  EMAIL_CHANGE_LIFETIME_MINUTES,
  isReauthenticationNeeded,
  pendingEmailChange,
  type PendingEmailChange,
} from "./sessionOperations";

export type AuthContextValue = AuthOperations & {
  hasConfig: boolean;
  isInitializing: boolean;
  sessionWasRejected: boolean;
  session: Session | null;
  user: Account | null;
  profile: UserProfile | null;
  lastError: string | null;
};

const AuthContext = createContext<AuthContextValue | null>(null);

export function AuthProvider({ children }: { children: ReactNode }) {
  const hasConfig = isBackendConfigured();
  const [session, setSession] = useState<Session | null>(null);
  const [profile, setProfile] = useState<UserProfile | null>(null);
  const [lastError, setLastError] = useState<string | null>(null);
  const [sessionWasRejected, setSessionWasRejected] = useState(false);
  const [isInitializing, setIsInitializing] = useState(hasConfig);
  const [context] = useState(() =>
    providerContext(
      { setSession, setProfile, setLastError, setSessionWasRejected, setIsInitializing },
      getBackendClient,
    ),
  );
  useEffect(() => {
    context.mounted(true);
    return () => context.mounted(false);
  }, [context]);
  useLayoutEffect(() => context.committed(session), [context, session]);

  useEffect(
    () => (hasConfig ? startSession(context, hasSavedSignIn()) : undefined),
    [hasConfig, context],
  );
  useEffect(
    () => (hasConfig && session ? followProfile(context, session.user) : undefined),
    [hasConfig, session, context],
  );
  useEffect(
    () => (hasConfig && session ? watchEmailChange(context, session.user) : undefined),
    [hasConfig, session, context],
  );

  const [operations] = useState(() => sessionOperations(context));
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
