/** Battle.net's OAuth and profile services, as the two Battle.net functions use them. */
import { settings, type Env } from "./service.ts";

export const REGIONS = ["eu", "us", "kr", "tw"] as const;
export type Region = (typeof REGIONS)[number];

export function isRegion(value: unknown): value is Region {
  return typeof value === "string" && (REGIONS as readonly string[]).includes(value);
}

export type BattleNet = {
  clientId: string;
  clientSecret: string;
  /** The OAuth service: /authorize, /token and /userinfo lie under it. */
  oauthUrl: string;
  /** The profile service of a region. */
  apiUrl(region: Region): string;
};

/**
 * BLIZZARD_CLIENT_ID and BLIZZARD_CLIENT_SECRET are the application's at
 * Battle.net; BLIZZARD_OAUTH_URL and BLIZZARD_API_URL ("{region}" standing for
 * the region) are Battle.net's own unless a test points them elsewhere.
 */
export function battleNet(env: Env): BattleNet {
  const s = settings(env, ["BLIZZARD_CLIENT_ID", "BLIZZARD_CLIENT_SECRET"] as const);
  const oauthUrl = (env.BLIZZARD_OAUTH_URL?.trim() || "https://oauth.battle.net").replace(/\/+$/, "");
  const api = (env.BLIZZARD_API_URL?.trim() || "https://{region}.api.blizzard.com").replace(/\/+$/, "");
  return {
    clientId: s.BLIZZARD_CLIENT_ID,
    clientSecret: s.BLIZZARD_CLIENT_SECRET,
    oauthUrl,
    apiUrl: (region) => api.replace("{region}", region),
  };
}
