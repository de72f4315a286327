/** Addresses the frame opens in the browser; both can be changed without a new build. */
export const links = {
  feedback: import.meta.env.VITE_ONDRI_FEEDBACK_URL ?? "https://ondri.app/feedback",
  discord: import.meta.env.VITE_ONDRI_DISCORD_URL ?? "https://ondri.app/discord",
};
