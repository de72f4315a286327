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

declare global {
  interface Window {
    /** A backend handed to the page before its scripts, under test automation (web/e2e). */
    __ONDRI_BACKEND__?: { url: string; anonKey: string };
  }
}

function handedBackend(): Record<string, unknown> {
  const handed = typeof window === "undefined" ? undefined : window.__ONDRI_BACKEND__;
  return handed
    ? { VITE_ONDRI_SUPABASE_URL: handed.url, VITE_ONDRI_SUPABASE_ANON_KEY: handed.anonKey }
    : {};
}

export const appConfig: AppConfig = readAppConfig({ ...import.meta.env, ...handedBackend() });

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
