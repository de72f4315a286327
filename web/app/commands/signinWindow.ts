/** The Battle.net sign-in window the core opens beside the main window. */
import { isNull, requireDesktop, send } from "./call";

const SIGNIN_ONLY = "The Battle.net sign-in is only available in the Ondri desktop application.";
const invalid = "The Battle.net sign-in returned an invalid response.";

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
  await send("open_blizzard_signin", { url }, isNull, {
    invalid,
    fallback: "Opening the Battle.net sign-in failed.",
  });
}

export async function showBlizzardSignin(): Promise<void> {
  requireDesktop(SIGNIN_ONLY);
  await send("show_blizzard_signin", {}, isNull, {
    invalid,
    fallback: "Showing the Battle.net sign-in failed.",
  });
}

export async function closeBlizzardSignin(): Promise<void> {
  requireDesktop(SIGNIN_ONLY);
  await send("close_blizzard_signin", {}, isNull, {
    invalid,
    fallback: "Closing the Battle.net sign-in failed.",
  });
}
