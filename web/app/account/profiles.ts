/**
 * The account's public profile: one row of `user_profiles`, created and
 * completed after every sign-in, saved for the creator page, and built from the
 * account alone whenever the table cannot be used.
 */
import { BackendFailure, type Account, type BackendClient, type Row } from "../backend/client";
import { errorMessage, isNetworkError } from "../errors";
import { logger } from "../logger";

export type UserProfile = {
  user_id: string;
  display_name: string | null;
  avatar_url: string | null;
  banner_url: string | null;
  bio: string;
  handle: string | null;
  link_twitch: string | null;
  link_youtube: string | null;
  link_twitter: string | null;
  link_discord: string | null;
  link_website: string | null;
  created_at: string;
  updated_at: string;
};

export type CreatorFields = Pick<
  UserProfile,
  | "banner_url"
  | "bio"
  | "handle"
  | "link_twitch"
  | "link_youtube"
  | "link_twitter"
  | "link_discord"
  | "link_website"
>;

export const CREATOR_FIELDS = [
  "banner_url",
  "bio",
  "handle",
  "link_twitch",
  "link_youtube",
  "link_twitter",
  "link_discord",
  "link_website",
] as const;

export function emptyCreatorFields(): CreatorFields {
  return {
    banner_url: null,
    bio: "",
    handle: null,
    link_twitch: null,
    link_youtube: null,
    link_twitter: null,
    link_discord: null,
    link_website: null,
  };
}

export const PROFILE_BASE_COLUMNS = "user_id, display_name, avatar_url, created_at, updated_at";
export const PROFILE_COLUMNS = `user_id, display_name, avatar_url, ${CREATOR_FIELDS.join(", ")}, created_at, updated_at`;

export type ProfileInput = {
  displayName: string | null;
  avatarUrl: string | null;
} & Partial<CreatorFields>;

type Failure = { code?: unknown; status?: unknown; message?: unknown };

const lower = (failure: unknown) => errorMessage(failure, "").toLowerCase();
const field = (failure: unknown, key: keyof Failure) =>
  failure && typeof failure === "object" ? (failure as Failure)[key] : undefined;

export function safeImageUrl(value: string | null | undefined): string | null {
  if (typeof value !== "string") return null;
  const trimmed = value.trim();
  if (trimmed === "" || /^data:/i.test(trimmed) || !/^https?:\/\//i.test(trimmed)) return null;
  return trimmed;
}

export function isPermissionError(failure: unknown): boolean {
  const status = field(failure, "status");
  const text = lower(failure);
  return (
    field(failure, "code") === "42501" ||
    status === 401 ||
    status === 403 ||
    text.includes("permission denied") ||
    text.includes("row-level security")
  );
}

export function isMissingColumnError(failure: unknown): boolean {
  const code = field(failure, "code");
  const text = lower(failure);
  return (
    code === "42703" ||
    code === "PGRST204" ||
    (text.includes("column") && (text.includes("does not exist") || text.includes("schema cache")))
  );
}

export function metadataText(account: Account | null | undefined, key: string): string | null {
  const value = account?.user_metadata?.[key];
  if (typeof value !== "string") return null;
  const trimmed = value.trim();
  return trimmed === "" ? null : trimmed;
}

export function emailLocalPart(email: string | null | undefined): string | null {
  if (typeof email !== "string") return null;
  const at = email.indexOf("@");
  const local = at === -1 ? email : email.slice(0, at);
  return local === "" ? null : local;
}

function nullableText(value: unknown): string | null {
  return typeof value === "string" ? value : null;
}

export function normalizeProfile(row: Row): UserProfile {
  const merged = { ...emptyCreatorFields(), ...row } as Row;
  return {
    user_id: nullableText(merged.user_id) ?? "",
    display_name: nullableText(merged.display_name),
    avatar_url: safeImageUrl(nullableText(merged.avatar_url)),
    banner_url: safeImageUrl(nullableText(merged.banner_url)),
    bio: typeof merged.bio === "string" ? merged.bio : "",
    handle: nullableText(merged.handle),
    link_twitch: nullableText(merged.link_twitch),
    link_youtube: nullableText(merged.link_youtube),
    link_twitter: nullableText(merged.link_twitter),
    link_discord: nullableText(merged.link_discord),
    link_website: nullableText(merged.link_website),
    created_at: nullableText(merged.created_at) ?? "",
    updated_at: nullableText(merged.updated_at) ?? "",
  };
}

export function derivedProfile(
  account: Account,
  name: string | null = null,
  picture: string | null = null,
): UserProfile {
  const createdAt = account.created_at;
  return {
    ...emptyCreatorFields(),
    user_id: account.id,
    display_name: name ?? metadataText(account, "display_name") ?? emailLocalPart(account.email),
    avatar_url: safeImageUrl(picture) ?? safeImageUrl(metadataText(account, "avatar_url")),
    created_at: createdAt,
    updated_at:
      typeof account.updated_at === "string" && account.updated_at !== ""
        ? account.updated_at
        : createdAt,
  };
}

export async function fetchUserProfile(
  client: BackendClient,
  userId: string,
): Promise<UserProfile | null> {
  const full = await client
    .from("user_profiles")
    .select(PROFILE_COLUMNS)
    .eq("user_id", userId)
    .maybeSingle();
  if (!full.error) return full.data ? normalizeProfile(full.data) : null;
  if (!isMissingColumnError(full.error)) throw new BackendFailure(full.error);
  const base = await client
    .from("user_profiles")
    .select(PROFILE_BASE_COLUMNS)
    .eq("user_id", userId)
    .maybeSingle();
  if (base.error) throw new BackendFailure(base.error);
  return base.data ? normalizeProfile({ ...emptyCreatorFields(), ...base.data }) : null;
}

/** The profile bootstrap: read the row, fill a missing name and picture, or create it. */
export async function ensureUserProfile(
  client: BackendClient,
  account: Account,
  givenName: string | null,
): Promise<UserProfile> {
  const name = givenName ?? metadataText(account, "display_name") ?? emailLocalPart(account.email);
  const picture = safeImageUrl(metadataText(account, "avatar_url"));

  let row: UserProfile | null;
  try {
    row = await fetchUserProfile(client, account.id);
  } catch (failure) {
    if (isPermissionError(failure)) return derivedProfile(account, name, picture);
    throw failure;
  }

  if (row) {
    const fill: Row = {};
    if (row.display_name === null && name !== null) fill.display_name = name;
    if (row.avatar_url === null && picture !== null) fill.avatar_url = picture;
    if (Object.keys(fill).length === 0) return row;
    const { error } = await client.from("user_profiles").update(fill).eq("user_id", account.id);
    if (error && !isPermissionError(error)) throw new BackendFailure(error);
    return { ...row, ...fill };
  }

  const inserted = await client
    .from("user_profiles")
    .upsert(
      { user_id: account.id, display_name: name, avatar_url: picture },
      { onConflict: "user_id", ignoreDuplicates: true },
    );
  if (inserted.error && !isPermissionError(inserted.error))
    throw new BackendFailure(inserted.error);

  try {
    const again = await fetchUserProfile(client, account.id);
    if (again) return again;
  } catch (failure) {
    if (!isPermissionError(failure)) throw failure;
  }
  return derivedProfile(account, name, picture);
}

/** Drops a picture kept as a data: address in the account's metadata (an old build stored them there). */
export async function clearLegacyAvatar(client: BackendClient, account: Account): Promise<Account> {
  const avatar = account.user_metadata?.avatar_url;
  if (typeof avatar !== "string" || !/^data:/i.test(avatar.trim())) return account;
  const { data, error } = await client.auth.updateUser({ data: { avatar_url: null } });
  if (error) {
    if (isNetworkError(error)) {
      logger.warn("Skipping legacy avatar metadata cleanup due network issue.");
      return account;
    }
    throw error;
  }
  return data.user ?? account;
}

export async function mirrorProfileToAccount(
  client: BackendClient,
  name: string | null,
  picture: string | null,
): Promise<void> {
  await client.auth.updateUser({
    data: { display_name: name, full_name: name, name, avatar_url: picture },
  });
}

export const PROFILE_NO_ROW =
  "Profile could not be saved: the database accepted the request but stored no row.";
export const PROFILE_REFUSED =
  "Profile could not be saved: the database rejected the request (permission denied).";
export const PROFILE_UNREACHABLE =
  "Profile could not be saved: Supabase is unreachable. The new values are only applied locally until the connection works again.";
export const PROFILE_OLD_DATABASE =
  "Your name and picture were saved. The banner, handle, description and links cannot be stored until the database has their columns.";

export class ProfileSaveError extends Error {
  constructor(
    message: string,
    readonly fallback: UserProfile | null,
  ) {
    super(message);
  }
}

/**
 * Saves the profile row: the name, the picture and whichever creator fields
 * the input carries. Answers the saved profile and, for a database that lacks
 * the creator columns, the notice that says so.
 */
export async function saveUserProfile(
  client: BackendClient,
  account: Account,
  input: ProfileInput,
): Promise<{ profile: UserProfile; notice: string | null }> {
  const picture = safeImageUrl(input.avatarUrl);
  const row: Row = { user_id: account.id, display_name: input.displayName, avatar_url: picture };
  for (const key of CREATOR_FIELDS) if (key in input) row[key] = input[key];
  const local = () => derivedProfile(account, input.displayName, picture);

  let rows: Row[] | null;
  let notice: string | null = null;
  try {
    const saved = await client
      .from("user_profiles")
      .upsert(row, { onConflict: "user_id" })
      .select(PROFILE_COLUMNS);
    if (saved.error) throw new BackendFailure(saved.error);
    rows = saved.data;
  } catch (failure) {
    if (isNetworkError(failure)) {
      logger.warn("Profile upsert network failure, applying local fallback profile.");
      throw new ProfileSaveError(PROFILE_UNREACHABLE, local());
    }
    if (isPermissionError(failure)) throw new ProfileSaveError(PROFILE_REFUSED, null);
    if (!isMissingColumnError(failure)) throw failure;
    logger.warn("Saving the creator fields failed; the database predates them.");
    const basic = await client
      .from("user_profiles")
      .upsert(
        { user_id: account.id, display_name: input.displayName, avatar_url: picture },
        { onConflict: "user_id" },
      )
      .select(PROFILE_BASE_COLUMNS);
    if (basic.error) {
      if (isNetworkError(basic.error)) {
        logger.warn("Profile upsert network failure, applying local fallback profile.");
        throw new ProfileSaveError(PROFILE_UNREACHABLE, local());
      }
      throw new BackendFailure(basic.error);
    }
    rows = (basic.data ?? []).map((r) => ({ ...emptyCreatorFields(), ...r }));
    notice = PROFILE_OLD_DATABASE;
  }

  const first = rows?.[0];
  if (!first) throw new ProfileSaveError(PROFILE_NO_ROW, local());
  const profile = normalizeProfile(first);
  await mirrorProfileToAccount(
    client,
    profile.display_name,
    safeImageUrl(profile.avatar_url),
  ).catch(() => {});
  return { profile, notice };
}
