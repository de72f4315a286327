/**
 * blizzard-callback. Called by the program with {region}: a Battle.net sign-in
 * address whose `state` is a random text bound to the calling account for ten
 * minutes. Opened by the browser when Battle.net sends it back (?code&state):
 * the state is taken back once, the code traded for a token, the account's
 * connection written with it, and the browser sent to the program's link
 * ondri://blizzard?status=connected (or status=failed with a message). The
 * token stays in the table, where no client can read it.
 */
import { battleNet, isRegion, type BattleNet } from "../_shared/battlenet.ts";
import { Project, Refusal, json, jsonBody, serve, type Env, type Fetch } from "../_shared/service.ts";

const SCOPE = "openid wow.profile";

function randomState(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(32));
  return btoa(String.fromCharCode(...bytes)).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

/** Where Battle.net sends the browser back: this function, as the deployer registered it there. */
function returnAddress(env: Env, project: Project): string {
  return env.BLIZZARD_REDIRECT_URL?.trim() || `${project.url}/functions/v1/blizzard-callback`;
}

function backToProgram(query: Record<string, string>): Response {
  const link = `ondri://blizzard?${new URLSearchParams(query).toString()}`;
  const text = query.status === "connected" ? "Battle.net is connected." : (query.message ?? "The sign-in failed.");
  const page = `<!doctype html><meta charset="utf-8"><title>Ondri</title><p>${text.replace(/[<>&"]/g, "")}</p><p><a href="${link}">Back to Ondri</a></p>`;
  return new Response(page, { status: 302, headers: { Location: link, "Content-Type": "text/html; charset=utf-8" } });
}

async function start(request: Request, env: Env, project: Project, bnet: BattleNet): Promise<Response> {
  const caller = await project.caller(request);
  if (!caller) throw new Refusal(401, { error: "Sign in to Ondri before connecting Battle.net." });
  const body = await jsonBody(request);
  if (!isRegion(body.region)) throw new Refusal(400, { error: "Choose the region eu, us, kr or tw." });
  const state = randomState();
  await project.rpc("begin_blizzard_sign_in", { p_state: state, p_user_id: caller.id, p_region: body.region });
  const query = new URLSearchParams({
    response_type: "code",
    client_id: bnet.clientId,
    redirect_uri: returnAddress(env, project),
    scope: SCOPE,
    state,
  });
  return json(200, { authorizeUrl: `${bnet.oauthUrl}/authorize?${query.toString()}` });
}

async function finish(url: URL, env: Env, project: Project, bnet: BattleNet, fetcher: Fetch): Promise<Response> {
  const state = url.searchParams.get("state") ?? "";
  const [signIn] = state === "" ? [] : await project.rpc("take_blizzard_sign_in", { p_state: state });
  if (!signIn || typeof signIn.user_id !== "string" || !isRegion(signIn.region))
    return backToProgram({ status: "failed", message: "This sign-in ran out or was already used. Start again from Ondri." });
  if (url.searchParams.has("error") || !url.searchParams.get("code"))
    return backToProgram({ status: "failed", message: "The Battle.net sign-in was cancelled." });

  const exchanged = await fetcher(`${bnet.oauthUrl}/token`, {
    method: "POST",
    headers: {
      Authorization: `Basic ${btoa(`${bnet.clientId}:${bnet.clientSecret}`)}`,
      "Content-Type": "application/x-www-form-urlencoded",
    },
    body: new URLSearchParams({
      grant_type: "authorization_code",
      code: url.searchParams.get("code")!,
      redirect_uri: returnAddress(env, project),
    }).toString(),
  }).catch(() => null);
  const token = exchanged?.ok ? ((await exchanged.json()) as { access_token?: unknown; expires_in?: unknown }) : null;
  if (!token || typeof token.access_token !== "string")
    return backToProgram({ status: "failed", message: "Battle.net did not accept the sign-in. Try again." });

  // The battletag is only shown; a profile service that does not answer leaves it empty.
  const info = await fetcher(`${bnet.oauthUrl}/userinfo`, { headers: { Authorization: `Bearer ${token.access_token}` } }).catch(() => null);
  const battletag = info?.ok ? ((await info.json()) as { battletag?: unknown }).battletag : null;
  const lifetime = typeof token.expires_in === "number" && token.expires_in > 0 ? token.expires_in : 86_400;
  const now = Date.now();
  await project.rest(
    "POST",
    "blizzard_connections?on_conflict=user_id",
    {
      user_id: signIn.user_id,
      region: signIn.region,
      battletag: typeof battletag === "string" ? battletag : "",
      connected_at: new Date(now).toISOString(),
      token_expires_at: new Date(now + lifetime * 1000).toISOString(),
      access_token: token.access_token,
    },
    "resolution=merge-duplicates,return=minimal",
  );
  return backToProgram({ status: "connected" });
}

export default function blizzardCallback(request: Request, env: Env, fetcher: Fetch = fetch): Promise<Response> {
  return serve(async (request) => {
    const project = Project.from(env, fetcher);
    const bnet = battleNet(env);
    if (request.method === "GET") {
      // The browser is on its way back to the program: every outcome is a link to it.
      try {
        return await finish(new URL(request.url), env, project, bnet, fetcher);
      } catch {
        return backToProgram({ status: "failed", message: "The connection could not be saved. Try again." });
      }
    }
    if (request.method === "POST") return start(request, env, project, bnet);
    throw new Refusal(405, { error: "Ask with POST." });
  })(request);
}
