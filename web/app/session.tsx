import { createContext, useContext, type ReactNode } from "react";

/** What the frame reads of the sign-in session with the hosted backend service. */
export type SessionUser = { id: string; email: string | null };
export type SessionProfile = {
  display_name: string | null;
  handle: string | null;
  avatar_url: string | null;
};

export type AuthContextValue = {
  configured: boolean;
  loading: boolean;
  user: SessionUser | null;
  profile: SessionProfile | null;
};

// Until the backend client is configured there is no session: every cloud line reads "not configured".
const offline: AuthContextValue = { configured: false, loading: false, user: null, profile: null };

const AuthContext = createContext<AuthContextValue>(offline);

export function AuthProvider({
  children,
  value = offline,
}: {
  children: ReactNode;
  value?: AuthContextValue;
}) {
  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}

export function useAuthContext(): AuthContextValue {
  return useContext(AuthContext);
}
