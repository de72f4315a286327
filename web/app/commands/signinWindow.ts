/** The Battle.net sign-in window the core opens beside the main window. */
import { isNull, requireDesktop, send } from "./call";

const SIGNIN_ONLY = "The Battle.net sign-in is only available in the Ondri desktop application.";
const invalid = "The Battle.net sign-in returned an invalid response.";

/** Opens the sign-in page at `url`; the core accepts only the Battle.net sign-in host. */
export async function openBlizzardSignin(url: string): Promise<void> {
  requireDesktop(SIGNIN_ONLY);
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
