/**
 * Battle.net's OAuth and profile services as the two Battle.net functions
 * use them, served by the front under /__battle.net/: /oauth/authorize (which
 * signs the one test player in at once and sends the browser back with a
 * code), /oauth/token, /oauth/userinfo and /api/{region}/profile/user/wow.
 * A test sets the player's characters, refuses the next sign-in or takes a
 * token back.
 */
import { randomBytes } from "node:crypto";

export type ProfileCharacter = {
  name: string;
  realm: string;
  level: number;
  className: string;
  classId: number;
  race: string;
  faction: string;
};

export class BattleNetStandIn {
  readonly clientId = "ondri-test-client";
  readonly clientSecret = randomBytes(16).toString("hex");
  battletag = "Player#1234";
  characters: ProfileCharacter[] = [];
  /** Seconds a token lives. */
  tokenSeconds = 86_400;
  /** The next sign-in is refused by the player. */
  refuseNext = false;
  private readonly codes = new Map<string, string>();
  private readonly tokens = new Set<string>();

  /** `base` is where this stand-in lies: the front's address followed by /__battle.net. */
  constructor(readonly base: string) {}

  get oauthUrl(): string {
    return `${this.base}/oauth`;
  }

  get apiUrl(): string {
    return `${this.base}/api/{region}`;
  }

  revokeTokens(): void {
    this.tokens.clear();
  }

  async handle(request: Request, path: string): Promise<Response> {
    const url = new URL(request.url);
    if (path === "/oauth/authorize" && request.method === "GET") {
      const back = new URL(url.searchParams.get("redirect_uri") ?? "");
      back.searchParams.set("state", url.searchParams.get("state") ?? "");
      if (this.refuseNext) {
        this.refuseNext = false;
        back.searchParams.set("error", "access_denied");
      } else {
        const code = randomBytes(12).toString("hex");
        this.codes.set(code, url.searchParams.get("redirect_uri") ?? "");
        back.searchParams.set("code", code);
      }
      return new Response(null, { status: 302, headers: { Location: back.toString() } });
    }
    if (path === "/oauth/token" && request.method === "POST") {
      const expected = `Basic ${Buffer.from(`${this.clientId}:${this.clientSecret}`).toString("base64")}`;
      if (request.headers.get("authorization") !== expected) return Response.json({ error: "invalid_client" }, { status: 401 });
      const form = new URLSearchParams(await request.text());
      const code = form.get("code") ?? "";
      if (form.get("grant_type") !== "authorization_code" || this.codes.get(code) !== form.get("redirect_uri"))
        return Response.json({ error: "invalid_grant" }, { status: 400 });
      this.codes.delete(code);
      const token = randomBytes(16).toString("hex");
      this.tokens.add(token);
      return Response.json({ access_token: token, token_type: "bearer", expires_in: this.tokenSeconds, scope: "openid wow.profile" });
    }
    const token = /^Bearer\s+(.+)$/i.exec(request.headers.get("authorization") ?? "")?.[1] ?? "";
    if (!this.tokens.has(token)) return Response.json({ error: "invalid_token" }, { status: 401 });
    if (path === "/oauth/userinfo") return Response.json({ sub: "1", id: 1, battletag: this.battletag });
    const profile = /^\/api\/(eu|us|kr|tw)\/profile\/user\/wow$/.exec(path);
    if (profile) {
      if (this.characters.length === 0) return Response.json({ code: 404, type: "BLZWEBAPI00000404" }, { status: 404 });
      return Response.json({
        wow_accounts: [
          {
            id: 1,
            characters: this.characters.map((c, i) => ({
              id: i + 1,
              name: c.name,
              level: c.level,
              realm: { name: c.realm, slug: c.realm.toLowerCase() },
              playable_class: { id: c.classId, name: c.className },
              playable_race: { name: c.race },
              faction: { type: c.faction.toUpperCase(), name: c.faction },
            })),
          },
        ],
      });
    }
    return Response.json({ error: "not_found" }, { status: 404 });
  }
}
