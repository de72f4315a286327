/**
 * delete-account {password}: checks the password with the sign-in service
 * again, takes the account's listings down, removes every object under the
 * account's id in the program's four buckets, then the account, which takes
 * every row of it along. A wrong
 * password removes nothing.
 */
import { Project, Refusal, json, jsonBody, serve, type Env, type Fetch } from "../_shared/service.ts";

export default function deleteAccount(request: Request, env: Env, fetcher?: Fetch): Promise<Response> {
  return serve(async (request) => {
    if (request.method !== "POST") throw new Refusal(405, { error: "Ask with POST." });
    const project = Project.from(env, fetcher);
    const body = await jsonBody(request);
    const caller = await project.caller(request);
    if (!caller) throw new Refusal(401, { error: "Sign in to delete your account." });
    if (typeof body.password !== "string" || body.password === "")
      throw new Refusal(400, { error: "Enter your password to confirm." });
    if (!caller.email || !(await project.passwordMatches(caller.email, body.password)))
      throw new Refusal(403, { error: "That password is not right. Nothing was deleted." });

    // The listings first, whose releases keep their packages from removal;
    // then the files: were the account to go before them, a failure would
    // leave files nobody can reach or remove; this way a second try finishes.
    await project.rpc("take_down_account_listings", { p_user_id: caller.id });
    const objects = await project.rpc("account_objects", { p_user_id: caller.id });
    const byBucket = new Map<string, string[]>();
    for (const o of objects) {
      if (typeof o.bucket_id !== "string" || typeof o.name !== "string") continue;
      byBucket.set(o.bucket_id, [...(byBucket.get(o.bucket_id) ?? []), o.name]);
    }
    let filesRemoved = 0;
    for (const [bucket, names] of byBucket) filesRemoved += await project.removeObjects(bucket, names);
    await project.removeAccount(caller.id);
    return json(200, { deleted: true, filesRemoved });
  })(request);
}
