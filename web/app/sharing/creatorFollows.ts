/**
 * Following creators. `creator_follows` is read and changed by the creator alone: the backend
 * limits both to the caller's own follows, so reading every row gives the creators the caller
 * follows.
 */
import { getBackendClient, type BackendClient } from "../backend/index";
import { isRecord } from "../shape";
import { check } from "./savedListings";

export type FollowPerson = {
  userId: string;
  name: string;
  handle: string | null;
  avatarUrl: string | null;
  followedAt: string | null;
  hasPage: boolean;
};

export const FOLLOW_NEEDS_SIGN_IN = "Sign in to follow a creator.";
const UNNAMED = "Ondri user";

const isText = (value: unknown): value is string => typeof value === "string";
const textOrNull = (value: unknown) => (isText(value) ? value : null);

/** Procedure rows as people; followed creators always have a page, followers when they say so. */
export function readFollowPeople(rows: unknown, followers: boolean): FollowPerson[] {
  if (!Array.isArray(rows)) return [];
  return rows.flatMap((row): FollowPerson[] => {
    if (!isRecord(row) || !isText(row.user_id) || row.user_id === "") return [];
    const name = isText(row.name) ? row.name.trim() : "";
    return [
      {
        userId: row.user_id,
        name: name === "" ? UNNAMED : name,
        handle: textOrNull(row.handle),
        avatarUrl: textOrNull(row.avatar_url),
        followedAt: textOrNull(row.followed_at),
        hasPage: followers ? row.has_page === true : true,
      },
    ];
  });
}

export async function isFollowingCreator(
  creatorId: string,
  client: BackendClient = getBackendClient(),
): Promise<boolean> {
  const data = check(
    await client.from("creator_follows").select("creator_id").eq("creator_id", creatorId).limit(1),
  );
  return Array.isArray(data) && data.length > 0;
}

export async function readFollowedCreatorIds(
  client: BackendClient = getBackendClient(),
): Promise<string[]> {
  const data = check(await client.from("creator_follows").select("creator_id"));
  if (!Array.isArray(data)) return [];
  return data.flatMap((row) =>
    isRecord(row) && isText(row.creator_id) && row.creator_id !== "" ? [row.creator_id] : [],
  );
}

export async function followCreator(
  creatorId: string,
  userId: string,
  client: BackendClient = getBackendClient(),
): Promise<void> {
  check(
    await client.from("creator_follows").insert({ creator_id: creatorId, follower_id: userId }),
  );
}

export async function unfollowCreator(
  creatorId: string,
  client: BackendClient = getBackendClient(),
): Promise<void> {
  check(await client.from("creator_follows").delete().eq("creator_id", creatorId));
}

/** Who follows the signed-in user. */
export async function readMyFollowers(
  client: BackendClient = getBackendClient(),
): Promise<FollowPerson[]> {
  return readFollowPeople(check(await client.rpc("my_followers")), true);
}

/** Whom a creator follows. */
export async function readCreatorFollowing(
  creatorId: string,
  client?: BackendClient,
): Promise<FollowPerson[]> {
  if (creatorId.trim() === "") return [];
  const backend = client ?? getBackendClient();
  return readFollowPeople(
    check(await backend.rpc("creator_following", { p_creator_id: creatorId })),
    false,
  );
}
