/**
 * The build's configuration of the web interface, read once at start. The
 * backend's address and publishable key are public by design and come with the
 * build; the CurseForge key is not a build value at all (it is a setting of
 * the machine, read through the shell: `readCurseForgeApiKey`).
 */

export type AppConfig = {
  supabase: { url: string; anonKey: string } | null;
};

/** A text value, trimmed; anything else, or an empty text, is absent. */
export function configText(value: unknown): string | null {
  if (typeof value !== "string") return null;
  const trimmed = value.trim();
  return trimmed === "" ? null : trimmed;
}

export function readAppConfig(env: Record<string, unknown>): AppConfig {
  const url = configText(env.VITE_ONDRI_SUPABASE_URL);
  const anonKey = configText(env.VITE_ONDRI_SUPABASE_ANON_KEY);
  return { supabase: url && anonKey ? { url, anonKey } : null };
}

export const appConfig: AppConfig = readAppConfig(import.meta.env);

const site = (configText(import.meta.env.VITE_ONDRI_SITE_URL) ?? "https://ondri.app").replace(
  /\/+$/,
  "",
);

/** The product's web site: where confirmation links lead and where share links point. */
export const siteAddresses = {
  site,
  confirmationPage: `${site}/confirmed`,
  hosts: (() => {
    try {
      const host = new URL(site).hostname.toLowerCase().replace(/^www\./, "");
      return [host, `www.${host}`];
    } catch {
      return [] as string[];
    }
  })(),
};
