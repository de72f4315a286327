/**
 * The four edge functions on the loopback front, called the way the program
 * calls them (supabase-js `functions.invoke`), with the front's storage and
 * Battle.net stand-ins behind them: who may and may not, and what each leaves
 * in the database and the buckets.
 */
import { afterAll, beforeAll, beforeEach, describe, expect, inject, it } from "vitest";
import type { BackendClient } from "../../web/app/backend/client";
import { startBackend, type Account, type BackendStandIn } from "../testing/front";

const server = inject("postgres");
let front: BackendStandIn;
let alice: Account;
let bob: Account;

beforeAll(async () => {
  front = await startBackend({ cluster: server });
});
afterAll(async () => {
  await front?.stop();
});
beforeEach(async () => {
  const tables = (
    await front.sql<{ t: string }>(
      "select schemaname || '.' || tablename as t from pg_tables where schemaname in ('public', 'ondri_private') and tablename not in ('applied_migrations', 'counting_key')",
    )
  ).map((r) => r.t);
  await front.sql(`truncate auth.users, storage.objects, ${tables.join(", ")} cascade`);
  alice = await front.createAccount({ email: "alice@example.com", password: "Alice-pass1", displayName: "Alice" });
  bob = await front.createAccount({ email: "bob@example.com", password: "Bob-pass1" });
  front.battleNet.refuseNext = false;
  front.battleNet.characters = [];
});

type Invoked = { status: number; body: Record<string, unknown> };

/** A function's answer as the program reads it: the data, or the failure's status and JSON body. */
async function invoke(client: BackendClient, name: string, body: unknown): Promise<Invoked> {
  const { data, error } = await client.functions.invoke(name, { body });
  if (!error) return { status: 200, body: data as Record<string, unknown> };
  const context = error.context as Response | undefined;
  if (!(context instanceof Response)) throw error;
  return { status: context.status, body: (await context.json()) as Record<string, unknown> };
}

const ok = <T>(result: { data: T | null; error: { message: string } | null }, what: string): T => {
  if (result.error) throw new Error(`${what}: ${result.error.message}`);
  return result.data as T;
};

const PACKAGE = "PK\u0003\u0004 the package bytes";
let listings = 0;

/** A listing of Alice's with one release whose package is stored; answers their ids. */
async function publishedListing(
  visibility: "public" | "unlisted" | "draft" = "public",
  slug = "clean-frames",
): Promise<{ listing: string; release: string; path: string; client: BackendClient }> {
  const client = await front.client(alice);
  const library = `10000000-0000-4000-8000-${String(++listings).padStart(12, "0")}`;
  const path = `${alice.id}/${library}/1700000000000.ondri`;
  ok(await client.storage.from("ondri-profile-packages").upload(path, PACKAGE, { contentType: "application/zip" }), "package");
  const listing = ok(
    await client
      .from("published_profiles")
      .insert({ user_id: alice.id, library_id: library, slug, name: "Clean Frames", game_version: "_retail_", visibility: "draft" })
      .select("id")
      .single(),
    "listing",
  ) as { id: string };
  const release = ok(
    await client
      .from("profile_versions")
      .insert({ profile_id: listing.id, user_id: alice.id, version: "1.0.0", package_path: path, package_size_bytes: PACKAGE.length, package_sha256: "a".repeat(64) })
      .select("id")
      .single(),
    "release",
  ) as { id: string };
  ok(await client.from("published_profiles").update({ current_version_id: release.id, visibility }).eq("id", listing.id), "publish");
  return { listing: listing.id, release: release.id, path, client };
}

const downloads = async (listing: string) =>
  (await front.sql<{ n: number }>("select download_count as n from ondri_private.published_profiles where id = $1", [listing]))[0]!.n;

describe("download-profile", () => {
  it("hands anyone a short-lived https address of a public release's package, and counts it", async () => {
    const { listing } = await publishedListing();
    const answer = await invoke(await front.client(), "download-profile", { profileId: listing });
    expect(answer.status).toBe(200);
    expect(answer.body).toMatchObject({
      expiresInSeconds: 300,
      profileName: "Clean Frames",
      slug: "clean-frames",
      version: "1.0.0",
      sizeBytes: PACKAGE.length,
      sha256: "a".repeat(64),
    });
    const url = answer.body.url as string;
    expect(url.startsWith(`${front.url}/storage/v1/object/sign/ondri-profile-packages/`)).toBe(true);
    const fetched = await fetch(front.local(url));
    expect(await fetched.text()).toBe(PACKAGE);
    expect(await downloads(listing)).toBe(1);
  });

  it("counts an account's repeated downloads of one release once, a signed-out address's once a day whatever it claims to be", async () => {
    const { listing } = await publishedListing();
    const signedIn = await front.client(bob);
    const signedOut = await front.client();
    for (let i = 0; i < 3; i++) expect((await invoke(signedIn, "download-profile", { profileId: listing })).status).toBe(200);
    expect(await downloads(listing)).toBe(1);
    for (let i = 0; i < 2; i++) expect((await invoke(signedOut, "download-profile", { profileId: listing })).status).toBe(200);
    expect(await downloads(listing)).toBe(2);
    // Addresses a caller writes itself, before the gateway's, count for nothing.
    for (const claimed of ["203.0.113.7", "198.51.100.1, 203.0.113.8"]) {
      const answer = await fetch(`${front.httpUrl}/functions/v1/download-profile`, {
        method: "POST",
        headers: { apikey: front.anonKey, "Content-Type": "application/json", "X-Forwarded-For": claimed, "CF-Connecting-IP": claimed },
        body: JSON.stringify({ profileId: listing }),
      });
      expect(answer.status).toBe(200);
    }
    expect(await downloads(listing)).toBe(2);
    const kept = await front.sql<{ n: string; plain: boolean }>(
      "select count(*)::text as n, bool_or(position(convert_to('127.0.0.1', 'UTF8') in caller_hash) > 0) as plain from ondri_private.signed_out_downloads",
    );
    expect(kept).toEqual([{ n: "1", plain: false }]);
  });

  it("answers a link-only release by its id only to its author and to those who reached it through its link name", async () => {
    const { listing } = await publishedListing("unlisted", "secret-frames");
    const other = await front.client(bob);
    expect((await invoke(other, "download-profile", { profileId: listing })).status).toBe(404);
    expect((await invoke(await front.client(), "download-profile", { profileId: listing })).status).toBe(404);
    expect(await downloads(listing)).toBe(0);

    // A link-only listing's link name is the backend's own, with a random part.
    const [{ slug }] = (await front.sql("select slug from ondri_private.published_profiles where id = $1", [listing])) as [{ slug: string }];
    expect(ok(await other.rpc("profile_by_slug", { p_slug: slug }), "by link name")).toHaveLength(1);
    expect((await invoke(other, "download-profile", { profileId: listing })).status).toBe(200);
    expect((await invoke(await front.client(), "download-profile", { profileId: listing, slug: `${slug.toUpperCase()} ` })).status).toBe(200);
    expect((await invoke(await front.client(), "download-profile", { profileId: listing, slug: "other-name" })).status).toBe(404);
    expect((await invoke(await front.client(alice), "download-profile", { profileId: listing })).status).toBe(200);
  });

  it("refuses drafts and hidden listings to others, a release of another listing, and a release without its package", async () => {
    const draft = await publishedListing("draft");
    const other = await front.client(bob);
    expect((await invoke(other, "download-profile", { profileId: draft.listing })).status).toBe(404);
    expect((await invoke(draft.client, "download-profile", { profileId: draft.listing })).status).toBe(200);

    const open = await publishedListing("public", "open-frames");
    expect((await invoke(other, "download-profile", { profileId: open.listing, versionId: draft.release })).status).toBe(404);
    expect((await invoke(other, "download-profile", { profileId: open.listing, versionId: open.release })).status).toBe(200);
    await front.sql("update ondri_private.published_profiles set moderation_state = 'hidden' where id = $1", [open.listing]);
    expect((await invoke(other, "download-profile", { profileId: open.listing })).status).toBe(404);

    await front.sql("update ondri_private.published_profiles set moderation_state = 'visible' where id = $1", [open.listing]);
    // A package lost by the storage itself, which no client could remove.
    await front.sql(`begin; set local session_replication_role = replica; delete from storage.objects where name = '${open.path}'; commit`);
    const missing = await invoke(other, "download-profile", { profileId: open.listing });
    expect(missing).toEqual({ status: 404, body: { error: "The package of this release is missing." } });
  });

  it("answers a request without a listing id, and a refused sign-in, with a clear error", async () => {
    expect(await invoke(await front.client(), "download-profile", {})).toEqual({
      status: 400,
      body: { error: "A profile is required to start a download." },
    });
    const stale = await fetch(`${front.httpUrl}/functions/v1/download-profile`, {
      method: "POST",
      headers: { apikey: front.anonKey, Authorization: "Bearer a.b.c", "Content-Type": "application/json" },
      body: JSON.stringify({ profileId: "00000000-0000-4000-8000-000000000000" }),
    });
    expect(stale.status).toBe(401);
  });
});

describe("delete-account", () => {
  const rowsOf = async (id: string) =>
    (
      await front.sql<{ n: string }>(
        `select (select count(*) from auth.users where id = $1) + (select count(*) from public.user_profiles where user_id = $1)
              + (select count(*) from public.user_settings where user_id = $1) + (select count(*) from ondri_private.published_profiles where user_id = $1)
              + (select count(*) from public.profile_versions where user_id = $1) + (select count(*) from public.backups where user_id = $1)
              + (select count(*) from public.profile_likes where user_id = $1) + (select count(*) from public.creator_follows where follower_id = $1)
              + (select count(*) from public.blizzard_connections where user_id = $1) as n`,
        [id],
      )
    )[0]!.n;
  const objectsOf = async (id: string) =>
    (await front.sql<{ bucket_id: string; name: string }>("select bucket_id, name from storage.objects where split_part(name, '/', 1) = $1 order by 1, 2", [id]));

  /** Alice's rows and objects in every table and bucket the program writes. */
  async function aliceEverywhere(): Promise<BackendClient> {
    const { client } = await publishedListing();
    ok(await client.from("user_profiles").upsert({ user_id: alice.id, display_name: "Alice" }, { onConflict: "user_id" }), "profile");
    ok(await client.from("user_settings").upsert({ user_id: alice.id, cloud_sync_enabled: true }, { onConflict: "user_id" }), "settings");
    const backup = `${alice.id}/1700000000000-ondri-backup.zip`;
    ok(await client.storage.from("ondri-backups").upload(backup, "PK backup", { contentType: "application/zip" }), "restore point");
    ok(await client.from("backups").insert({ user_id: alice.id, scope: "full", storage_path: backup, file_size_bytes: 9, file_name: "ondri-backup.zip" }), "backup row");
    ok(await client.storage.from("ondri-avatars").upload(`${alice.id}/avatar-1.png`, new Uint8Array([137, 80]), { contentType: "image/png" }), "avatar");
    ok(await client.storage.from("ondri-profile-screenshots").upload(`${alice.id}/lib/1-1.jpg`, new Uint8Array([255, 216]), { contentType: "image/jpeg" }), "picture");
    const bobs = await front.client(bob);
    ok(await bobs.storage.from("ondri-avatars").upload(`${bob.id}/avatar-1.png`, new Uint8Array([137, 80]), { contentType: "image/png" }), "bob's avatar");
    ok(await bobs.from("user_profiles").upsert({ user_id: bob.id, display_name: "Bob" }, { onConflict: "user_id" }), "bob's profile");
    return client;
  }

  it("with a wrong password removes nothing", async () => {
    const client = await aliceEverywhere();
    const before = { rows: await rowsOf(alice.id), objects: await objectsOf(alice.id) };
    expect(await invoke(client, "delete-account", { password: "not-it" })).toEqual({
      status: 403,
      body: { error: "That password is not right. Nothing was deleted." },
    });
    expect({ rows: await rowsOf(alice.id), objects: await objectsOf(alice.id) }).toEqual(before);
    expect(before.objects).toHaveLength(4);
  });

  it("removes every row and stored file of the account, and nothing of another's", async () => {
    const client = await aliceEverywhere();
    const files = (await objectsOf(alice.id)).map((o) => [o.bucket_id, o.name] as const);
    expect(await invoke(client, "delete-account", { password: alice.password })).toEqual({
      status: 200,
      body: { deleted: true, filesRemoved: 4 },
    });
    expect(await rowsOf(alice.id)).toBe("0");
    expect(await objectsOf(alice.id)).toEqual([]);
    for (const [bucket, name] of files) expect(front.storage.hasFile(bucket, name)).toBe(false);
    expect(await rowsOf(bob.id)).toBe("2");
    expect(await objectsOf(bob.id)).toHaveLength(1);
    await expect(front.signIn(alice.email, alice.password)).rejects.toThrow(/Invalid login credentials/);
  });

  it("succeeds whatever another account's stored objects name as their owner, and removes none of them", async () => {
    await aliceEverywhere();
    // As rows stored before the owner was the server's: every object of Alice's, her released package among them, names Bob.
    // (The rule that keeps a released package as it was published is set aside for it.)
    await front.sql(
      `begin; set local session_replication_role = replica;
       update storage.objects set owner = '${bob.id}', owner_id = '${bob.id}' where split_part(name, '/', 1) = '${alice.id}';
       commit;`,
    );
    const alices = await objectsOf(alice.id);
    expect(await invoke(await front.client(bob), "delete-account", { password: bob.password })).toEqual({
      status: 200,
      body: { deleted: true, filesRemoved: 1 },
    });
    expect(await objectsOf(alice.id)).toEqual(alices);
    for (const o of alices) expect(front.storage.hasFile(o.bucket_id, o.name)).toBe(true);
    expect(await rowsOf(bob.id)).toBe("0");
  });

  it("refuses a signed-out caller and an empty password", async () => {
    expect((await invoke(await front.client(), "delete-account", { password: "x" })).status).toBe(401);
    expect(await invoke(await front.client(alice), "delete-account", { password: "" })).toEqual({
      status: 400,
      body: { error: "Enter your password to confirm." },
    });
  });
});

// The secret a program keeps while its sign-in is under way.
const SECRET = "the program's own secret, 32 characters or more";

describe("blizzard-callback", () => {
  /** Follows the sign-in address as the browser would, through Battle.net back to the function. */
  async function signInAtBattleNet(authorizeUrl: string): Promise<string> {
    const atBattleNet = await fetch(front.local(authorizeUrl), { redirect: "manual" });
    const back = atBattleNet.headers.get("location")!;
    const returned = await fetch(front.local(back), { redirect: "manual" });
    expect(returned.status).toBe(302);
    return returned.headers.get("location")!;
  }

  it("gives a signed-in account a sign-in address, and the return leg stores the connection for that account", async () => {
    front.battleNet.battletag = "Alice#2187";
    const client = await front.client(alice);
    const started = await invoke(client, "blizzard-callback", { region: "us", secret: SECRET });
    const authorizeUrl = started.body.authorizeUrl as string;
    const query = new URL(authorizeUrl).searchParams;
    expect(authorizeUrl.startsWith(`${front.battleNet.oauthUrl}/authorize?`)).toBe(true);
    expect(query.get("redirect_uri")).toBe(`${front.url}/functions/v1/blizzard-callback`);
    expect(query.get("state")!.length).toBeGreaterThanOrEqual(32);

    const back = new URL(await signInAtBattleNet(authorizeUrl));
    expect(back.protocol + back.host + "?status=" + back.searchParams.get("status")).toBe("ondri:blizzard?status=signed-in");
    expect(await front.sql("select 1 from public.blizzard_connections")).toEqual([]);
    expect(await invoke(client, "blizzard-callback", { claim: back.searchParams.get("claim"), secret: SECRET })).toEqual({
      status: 200,
      body: { status: "connected" },
    });
    const [row] = await front.sql<{ user_id: string; region: string; battletag: string; left: number }>(
      "select user_id, region, battletag, extract(epoch from token_expires_at - now())::int as left from public.blizzard_connections",
    );
    expect(row).toMatchObject({ user_id: alice.id, region: "us", battletag: "Alice#2187" });
    expect(row!.left).toBeGreaterThan(86_000);
    const read = await client.from("blizzard_connections").select("access_token");
    expect(read.error?.code).toBe("42501");

    // The same state a second time (a reload, or somebody else's browser) connects nothing.
    const again = await fetch(front.local(`${front.url}/functions/v1/blizzard-callback?code=x&state=${query.get("state")}`), { redirect: "manual" });
    expect(again.headers.get("location")).toMatch(/^ondri:\/\/blizzard\?status=failed&message=/);
  });

  it("sends the browser back with a failure for an unknown state and a refused sign-in, and refuses a caller without one", async () => {
    const unknown = await fetch(`${front.httpUrl}/functions/v1/blizzard-callback?code=x&state=${"s".repeat(40)}`, { redirect: "manual" });
    expect(decodeURIComponent(unknown.headers.get("location")!)).toContain("status=failed");
    front.battleNet.refuseNext = true;
    const started = await invoke(await front.client(bob), "blizzard-callback", { region: "eu", secret: SECRET });
    const back = new URL(await signInAtBattleNet(started.body.authorizeUrl as string));
    expect(back.searchParams.get("status")).toBe("failed");
    expect(back.searchParams.get("message")).toBe("The Battle.net sign-in was cancelled.");
    expect(await front.sql("select 1 from public.blizzard_connections")).toEqual([]);

    expect((await invoke(await front.client(), "blizzard-callback", { region: "eu", secret: SECRET })).status).toBe(401);
    expect((await invoke(await front.client(alice), "blizzard-callback", { region: "cn", secret: SECRET })).status).toBe(400);
    expect((await invoke(await front.client(alice), "blizzard-callback", { region: "eu" })).status).toBe(400);
  });
});

describe("blizzard-callback against a forwarded sign-in address", () => {
  it("links nothing: the victim's program holds no matching secret, the attacker's never sees the claim", async () => {
    // Bob asks for a sign-in address and hands it to Alice, who signs in with her Battle.net account.
    front.battleNet.battletag = "Alice#2187";
    const attacker = await front.client(bob);
    const started = await invoke(attacker, "blizzard-callback", { region: "eu", secret: SECRET });
    const atBattleNet = await fetch(front.local(started.body.authorizeUrl as string), { redirect: "manual" });
    const returned = await fetch(front.local(atBattleNet.headers.get("location")!), { redirect: "manual" });
    const claim = new URL(returned.headers.get("location")!).searchParams.get("claim");
    expect(await front.sql("select 1 from public.blizzard_connections")).toEqual([]);
    // Alice's program gets the link, but its secret is not Bob's; the sign-in is used up.
    const victim = await front.client(alice);
    expect((await invoke(victim, "blizzard-callback", { claim, secret: "alice's program's secret, as long as any other" })).status).toBe(403);
    // Bob, who holds the secret, has no claim; the state in his address is no claim either.
    const state = new URL(started.body.authorizeUrl as string).searchParams.get("state");
    for (const guess of [state, "", claim]) expect((await invoke(attacker, "blizzard-callback", { claim: guess, secret: SECRET })).status).toBe(403);
    expect(await front.sql("select 1 from public.blizzard_connections")).toEqual([]);
    expect(await invoke(attacker, "blizzard-my-characters", {})).toEqual({ status: 404, body: { code: "not-connected" } });
  });
});

describe("blizzard-my-characters", () => {
  async function connect(account: Account): Promise<BackendClient> {
    const client = await front.client(account);
    const started = await invoke(client, "blizzard-callback", { region: "eu", secret: SECRET });
    const atBattleNet = await fetch(front.local(started.body.authorizeUrl as string), { redirect: "manual" });
    const returned = await fetch(front.local(atBattleNet.headers.get("location")!), { redirect: "manual" });
    const claim = new URL(returned.headers.get("location")!).searchParams.get("claim");
    expect((await invoke(client, "blizzard-callback", { claim, secret: SECRET })).status).toBe(200);
    return client;
  }

  it("answers not-connected without a connection", async () => {
    expect(await invoke(await front.client(alice), "blizzard-my-characters", {})).toEqual({ status: 404, body: { code: "not-connected" } });
  });

  it("reads the characters with the stored token and maps them", async () => {
    front.battleNet.characters = [
      { name: "Aliara", realm: "Silvermoon", level: 80, className: "Priest", classId: 5, race: "Blood Elf", faction: "Horde" },
    ];
    const client = await connect(alice);
    expect(await invoke(client, "blizzard-my-characters", {})).toEqual({
      status: 200,
      body: {
        characters: [
          { character: "Aliara", realm: "Silvermoon", level: 80, className: "Priest", classId: 5, race: "Blood Elf", faction: "Horde" },
        ],
      },
    });
    expect(await invoke(await front.client(bob), "blizzard-my-characters", {})).toEqual({ status: 404, body: { code: "not-connected" } });
  });

  it("answers expired once the sign-in has run out, or Battle.net no longer takes the token", async () => {
    const client = await connect(alice);
    await front.sql("update public.blizzard_connections set token_expires_at = now() - interval '1 minute'");
    expect(await invoke(client, "blizzard-my-characters", {})).toEqual({ status: 401, body: { code: "expired" } });
    await front.sql("update public.blizzard_connections set token_expires_at = now() + interval '1 hour'");
    front.battleNet.revokeTokens();
    expect(await invoke(client, "blizzard-my-characters", {})).toEqual({ status: 401, body: { code: "expired" } });
  });
});
