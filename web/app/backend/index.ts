/**
 * The one client of the hosted backend for the whole run, and where it keeps
 * the signed-in session: local storage when the user chose to stay signed in,
 * else session storage for the life of the web view.
 */
import { appConfig } from "../config";
import type { BackendClient } from "./client";
import { asBackendLibrary, lazyClient } from "./lazy";

export type { BackendClient } from "./client";

export const REMEMBER_ME_KEY = "ondri.auth.rememberMe";
export const NOT_CONFIGURED = "Supabase is not configured.";

function storages(): { local: Storage | null; session: Storage | null } {
  if (typeof window === "undefined") return { local: null, session: null };
  const get = (name: "localStorage" | "sessionStorage") => {
    try {
      return window[name];
    } catch {
      return null;
    }
  };
  return { local: get("localStorage"), session: get("sessionStorage") };
}

/** Only "0" turns the flag off; no key, another value or no storage leave it on. */
export function readRememberMe(): boolean {
  try {
    return storages().local?.getItem(REMEMBER_ME_KEY) !== "0";
  } catch {
    return true;
  }
}

export function writeRememberMe(remember: boolean): void {
  try {
    storages().local?.setItem(REMEMBER_ME_KEY, remember ? "1" : "0");
  } catch {
    // Without storage the flag stays at its default.
  }
}

function chosenStorage(): Storage | null {
  const { local, session } = storages();
  return readRememberMe() ? local : session;
}

/** The storage handed to the client for its session record; the flag is read afresh each time. */
export const sessionStore = {
  getItem(key: string): string | null {
    try {
      return chosenStorage()?.getItem(key) ?? null;
    } catch {
      return null;
    }
  },
  setItem(key: string, value: string): void {
    try {
      chosenStorage()?.setItem(key, value);
    } catch {
      // A full or refused storage loses only the saved sign-in.
    }
  },
  removeItem(key: string): void {
    const { local, session } = storages();
    for (const storage of [local, session]) {
      try {
        storage?.removeItem(key);
      } catch {
        // Nothing to remove from a storage that cannot be reached.
      }
    }
  },
};

/** The key of the client's session record: "sb-{ref}-auth-token", {ref} the host's first label. */
export function sessionRecordKey(url: string | null | undefined): string | null {
  if (!url) return null;
  try {
    const ref = new URL(url).hostname.split(".")[0] ?? "";
    return ref === "" ? null : `sb-${ref}-auth-token`;
  } catch {
    return null;
  }
}

type Installed = { client: BackendClient | null; configured: boolean; recordKey: string | null };

let installed: Installed | null = null;

/**
 * The service's client (supabase-js, loaded on first use) as the program makes
 * it: the session kept in `storage` and refreshed on its own. The tests that
 * run the program's operations on the loopback front make theirs here too,
 * with a storage of their own and, outside a page, no refresh timer.
 */
export function serviceClient(
  supabase: { url: string; anonKey: string },
  storage: SessionStorageLike = sessionStore,
  autoRefreshToken = true,
): BackendClient {
  return lazyClient(async () => {
    const { createClient } = await import("@supabase/supabase-js");
    return asBackendLibrary(
      createClient(supabase.url, supabase.anonKey, {
        auth: { persistSession: true, autoRefreshToken, storage },
      }),
    );
  });
}

export type SessionStorageLike = {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
};

function fromBuild(): Installed {
  const supabase = appConfig.supabase;
  if (!supabase) return { client: null, configured: false, recordKey: null };
  return {
    client: serviceClient(supabase),
    configured: true,
    recordKey: sessionRecordKey(supabase.url),
  };
}

function current(): Installed {
  installed ??= fromBuild();
  return installed;
}

/**
 * Puts another client in place of the build's (the in-memory backend of the
 * tests and of the offline demo build); null goes back to "not configured".
 */
export function installBackendClient(
  client: BackendClient | null,
  recordKey: string | null = null,
): void {
  installed = { client, configured: client !== null, recordKey };
}

/** For tests: go back to the build's configuration. */
export function resetBackendClient(): void {
  installed = null;
}

export function isBackendConfigured(): boolean {
  return current().configured;
}

export function getBackendClient(): BackendClient {
  const client = current().client;
  if (!client) throw new Error(NOT_CONFIGURED);
  return client;
}

/** The storage the flag selects holds a session record. */
export function hasSavedSignIn(): boolean {
  const key = current().recordKey;
  if (!key) return false;
  return sessionStore.getItem(key) !== null;
}

/**
 * The session's access token for a request the library does not send itself (the native core's
 * uploads and removals), renewed first when it expires within a minute; empty when signed out.
 */
export async function freshAccessToken(
  client: BackendClient = getBackendClient(),
): Promise<string> {
  const { data } = await client.auth.getSession();
  const session = data.session;
  if (session === null) return "";
  const expiresAt = session.expires_at;
  if (expiresAt === undefined || expiresAt * 1000 - Date.now() > 60_000)
    return session.access_token;
  const renewed = await client.auth.refreshSession().catch(() => null);
  return renewed?.error === null && renewed.data.session !== null
    ? renewed.data.session.access_token
    : "";
}
