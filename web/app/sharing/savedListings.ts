/**
 * A signed-in user's saved listings (bookmarks, link-only listings too) and the named lists they
 * sort them into. Every read and change names the user: the backend also refuses other
 * accounts' rows, but the request never asks for them.
 */
import { getBackendClient, type BackendClient } from "../backend/index";
import { BackendFailure, type BackendError } from "../backend/client";
import { LIMITS } from "../backend/limits";
import { isRecord } from "../shape";
import { readListingRows, type PublishedListing } from "./profilePublishing";

export type UiCollection = { id: string; name: string; createdAt: string };

export const LIST_NAME_MAX = LIMITS.collection_name;
export const listNameMessage = (max: number = LIST_NAME_MAX) =>
  `A list needs a name of at most ${max} characters.`;
export const LISTS_BAD_SHAPE = "The list of lists has an unexpected shape.";
export const LIST_ITEMS_BAD_SHAPE = "The list contents have an unexpected shape.";
export const SAVED_IDS_BAD_SHAPE = "The saved list has an unexpected shape.";
export const NEW_LIST_BAD_SHAPE = "The new list came back in an unexpected shape.";

type Answer = { data: unknown; error: BackendError | null };

/** The data of an answer, or its refusal thrown with the backend's code and message. */
export function check(answer: Answer): unknown {
  if (answer.error) throw new BackendFailure(answer.error);
  return answer.data;
}

const isText = (value: unknown): value is string => typeof value === "string";

/** The trimmed name of a list, or the refusal of one that is blank or too long. */
export function checkListName(name: string): string {
  const trimmed = name.trim();
  if (trimmed === "" || trimmed.length > LIST_NAME_MAX) throw new Error(listNameMessage());
  return trimmed;
}

export async function readSavedListings(
  client: BackendClient = getBackendClient(),
): Promise<PublishedListing[]> {
  return readListingRows(check(await client.rpc("my_saved_listings")));
}

export async function readLikedListings(
  client: BackendClient = getBackendClient(),
): Promise<PublishedListing[]> {
  return readListingRows(check(await client.rpc("my_liked_listings")));
}

/** A saved or liked listing that went, as the backend kept its name; the kind says which tab. */
export type GoneListing = { id: string; kind: "saved" | "liked"; name: string };

const MISSING_PROCEDURE = new Set(["PGRST202", "42883"]);

/** The caller's saved and liked listings that went since they were told; none on an earlier schema. */
export async function readGoneListings(
  client: BackendClient = getBackendClient(),
): Promise<GoneListing[]> {
  const answer = await client.rpc("my_gone_listings");
  if (answer.error && MISSING_PROCEDURE.has(answer.error.code)) return [];
  const data = check(answer);
  if (!Array.isArray(data)) return [];
  return data.flatMap((row) =>
    isRecord(row) &&
    isText(row.profile_id) &&
    isText(row.name) &&
    (row.kind === "saved" || row.kind === "liked")
      ? [{ id: row.profile_id, kind: row.kind, name: row.name }]
      : [],
  );
}

/** The player was told of these: the backend need not name them again. */
export async function forgetGoneListings(
  kind: "saved" | "liked",
  ids: readonly string[],
  client: BackendClient = getBackendClient(),
): Promise<void> {
  if (ids.length === 0) return;
  const answer = await client.rpc("forget_gone_listings", {
    p_kind: kind,
    p_profile_ids: ids.slice(0, 200),
  });
  if (answer.error && MISSING_PROCEDURE.has(answer.error.code)) return;
  check(answer);
}

export async function readSavedListingIds(
  userId: string,
  client: BackendClient = getBackendClient(),
): Promise<Set<string>> {
  const data = check(
    await client.from("saved_profiles").select("profile_id").eq("user_id", userId),
  );
  if (!Array.isArray(data)) throw new Error(SAVED_IDS_BAD_SHAPE);
  return new Set(
    data.flatMap((row) => (isRecord(row) && isText(row.profile_id) ? [row.profile_id] : [])),
  );
}

function collectionOf(row: unknown): UiCollection | null {
  if (!isRecord(row) || !isText(row.id) || !isText(row.name) || !isText(row.created_at))
    return null;
  return { id: row.id, name: row.name, createdAt: row.created_at };
}

export async function readCollections(
  userId: string,
  client: BackendClient = getBackendClient(),
): Promise<UiCollection[]> {
  const data = check(
    await client
      .from("ui_collections")
      .select("id, name, created_at")
      .eq("user_id", userId)
      .order("name", { ascending: true }),
  );
  if (!Array.isArray(data)) throw new Error(LISTS_BAD_SHAPE);
  return data.map(collectionOf).filter((c): c is UiCollection => c !== null);
}

/** For each listing, the lists that hold it. */
export async function readCollectionItems(
  userId: string,
  client: BackendClient = getBackendClient(),
): Promise<Map<string, Set<string>>> {
  const data = check(
    await client
      .from("ui_collection_items")
      .select("collection_id, profile_id")
      .eq("user_id", userId),
  );
  if (!Array.isArray(data)) throw new Error(LIST_ITEMS_BAD_SHAPE);
  const holding = new Map<string, Set<string>>();
  for (const row of data) {
    if (!isRecord(row) || !isText(row.collection_id) || !isText(row.profile_id)) continue;
    const lists = holding.get(row.profile_id) ?? new Set<string>();
    lists.add(row.collection_id);
    holding.set(row.profile_id, lists);
  }
  return holding;
}

/** Saving twice keeps one row. */
export async function saveListing(
  userId: string,
  profileId: string,
  client: BackendClient = getBackendClient(),
): Promise<void> {
  check(
    await client
      .from("saved_profiles")
      .upsert(
        { user_id: userId, profile_id: profileId },
        { onConflict: "user_id,profile_id", ignoreDuplicates: true },
      ),
  );
}

/** The listing stays in the lists that hold it; only the bookmark goes. */
export async function unsaveListing(
  userId: string,
  profileId: string,
  client: BackendClient = getBackendClient(),
): Promise<void> {
  check(
    await client.from("saved_profiles").delete().eq("user_id", userId).eq("profile_id", profileId),
  );
}

export async function addCollection(
  userId: string,
  name: string,
  client: BackendClient = getBackendClient(),
): Promise<UiCollection> {
  const trimmed = checkListName(name);
  const data = check(
    await client
      .from("ui_collections")
      .insert({ user_id: userId, name: trimmed })
      .select("id, name, created_at"),
  );
  const created = collectionOf(Array.isArray(data) ? data[0] : data);
  if (!created) throw new Error(NEW_LIST_BAD_SHAPE);
  return created;
}

export async function renameCollection(
  userId: string,
  collectionId: string,
  name: string,
  client: BackendClient = getBackendClient(),
): Promise<void> {
  const trimmed = checkListName(name);
  check(
    await client
      .from("ui_collections")
      .update({ name: trimmed })
      .eq("id", collectionId)
      .eq("user_id", userId),
  );
}

/** The list and its items go; the listings in it stay saved. */
export async function removeCollection(
  userId: string,
  collectionId: string,
  client: BackendClient = getBackendClient(),
): Promise<void> {
  check(await client.from("ui_collections").delete().eq("id", collectionId).eq("user_id", userId));
}

/** A listing put in a list is saved too. */
export async function addToCollection(
  userId: string,
  collectionId: string,
  profileId: string,
  client: BackendClient = getBackendClient(),
): Promise<void> {
  await saveListing(userId, profileId, client);
  check(
    await client
      .from("ui_collection_items")
      .upsert(
        { collection_id: collectionId, user_id: userId, profile_id: profileId },
        { onConflict: "collection_id,profile_id", ignoreDuplicates: true },
      ),
  );
}

export async function removeFromCollection(
  userId: string,
  collectionId: string,
  profileId: string,
  client: BackendClient = getBackendClient(),
): Promise<void> {
  check(
    await client
      .from("ui_collection_items")
      .delete()
      .eq("collection_id", collectionId)
      .eq("profile_id", profileId)
      .eq("user_id", userId),
  );
}
