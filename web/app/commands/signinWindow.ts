/** The Battle.net sign-in window the core opens beside the main window. */
import { commandTable, isNull, requireDesktop } from "./call";

const SIGNIN_ONLY = "The Battle.net sign-in is only available in the Ondri desktop application.";

const signin = commandTable({
  open_blizzard_signin: [isNull, "Battle.net sign-in", "Opening the Battle.net sign-in"],
  show_blizzard_signin: [isNull, "Battle.net sign-in", "Showing the Battle.net sign-in"],
  close_blizzard_signin: [isNull, "Battle.net sign-in", "Closing the Battle.net sign-in"],
});

/** The Battle.net sign-in host; a test build points it at a loopback stand-in. */
export const BATTLENET_OAUTH_HOST =
  (import.meta.env.VITE_ONDRI_BATTLENET_OAUTH_HOST as string | undefined)?.trim() ||
  "oauth.battle.net";

/** An address on the Battle.net sign-in host, the only one the sign-in window opens. */
export function isOAuthAddress(address: unknown): address is string {
  return typeof address === "string" && address.startsWith(`https://${BATTLENET_OAUTH_HOST}/`);
}

/**
 * Opens the sign-in page at `url`. The core accepts only the Battle.net sign-in
 * host too; the page refuses any other before sending.
 */
export async function openBlizzardSignin(url: string): Promise<void> {
  requireDesktop(SIGNIN_ONLY);
  if (!isOAuthAddress(url))
    throw new Error(`The Battle.net sign-in URL must point at https://${BATTLENET_OAUTH_HOST}/.`);
  await signin.open_blizzard_signin({ url });
}

export async function showBlizzardSignin(): Promise<void> {
  requireDesktop(SIGNIN_ONLY);
  await signin.show_blizzard_signin({});
}

export async function closeBlizzardSignin(): Promise<void> {
  requireDesktop(SIGNIN_ONLY);
  await signin.close_blizzard_signin({});
}
