/**
 * blizzard-callback, in three steps:
 * - the program asks with {region, secret}: a Battle.net sign-in address
 *   whose random `state` names the calling account and (by its SHA-256) a
 *   secret the program keeps, for ten minutes;
 * - the browser comes back from Battle.net (?code&state): the state is taken
 *   once, the code traded for a token, which is kept with the sign-in, and the
 *   browser is sent to the program's link
 *   ondri://blizzard?status=signed-in&claim=… (or status=failed with a message);
 * - the program finishes with {claim, secret}: when the claim, the secret and
 *   the calling account all match the sign-in, the account's connection is
 *   written with the token, which stays in the table, where no client reads it.
 * A sign-in address that somebody else opens (a forwarded one) thus links
 * nothing: their program holds no matching secret, and the program that holds
 * it never sees their claim.
 */
import { battleNet, isRegion, type BattleNet } from "../_shared/battlenet.ts";
import { Project, Refusal, json, jsonBody, serve, type Env, type Fetch } from "../_shared/service.ts";

const SCOPE = "openid wow.profile";

async function sha256Hex(text: string): Promise<string> {
  const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(text));
  return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, "0")).join("");
}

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
  const text =
    query.status === "signed-in" ? "Signed in. Ondri finishes connecting Battle.net." : (query.message ?? "The sign-in failed.");
  const page = `<!doctype html><meta charset="utf-8"><title>Ondri</title><p>${text.replace(/[<>&"]/g, "")}</p><p><a href="${link}">Back to Ondri</a></p>`;
  return new Response(page, { status: 302, headers: { Location: link, "Content-Type": "text/html; charset=utf-8" } });
}

async function start(request: Request, env: Env, project: Project, bnet: BattleNet): Promise<Response> {
  const caller = await project.caller(request);
  if (!caller) throw new Refusal(401, { error: "Sign in to Ondri before connecting Battle.net." });
  const body = await jsonBody(request);
  if (typeof body.claim === "string") return finishForProgram(body, caller.id, project);
  if (!isRegion(body.region)) throw new Refusal(400, { error: "Choose the region eu, us, kr or tw." });
  if (typeof body.secret !== "string" || body.secret.length < 32 || body.secret.length > 200)
    throw new Refusal(400, { error: "Update Ondri to connect Battle.net: this version does not send what the sign-in needs." });
  const state = randomState();
  const [begun] = await project.rpc("begin_blizzard_sign_in", {
    p_state: state,
    p_user_id: caller.id,
    p_region: body.region,
    p_secret: body.secret,
  });
  if (!begun) throw new Refusal(500, { error: "The sign-in could not be started. Try again." });
  const query = new URLSearchParams({
    response_type: "code",
    client_id: bnet.clientId,
    redirect_uri: returnAddress(env, project),
    scope: SCOPE,
    state,
  });
  return json(200, { authorizeUrl: `${bnet.oauthUrl}/authorize?${query.toString()}` });
}

/** The browser's return: the token is kept with the sign-in, and the program gets the claim. */
async function returned(url: URL, env: Env, project: Project, bnet: BattleNet, fetcher: Fetch): Promise<Response> {
  const state = url.searchParams.get("state") ?? "";
  const [signIn] = state === "" ? [] : await project.rpc("return_blizzard_sign_in", { p_state: state });
  if (!signIn || !isRegion(signIn.region))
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
  const claim = randomState();
  const [kept] = await project.rpc("keep_blizzard_token", {
    p_state: state,
    p_claim_sha256: await sha256Hex(claim),
    p_access_token: token.access_token,
    p_token_expires_at: new Date(Date.now() + lifetime * 1000).toISOString(),
    p_battletag: typeof battletag === "string" ? battletag : "",
  });
  if (!kept) return backToProgram({ status: "failed", message: "This sign-in ran out or was already used. Start again from Ondri." });
  return backToProgram({ status: "signed-in", claim });
}

/** The program's last step: its claim and secret make the connection its account's. */
async function finishForProgram(body: Record<string, unknown>, account: string, project: Project): Promise<Response> {
  const [signIn] = await project.rpc("finish_blizzard_sign_in", {
    p_user_id: account,
    p_claim: body.claim,
    p_secret: typeof body.secret === "string" ? body.secret : "",
  });
  if (!signIn || typeof signIn.access_token !== "string" || !isRegion(signIn.region))
    throw new Refusal(403, {
      code: "not-this-program",
      error: "This Battle.net sign-in was not started from this Ondri, so nothing was connected. Start again from Ondri.",
    });
  await project.rest(
    "POST",
    "blizzard_connections?on_conflict=user_id",
    {
      user_id: account,
      region: signIn.region,
      battletag: typeof signIn.battletag === "string" ? signIn.battletag : "",
      connected_at: new Date().toISOString(),
      token_expires_at: signIn.token_expires_at,
      access_token: signIn.access_token,
    },
    "resolution=merge-duplicates,return=minimal",
  );
  return json(200, { status: "connected" });
}

export default function blizzardCallback(request: Request, env: Env, fetcher: Fetch = fetch): Promise<Response> {
  return serve(async (request) => {
    const project = Project.from(env, fetcher);
    const bnet = battleNet(env);
    if (request.method === "GET") {
      // The browser is on its way back to the program: every outcome is a link to it.
      try {
        return await returned(new URL(request.url), env, project, bnet, fetcher);
      } catch {
        return backToProgram({ status: "failed", message: "The connection could not be saved. Try again." });
      }
    }
    if (request.method === "POST") return start(request, env, project, bnet);
    throw new Refusal(405, { error: "Ask with POST." });
  })(request);
}
