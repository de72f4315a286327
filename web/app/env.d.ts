/** Build-time settings the interface reads (Vite's `VITE_` variables). */
interface ImportMetaEnv {
  readonly VITE_ONDRI_FEEDBACK_URL?: string;
  readonly VITE_ONDRI_DISCORD_URL?: string;
}
