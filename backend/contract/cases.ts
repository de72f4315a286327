/**
 * The backend's contract as the program relies on it: every row rule, unique
 * key, check, optional column tier, backend-kept column and procedure, each
 * tried through the client's own operations as two different accounts.
 *
 * The same cases run on a real PostgreSQL with the schema (postgres.test.ts)
 * and on the in-memory backend the web tests use, so that one cannot drift
 * from the other.
 */
import type { BackendClient, QueryResult, Row } from "../../web/app/backend/client";

export type Actor = Account | "anon" | "service";
/** Carol is a third player, for what takes two others than an author. */
export type Account = "alice" | "bob" | "carol";

export interface ContractWorld {
  readonly ids: Record<Account, string>;
  /** The backend's address as the program is built with it: public picture addresses lie on it. */
  readonly backendUrl: string;
  as(actor: Actor): BackendClient;
  /** Removes an account as the service's account deletion does. */
  removeAccount(account: Account): Promise<void>;
  /** On PostgreSQL only: a transaction held open as an actor, to make two requests meet. */
  readonly database?: { begin(actor: Actor): Promise<HeldTransaction> };
}

export interface HeldTransaction {
  query(sql: string, params?: unknown[]): Promise<Row[]>;
  /** Resolves once the transaction's current statement waits for a lock another one holds. */
  waitsForLock(): Promise<void>;
  commit(): Promise<void>;
}

export type ContractCase = { name: string; schema?: "current" | "earlier"; run(world: ContractWorld): Promise<void> };

export const ACCOUNT_IDS: Record<Account, string> = {
  alice: "00000000-0000-4000-8000-0000000000a1",
  bob: "00000000-0000-4000-8000-0000000000b2",
  carol: "00000000-0000-4000-8000-0000000000c3",
};

export const LIBRARY_A = "10000000-0000-4000-8000-000000000001";
export const LIBRARY_B = "10000000-0000-4000-8000-000000000002";
export const SHA = "a".repeat(64);

// ---------------------------------------------------------------------------
// Checks that throw with a readable message.

function describe(result: QueryResult<unknown>): string {
  return result.error ? `error ${result.error.code}: ${result.error.message}` : `data ${JSON.stringify(result.data)}`;
}

export function ok<T>(result: QueryResult<T>, what: string): T {
  if (result.error) throw new Error(`${what}: expected success, got ${describe(result)}`);
  return result.data as T;
}

export function refused(result: QueryResult<unknown>, code: string, what: string): void {
  if (result.error?.code !== code) throw new Error(`${what}: expected refusal ${code}, got ${describe(result)}`);
}

function stable(value: unknown): string {
  return JSON.stringify(value, (_key, v: unknown) =>
    v && typeof v === "object" && !Array.isArray(v)
      ? Object.fromEntries(Object.entries(v as Row).sort(([a], [b]) => a.localeCompare(b)))
      : v,
  );
}

export function equal(actual: unknown, expected: unknown, what: string): void {
  if (stable(actual) !== stable(expected)) throw new Error(`${what}: expected ${stable(expected)}, got ${stable(actual)}`);
}

export function truthy(condition: boolean, what: string): void {
  if (!condition) throw new Error(what);
}

export function pick(row: unknown, keys: string[]): Row {
  const record = (row ?? {}) as Row;
  return Object.fromEntries(keys.map((k) => [k, record[k]]));
}

export function rows(result: QueryResult<unknown>, what: string): Row[] {
  const data = ok(result, what);
  if (!Array.isArray(data)) throw new Error(`${what}: expected a list, got ${JSON.stringify(data)}`);
  return data as Row[];
}

// ---------------------------------------------------------------------------
// The column lists the program's readers ask for.

const PROFILE_BASE = "user_id, display_name, avatar_url, created_at, updated_at";
const PROFILE_FULL = `${PROFILE_BASE}, banner_url, bio, handle, link_twitch, link_youtube, link_twitter, link_discord, link_website`;
const SETTINGS = "user_id, cloud_sync_enabled, cloud_sync_auto_upload_backups, discord_webhook_enabled, discord_webhook_url, discord_announce";
const CONNECTION = "region, battletag, connected_at, token_expires_at";
const LIBRARY_BASE = "id, name, version, summary, description, changelog, tags, content, created_at, updated_at";
const LIBRARY_FULL = `${LIBRARY_BASE}, highlights, screenshot_paths, banner_path, cover_crop, banner_crop`;
const EXPLORE_TIER_1 =
  "id, user_id, library_id, slug, name, summary, description, tags, game_version, visibility, author_name, author_avatar_url, author_banner_url, author_bio, author_handle, author_links, author_follower_count, cover_image_path, thumb_image_path, banner_path, game_build, highlights, download_count, like_count, published_at, current_version_id";
const EXPLORE_TIER_2 = EXPLORE_TIER_1.replace("thumb_image_path, ", "");
const EXPLORE_TIER_3 =
  "id, user_id, library_id, slug, name, summary, description, tags, game_version, visibility, author_name, author_avatar_url, cover_image_path, download_count, like_count, published_at, current_version_id";
const OWN_LISTINGS_BASE =
  "id, library_id, slug, name, visibility, moderation_state, moderation_note, current_version_id, download_count, like_count, published_at, updated_at";
const OWN_LISTINGS_FULL = `${OWN_LISTINGS_BASE}, banner_path, cover_image_path, thumb_image_path`;
export const RELEASES_FULL =
  "id, profile_id, version, changelog, addon_count, settings_count, package_size_bytes, screenshot_paths, game_build, shared_addons, created_at";
const RELEASES_BASE = RELEASES_FULL.replace(", game_build, shared_addons", "");
const BACKUPS_BASE = "id, file_name, storage_path, file_size_bytes, file_count, covers, game_version, game_build, reason, addons, sha256, created_at";
const BACKUPS_FULL = `${BACKUPS_BASE}, game_settings_file_count, character_count, restores_files, is_automatic`;

// ---------------------------------------------------------------------------
// Rows made the way the program makes them.

export async function profile(world: ContractWorld, who: Account, fields: Row = {}): Promise<void> {
  ok(await world.as(who).from("user_profiles").upsert({ user_id: world.ids[who], ...fields }, { onConflict: "user_id" }), `${who}'s profile`);
}

export type ListingInput = { slug?: string; visibility?: "draft" | "unlisted" | "public"; tags?: string[]; name?: string; library?: string };

export async function listing(world: ContractWorld, who: Account, input: ListingInput = {}): Promise<string> {
  const row = {
    user_id: world.ids[who],
    library_id: input.library ?? (who === "alice" ? LIBRARY_A : LIBRARY_B),
    slug: input.slug ?? `${who}-frames`,
    name: input.name ?? "Clean Mythic+ Frames",
    summary: "Mythic+ setup with 3 panels and a quiet centre.",
    description: "",
    tags: input.tags ?? ["Mythic+", "Minimal"],
    game_version: "_retail_",
    highlights: [],
    visibility: input.visibility ?? "public",
  };
  const data = ok(await world.as(who).from("published_profiles").insert(row).select("id").single(), `${who}'s listing`);
  return (data as Row).id as string;
}

export async function release(world: ContractWorld, who: Account, listingId: string, version: string, fields: Row = {}): Promise<string> {
  const owner = world.ids[who];
  const row = {
    profile_id: listingId,
    user_id: owner,
    version,
    changelog: "Moved the raid frames.",
    package_path: `${owner}/${LIBRARY_A}/1700000000000.ondri`,
    package_size_bytes: 1024,
    package_sha256: SHA,
    manifest: { kind: "ondri-profile", formatVersion: 1 },
    screenshot_paths: [],
    addon_count: 48,
    settings_count: 3,
    ...fields,
  };
  const data = ok(await world.as(who).from("profile_versions").insert(row).select("id").single(), `release ${version}`);
  return (data as Row).id as string;
}

export async function publish(world: ContractWorld, who: Account, listingId: string, versionId: string): Promise<void> {
  ok(await world.as(who).from("published_profiles").update({ current_version_id: versionId, visibility: "public" }).eq("id", listingId), "publish");
}

export async function libraryRow(world: ContractWorld, who: Account, id: string, fields: Row = {}): Promise<QueryResult<unknown>> {
  return world
    .as(who)
    .from("profile_library")
    .insert({ id, owner_id: world.ids[who], name: "Raid UI", tags: [], content: null, created_at: "2024-05-01T10:00:00.000Z", updated_at: "2024-05-01T10:00:00.000Z", ...fields });
}

export function backupRow(world: ContractWorld, who: Account, fields: Row = {}): Row {
  const owner = world.ids[who];
  return {
    user_id: owner,
    scope: "full",
    storage_bucket: "ondri-backups",
    storage_path: `${owner}/1700000000000-ondri-backup.zip`,
    file_size_bytes: 2048,
    file_name: "ondri-backup.zip",
    sha256: SHA,
    covers: ["WTF", "Interface"],
    file_count: 12,
    game_version: "_retail_",
    game_build: null,
    reason: null,
    addons: [],
    ...fields,
  };
}

async function connection(world: ContractWorld, who: Account, region = "eu"): Promise<void> {
  ok(
    await world.as("service").from("blizzard_connections").insert({
      user_id: world.ids[who],
      region,
      battletag: `${who}#1234`,
      connected_at: "2024-05-01T10:00:00+00:00",
      token_expires_at: "2024-05-02T10:00:00+00:00",
      access_token: `secret-of-${who}`,
    }),
    `${who}'s connection`,
  );
}

export async function listingAsService(world: ContractWorld, id: string): Promise<Row> {
  return ok(await world.as("service").from("published_profiles").select("*").eq("id", id).single(), "listing as the service") as Row;
}

/** The public address of an object in the avatars bucket, under the account's folder. */
export function avatarAddress(world: ContractWorld, who: Account, name = "avatar-1.png"): string {
  return `${world.backendUrl}/storage/v1/object/public/ondri-avatars/${world.ids[who]}/${name}`;
}

const creatorFields = {
  banner_url: null,
  bio: "",
  handle: null,
  link_twitch: null,
  link_youtube: null,
  link_twitter: null,
  link_discord: null,
  link_website: null,
};

// ---------------------------------------------------------------------------

export const contractCases: ContractCase[] = [
  // user_profiles
  {
    name: "user_profiles: an account creates its profile and reads every column back, creator fields at their defaults",
    async run(world) {
      await profile(world, "alice", { display_name: "Alice", avatar_url: null });
      const row = ok(await world.as("alice").from("user_profiles").select(PROFILE_FULL).eq("user_id", world.ids.alice).maybeSingle(), "read");
      equal(pick(row, ["user_id", "display_name", "avatar_url", ...Object.keys(creatorFields)]), { user_id: world.ids.alice, display_name: "Alice", avatar_url: null, ...creatorFields }, "row");
      truthy(typeof (row as Row).created_at === "string" && typeof (row as Row).updated_at === "string", "row times are texts");
    },
  },
  {
    name: "user_profiles: another account's row is neither read nor changed",
    async run(world) {
      await profile(world, "bob", { display_name: "Bob" });
      equal(rows(await world.as("alice").from("user_profiles").select("user_id").eq("user_id", world.ids.bob), "read"), [], "alice reads bob's row");
      equal(rows(await world.as("alice").from("user_profiles").update({ display_name: "Mallory" }).eq("user_id", world.ids.bob).select("user_id"), "update"), [], "rows changed");
      const bob = ok(await world.as("bob").from("user_profiles").select("display_name").eq("user_id", world.ids.bob).single(), "bob reads");
      equal(bob, { display_name: "Bob" }, "bob's row");
    },
  },
  {
    name: "user_profiles: a row for another account is refused (42501)",
    async run(world) {
      refused(await world.as("alice").from("user_profiles").insert({ user_id: world.ids.bob, display_name: "Bob" }), "42501", "insert");
      refused(await world.as("alice").from("user_profiles").upsert({ user_id: world.ids.bob }, { onConflict: "user_id" }), "42501", "upsert");
    },
  },
  {
    name: "user_profiles: signed out, nothing is readable (42501)",
    async run(world) {
      await profile(world, "alice");
      refused(await world.as("anon").from("user_profiles").select("user_id"), "42501", "anon read");
    },
  },
  {
    name: "user_profiles: the bootstrap's insert on conflict of user_id does nothing to an existing row",
    async run(world) {
      await profile(world, "alice", { display_name: "Alice" });
      ok(await world.as("alice").from("user_profiles").upsert({ user_id: world.ids.alice, display_name: "alice", avatar_url: null }, { onConflict: "user_id", ignoreDuplicates: true }), "bootstrap");
      equal(ok(await world.as("alice").from("user_profiles").select("display_name").eq("user_id", world.ids.alice).single(), "read"), { display_name: "Alice" }, "name kept");
    },
  },
  {
    name: "user_profiles: an upsert replaces only the sent members",
    async run(world) {
      await profile(world, "alice", { display_name: "Alice", bio: "Healer.", handle: "alice", link_website: "https://alice.example" });
      const saved = ok(
        await world.as("alice").from("user_profiles").upsert({ user_id: world.ids.alice, display_name: "Alice B", avatar_url: avatarAddress(world, "alice") }, { onConflict: "user_id" }).select(PROFILE_FULL),
        "save",
      );
      equal(pick((saved as Row[])[0], ["display_name", "avatar_url", "bio", "handle", "link_website"]), { display_name: "Alice B", avatar_url: avatarAddress(world, "alice"), bio: "Healer.", handle: "alice", link_website: "https://alice.example" }, "row");
    },
  },
  {
    name: "user_profiles: a handle another account holds is refused (23505)",
    async run(world) {
      await profile(world, "alice", { handle: "healer" });
      const result = await world.as("bob").from("user_profiles").upsert({ user_id: world.ids.bob, handle: "healer" }, { onConflict: "user_id" });
      refused(result, "23505", "taken handle");
      truthy(/handle/.test(result.error?.message ?? ""), "the refusal names the handle");
    },
  },
  {
    name: "user_profiles: creator fields outside their rules are refused (23514)",
    async run(world) {
      await profile(world, "alice");
      const bad: Row[] = [{ handle: "Alice" }, { handle: "a" }, { handle: "_alice" }, { handle: "a".repeat(31) }, { bio: "x".repeat(401) }, { link_twitch: "http://twitch.tv/alice" }, { link_website: `https://${"x".repeat(300)}` }];
      for (const fields of bad) {
        refused(await world.as("alice").from("user_profiles").update(fields).eq("user_id", world.ids.alice), "23514", JSON.stringify(fields).slice(0, 60));
      }
      ok(await world.as("alice").from("user_profiles").update({ handle: "a_1", bio: "x".repeat(400), link_twitch: "https://twitch.tv/alice" }).eq("user_id", world.ids.alice), "limits themselves pass");
    },
  },
  {
    name: "user_profiles: an earlier schema refuses the creator columns (42703 on read, PGRST204 on write) and serves the base list",
    schema: "earlier",
    async run(world) {
      ok(await world.as("alice").from("user_profiles").upsert({ user_id: world.ids.alice, display_name: "Alice", avatar_url: null }, { onConflict: "user_id" }).select(PROFILE_BASE), "base save");
      refused(await world.as("alice").from("user_profiles").select(PROFILE_FULL).eq("user_id", world.ids.alice).maybeSingle(), "42703", "full read");
      refused(await world.as("alice").from("user_profiles").upsert({ user_id: world.ids.alice, bio: "Healer." }, { onConflict: "user_id" }), "PGRST204", "creator write");
      equal(ok(await world.as("alice").from("user_profiles").select("display_name").eq("user_id", world.ids.alice).single(), "base read"), { display_name: "Alice" }, "row");
    },
  },

  // user_settings
  {
    name: "user_settings: an account saves and reloads its copy, a second save replaces it",
    async run(world) {
      const settings = { user_id: world.ids.alice, cloud_sync_enabled: true, cloud_sync_auto_upload_backups: false, discord_webhook_enabled: false, discord_webhook_url: null, discord_announce: { message: "", allowMentions: false } };
      ok(await world.as("alice").from("user_settings").upsert(settings, { onConflict: "user_id" }), "first save");
      ok(await world.as("alice").from("user_settings").upsert({ ...settings, cloud_sync_enabled: false, discord_webhook_url: "https://discord.com/api/webhooks/1/x" }, { onConflict: "user_id" }), "second save");
      const row = ok(await world.as("alice").from("user_settings").select(SETTINGS).eq("user_id", world.ids.alice).maybeSingle(), "read");
      equal(row, { ...settings, cloud_sync_enabled: false, discord_webhook_url: "https://discord.com/api/webhooks/1/x" }, "row");
    },
  },
  {
    name: "user_settings: another account's copy is not read (no row) and not written (42501)",
    async run(world) {
      ok(await world.as("alice").from("user_settings").upsert({ user_id: world.ids.alice, discord_webhook_url: "https://discord.com/api/webhooks/1/secret" }, { onConflict: "user_id" }), "alice saves");
      equal(ok(await world.as("bob").from("user_settings").select(SETTINGS).eq("user_id", world.ids.alice).maybeSingle(), "bob reads"), null, "bob's answer");
      refused(await world.as("bob").from("user_settings").upsert({ user_id: world.ids.alice, discord_webhook_url: "https://evil.example" }, { onConflict: "user_id" }), "42501", "bob writes");
    },
  },
  {
    name: "user_settings: an announcement that is not an object, or whose line is longer than 2000 characters, is refused (23514)",
    async run(world) {
      refused(await world.as("alice").from("user_settings").upsert({ user_id: world.ids.alice, discord_announce: [] }, { onConflict: "user_id" }), "23514", "a list");
      refused(await world.as("alice").from("user_settings").upsert({ user_id: world.ids.alice, discord_announce: { message: "x".repeat(2001) } }, { onConflict: "user_id" }), "23514", "2001 characters");
      ok(await world.as("alice").from("user_settings").upsert({ user_id: world.ids.alice, discord_announce: { message: "x".repeat(2000) } }, { onConflict: "user_id" }), "2000 characters");
    },
  },

  // blizzard_connections
  {
    name: "blizzard_connections: an unfiltered read gives the caller's own connection only",
    async run(world) {
      await connection(world, "alice", "eu");
      await connection(world, "bob", "us");
      const own = rows(await world.as("alice").from("blizzard_connections").select(CONNECTION).limit(1), "alice reads");
      equal(own.map((r) => pick(r, ["region", "battletag"])), [{ region: "eu", battletag: "alice#1234" }], "alice's rows");
      truthy(/^2024-05-02T10:00:00(\.0+)?(\+00:00|Z)$/.test(String(own[0]?.token_expires_at)), `the expiry is an ISO time: ${String(own[0]?.token_expires_at)}`);
      equal(rows(await world.as("bob").from("blizzard_connections").select("region"), "bob reads").length, 1, "bob's rows");
    },
  },
  {
    name: "blizzard_connections: the program cannot write a connection or read its token (42501)",
    async run(world) {
      await connection(world, "alice");
      refused(await world.as("alice").from("blizzard_connections").insert({ user_id: world.ids.alice, region: "eu", battletag: "", token_expires_at: "2030-01-01T00:00:00Z", access_token: "x" }), "42501", "insert");
      refused(await world.as("alice").from("blizzard_connections").update({ token_expires_at: "2030-01-01T00:00:00Z" }).eq("user_id", world.ids.alice), "42501", "update");
      refused(await world.as("alice").from("blizzard_connections").select("access_token"), "42501", "token read");
    },
  },
  {
    name: "blizzard_connections: deleting by user id removes the caller's own connection only",
    async run(world) {
      await connection(world, "alice");
      await connection(world, "bob");
      ok(await world.as("alice").from("blizzard_connections").delete().eq("user_id", world.ids.bob), "alice deletes bob's");
      equal(rows(await world.as("bob").from("blizzard_connections").select("region"), "bob reads").length, 1, "bob keeps his");
      ok(await world.as("alice").from("blizzard_connections").delete().eq("user_id", world.ids.alice), "alice deletes hers");
      equal(rows(await world.as("alice").from("blizzard_connections").select("region"), "alice reads"), [], "alice's rows");
    },
  },
  {
    name: "blizzard_connections: a region outside eu, us, kr and tw is refused (23514)",
    async run(world) {
      refused(await world.as("service").from("blizzard_connections").insert({ user_id: world.ids.alice, region: "cn", token_expires_at: "2030-01-01T00:00:00Z", access_token: "x" }), "23514", "region");
    },
  },

  // profile_library
  {
    name: "profile_library: an unfiltered read gives own rows only, full columns, updated_at exactly as written",
    async run(world) {
      ok(await libraryRow(world, "alice", LIBRARY_A, { updated_at: "2024-05-01T10:00:00.123Z", highlights: ["Quiet centre"] }), "alice adds");
      ok(await libraryRow(world, "bob", LIBRARY_B), "bob adds");
      const own = rows(await world.as("alice").from("profile_library").select(LIBRARY_FULL).order("updated_at", { ascending: false }), "read");
      equal(own.map((r) => pick(r, ["id", "updated_at", "highlights", "screenshot_paths", "banner_path"])), [{ id: LIBRARY_A, updated_at: "2024-05-01T10:00:00.123Z", highlights: ["Quiet centre"], screenshot_paths: [], banner_path: null }], "rows");
    },
  },
  {
    name: "profile_library: another account's id updates nothing, and inserting it is refused (23505)",
    async run(world) {
      ok(await libraryRow(world, "bob", LIBRARY_B, { name: "Bob's UI" }), "bob adds");
      equal(rows(await world.as("alice").from("profile_library").update({ name: "Taken", updated_at: "2024-06-01T00:00:00.000Z" }).eq("id", LIBRARY_B).select("id"), "update"), [], "rows changed");
      refused(await libraryRow(world, "alice", LIBRARY_B), "23505", "insert of bob's id");
      equal(rows(await world.as("bob").from("profile_library").select("name"), "bob reads"), [{ name: "Bob's UI" }], "bob's row");
    },
  },
  {
    name: "profile_library: a row owned by another account, or over the limits, is refused",
    async run(world) {
      refused(await libraryRow(world, "alice", LIBRARY_A, { owner_id: world.ids.bob }), "42501", "owner");
      refused(await libraryRow(world, "alice", LIBRARY_A, { tags: ["a", "b", "c", "d", "e", "f", "g"] }), "23514", "7 tags");
      refused(await libraryRow(world, "alice", LIBRARY_A, { highlights: Array(9).fill("x") }), "23514", "9 highlights");
      refused(await libraryRow(world, "alice", LIBRARY_A, { highlights: ["x".repeat(61)] }), "23514", "a long highlight");
      refused(await libraryRow(world, "alice", LIBRARY_A, { updated_at: "yesterday" }), "23514", "a time that is not ISO");
      refused(await libraryRow(world, "alice", LIBRARY_A, { banner_path: `${world.ids.bob}/${LIBRARY_A}/library/1-0.jpg` }), "23514", "a banner in bob's folder");
      ok(await libraryRow(world, "alice", LIBRARY_A, { tags: ["a", "b", "c", "d", "e", "f"], highlights: Array(8).fill("x".repeat(60)) }), "the limits pass");
    },
  },
  {
    name: "profile_library: deleting another account's id removes nothing",
    async run(world) {
      ok(await libraryRow(world, "bob", LIBRARY_B), "bob adds");
      ok(await world.as("alice").from("profile_library").delete().eq("id", LIBRARY_B), "alice deletes");
      equal(rows(await world.as("bob").from("profile_library").select("id"), "bob reads").length, 1, "bob's rows");
    },
  },
  {
    name: "profile_library: an earlier schema refuses the full list (42703) and serves the base list",
    schema: "earlier",
    async run(world) {
      ok(await world.as("alice").from("profile_library").insert({ id: LIBRARY_A, owner_id: world.ids.alice, name: "Raid UI", updated_at: "2024-05-01T10:00:00.000Z" }), "add");
      refused(await world.as("alice").from("profile_library").select(LIBRARY_FULL), "42703", "full");
      equal(rows(await world.as("alice").from("profile_library").select(LIBRARY_BASE), "base").length, 1, "base");
    },
  },

  // backups
  {
    name: "backups: an unfiltered read gives own restore points only, newest first, with the optional columns",
    async run(world) {
      ok(await world.as("alice").from("backups").insert(backupRow(world, "alice", { file_name: "first.zip", created_at: "2024-05-01T10:00:00Z" })), "first");
      ok(await world.as("alice").from("backups").insert(backupRow(world, "alice", { file_name: "second.zip", created_at: "2024-05-02T10:00:00Z", is_automatic: true })), "second");
      ok(await world.as("bob").from("backups").insert(backupRow(world, "bob")), "bob's");
      const own = rows(await world.as("alice").from("backups").select(BACKUPS_FULL).order("created_at", { ascending: false }), "read");
      equal(own.map((r) => pick(r, ["file_name", "is_automatic", "restores_files"])), [{ file_name: "second.zip", is_automatic: true, restores_files: false }, { file_name: "first.zip", is_automatic: false, restores_files: false }], "rows");
    },
  },
  {
    name: "backups: a restore point of another account, or outside the owner's folder, is refused",
    async run(world) {
      refused(await world.as("alice").from("backups").insert(backupRow(world, "alice", { user_id: world.ids.bob, storage_path: `${world.ids.bob}/1-x.zip` })), "42501", "bob's row");
      refused(await world.as("alice").from("backups").insert(backupRow(world, "alice", { storage_path: `${world.ids.bob}/1-x.zip` })), "23514", "bob's folder");
      refused(await world.as("alice").from("backups").insert(backupRow(world, "alice", { storage_path: `${world.ids.alice}/../${world.ids.bob}/x.zip` })), "23514", "a climbing path");
      refused(await world.as("alice").from("backups").insert(backupRow(world, "alice", { storage_bucket: "ondri-avatars" })), "23514", "another bucket");
    },
  },
  {
    name: "backups: deleting another account's restore point removes nothing",
    async run(world) {
      const made = rows(await world.as("bob").from("backups").insert(backupRow(world, "bob")).select("id"), "bob's");
      ok(await world.as("alice").from("backups").delete().eq("id", made[0]?.id), "alice deletes");
      equal(rows(await world.as("bob").from("backups").select("id"), "bob reads").length, 1, "bob's rows");
    },
  },
  {
    name: "backups: an earlier schema refuses the optional columns (42703) and serves the base list",
    schema: "earlier",
    async run(world) {
      ok(await world.as("alice").from("backups").insert(backupRow(world, "alice")), "add");
      refused(await world.as("alice").from("backups").select(BACKUPS_FULL), "42703", "full");
      equal(rows(await world.as("alice").from("backups").select(BACKUPS_BASE), "base").length, 1, "base");
    },
  },

  // published_profiles
  {
    name: "published_profiles: others read public visible listings with every Explore tier; drafts only their author",
    async run(world) {
      await profile(world, "alice", { display_name: "Alice", handle: "alice", bio: "Healer.", link_twitch: "https://twitch.tv/alice" });
      const open = await listing(world, "alice");
      const draft = await listing(world, "alice", { slug: "alice-draft", visibility: "draft", library: LIBRARY_B });
      for (const tier of [EXPLORE_TIER_1, EXPLORE_TIER_2, EXPLORE_TIER_3]) {
        const seen = rows(await world.as("bob").from("published_profiles").select(tier).eq("visibility", "public").eq("moderation_state", "visible"), "bob reads");
        equal(seen.map((r) => r.id), [open], "bob sees");
      }
      const card = rows(await world.as("anon").from("published_profiles").select(EXPLORE_TIER_1).eq("visibility", "public").eq("moderation_state", "visible"), "anon reads")[0];
      equal(pick(card, ["author_name", "author_handle", "author_bio", "author_links", "author_follower_count", "like_count", "download_count"]), { author_name: "Alice", author_handle: "alice", author_bio: "Healer.", author_links: { twitch: "https://twitch.tv/alice" }, author_follower_count: 0, like_count: 0, download_count: 0 }, "the author fields");
      equal(rows(await world.as("bob").from("published_profiles").select("id").eq("id", draft), "bob reads the draft"), [], "draft for bob");
      equal(rows(await world.as("alice").from("published_profiles").select(OWN_LISTINGS_FULL).order("updated_at", { ascending: false }), "alice reads").length, 2, "alice's own");
    },
  },
  {
    name: "published_profiles: a listing that moderation hid stays with its author, with the note, and leaves everybody else",
    async run(world) {
      const id = await listing(world, "alice");
      ok(await world.as("service").from("published_profiles").update({ moderation_state: "hidden", moderation_note: "Broken download." }).eq("id", id), "moderation");
      equal(rows(await world.as("bob").from("published_profiles").select("id").eq("visibility", "public").eq("moderation_state", "visible"), "bob reads"), [], "bob sees");
      equal(ok(await world.as("alice").from("published_profiles").select("moderation_state, moderation_note").eq("id", id).single(), "alice reads"), { moderation_state: "hidden", moderation_note: "Broken download." }, "alice sees");
    },
  },
  {
    name: "published_profiles: a taken link name is refused (23505) and leaves no row",
    async run(world) {
      await listing(world, "alice", { slug: "clean-frames" });
      refused(await world.as("bob").from("published_profiles").insert({ user_id: world.ids.bob, library_id: LIBRARY_B, slug: "clean-frames", name: "Mine", game_version: "_retail_" }).select("id"), "23505", "taken slug");
      equal(rows(await world.as("bob").from("published_profiles").select("id"), "bob reads").length, 1, "only alice's public listing");
    },
  },
  {
    name: "published_profiles: link names outside 3 to 64 lower-case letters, digits and hyphens are refused (23514)",
    async run(world) {
      for (const slug of ["ab", "Clean-Frames", "-frames", "x".repeat(65), "clean frames"]) {
        refused(await world.as("alice").from("published_profiles").insert({ user_id: world.ids.alice, slug, name: "x", game_version: "_retail_" }), "23514", slug);
      }
      await listing(world, "alice", { slug: "x".repeat(64) });
    },
  },
  {
    name: "published_profiles: the author cannot write what the backend keeps (42501), nor list for another account",
    async run(world) {
      const id = await listing(world, "alice");
      for (const fields of [{ like_count: 1000 }, { download_count: 5 }, { moderation_state: "visible" }, { author_name: "Someone" }, { published_at: "2020-01-01T00:00:00Z" }, { user_id: world.ids.bob }]) {
        refused(await world.as("alice").from("published_profiles").update(fields).eq("id", id), "42501", JSON.stringify(fields));
      }
      refused(await world.as("alice").from("published_profiles").insert({ user_id: world.ids.alice, slug: "cheat", name: "x", game_version: "_retail_", like_count: 9 }), "42501", "insert with a counter");
      refused(await world.as("alice").from("published_profiles").insert({ user_id: world.ids.bob, slug: "for-bob", name: "x", game_version: "_retail_" }), "42501", "listing for bob");
    },
  },
  {
    name: "published_profiles: another account changes and removes nothing",
    async run(world) {
      const id = await listing(world, "alice");
      equal(rows(await world.as("bob").from("published_profiles").update({ name: "Stolen" }).eq("id", id).select("id"), "update"), [], "rows changed");
      ok(await world.as("bob").from("published_profiles").delete().eq("id", id), "delete");
      equal(ok(await world.as("alice").from("published_profiles").select("name").eq("id", id).single(), "alice reads"), { name: "Clean Mythic+ Frames" }, "alice's listing");
    },
  },
  {
    name: "published_profiles: published_at is set when a listing first leaves draft and kept after",
    async run(world) {
      const id = await listing(world, "alice", { visibility: "draft" });
      equal((await listingAsService(world, id)).published_at, null, "a draft");
      ok(await world.as("alice").from("published_profiles").update({ visibility: "unlisted" }).eq("id", id), "unlisted");
      const first = (await listingAsService(world, id)).published_at;
      truthy(typeof first === "string", "published");
      ok(await world.as("alice").from("published_profiles").update({ visibility: "draft" }).eq("id", id), "back to draft");
      ok(await world.as("alice").from("published_profiles").update({ visibility: "public" }).eq("id", id), "public");
      equal((await listingAsService(world, id)).published_at, first, "first publication kept");
    },
  },
  {
    name: "published_profiles: updated_at follows the author's edits, not the counters",
    async run(world) {
      const id = await listing(world, "alice");
      const before = (await listingAsService(world, id)).updated_at as string;
      ok(await world.as("bob").from("profile_likes").insert({ profile_id: id, user_id: world.ids.bob }), "a like");
      equal((await listingAsService(world, id)).updated_at, before, "after a like");
      await new Promise((done) => setTimeout(done, 5));
      ok(await world.as("alice").from("published_profiles").update({ summary: "New." }).eq("id", id), "edit");
      const after = (await listingAsService(world, id)).updated_at as string;
      truthy(Date.parse(after) > Date.parse(before), `updated_at moved on: ${before} -> ${after}`);
    },
  },
  {
    name: "published_profiles: the author fields follow the author's profile",
    async run(world) {
      await profile(world, "alice", { display_name: "Alice" });
      const id = await listing(world, "alice");
      ok(await world.as("alice").from("user_profiles").update({ display_name: "Alice the Healer", handle: "healer", avatar_url: avatarAddress(world, "alice") }).eq("user_id", world.ids.alice), "profile change");
      const row = await listingAsService(world, id);
      equal(pick(row, ["author_name", "author_handle", "author_avatar_url"]), { author_name: "Alice the Healer", author_handle: "healer", author_avatar_url: avatarAddress(world, "alice") }, "author fields");
    },
  },
  {
    name: "published_profiles: the current release gives the card pictures and the game build; another listing's release is refused (23503)",
    async run(world) {
      const id = await listing(world, "alice", { visibility: "draft" });
      const owner = world.ids.alice;
      const v = await release(world, "alice", id, "1.0.0", { cover_path: `${owner}/${LIBRARY_A}/1--1.jpg`, thumb_path: `${owner}/${LIBRARY_A}/1--2.jpg`, game_build: "12.0.7.68887" });
      await publish(world, "alice", id, v);
      equal(pick(await listingAsService(world, id), ["cover_image_path", "thumb_image_path", "game_build", "current_version_id"]), { cover_image_path: `${owner}/${LIBRARY_A}/1--1.jpg`, thumb_image_path: `${owner}/${LIBRARY_A}/1--2.jpg`, game_build: "12.0.7.68887", current_version_id: v }, "card");
      const other = await listing(world, "alice", { slug: "other", library: LIBRARY_B });
      refused(await world.as("alice").from("published_profiles").update({ current_version_id: v }).eq("id", other), "23503", "foreign release");
    },
  },
  {
    name: "published_profiles: class tags make a listing class-specific, and the class filter of Explore finds it",
    async run(world) {
      const priest = await listing(world, "alice", { slug: "priest-ui", tags: ["Priest", "Healing"] });
      const general = await listing(world, "alice", { slug: "general-ui", tags: ["Mythic+"], library: LIBRARY_B });
      const mage = await listing(world, "bob", { slug: "mage-ui", tags: ["Mage"] });
      equal(pick(await listingAsService(world, priest), ["is_class_specific"]), { is_class_specific: true }, "priest");
      equal(pick(await listingAsService(world, general), ["is_class_specific"]), { is_class_specific: false }, "general");
      const found = rows(await world.as("bob").from("published_profiles").select("id").eq("visibility", "public").eq("moderation_state", "visible").or('is_class_specific.eq.false,tags.cs.{"Priest"}').order("slug"), "class filter");
      equal(found.map((r) => r.id).sort(), [priest, general].sort(), "priest or not class-specific");
      const none = rows(await world.as("bob").from("published_profiles").select("id").eq("is_class_specific", false).eq("visibility", "public"), "no class");
      equal(none.map((r) => r.id), [general], "not class-specific");
      truthy(mage !== priest, "three listings");
    },
  },
  {
    name: "published_profiles: the search document finds listings by name, tag and author with the web-search syntax",
    async run(world) {
      await profile(world, "alice", { display_name: "Alice" });
      const id = await listing(world, "alice", { name: "Clean Mythic+ Frames", tags: ["Raiding"] });
      await listing(world, "bob", { name: "Loud Arena Bars", tags: ["PvP"], slug: "arena" });
      for (const query of ["frames", "Clean frames", "raiding", "alice"]) {
        const found = rows(await world.as("bob").from("published_profiles").select("id").textSearch("search_document", query, { type: "websearch", config: "simple" }), query);
        equal(found.map((r) => r.id), [id], query);
      }
      equal(rows(await world.as("bob").from("published_profiles").select("id").textSearch("search_document", "frames -clean", { type: "websearch", config: "simple" }), "negated"), [], "negated word");
    },
  },
  {
    name: "published_profiles: Explore's orders: newest first with unpublished last, most liked above zero",
    async run(world) {
      const a = await listing(world, "alice", { slug: "older" });
      await new Promise((done) => setTimeout(done, 5));
      const b = await listing(world, "bob", { slug: "newer" });
      ok(await world.as("bob").from("profile_likes").insert({ profile_id: a, user_id: world.ids.bob }), "like");
      const newest = rows(await world.as("anon").from("published_profiles").select("id").eq("visibility", "public").order("published_at", { ascending: false, nullsFirst: false }), "newest");
      equal(newest.map((r) => r.id), [b, a], "newest");
      const liked = rows(await world.as("anon").from("published_profiles").select("id, like_count").gt("like_count", 0).order("like_count", { ascending: false }), "most liked");
      equal(liked, [{ id: a, like_count: 1 }], "most liked");
      const byIds = rows(await world.as("anon").from("published_profiles").select("id").in("user_id", [world.ids.alice]).eq("visibility", "public"), "by authors");
      equal(byIds.map((r) => r.id), [a], "by authors");
      const tagged = rows(await world.as("anon").from("published_profiles").select("id").contains("tags", ["Mythic+", "Minimal"]).eq("game_version", "_retail_"), "tags");
      equal(tagged.length, 2, "tags contained");
    },
  },
  {
    name: "published_profiles: an earlier schema refuses Explore tiers 1 and 2 and the own overview's extras (42703) and serves tier 3",
    schema: "earlier",
    async run(world) {
      ok(await world.as("service").from("published_profiles").insert({ id: LIBRARY_A, user_id: world.ids.alice, slug: "old-ui", name: "Old", game_version: "_retail_", visibility: "public" }), "add");
      refused(await world.as("bob").from("published_profiles").select(EXPLORE_TIER_1), "42703", "tier 1");
      refused(await world.as("bob").from("published_profiles").select(EXPLORE_TIER_2), "42703", "tier 2");
      equal(rows(await world.as("bob").from("published_profiles").select(EXPLORE_TIER_3).eq("visibility", "public"), "tier 3").length, 1, "tier 3");
      refused(await world.as("alice").from("published_profiles").select(OWN_LISTINGS_FULL), "42703", "own full");
      equal(rows(await world.as("alice").from("published_profiles").select(OWN_LISTINGS_BASE), "own base").length, 1, "own base");
    },
  },

  // profile_versions
  {
    name: "profile_versions: releases of a public listing are read by anyone, of a link-only one once its link name was opened, of a draft only by the author",
    async run(world) {
      const open = await listing(world, "alice", { visibility: "draft" });
      const v1 = await release(world, "alice", open, "1.0.0", { shared_addons: [{ folder: "Plater" }], game_build: "12.0.7" });
      await publish(world, "alice", open, v1);
      const link = await listing(world, "alice", { slug: "link-only", visibility: "unlisted", library: LIBRARY_B });
      const linkName = (await listingAsService(world, link)).slug as string;
      await release(world, "alice", link, "1.0.0");
      const draft = await listing(world, "alice", { slug: "still-draft", visibility: "draft", library: "10000000-0000-4000-8000-000000000003" });
      await release(world, "alice", draft, "1.0.0");
      const read = async (id: string) => rows(await world.as("bob").from("profile_versions").select(RELEASES_FULL).eq("profile_id", id).order("created_at", { ascending: false }), "bob reads");
      equal((await read(open)).map((r) => pick(r, ["version", "addon_count", "shared_addons", "game_build"])), [{ version: "1.0.0", addon_count: 48, shared_addons: [{ folder: "Plater" }], game_build: "12.0.7" }], "public");
      equal((await read(link)).length, 0, "link-only, by its id alone");
      equal(rows(await world.as("bob").rpc("profile_by_slug", { p_slug: linkName }), "bob opens the link").length, 1, "the listing by its link name");
      equal((await read(link)).length, 1, "link-only, once opened by its link name");
      equal(rows(await world.as("anon").rpc("releases_by_slug", { p_slug: linkName }), "signed out, by the link name").map((r) => r.version), ["1.0.0"], "releases by the link name");
      equal(await read(draft), [], "draft");
      equal(rows(await world.as("alice").from("profile_versions").select("id").eq("profile_id", draft), "alice reads").length, 1, "author");
      equal(rows(await world.as("anon").from("profile_versions").select("id").in("id", [v1]), "anon by ids").length, 1, "by ids");
    },
  },
  {
    name: "profile_versions: a version a listing already has is refused (23505)",
    async run(world) {
      const id = await listing(world, "alice");
      await release(world, "alice", id, "1.0.0");
      refused(await world.as("alice").from("profile_versions").insert({ profile_id: id, user_id: world.ids.alice, version: "1.0.0", package_sha256: SHA }), "23505", "repeat");
      await release(world, "alice", id, "1.0.1");
    },
  },
  {
    name: "profile_versions: a release on another account's listing, or on one moderation removed, is refused (42501)",
    async run(world) {
      const id = await listing(world, "alice");
      refused(await world.as("bob").from("profile_versions").insert({ profile_id: id, user_id: world.ids.bob, version: "9.9.9" }), "42501", "bob's release");
      refused(await world.as("bob").from("profile_versions").insert({ profile_id: id, user_id: world.ids.alice, version: "9.9.9" }), "42501", "bob's release in alice's name");
      ok(await world.as("service").from("published_profiles").update({ moderation_state: "removed" }).eq("id", id), "removed");
      refused(await world.as("alice").from("profile_versions").insert({ profile_id: id, user_id: world.ids.alice, version: "2.0.0" }), "42501", "on a removed listing");
    },
  },
  {
    name: "profile_versions: versions not of three numbers, more than six pictures, or a package outside the author's folder are refused (23514)",
    async run(world) {
      const id = await listing(world, "alice");
      const owner = world.ids.alice;
      for (const [what, fields] of [
        ["1.0", { version: "1.0" }],
        ["v1.0.0", { version: "v1.0.0" }],
        ["seven pictures", { version: "1.0.0", screenshot_paths: Array.from({ length: 7 }, (_, i) => `${owner}/${LIBRARY_A}/1-${i + 1}.jpg`) }],
        ["bob's folder", { version: "1.0.0", package_path: `${world.ids.bob}/${LIBRARY_A}/1.ondri` }],
        ["an upper-case hash", { version: "1.0.0", package_sha256: "A".repeat(64) }],
      ] as [string, Row][]) {
        refused(await world.as("alice").from("profile_versions").insert({ profile_id: id, user_id: owner, ...fields }), "23514", what);
      }
    },
  },
  {
    name: "profile_versions: an earlier schema refuses game_build and shared_addons (42703) and serves the short list",
    schema: "earlier",
    async run(world) {
      ok(await world.as("service").from("published_profiles").insert({ id: LIBRARY_A, user_id: world.ids.alice, slug: "old-ui", name: "Old", game_version: "_retail_", visibility: "public" }), "listing");
      ok(await world.as("alice").from("profile_versions").insert({ profile_id: LIBRARY_A, user_id: world.ids.alice, version: "1.0.0", package_sha256: SHA }), "release");
      refused(await world.as("bob").from("profile_versions").select(RELEASES_FULL).eq("profile_id", LIBRARY_A), "42703", "full");
      equal(rows(await world.as("bob").from("profile_versions").select(RELEASES_BASE).eq("profile_id", LIBRARY_A), "short").length, 1, "short");
    },
  },

  // profile_likes
  {
    name: "profile_likes: reads and deletes by listing alone touch the caller's own like only; the count follows",
    async run(world) {
      const id = await listing(world, "alice");
      ok(await world.as("bob").from("profile_likes").insert({ profile_id: id, user_id: world.ids.bob }), "bob likes");
      equal(pick(await listingAsService(world, id), ["like_count"]), { like_count: 1 }, "count");
      equal(rows(await world.as("alice").from("profile_likes").select("profile_id").eq("profile_id", id).limit(1), "alice reads"), [], "alice's likes");
      equal(rows(await world.as("bob").from("profile_likes").select("profile_id").eq("profile_id", id).limit(1), "bob reads"), [{ profile_id: id }], "bob's likes");
      ok(await world.as("alice").from("profile_likes").delete().eq("profile_id", id), "alice deletes");
      equal(pick(await listingAsService(world, id), ["like_count"]), { like_count: 1 }, "count after alice");
      ok(await world.as("bob").from("profile_likes").delete().eq("profile_id", id), "bob deletes");
      equal(pick(await listingAsService(world, id), ["like_count"]), { like_count: 0 }, "count after bob");
    },
  },
  {
    name: "profile_likes: a second like is refused (23505); a like in another's name or of a draft is refused (42501)",
    async run(world) {
      const id = await listing(world, "alice");
      const draft = await listing(world, "alice", { slug: "draft", visibility: "draft", library: LIBRARY_B });
      ok(await world.as("bob").from("profile_likes").insert({ profile_id: id, user_id: world.ids.bob }), "like");
      refused(await world.as("bob").from("profile_likes").insert({ profile_id: id, user_id: world.ids.bob }), "23505", "second like");
      refused(await world.as("bob").from("profile_likes").insert({ profile_id: id, user_id: world.ids.alice }), "42501", "in alice's name");
      refused(await world.as("bob").from("profile_likes").insert({ profile_id: draft, user_id: world.ids.bob }), "42501", "a draft");
    },
  },

  // saved_profiles, ui_collections, ui_collection_items
  {
    name: "saved_profiles: saving twice keeps one row; other accounts neither read nor write it",
    async run(world) {
      const id = await listing(world, "alice");
      for (let i = 0; i < 2; i++) {
        ok(await world.as("bob").from("saved_profiles").upsert({ user_id: world.ids.bob, profile_id: id }, { onConflict: "user_id,profile_id", ignoreDuplicates: true }), `save ${i + 1}`);
      }
      equal(rows(await world.as("bob").from("saved_profiles").select("profile_id").eq("user_id", world.ids.bob), "bob reads"), [{ profile_id: id }], "bob's saved");
      equal(rows(await world.as("alice").from("saved_profiles").select("profile_id").eq("user_id", world.ids.bob), "alice reads"), [], "alice reads bob's");
      refused(await world.as("alice").from("saved_profiles").upsert({ user_id: world.ids.bob, profile_id: id }, { onConflict: "user_id,profile_id", ignoreDuplicates: true }), "42501", "alice saves for bob");
      ok(await world.as("alice").from("saved_profiles").delete().eq("user_id", world.ids.bob).eq("profile_id", id), "alice deletes bob's");
      equal(rows(await world.as("bob").from("saved_profiles").select("profile_id"), "bob reads again").length, 1, "kept");
    },
  },
  {
    name: "ui_collections: names are 1 to 60 characters without blanks around them; lists are their owner's alone",
    async run(world) {
      for (const name of ["", " Raid", "Raid ", "x".repeat(61)]) {
        refused(await world.as("bob").from("ui_collections").insert({ user_id: world.ids.bob, name }), "23514", JSON.stringify(name));
      }
      const made = rows(await world.as("bob").from("ui_collections").insert({ user_id: world.ids.bob, name: "x".repeat(60) }).select("id, name"), "60 characters");
      equal(rows(await world.as("alice").from("ui_collections").select("id").eq("user_id", world.ids.bob), "alice reads"), [], "alice reads bob's");
      refused(await world.as("alice").from("ui_collections").insert({ user_id: world.ids.bob, name: "Mine" }), "42501", "alice makes one for bob");
      equal(rows(await world.as("alice").from("ui_collections").update({ name: "Taken" }).eq("id", made[0]?.id).select("id"), "alice renames"), [], "rows changed");
    },
  },
  {
    name: "ui_collection_items: adding twice keeps one row; nobody adds to another's list",
    async run(world) {
      const id = await listing(world, "alice");
      const list = rows(await world.as("bob").from("ui_collections").insert({ user_id: world.ids.bob, name: "Raid night" }).select("id"), "list")[0]?.id;
      for (let i = 0; i < 2; i++) {
        ok(await world.as("bob").from("ui_collection_items").upsert({ collection_id: list, user_id: world.ids.bob, profile_id: id }, { onConflict: "collection_id,profile_id", ignoreDuplicates: true }), `add ${i + 1}`);
      }
      equal(rows(await world.as("bob").from("ui_collection_items").select("collection_id, profile_id").eq("user_id", world.ids.bob), "bob reads"), [{ collection_id: list, profile_id: id }], "items");
      refused(await world.as("alice").from("ui_collection_items").insert({ collection_id: list, user_id: world.ids.alice, profile_id: id }), "42501", "alice adds to bob's list");
      equal(rows(await world.as("alice").from("ui_collection_items").select("profile_id").eq("user_id", world.ids.bob), "alice reads"), [], "alice reads bob's items");
    },
  },

  // creator_follows
  {
    name: "creator_follows: reads and deletes by creator alone touch the caller's own follows; the follower count follows",
    async run(world) {
      const id = await listing(world, "alice");
      ok(await world.as("bob").from("creator_follows").insert({ creator_id: world.ids.alice, follower_id: world.ids.bob }), "bob follows");
      equal(pick(await listingAsService(world, id), ["author_follower_count"]), { author_follower_count: 1 }, "count");
      equal(rows(await world.as("alice").from("creator_follows").select("creator_id").eq("creator_id", world.ids.alice).limit(1), "alice reads"), [], "alice's follows");
      equal(rows(await world.as("bob").from("creator_follows").select("creator_id"), "bob reads all"), [{ creator_id: world.ids.alice }], "bob's follows");
      ok(await world.as("alice").from("creator_follows").delete().eq("creator_id", world.ids.alice), "alice deletes");
      equal(pick(await listingAsService(world, id), ["author_follower_count"]), { author_follower_count: 1 }, "count after alice");
      ok(await world.as("bob").from("creator_follows").delete().eq("creator_id", world.ids.alice), "bob unfollows");
      equal(pick(await listingAsService(world, id), ["author_follower_count"]), { author_follower_count: 0 }, "count after bob");
    },
  },
  {
    name: "creator_follows: a second follow is refused (23505); a follow in another's name is refused (42501)",
    async run(world) {
      ok(await world.as("bob").from("creator_follows").insert({ creator_id: world.ids.alice, follower_id: world.ids.bob }), "follow");
      refused(await world.as("bob").from("creator_follows").insert({ creator_id: world.ids.alice, follower_id: world.ids.bob }), "23505", "second follow");
      refused(await world.as("alice").from("creator_follows").insert({ creator_id: world.ids.alice, follower_id: world.ids.bob }), "42501", "in bob's name");
    },
  },

  // profile_reports
  {
    name: "profile_reports: a report is filed and never read back; reasons and length are checked",
    async run(world) {
      const id = await listing(world, "alice");
      ok(await world.as("bob").from("profile_reports").insert({ profile_id: id, reporter_id: world.ids.bob, reason: "broken", details: "Import fails." }), "report");
      refused(await world.as("bob").from("profile_reports").select("id"), "42501", "read back");
      refused(await world.as("bob").from("profile_reports").insert({ profile_id: id, reporter_id: world.ids.bob, reason: "boring", details: "" }), "23514", "unknown reason");
      refused(await world.as("bob").from("profile_reports").insert({ profile_id: id, reporter_id: world.ids.bob, reason: "other", details: "x".repeat(2001) }), "23514", "2001 characters");
      refused(await world.as("bob").from("profile_reports").insert({ profile_id: id, reporter_id: world.ids.alice, reason: "spam", details: "" }), "42501", "in alice's name");
      equal(rows(await world.as("service").from("profile_reports").select("reason, details"), "service reads"), [{ reason: "broken", details: "Import fails." }], "the one report");
    },
  },

  // procedures
  {
    name: "profile_by_slug: answers a public or link-only listing by its trimmed, lower-cased link name; a draft only to its author",
    async run(world) {
      const open = await listing(world, "alice", { slug: "clean-frames" });
      const link = await listing(world, "alice", { slug: "link-only", visibility: "unlisted", library: LIBRARY_B });
      const linkName = (await listingAsService(world, link)).slug as string;
      const draft = await listing(world, "alice", { slug: "draft-ui", visibility: "draft", library: "10000000-0000-4000-8000-000000000003" });
      const bySlug = async (who: Actor, slug: string) => rows(await world.as(who).rpc("profile_by_slug", { p_slug: slug }), slug).map((r) => r.id);
      equal(await bySlug("bob", "  Clean-Frames "), [open], "public");
      equal(await bySlug("anon", linkName), [link], "link-only");
      equal(await bySlug("bob", "draft-ui"), [], "draft for bob");
      equal(await bySlug("alice", "draft-ui"), [draft], "draft for alice");
      const row = rows(await world.as("bob").rpc("profile_by_slug", { p_slug: "clean-frames" }), "shape")[0];
      equal(Object.keys(row ?? {}).sort(), EXPLORE_TIER_1.split(", ").sort(), "the Explore card columns");
    },
  },
  {
    name: "listing_updates: the release that installs now, per listing that can be installed",
    async run(world) {
      const id = await listing(world, "alice", { slug: "clean-frames", visibility: "draft" });
      const v1 = await release(world, "alice", id, "1.0.0");
      await publish(world, "alice", id, v1);
      const v2 = await release(world, "alice", id, "1.1.0");
      await publish(world, "alice", id, v2);
      await listing(world, "alice", { slug: "a-draft", visibility: "draft", library: LIBRARY_B });
      const answer = rows(await world.as("bob").rpc("listing_updates", { p_slugs: ["clean-frames", "a-draft", "missing"] }), "updates");
      equal(answer.map((r) => pick(r, ["slug", "name", "current_version_id", "version"])), [{ slug: "clean-frames", name: "Clean Mythic+ Frames", current_version_id: v2, version: "1.1.0" }], "rows");
      truthy(typeof answer[0]?.published_at === "string", "a release time");
    },
  },
  {
    name: "my_saved_listings and my_liked_listings: the caller's own, as Explore cards",
    async run(world) {
      const id = await listing(world, "alice");
      ok(await world.as("bob").from("saved_profiles").upsert({ user_id: world.ids.bob, profile_id: id }, { onConflict: "user_id,profile_id", ignoreDuplicates: true }), "save");
      ok(await world.as("bob").from("profile_likes").insert({ profile_id: id, user_id: world.ids.bob }), "like");
      equal(rows(await world.as("bob").rpc("my_saved_listings"), "bob's saved").map((r) => r.id), [id], "bob's saved");
      equal(rows(await world.as("bob").rpc("my_liked_listings"), "bob's liked").map((r) => pick(r, ["id", "like_count"])), [{ id, like_count: 1 }], "bob's liked");
      equal(rows(await world.as("alice").rpc("my_saved_listings"), "alice's saved"), [], "alice's saved");
      equal(rows(await world.as("alice").rpc("my_liked_listings"), "alice's liked"), [], "alice's liked");
      refused(await world.as("anon").rpc("my_saved_listings"), "42501", "signed out");
    },
  },
  {
    name: "my_followers and creator_following: who follows the caller, with whether they have a page; whom a creator follows",
    async run(world) {
      await profile(world, "alice", { display_name: "Alice", handle: "alice" });
      await profile(world, "bob", { display_name: "Bob" });
      await listing(world, "alice");
      ok(await world.as("bob").from("creator_follows").insert({ creator_id: world.ids.alice, follower_id: world.ids.bob }), "bob follows alice");
      ok(await world.as("alice").from("creator_follows").insert({ creator_id: world.ids.bob, follower_id: world.ids.alice }), "alice follows bob");
      const mine = rows(await world.as("alice").rpc("my_followers"), "alice's followers");
      equal(mine.map((r) => pick(r, ["user_id", "name", "handle", "avatar_url", "has_page"])), [{ user_id: world.ids.bob, name: "Bob", handle: null, avatar_url: null, has_page: false }], "alice's followers");
      const bobs = rows(await world.as("bob").rpc("my_followers"), "bob's followers");
      equal(bobs.map((r) => pick(r, ["user_id", "name", "has_page"])), [{ user_id: world.ids.alice, name: "Alice", has_page: true }], "bob's followers");
      const following = rows(await world.as("anon").rpc("creator_following", { p_creator_id: world.ids.bob }), "whom bob follows");
      equal(following.map((r) => pick(r, ["user_id", "name", "handle"])), [{ user_id: world.ids.alice, name: "Alice", handle: "alice" }], "bob follows");
      truthy(typeof following[0]?.followed_at === "string", "a follow time");
    },
  },

  {
    name: "top_creators: each creator's public listings counted and their downloads summed over all of them, most downloaded first",
    async run(world) {
      await profile(world, "alice", { display_name: "Alice" });
      await profile(world, "bob", { display_name: "Bob" });
      const library = (n: number) => `10000000-0000-4000-8000-0000000001${String(n).padStart(2, "0")}`;
      const made: string[] = [];
      for (const [n, visibility] of [[1, "public"], [2, "public"], [3, "public"], [4, "public"], [5, "unlisted"], [6, "public"]] as const)
        made.push(await listing(world, "alice", { slug: `alice-ui-${n}`, library: library(n), visibility }));
      // moderation hides the sixth: it no longer counts
      ok(await world.as("service").from("published_profiles").update({ moderation_state: "hidden" }).eq("id", made[5]!), "hidden");
      for (const [i, id] of made.entries())
        ok(await world.as("service").from("published_profiles").update({ download_count: 10 * (i + 1) }).eq("id", id), "alice's downloads");
      const bobs = await listing(world, "bob", { slug: "bob-ui", library: library(7) });
      ok(await world.as("service").from("published_profiles").update({ download_count: 90 }).eq("id", bobs), "bob's downloads");
      ok(await world.as("bob").from("creator_follows").insert({ creator_id: world.ids.alice, follower_id: world.ids.bob }), "bob follows alice");

      const figures = (list: Row[]) => list.map((r) => pick(r, ["creator_id", "name", "follower_count", "public_count", "downloads"]));
      const all = rows(await world.as("anon").rpc("top_creators", { p_limit: 10 }), "top creators");
      // alice: 10 + 20 + 30 + 40 over four public ones; bob: 90 over one
      equal(
        figures(all).map((r) => ({ ...r, downloads: Number(r.downloads) })),
        [
          { creator_id: world.ids.alice, name: "Alice", follower_count: 1, public_count: 4, downloads: 100 },
          { creator_id: world.ids.bob, name: "Bob", follower_count: 0, public_count: 1, downloads: 90 },
        ],
        "the ranking",
      );
      const first = rows(await world.as("carol").rpc("top_creators", { p_limit: 1 }), "the first");
      equal(first.map((r) => r.creator_id), [world.ids.alice], "the first only");
    },
  },

  {
    name: "my_gone_listings: a listing taken down is named to each other account that liked or saved it, until it forgets it",
    async run(world) {
      const id = await listing(world, "alice", { name: "Raid Frames" });
      ok(await world.as("bob").from("profile_likes").insert({ profile_id: id, user_id: world.ids.bob }), "bob likes");
      ok(await world.as("bob").from("saved_profiles").insert({ user_id: world.ids.bob, profile_id: id }), "bob saves");
      ok(await world.as("alice").from("saved_profiles").insert({ user_id: world.ids.alice, profile_id: id }), "alice saves her own");
      equal(rows(await world.as("bob").rpc("my_gone_listings"), "before"), [], "nothing gone yet");
      ok(await world.as("alice").from("published_profiles").delete().eq("id", id), "alice takes it down");
      const gone = (who: Account) =>
        world
          .as(who)
          .rpc("my_gone_listings")
          .then((r) => rows(r, `${who}'s gone`).map((g) => pick(g, ["profile_id", "kind", "name"])));
      const sorted = (list: Row[]) => [...list].sort((a, b) => String(a.kind).localeCompare(String(b.kind)));
      equal(
        sorted(await gone("bob")),
        [
          { profile_id: id, kind: "liked", name: "Raid Frames" },
          { profile_id: id, kind: "saved", name: "Raid Frames" },
        ],
        "bob is told of both",
      );
      equal(await gone("alice"), [], "the author took it down herself");
      refused(await world.as("anon").rpc("my_gone_listings"), "42501", "signed out");
      // another account cannot forget bob's
      ok(await world.as("carol").rpc("forget_gone_listings", { p_kind: "saved", p_profile_ids: [id] }), "carol forgets");
      equal((await gone("bob")).length, 2, "still bob's");
      ok(await world.as("bob").rpc("forget_gone_listings", { p_kind: "saved", p_profile_ids: [id] }), "bob was told of the save");
      equal(await gone("bob"), [{ profile_id: id, kind: "liked", name: "Raid Frames" }], "the like is still to tell");
    },
  },

  // storage
  {
    name: "storage: an account stores, replaces and removes objects in its own folder only",
    async run(world) {
      const own = `${world.ids.alice}/avatar-1.png`;
      const foreign = `${world.ids.bob}/avatar-1.png`;
      const avatars = (who: Actor) => world.as(who).storage.from("ondri-avatars");
      const png = { contentType: "image/png" };
      const zip = { contentType: "application/zip" };
      const names = (data: { name: string }[] | null) => (data ?? []).map((r) => r.name);
      truthy((await avatars("alice").upload(own, "png", png)).error === null, "own upload");
      truthy((await avatars("alice").upload(own, "png", { ...png, upsert: true })).error === null, "own replace");
      truthy((await avatars("alice").upload(own, "png", png)).error?.statusCode === "409", "a second upload without replace");
      truthy((await avatars("alice").upload(foreign, "png", png)).error?.statusCode === "403", "upload into bob's folder");
      truthy((await avatars("bob").upload(foreign, "png", png)).error === null, "bob's upload");
      equal(names((await avatars("alice").remove([foreign])).data), [], "alice removes bob's");
      equal(names((await avatars("bob").remove([foreign])).data), [foreign], "bob removes his");
      const backups = world.as("alice").storage.from("ondri-backups");
      truthy((await backups.upload(`${world.ids.alice}/1-ondri-backup.zip`, "zip", zip)).error === null, "restore point upload");
      truthy((await backups.createSignedUrl(`${world.ids.alice}/1-ondri-backup.zip`, 1800)).data !== null, "own signed link");
      truthy((await world.as("bob").storage.from("ondri-backups").createSignedUrl(`${world.ids.alice}/1-ondri-backup.zip`, 1800)).data === null, "bob's signed link to alice's restore point");
      truthy((await world.as("alice").storage.from("elsewhere").upload(`${world.ids.alice}/x`, "x")).error !== null, "a bucket of someone else");
    },
  },

  // account removal
  {
    name: "removing an account removes its rows everywhere and leaves the other account's",
    async run(world) {
      await profile(world, "alice");
      ok(await world.as("alice").from("user_settings").upsert({ user_id: world.ids.alice }, { onConflict: "user_id" }), "settings");
      await connection(world, "alice");
      ok(await libraryRow(world, "alice", LIBRARY_A), "library");
      ok(await world.as("alice").from("backups").insert(backupRow(world, "alice")), "backup");
      const id = await listing(world, "alice");
      await release(world, "alice", id, "1.0.0");
      const bobs = await listing(world, "bob");
      ok(await world.as("alice").from("profile_likes").insert({ profile_id: bobs, user_id: world.ids.alice }), "alice likes bob's");
      ok(await world.as("alice").from("creator_follows").insert({ creator_id: world.ids.bob, follower_id: world.ids.alice }), "alice follows bob");
      ok(await world.as("bob").from("saved_profiles").insert({ user_id: world.ids.bob, profile_id: id }), "bob saves alice's");
      await world.removeAccount("alice");
      for (const table of ["user_profiles", "user_settings", "blizzard_connections", "profile_library", "backups", "published_profiles", "profile_versions", "profile_likes", "creator_follows", "saved_profiles"]) {
        const left = rows(await world.as("service").from(table).select(table === "blizzard_connections" ? "user_id" : "*"), table);
        const alices = left.filter((r) => Object.values(r).includes(world.ids.alice) || r.profile_id === id || r.id === id);
        equal(alices, [], `${table} after the removal`);
      }
      equal(pick(await listingAsService(world, bobs), ["like_count", "author_follower_count"]), { like_count: 0, author_follower_count: 0 }, "bob's listing counts");
    },
  },
];
