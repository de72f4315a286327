/**
 * The backend's schema for the in-memory database, table by table as
 * backend/migrations/ declare it: columns, keys, checks, references, grants, row
 * rules, the columns kept by triggers and the procedures. The contract cases
 * hold the two to the same behaviour.
 */
import type { Row } from "../client";
import { LIMITS } from "../limits";
import {
  Refusal,
  databaseTime,
  refuse,
  searchWords,
  type Column,
  type Database,
  type Procedure,
  type Rule,
  type TableSpec,
  type Who,
  shown,
} from "./database";

const own =
  (column: string): Rule =>
  (row, who) =>
    who.userId !== null && row[column] === who.userId;

const uuid = (extra: Partial<Column> = {}): Column => ({ type: "uuid", ...extra });
const text = (extra: Partial<Column> = {}): Column => ({ type: "text", ...extra });
const maybeText = (extra: Partial<Column> = {}): Column => ({
  type: "text",
  nullable: true,
  ...extra,
});
const texts = (extra: Partial<Column> = {}): Column => ({
  type: "texts",
  default: () => [],
  ...extra,
});
const flag = (value: boolean, extra: Partial<Column> = {}): Column => ({
  type: "bool",
  default: () => value,
  ...extra,
});
const count = (extra: Partial<Column> = {}): Column => ({
  type: "int",
  default: () => 0,
  ...extra,
});
const json = (value: unknown, extra: Partial<Column> = {}): Column => ({
  type: "json",
  default: () => structuredClone(value),
  ...extra,
});
const time = (extra: Partial<Column> = {}): Column => ({
  type: "time",
  default: (_w, db) => db.now(),
  ...extra,
});
const randomId = (): Column => ({ type: "uuid", default: () => crypto.randomUUID() });
const caller = (): Column => ({ type: "uuid", default: (who: Who) => who.userId });

const userRef = (column: string) => ({
  columns: [column],
  table: "auth.users",
  target: ["id"],
  onDelete: "cascade" as const,
});
const listingRef = (column = "profile_id") => ({
  columns: [column],
  table: "published_profiles",
  target: ["id"],
  onDelete: "cascade" as const,
});

const isHttpsLink = (value: unknown) =>
  value === null ||
  (typeof value === "string" &&
    /^https:\/\/\S+$/i.test(value) &&
    value.length <= LIMITS.link_address);
const textsWithin = (values: unknown, longest: number) =>
  (values as string[]).every((t) => t.length <= longest);
const isOwnedPath = (path: unknown, owner: unknown) =>
  path === null ||
  (typeof path === "string" &&
    !path.startsWith("/") &&
    path.split("/")[0] === owner &&
    !/(^|\/)\.\.(\/|$)/.test(path));
const areOwnedPaths = (paths: unknown, owner: unknown) =>
  (paths as string[]).every((p) => isOwnedPath(p, owner));
const isIsoTime = (value: unknown) =>
  typeof value === "string" &&
  /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}(:\d{2}(\.\d{1,9})?)?(Z|[+-]\d{2}(:?\d{2})?)$/.test(value);

const CLASS_TAGS = [
  "Death Knight",
  "Demon Hunter",
  "Druid",
  "Evoker",
  "Hunter",
  "Mage",
  "Monk",
  "Paladin",
  "Priest",
  "Rogue",
  "Shaman",
  "Warlock",
  "Warrior",
];

function keepRowTimes(row: Row, old: Row | null, db: Database): Row {
  return { ...row, created_at: old ? old.created_at : db.now(), updated_at: db.now() };
}

// ---------------------------------------------------------------------------
// What the backend keeps on listings.

/**
 * The caller may see a listing's releases and save it: its author; anyone
 * while it is public and visible; an account that opened a visible link-only
 * listing by its link name.
 */
export function mayReachListing(db: Database, id: unknown, account: string | null): boolean {
  return db
    .rows("published_profiles")
    .some(
      (p) =>
        p.id === id &&
        ((account !== null && p.user_id === account) ||
          (p.moderation_state === "visible" &&
            (p.visibility === "public" ||
              (p.visibility === "unlisted" && db.linkVisits.has(`${account}/${String(p.id)}`))))),
    );
}

function isReadableListing(db: Database, id: unknown, who: Who): boolean {
  return mayReachListing(db, id, who.userId);
}

/** A like goes to a public listing of somebody else's. */
function isLikeableListing(db: Database, id: unknown, who: Who): boolean {
  return db
    .rows("published_profiles")
    .some(
      (p) =>
        p.id === id &&
        p.user_id !== who.userId &&
        p.visibility === "public" &&
        p.moderation_state === "visible",
    );
}

/** A link name once used by an account stays that account's, also once its listing is gone. */
function claimLinkName(row: Row, old: Row | null, db: Database): void {
  const slug = row.slug as string;
  if (old && old.slug === slug) return;
  if (!db.linkNames.has(slug)) {
    db.linkNames.set(slug, row.user_id as string);
    return;
  }
  if (db.linkNames.get(slug) !== row.user_id)
    refuse(
      "23505",
      'duplicate key value violates unique constraint "published_profiles_slug_key"',
      `Key (slug)=(${slug}) was used by another account.`,
    );
}

/** A listing goes: each other account that saved or liked it keeps its name. */
function noteGoneKeptListings(listing: Row, db: Database): void {
  const gone = db.rows("gone_kept_listings");
  const at = databaseTime(Date.now());
  for (const [table, kind] of [
    ["saved_profiles", "saved"],
    ["profile_likes", "liked"],
  ] as const)
    for (const kept of db.rows(table)) {
      if (kept.profile_id !== listing.id || kept.user_id === listing.user_id) continue;
      const known = gone.findIndex(
        (g) => g.user_id === kept.user_id && g.profile_id === listing.id && g.kind === kind,
      );
      if (known >= 0) gone.splice(known, 1);
      gone.push({
        user_id: kept.user_id,
        profile_id: listing.id,
        kind,
        name: listing.name,
        gone_at: at,
      });
    }
}

function refuseRemoved(old: Row | null, who: Who): void {
  if (old?.moderation_state === "removed" && who.role !== "service_role")
    refuse("42501", "This UI was removed by moderation. Only moderation can change it.");
}

function withAuthor(listing: Row, db: Database): Row {
  const profile = db.rows("user_profiles").find((p) => p.user_id === listing.user_id) ?? {};
  const links: Row = {};
  for (const key of ["twitch", "youtube", "twitter", "discord", "website"]) {
    const value = profile[`link_${key}`];
    if (value !== null && value !== undefined) links[key] = value;
  }
  const name = typeof profile.display_name === "string" ? profile.display_name.trim() : "";
  const author: Row = {
    author_name: name,
    author_avatar_url: profile.avatar_url ?? null,
    author_banner_url: profile.banner_url ?? null,
    author_bio: profile.bio ?? "",
    author_handle: profile.handle ?? null,
    author_links: links,
    author_follower_count: db
      .rows("creator_follows")
      .filter((f) => f.creator_id === listing.user_id).length,
  };
  const columns = db.columnsOf("published_profiles");
  return { ...listing, ...Object.fromEntries(Object.entries(author).filter(([k]) => columns[k])) };
}

const AUTHOR_EDITABLE = [
  "library_id",
  "slug",
  "name",
  "summary",
  "description",
  "tags",
  "game_version",
  "highlights",
  "banner_path",
  "visibility",
  "current_version_id",
];

function keepListing(row: Row, old: Row | null, db: Database): Row {
  let next = { ...row };
  next.published_at = old ? old.published_at : next.published_at;
  if ((next.published_at ?? null) === null && next.visibility !== "draft")
    next.published_at = db.now();
  const copies: Row = { cover_image_path: null, thumb_image_path: null, game_build: null };
  if (next.current_version_id !== null) {
    const release = db.rows("profile_versions").find((v) => v.id === next.current_version_id);
    if (!release || release.profile_id !== next.id) {
      refuse(
        "23503",
        `the current release ${shown(next.current_version_id)} is not a release of listing ${shown(next.id)}`,
      );
    }
    Object.assign(copies, {
      cover_image_path: release!.cover_path ?? null,
      thumb_image_path: release!.thumb_path ?? null,
      game_build: release!.game_build ?? null,
    });
  }
  const columns = db.columnsOf("published_profiles");
  for (const [k, v] of Object.entries(copies)) if (columns[k]) next[k] = v;
  next = withAuthor(next, db);
  next.is_class_specific = (next.tags as string[]).some((t) => CLASS_TAGS.includes(t));
  next.search_document = searchWords(
    [
      next.name,
      next.summary,
      next.description,
      (next.tags as string[]).join(" "),
      next.author_name,
      next.author_handle ?? "",
    ].join(" "),
  );
  const edited =
    !old || AUTHOR_EDITABLE.some((k) => JSON.stringify(old[k]) !== JSON.stringify(next[k]));
  next.updated_at = edited ? db.now() : old.updated_at;
  return next;
}

function refreshAuthorListings(db: Database, author: unknown): void {
  for (const listing of db.rows("published_profiles").filter((l) => l.user_id === author))
    db.changeRow("published_profiles", listing, {});
}

// ---------------------------------------------------------------------------

const authorGrant = ["user_id", ...AUTHOR_EDITABLE];

export const tables: Record<string, TableSpec> = {
  user_profiles: {
    columns: {
      user_id: uuid(),
      display_name: maybeText(),
      avatar_url: maybeText(),
      banner_url: maybeText({ optional: true }),
      bio: text({ default: () => "", optional: true }),
      handle: maybeText({ optional: true }),
      link_twitch: maybeText({ optional: true }),
      link_youtube: maybeText({ optional: true }),
      link_twitter: maybeText({ optional: true }),
      link_discord: maybeText({ optional: true }),
      link_website: maybeText({ optional: true }),
      created_at: time(),
      updated_at: time(),
    },
    key: ["user_id"],
    unique: { user_profiles_handle_key: ["handle"] },
    checks: {
      user_profiles_display_name_length: (r) =>
        r.display_name === null || [...(r.display_name as string)].length <= LIMITS.display_name,
      user_profiles_bio_length: (r) =>
        r.bio === undefined || (r.bio as string).length <= LIMITS.bio,
      user_profiles_handle_format: (r) =>
        (r.handle ?? null) === null || /^[a-z0-9][a-z0-9_]{1,29}$/.test(r.handle as string),
      user_profiles_link_discord_https: (r) =>
        r.link_discord === undefined || isHttpsLink(r.link_discord),
      user_profiles_link_twitch_https: (r) =>
        r.link_twitch === undefined || isHttpsLink(r.link_twitch),
      user_profiles_link_twitter_https: (r) =>
        r.link_twitter === undefined || isHttpsLink(r.link_twitter),
      user_profiles_link_website_https: (r) =>
        r.link_website === undefined || isHttpsLink(r.link_website),
      user_profiles_link_youtube_https: (r) =>
        r.link_youtube === undefined || isHttpsLink(r.link_youtube),
    },
    references: [userRef("user_id")],
    grants: { authenticated: { select: true, insert: true, update: true } },
    rules: { select: own("user_id"), insert: own("user_id"), update: own("user_id") },
    before: keepRowTimes,
    after: (row, _old, db) => {
      if (row && !db.earlier) refreshAuthorListings(db, row.user_id);
    },
  },

  user_settings: {
    columns: {
      user_id: uuid(),
      cloud_sync_enabled: flag(true),
      cloud_sync_auto_upload_backups: flag(false),
      discord_webhook_enabled: flag(false),
      discord_webhook_url: maybeText(),
      discord_announce: json({}),
      created_at: time(),
      updated_at: time(),
    },
    key: ["user_id"],
    checks: {
      user_settings_discord_announce_shape: (r) => {
        const a = r.discord_announce;
        if (!a || typeof a !== "object" || Array.isArray(a)) return false;
        const message = (a as Row).message;
        return (
          message === undefined ||
          (typeof message === "string" && message.length <= LIMITS.announce_message)
        );
      },
    },
    references: [userRef("user_id")],
    grants: { authenticated: { select: true, insert: true, update: true } },
    rules: { select: own("user_id"), insert: own("user_id"), update: own("user_id") },
    before: keepRowTimes,
  },

  blizzard_connections: {
    columns: {
      user_id: uuid(),
      region: text(),
      battletag: text({ default: () => "" }),
      connected_at: time(),
      token_expires_at: { type: "time" },
      access_token: text(),
    },
    key: ["user_id"],
    checks: {
      blizzard_connections_region: (r) => ["eu", "us", "kr", "tw"].includes(r.region as string),
    },
    references: [userRef("user_id")],
    grants: {
      authenticated: {
        select: ["user_id", "region", "battletag", "connected_at", "token_expires_at"],
        delete: true,
      },
    },
    rules: { select: own("user_id"), delete: own("user_id") },
  },

  profile_library: {
    columns: {
      id: uuid(),
      owner_id: caller(),
      name: text(),
      version: text({ default: () => "" }),
      summary: text({ default: () => "" }),
      description: text({ default: () => "" }),
      changelog: text({ default: () => "" }),
      tags: texts(),
      content: { type: "json", nullable: true },
      created_at: time(),
      updated_at: text(),
      highlights: texts({ optional: true }),
      screenshot_paths: texts({ optional: true }),
      banner_path: maybeText({ optional: true }),
      cover_crop: { type: "json", nullable: true, optional: true },
      banner_crop: { type: "json", nullable: true, optional: true },
    },
    key: ["id"],
    checks: {
      profile_library_banner_path_owned: (r) =>
        r.banner_path === undefined || isOwnedPath(r.banner_path, r.owner_id),
      profile_library_highlights: (r) =>
        r.highlights === undefined ||
        ((r.highlights as string[]).length <= LIMITS.highlights &&
          textsWithin(r.highlights, LIMITS.highlight)),
      profile_library_screenshot_paths_owned: (r) =>
        r.screenshot_paths === undefined || areOwnedPaths(r.screenshot_paths, r.owner_id),
      profile_library_tags_count: (r) =>
        (r.tags as string[]).length <= LIMITS.tags && textsWithin(r.tags, LIMITS.tag),
      profile_library_description_length: (r) =>
        (r.description as string).length <= LIMITS.ui_description,
      profile_library_changelog_length: (r) => (r.changelog as string).length <= LIMITS.changelog,
      profile_library_updated_at_iso: (r) => isIsoTime(r.updated_at),
    },
    references: [userRef("owner_id")],
    grants: { authenticated: { select: true, insert: true, update: true, delete: true } },
    rules: {
      select: own("owner_id"),
      insert: own("owner_id"),
      update: own("owner_id"),
      delete: own("owner_id"),
    },
  },

  backups: {
    columns: {
      id: randomId(),
      user_id: caller(),
      scope: text(),
      storage_bucket: text({ default: () => "ondri-backups" }),
      storage_path: text(),
      file_size_bytes: { type: "int" },
      file_name: text(),
      sha256: maybeText(),
      covers: texts(),
      file_count: count(),
      game_version: maybeText(),
      game_build: maybeText(),
      reason: maybeText(),
      addons: json([]),
      created_at: time(),
      game_settings_file_count: { type: "int", nullable: true, optional: true },
      character_count: { type: "int", nullable: true, optional: true },
      restores_files: flag(false, { optional: true }),
      is_automatic: flag(false, { optional: true }),
    },
    key: ["id"],
    checks: {
      backups_addons_list: (r) => Array.isArray(r.addons),
      backups_file_count: (r) => (r.file_count as number) >= 0,
      backups_game_settings_file_count: (r) =>
        r.game_settings_file_count === undefined ||
        r.game_settings_file_count === null ||
        (r.game_settings_file_count as number) >= 0,
      backups_character_count: (r) =>
        r.character_count === undefined ||
        r.character_count === null ||
        (r.character_count as number) >= 0,
      backups_file_size: (r) => (r.file_size_bytes as number) >= 0,
      backups_scope: (r) =>
        ["full", "wtf", "account", "realm", "character", "files"].includes(r.scope as string),
      backups_sha256: (r) => r.sha256 === null || /^[0-9a-f]{64}$/.test(r.sha256 as string),
      backups_storage_bucket: (r) => r.storage_bucket === "ondri-backups",
      backups_storage_path_owned: (r) => isOwnedPath(r.storage_path, r.user_id),
    },
    references: [userRef("user_id")],
    grants: { authenticated: { select: true, insert: true, delete: true } },
    rules: { select: own("user_id"), insert: own("user_id"), delete: own("user_id") },
  },

  published_profiles: {
    columns: {
      id: randomId(),
      user_id: caller(),
      library_id: uuid({ nullable: true }),
      slug: text(),
      name: text(),
      summary: text({ default: () => "" }),
      description: text({ default: () => "" }),
      tags: texts(),
      game_version: text(),
      highlights: texts({ optional: true }),
      banner_path: maybeText({ optional: true }),
      visibility: text({ default: () => "draft" }),
      current_version_id: uuid({ nullable: true }),
      moderation_state: text({ default: () => "visible" }),
      moderation_note: text({ default: () => "" }),
      author_name: text({ default: () => "" }),
      author_avatar_url: maybeText(),
      author_banner_url: maybeText({ optional: true }),
      author_bio: text({ default: () => "", optional: true }),
      author_handle: maybeText({ optional: true }),
      author_follower_count: count({ optional: true }),
      author_links: json({}, { optional: true }),
      cover_image_path: maybeText(),
      thumb_image_path: maybeText({ optional: true }),
      game_build: maybeText({ optional: true }),
      download_count: count(),
      like_count: count(),
      published_at: time({ nullable: true, default: () => null }),
      updated_at: time(),
      is_class_specific: flag(false),
      search_document: { type: "tsv", nullable: true, default: () => [] },
    },
    key: ["id"],
    unique: {
      published_profiles_slug_key: ["slug"],
      // backend/migrations/0015_one_listing_per_ui.sql
      published_profiles_one_per_ui: ["user_id", "library_id"],
    },
    checks: {
      published_profiles_banner_path_owned: (r) =>
        r.banner_path === undefined || isOwnedPath(r.banner_path, r.user_id),
      published_profiles_moderation_state: (r) =>
        ["visible", "hidden", "removed"].includes(r.moderation_state as string),
      published_profiles_slug_format: (r) =>
        typeof r.slug === "string" &&
        r.slug.length >= LIMITS.link_name_shortest &&
        r.slug.length <= LIMITS.link_name_longest &&
        /^[a-z0-9][a-z0-9-]*$/.test(r.slug),
      published_profiles_visibility: (r) =>
        ["draft", "unlisted", "public"].includes(r.visibility as string),
      published_profiles_name_length: (r) => (r.name as string).length <= LIMITS.listing_name,
      published_profiles_summary_length: (r) =>
        (r.summary as string).length <= LIMITS.listing_summary,
      published_profiles_description_length: (r) =>
        (r.description as string).length <= LIMITS.ui_description,
      published_profiles_tags: (r) =>
        (r.tags as string[]).length <= LIMITS.tags && textsWithin(r.tags, LIMITS.tag),
      published_profiles_highlights: (r) =>
        r.highlights === undefined ||
        ((r.highlights as string[]).length <= LIMITS.highlights &&
          textsWithin(r.highlights, LIMITS.highlight)),
      published_profiles_download_count: (r) => (r.download_count as number) >= 0,
      published_profiles_like_count: (r) => (r.like_count as number) >= 0,
    },
    references: [
      userRef("user_id"),
      {
        columns: ["current_version_id"],
        table: "profile_versions",
        target: ["id"],
        onDelete: "set null",
      },
    ],
    grants: {
      anon: { select: true },
      authenticated: { select: true, insert: authorGrant, update: AUTHOR_EDITABLE, delete: true },
    },
    rules: {
      select: (row, who) =>
        (row.visibility === "public" && row.moderation_state === "visible") ||
        (who.userId !== null && row.user_id === who.userId),
      insert: own("user_id"),
      update: own("user_id"),
      delete: own("user_id"),
    },
    before: (row, old, db, who) => {
      refuseRemoved(old, who);
      claimLinkName(row, old, db);
      return db.earlier ? row : keepListing(row, old, db);
    },
    beforeDelete: (row, _db, who) => refuseRemoved(row, who),
    after: (row, old, db) => {
      if (row === null && old !== null) noteGoneKeptListings(old, db);
    },
    // The moderator's note is the author's to read.
    readAs: (row, who) =>
      who.role === "service_role" || (who.userId !== null && row.user_id === who.userId)
        ? row
        : { ...row, moderation_note: "" },
  },

  profile_versions: {
    columns: {
      id: randomId(),
      profile_id: uuid(),
      user_id: caller(),
      version: text(),
      changelog: text({ default: () => "" }),
      package_path: maybeText(),
      package_size_bytes: { type: "int", nullable: true },
      package_sha256: maybeText(),
      manifest: json({}),
      screenshot_paths: texts(),
      cover_path: maybeText(),
      thumb_path: maybeText(),
      addon_count: count(),
      settings_count: count(),
      created_at: time(),
      game_build: maybeText({ optional: true }),
      shared_addons: { type: "json", nullable: true, optional: true },
    },
    key: ["id"],
    unique: { profile_versions_version_key: ["profile_id", "version"] },
    checks: {
      profile_versions_cover_path_owned: (r) => isOwnedPath(r.cover_path, r.user_id),
      profile_versions_package_path_owned: (r) => isOwnedPath(r.package_path, r.user_id),
      profile_versions_package_sha256: (r) =>
        r.package_sha256 === null || /^[0-9a-f]{64}$/.test(r.package_sha256 as string),
      profile_versions_package_sha256_required: (r) => r.package_sha256 !== null,
      profile_versions_package_size: (r) =>
        r.package_size_bytes === null || (r.package_size_bytes as number) >= 0,
      profile_versions_screenshot_paths: (r) =>
        (r.screenshot_paths as string[]).length <= LIMITS.release_pictures &&
        areOwnedPaths(r.screenshot_paths, r.user_id),
      profile_versions_shared_addons_list: (r) =>
        r.shared_addons === undefined || r.shared_addons === null || Array.isArray(r.shared_addons),
      profile_versions_thumb_path_owned: (r) => isOwnedPath(r.thumb_path, r.user_id),
      profile_versions_version_format: (r) => /^[0-9]+\.[0-9]+\.[0-9]+$/.test(r.version as string),
      profile_versions_changelog_length: (r) => (r.changelog as string).length <= LIMITS.changelog,
      profile_versions_addon_count: (r) => (r.addon_count as number) >= 0,
      profile_versions_settings_count: (r) => (r.settings_count as number) >= 0,
    },
    references: [listingRef(), userRef("user_id")],
    // A published release stays as published: only its pictures may change.
    grants: {
      anon: { select: true },
      authenticated: {
        select: true,
        insert: true,
        update: ["screenshot_paths", "cover_path", "thumb_path"],
      },
    },
    rules: {
      select: (row, who, db) => isReadableListing(db, row.profile_id, who),
      insert: (row, who, db) =>
        own("user_id")(row, who, db) && isOpenOwnListing(db, row.profile_id, who),
      update: own("user_id"),
      updateCheck: (row, who, db) =>
        own("user_id")(row, who, db) && isOpenOwnListing(db, row.profile_id, who),
    },
    after: (row, _old, db) => {
      if (!row || db.earlier) return;
      for (const listing of db
        .rows("published_profiles")
        .filter((l) => l.current_version_id === row.id))
        db.changeRow("published_profiles", listing, {});
    },
  },

  profile_likes: {
    columns: { profile_id: uuid(), user_id: caller(), created_at: time() },
    key: ["profile_id", "user_id"],
    references: [listingRef(), userRef("user_id")],
    grants: { authenticated: { select: true, insert: true, delete: true } },
    rules: {
      select: own("user_id"),
      insert: (row, who, db) =>
        own("user_id")(row, who, db) && isLikeableListing(db, row.profile_id, who),
      delete: own("user_id"),
    },
    after: (row, old, db) => {
      const id = (row ?? old)!.profile_id;
      const listing = db.rows("published_profiles").find((l) => l.id === id);
      if (listing)
        db.changeRow("published_profiles", listing, {
          like_count: db.rows("profile_likes").filter((l) => l.profile_id === id).length,
        });
    },
  },

  saved_profiles: {
    columns: { user_id: caller(), profile_id: uuid(), created_at: time() },
    key: ["user_id", "profile_id"],
    references: [userRef("user_id"), listingRef()],
    grants: { authenticated: { select: true, insert: true, update: true, delete: true } },
    rules: {
      select: own("user_id"),
      insert: (row, who, db) =>
        own("user_id")(row, who, db) && isReadableListing(db, row.profile_id, who),
      update: own("user_id"),
      updateCheck: (row, who, db) =>
        own("user_id")(row, who, db) && isReadableListing(db, row.profile_id, who),
      delete: own("user_id"),
    },
  },

  // the service's own: read and forgotten through my_gone_listings and forget_gone_listings
  gone_kept_listings: {
    columns: {
      user_id: uuid(),
      profile_id: uuid(),
      kind: text(),
      name: text(),
      gone_at: time(),
    },
    key: ["user_id", "profile_id", "kind"],
    references: [userRef("user_id")],
    grants: {},
    rules: {},
  },

  ui_collections: {
    columns: { id: randomId(), user_id: caller(), name: text(), created_at: time() },
    key: ["id"],
    checks: {
      ui_collections_name: (r) =>
        typeof r.name === "string" &&
        r.name.length >= 1 &&
        r.name.length <= LIMITS.collection_name &&
        r.name === r.name.trim(),
    },
    references: [userRef("user_id")],
    grants: { authenticated: { select: true, insert: true, update: true, delete: true } },
    rules: {
      select: own("user_id"),
      insert: own("user_id"),
      update: own("user_id"),
      delete: own("user_id"),
    },
  },

  ui_collection_items: {
    columns: { collection_id: uuid(), user_id: caller(), profile_id: uuid(), created_at: time() },
    key: ["collection_id", "profile_id"],
    references: [
      { columns: ["collection_id"], table: "ui_collections", target: ["id"], onDelete: "cascade" },
      userRef("user_id"),
      listingRef(),
    ],
    grants: { authenticated: { select: true, insert: true, update: true, delete: true } },
    rules: {
      select: own("user_id"),
      insert: (row, who, db) =>
        own("user_id")(row, who, db) &&
        isOwnCollection(db, row.collection_id, who) &&
        isReadableListing(db, row.profile_id, who),
      update: own("user_id"),
      updateCheck: (row, who, db) =>
        own("user_id")(row, who, db) &&
        isOwnCollection(db, row.collection_id, who) &&
        isReadableListing(db, row.profile_id, who),
      delete: own("user_id"),
    },
  },

  creator_follows: {
    columns: { creator_id: uuid(), follower_id: caller(), created_at: time() },
    key: ["creator_id", "follower_id"],
    checks: { creator_follows_not_self: (r) => r.creator_id !== r.follower_id },
    references: [userRef("creator_id"), userRef("follower_id")],
    grants: { authenticated: { select: true, insert: true, delete: true } },
    rules: { select: own("follower_id"), insert: own("follower_id"), delete: own("follower_id") },
    after: (row, old, db) => {
      if (!db.earlier) refreshAuthorListings(db, (row ?? old)!.creator_id);
    },
  },

  profile_reports: {
    columns: {
      id: randomId(),
      profile_id: uuid(),
      reporter_id: caller(),
      reason: text(),
      details: text({ default: () => "" }),
      created_at: time(),
    },
    key: ["id"],
    checks: {
      profile_reports_details_length: (r) => (r.details as string).length <= LIMITS.report_details,
      profile_reports_reason: (r) =>
        ["malware", "stolen", "illegal", "broken", "spam", "other"].includes(r.reason as string),
    },
    references: [listingRef(), userRef("reporter_id")],
    grants: { authenticated: { insert: ["profile_id", "reporter_id", "reason", "details"] } },
    rules: {
      insert: (row, who, db) =>
        own("reporter_id")(row, who, db) && isReadableListing(db, row.profile_id, who),
    },
  },
};

function isOpenOwnListing(db: Database, id: unknown, who: Who): boolean {
  return db
    .rows("published_profiles")
    .some((p) => p.id === id && p.user_id === who.userId && p.moderation_state !== "removed");
}

function isOwnCollection(db: Database, id: unknown, who: Who): boolean {
  return db.rows("ui_collections").some((c) => c.id === id && c.user_id === who.userId);
}

// ---------------------------------------------------------------------------
// Procedures.

export const LISTING_CARD_COLUMNS = [
  "id",
  "user_id",
  "library_id",
  "slug",
  "name",
  "summary",
  "description",
  "tags",
  "game_version",
  "visibility",
  "author_name",
  "author_avatar_url",
  "author_banner_url",
  "author_bio",
  "author_handle",
  "author_links",
  "author_follower_count",
  "cover_image_path",
  "thumb_image_path",
  "banner_path",
  "game_build",
  "highlights",
  "download_count",
  "like_count",
  "published_at",
  "current_version_id",
];

const card = (listing: Row): Row =>
  structuredClone(Object.fromEntries(LISTING_CARD_COLUMNS.map((c) => [c, listing[c] ?? null])));

function openable(listing: Row, who: Who): boolean {
  return (
    (["public", "unlisted"].includes(listing.visibility as string) &&
      listing.moderation_state === "visible") ||
    listing.user_id === who.userId
  );
}

const newestFirst = (a: Row, b: Row) =>
  Date.parse(b.created_at as string) - Date.parse(a.created_at as string);

function signedIn(who: Who, fn: string): void {
  if (who.role === "anon") refuse("42501", `permission denied for function ${fn}`);
}

function listingsOf(db: Database, table: "saved_profiles" | "profile_likes", who: Who): Row[] {
  signedIn(who, table === "saved_profiles" ? "my_saved_listings" : "my_liked_listings");
  return db
    .rows(table)
    .filter((r) => r.user_id === who.userId)
    .sort(newestFirst)
    .map((r) => db.rows("published_profiles").find((p) => p.id === r.profile_id))
    .filter((p): p is Row => p !== undefined && mayReachListing(db, p.id, who.userId))
    .map(card);
}

/** The listing a link name opens for the caller, noting a signed-in account's visit. */
function bySlug(db: Database, slug: unknown, who: Who): Row | undefined {
  const name = typeof slug === "string" ? slug.trim().toLowerCase() : "";
  const listing = db.rows("published_profiles").find((p) => p.slug === name && openable(p, who));
  if (listing && who.userId !== null && listing.visibility === "unlisted")
    db.linkVisits.add(`${who.userId}/${String(listing.id)}`);
  return listing;
}

function hasCreatorPage(db: Database, account: unknown): boolean {
  return db
    .rows("published_profiles")
    .some(
      (p) => p.user_id === account && p.visibility === "public" && p.moderation_state === "visible",
    );
}

const personName = (db: Database, id: unknown) => {
  const profile = db.rows("user_profiles").find((p) => p.user_id === id);
  return {
    profile,
    name: typeof profile?.display_name === "string" ? profile.display_name.trim() : "",
  };
};

/** Listing details, release and current release written together (backend/migrations/0007_publish.sql and 0010_link_names.sql). */
function publishRelease(args: Row, who: Who, db: Database): Row[] {
  const listing = (args.p_listing ?? {}) as Row;
  const release = (args.p_release ?? {}) as Row;
  if (listing.visibility !== "unlisted" && listing.visibility !== "public")
    refuse("22023", "A release is published as unlisted or public.");
  const details: Row = {
    name: listing.name,
    summary: listing.summary ?? "",
    description: listing.description ?? "",
    tags: listing.tags ?? [],
    game_version: listing.game_version,
    highlights: listing.highlights ?? [],
    ...("banner_path" in listing ? { banner_path: listing.banner_path } : {}),
  };
  let id = typeof listing.id === "string" && listing.id !== "" ? listing.id : null;
  const library =
    typeof listing.library_id === "string" && listing.library_id !== "" ? listing.library_id : null;
  // The first publish of a UI is an upsert: the caller's listing of the UI is the one written.
  const ownOfUi = () =>
    library === null
      ? null
      : ((db.statement(
          {
            table: "published_profiles",
            action: "select",
            filters: [
              { kind: "eq", column: "user_id", value: who.userId },
              { kind: "eq", column: "library_id", value: library },
            ],
          },
          who,
        )[0]?.id as string | undefined) ?? null);
  id ??= ownOfUi();
  let existing = id !== null;
  const byId = { kind: "eq" as const, column: "id", value: id };
  if (id === null) {
    for (const slug of (listing.slugs as string[] | undefined) ?? []) {
      try {
        const [row] = db.statement(
          {
            table: "published_profiles",
            action: "insert",
            rows: [
              {
                ...details,
                user_id: who.userId,
                library_id: listing.library_id ?? null,
                slug,
                visibility: "draft",
              },
            ],
          },
          who,
        );
        id = row!.id as string;
        break;
      } catch (error) {
        if (!(error instanceof Refusal) || error.error.code !== "23505") throw error;
        id = ownOfUi();
        if (id !== null) {
          existing = true;
          break;
        }
      }
    }
    if (id === null)
      refuse(
        "23505",
        'duplicate key value violates unique constraint "published_profiles_slug_key"',
        "Every link name offered is taken.",
      );
    byId.value = id;
  }
  if (existing) {
    const changed = db.statement(
      { table: "published_profiles", action: "update", rows: [details], filters: [byId] },
      who,
    );
    if (changed.length === 0) refuse("P0002", "The listing was not found.");
  }
  const [written] = db.statement(
    {
      table: "profile_versions",
      action: "insert",
      rows: [{ ...release, profile_id: id, user_id: who.userId }],
    },
    who,
  );
  db.statement(
    {
      table: "published_profiles",
      action: "update",
      rows: [{ visibility: listing.visibility, current_version_id: written!.id }],
      filters: [byId],
    },
    who,
  );
  return [{ listing_id: id, release_id: written!.id }];
}

export const procedures: Record<string, Procedure> = {
  publish_release: publishRelease,
  profile_by_slug: (args, who, db) => {
    const listing = bySlug(db, args.p_slug, who);
    return listing ? [card(listing)] : [];
  },
  releases_by_slug: (args, who, db) => {
    const listing = bySlug(db, args.p_slug, who);
    if (!listing) return [];
    return db
      .rows("profile_versions")
      .filter((v) => v.profile_id === listing.id)
      .sort(newestFirst)
      .map((v) => structuredClone(v));
  },
  listing_updates: (args, who, db) => {
    const given = (args.p_slugs as string[] | null) ?? [];
    if (given.length > 200)
      refuse("22023", `listing_updates takes at most 200 link names, not ${given.length}`);
    const slugs = given.map((s) => s.trim().toLowerCase());
    return db
      .rows("published_profiles")
      .filter((p) => slugs.includes(p.slug as string) && openable(p, who))
      .sort((a, b) => ((a.slug as string) < (b.slug as string) ? -1 : 1))
      .map((p) => {
        const release = db.rows("profile_versions").find((v) => v.id === p.current_version_id);
        return {
          slug: p.slug,
          name: p.name,
          current_version_id: p.current_version_id ?? null,
          version: release?.version ?? null,
          published_at: release?.created_at ?? null,
        };
      });
  },
  top_creators: (args, _who, db) => {
    const limit = Math.min(Math.max(Number(args.p_limit ?? 10) || 10, 1), 50);
    const byAuthor = new Map<string, Row>();
    for (const p of db.rows("published_profiles")) {
      if (p.visibility !== "public" || p.moderation_state !== "visible") continue;
      const id = p.user_id as string;
      const known = byAuthor.get(id) ?? {
        creator_id: id,
        name: p.author_name ?? "",
        avatar_url: p.author_avatar_url ?? null,
        follower_count: p.author_follower_count ?? 0,
        public_count: 0,
        downloads: 0,
      };
      known.public_count = (known.public_count as number) + 1;
      known.downloads = (known.downloads as number) + ((p.download_count as number) ?? 0);
      byAuthor.set(id, known);
    }
    return [...byAuthor.values()]
      .sort(
        (a, b) =>
          (b.downloads as number) - (a.downloads as number) ||
          (b.public_count as number) - (a.public_count as number) ||
          ((a.creator_id as string) < (b.creator_id as string) ? -1 : 1),
      )
      .slice(0, limit);
  },
  my_gone_listings: (_args, who, db) => {
    signedIn(who, "my_gone_listings");
    return db
      .rows("gone_kept_listings")
      .filter((g) => g.user_id === who.userId)
      .sort((a, b) => Date.parse(b.gone_at as string) - Date.parse(a.gone_at as string))
      .map(({ profile_id, kind, name, gone_at }) => ({ profile_id, kind, name, gone_at }));
  },
  forget_gone_listings: (args, who, db) => {
    signedIn(who, "forget_gone_listings");
    const ids = (args.p_profile_ids as string[] | null) ?? [];
    if (ids.length > 200)
      refuse("22023", `forget_gone_listings takes at most 200 listings, not ${ids.length}`);
    const rows = db.rows("gone_kept_listings");
    const doomed = rows.filter(
      (g) =>
        g.user_id === who.userId && g.kind === args.p_kind && ids.includes(g.profile_id as string),
    );
    for (const row of doomed) rows.splice(rows.indexOf(row), 1);
    return [];
  },
  my_saved_listings: (_args, who, db) => listingsOf(db, "saved_profiles", who),
  my_liked_listings: (_args, who, db) => listingsOf(db, "profile_likes", who),
  my_followers: (_args, who, db) => {
    signedIn(who, "my_followers");
    return db
      .rows("creator_follows")
      .filter((f) => f.creator_id === who.userId)
      .sort(newestFirst)
      .map((f) => {
        const { profile, name } = personName(db, f.follower_id);
        const hasPage = hasCreatorPage(db, f.follower_id);
        return {
          user_id: f.follower_id,
          name,
          handle: profile?.handle ?? null,
          avatar_url: profile?.avatar_url ?? null,
          followed_at: f.created_at,
          has_page: hasPage,
        };
      });
  },
  creator_following: (args, _who, db) =>
    db
      .rows("creator_follows")
      .filter((f) => f.follower_id === args.p_creator_id && hasCreatorPage(db, f.creator_id))
      .sort(newestFirst)
      .map((f) => {
        const { profile, name } = personName(db, f.creator_id);
        return {
          user_id: f.creator_id,
          name,
          handle: profile?.handle ?? null,
          avatar_url: profile?.avatar_url ?? null,
          followed_at: f.created_at,
        };
      }),
};
