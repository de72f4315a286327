/**
 * The in-memory backend as the page's backend, for trying the account pages
 * without a hosted service (the browser tests, and a build made with
 * VITE_ONDRI_BACKEND=memory). Nothing of it outlives the page.
 */
import { installBackendClient, sessionStore } from "..";
import { navigationStore } from "../../navigation";
import { MemoryBackend } from ".";
import { appConfig } from "../../config";

export type DemoOptions = {
  /** Accounts that exist; the first is the one `signedIn` signs in. */
  accounts?: { email: string; password: string; displayName?: string; confirmed?: boolean }[];
  signedIn?: boolean;
  /** The signed-in account's Battle.net connection: linked, or linked and run out. */
  blizzard?: "linked" | "expired" | null;
  /** A change of address that waits for its confirmation link, sent this many minutes ago. */
  pendingEmailMinutes?: number | null;
  /** Every sign-in is answered as if the service were unreachable. */
  offline?: boolean;
  /** A saved sign-in that the service no longer accepts. */
  rejectedSignIn?: boolean;
};

declare global {
  interface Window {
    __ONDRI_MEMORY_BACKEND__?: DemoOptions;
    __ondriMemoryBackend?: MemoryBackend;
    __ondriNavigation?: typeof navigationStore;
  }
}

export const DEMO_RECORD_KEY = "sb-memory-auth-token";

export function installDemoBackend(options: DemoOptions): MemoryBackend {
  const backend = new MemoryBackend();
  backend.requireConfirmation = false;
  const accounts = options.accounts ?? [
    { email: "demo@ondri.test", password: "Password1", displayName: "Demo Player" },
  ];
  const ids = accounts.map((a) =>
    backend.addAccount({
      email: a.email,
      password: a.password,
      confirmed: a.confirmed ?? true,
      metadata: a.displayName ? { display_name: a.displayName } : {},
    }),
  );
  const first = ids[0];
  if (first && options.blizzard) {
    const day = 24 * 3600_000;
    const expires = options.blizzard === "expired" ? Date.now() - 3600_000 : Date.now() + day;
    backend.db.rows("blizzard_connections").push({
      user_id: first,
      region: "eu",
      battletag: "Demo#2187",
      connected_at: new Date(expires - day).toISOString(),
      token_expires_at: new Date(expires).toISOString(),
      access_token: "demo",
    });
  }
  if (first && typeof options.pendingEmailMinutes === "number") {
    backend.setEmailChange(
      first,
      "new-address@ondri.test",
      new Date(Date.now() - options.pendingEmailMinutes * 60_000).toISOString(),
    );
  }
  if (options.offline) backend.fail(() => true, { message: "TypeError: Failed to fetch" });
  // The core's storage requests name the backend they go to: the stand-in's own address, as the
  // hosted one's would be, unless a real one was configured.
  appConfig.supabase ??= { url: backend.url, anonKey: "memory" };
  const client = backend.client({ storage: sessionStore, storageKey: DEMO_RECORD_KEY });
  if (options.offline) {
    // The client's own failure when no answer comes: a fetch that failed.
    const unreachable = async () => ({
      data: { user: null, session: null },
      error: Object.assign(new TypeError("Failed to fetch"), { name: "AuthRetryableFetchError" }),
    });
    client.auth.signInWithPassword = unreachable;
    client.auth.signUp = unreachable;
    client.auth.resetPasswordForEmail = unreachable;
  }
  if (first && (options.signedIn || options.rejectedSignIn))
    sessionStore.setItem(DEMO_RECORD_KEY, JSON.stringify(backend.issueSession(first)));
  if (first && options.rejectedSignIn) backend.revokeSessions(first);
  installBackendClient(client, DEMO_RECORD_KEY);
  window.__ondriMemoryBackend = backend;
  window.__ondriNavigation = navigationStore;
  return backend;
}
