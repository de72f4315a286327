import { openUrl } from "./commands";
import { errorMessage } from "./errors";
import { notify } from "./notifications";

/** Addresses the pages open in the browser; both can be changed without a new build. */
export const links = {
  feedback: import.meta.env.VITE_ONDRI_FEEDBACK_URL ?? "https://ondri.app/feedback",
  discord: import.meta.env.VITE_ONDRI_DISCORD_URL ?? "https://ondri.app/discord",
};

export async function openLink(url: string, what: string): Promise<void> {
  try {
    await openUrl(url);
  } catch (error) {
    notify.error(`Could not open ${what}`, errorMessage(error, `Open ${url} in your browser.`));
  }
}

/** The product's feedback questionnaire and its community chat, as every page links them. */
export const openFeedbackPage = () => openLink(links.feedback, "the questionnaire");
export const openCommunityChat = () => openLink(links.discord, "Discord");
