/**
 * download-profile {profileId[, versionId][, slug]}: a short-lived signed
 * address of a release's package, for a caller who may read that release: a
 * public listing moderation left visible, a link-only one the caller reached
 * through its link name (or names in `slug`), or the caller's own. Without a
 * release id it is the listing's current release, else its newest. Each
 * account's first address for a release counts as one download, and a
 * signed-out caller's first of a day from one address (the database keeps
 * only a keyed hash of the address).
 */
import { Project, Refusal, isUuid, json, jsonBody, serve, type Env, type Fetch } from "../_shared/service.ts";

const BUCKET = "ondri-profile-packages";
const LINK_SECONDS = 300;

/**
 * The signed-out caller's address, as the service's own gateway names it: the
 * one Cloudflare saw (`cf-connecting-ip`, which it sets itself), else the last
 * entry of `x-forwarded-for`, the one the nearest proxy added (a caller can
 * write earlier entries itself). Null when neither is there.
 */
export function callerAddress(request: Request): string | null {
  const direct = request.headers.get("cf-connecting-ip")?.trim();
  if (direct) return direct;
  const chain = (request.headers.get("x-forwarded-for") ?? "")
    .split(",")
    .map((entry) => entry.trim())
    .filter((entry) => entry !== "");
  return chain.at(-1) ?? null;
}

export default function downloadProfile(request: Request, env: Env, fetcher?: Fetch): Promise<Response> {
  return serve(async (request) => {
    if (request.method !== "POST") throw new Refusal(405, { error: "Ask with POST." });
    const project = Project.from(env, fetcher);
    const body = await jsonBody(request);
    if (!isUuid(body.profileId)) throw new Refusal(400, { error: "A profile is required to start a download." });
    if (body.versionId !== undefined && body.versionId !== null && !isUuid(body.versionId))
      throw new Refusal(400, { error: "That release does not exist." });
    const slug = typeof body.slug === "string" && body.slug.trim() !== "" ? body.slug : null;
    const caller = await project.caller(request);

    const [release] = await project.rpc("release_for_download", {
      p_profile_id: body.profileId,
      p_version_id: body.versionId ?? null,
      p_user_id: caller?.id ?? null,
      p_slug: slug,
    });
    if (!release) throw new Refusal(404, { error: "This UI cannot be downloaded. It may have been taken down." });
    if (typeof release.package_path !== "string")
      throw new Refusal(404, { error: "This release has no package to download." });

    const url = await project.signedUrl(BUCKET, release.package_path, LINK_SECONDS);
    if (!url) throw new Refusal(404, { error: "The package of this release is missing." });
    await project.rpc("count_download", {
      p_version_id: release.version_id,
      p_user_id: caller?.id ?? null,
      p_caller_address: caller ? null : callerAddress(request),
    });

    return json(200, {
      url,
      expiresInSeconds: LINK_SECONDS,
      profileName: release.profile_name,
      slug: release.slug,
      version: release.version,
      sizeBytes: typeof release.size_bytes === "number" ? release.size_bytes : null,
      sha256: typeof release.sha256 === "string" ? release.sha256 : null,
    });
  })(request);
}
