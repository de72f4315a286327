/**
 * The whole program on one machine: the loopback front (./front) over a PostgreSQL of its own,
 * as `make run BACKEND=local` stands it up for a window of the player's (web/scripts/run-local.mjs)
 * and the end-to-end tests check it (web/e2e/local-run.e2e.ts). Sign-ups need no confirmed
 * address, since no mail leaves the machine, and one account is there from the start.
 * Everything, the database included, is thrown away at `stop`.
 */
import { HOST_NAME, startBackend, type Account, type BackendStandIn } from "./front";

/** The account that is there from the start. */
export const LOCAL_PLAYER = {
  email: "player@ondri.test",
  password: "LocalPlayer1",
  displayName: "Local player",
};

export type LocalBackend = {
  front: BackendStandIn;
  player: Account;
  /** The web interface's build settings: the backend's address and publishable key. */
  webBuildEnv: Record<string, string>;
  /**
   * The program's settings: the backend's domain for the page's security policy, the throwaway
   * CA for the native core's requests and the front's certificate for the web view's.
   */
  programEnv: Record<string, string>;
  stop(): Promise<void>;
};

export async function startLocalBackend(): Promise<LocalBackend> {
  const front = await startBackend({ confirmSignUps: false });
  try {
    const player = await front.createAccount(LOCAL_PLAYER);
    return {
      front,
      player,
      webBuildEnv: {
        VITE_ONDRI_SUPABASE_URL: front.url,
        VITE_ONDRI_SUPABASE_ANON_KEY: front.anonKey,
      },
      programEnv: {
        ONDRI_BACKEND_DOMAIN: "localhost:*",
        ONDRI_TEST_CA_FILE: front.caFile,
        ONDRI_TEST_WEB_CERTIFICATE: `${HOST_NAME}=${front.certFile}`,
      },
      stop: () => front.stop(),
    };
  } catch (error) {
    await front.stop();
    throw error;
  }
}
