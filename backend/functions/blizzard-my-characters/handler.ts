/**
 * blizzard-my-characters {}: the signed-in account's World of Warcraft
 * characters, read from Battle.net's profile service with the stored token.
 * {code: "not-connected"} without a connection, {code: "expired"} once its
 * sign-in has run out (or Battle.net no longer takes the token).
 */
import { battleNet, isRegion } from "../_shared/battlenet.ts";
import { Project, Refusal, json, serve, type Env, type Fetch } from "../_shared/service.ts";

type Named = string | Record<string, string> | null | undefined;

/** A name as the profile service gives it: a text with a locale, else one per locale. */
function nameOf(value: Named): string | null {
  if (typeof value === "string") return value;
  if (value && typeof value === "object") return value.en_US ?? Object.values(value)[0] ?? null;
  return null;
}

type ProfileCharacter = {
  name?: Named;
  level?: unknown;
  realm?: { name?: Named };
  playable_class?: { id?: unknown; name?: Named };
  playable_race?: { name?: Named };
  faction?: { name?: Named };
};

function character(c: ProfileCharacter) {
  const name = nameOf(c.name);
  const realm = nameOf(c.realm?.name);
  if (!name || !realm) return null;
  return {
    character: name,
    realm,
    level: typeof c.level === "number" ? c.level : null,
    className: nameOf(c.playable_class?.name),
    classId: typeof c.playable_class?.id === "number" ? c.playable_class.id : null,
    race: nameOf(c.playable_race?.name),
    faction: nameOf(c.faction?.name),
  };
}

export default function blizzardMyCharacters(request: Request, env: Env, fetcher: Fetch = fetch): Promise<Response> {
  return serve(async (request) => {
    if (request.method !== "POST") throw new Refusal(405, { error: "Ask with POST." });
    const project = Project.from(env, fetcher);
    const bnet = battleNet(env);
    const caller = await project.caller(request);
    if (!caller) throw new Refusal(401, { code: "not-signed-in", error: "Sign in to read your characters." });
    const rows = (await project.rest(
      "GET",
      `blizzard_connections?select=region,token_expires_at,access_token&user_id=eq.${caller.id}`,
    )) as { region?: unknown; token_expires_at?: unknown; access_token?: unknown }[] | null;
    const connection = rows?.[0];
    if (!connection || !isRegion(connection.region) || typeof connection.access_token !== "string")
      return json(404, { code: "not-connected" });
    if (Date.parse(String(connection.token_expires_at)) <= Date.now()) return json(401, { code: "expired" });

    const region = connection.region;
    const answer = await fetcher(
      `${bnet.apiUrl(region)}/profile/user/wow?namespace=profile-${region}&locale=en_US`,
      { headers: { Authorization: `Bearer ${connection.access_token}` } },
    ).catch(() => null);
    if (answer && (answer.status === 401 || answer.status === 403)) return json(401, { code: "expired" });
    // An account without World of Warcraft has no profile there.
    if (answer?.status === 404) return json(200, { characters: [] });
    if (!answer?.ok) throw new Refusal(502, { error: "Battle.net's profile service did not answer. Try again later." });
    const profile = (await answer.json()) as { wow_accounts?: { characters?: ProfileCharacter[] }[] };
    const characters = (profile.wow_accounts ?? [])
      .flatMap((a) => a.characters ?? [])
      .map(character)
      .filter((c) => c !== null);
    return json(200, { characters });
  })(request);
}
