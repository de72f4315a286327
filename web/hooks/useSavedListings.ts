/**
 * The signed-in user's saved and liked listings and named lists, as `SaveUiControl` and the
 * Saved and Liked tabs read and change them. Everything waits for a configured backend and a
 * signed-in user.
 */
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { isBackendConfigured } from "../app/backend";
import { queryKeys } from "../app/queryKeys";
import { useAuthContext } from "../app/session";
import { forgetKeptListing, noteKeptListing } from "../app/sharing/keptListings";
import {
  addCollection,
  addToCollection,
  readCollectionItems,
  readCollections,
  readGoneListings,
  readLikedListings,
  readSavedListingIds,
  readSavedListings,
  removeCollection,
  removeFromCollection,
  renameCollection,
  saveListing,
  unsaveListing,
} from "../app/sharing/savedListings";

const NOT_SIGNED_IN = "Sign in to save a UI.";

/** A listing to keep: its id, or its id with the name it goes by now (noted, in case it goes). */
export type SaveTarget = string | { profileId: string; name: string };
const targetId = (target: SaveTarget) => (typeof target === "string" ? target : target.profileId);

/**
 * `fresh`: read the saved and liked listings again on every mount, for the page where the player
 * looks for them (a listing taken down elsewhere meanwhile is then named, not shown as a card).
 */
export function useSavedListings({ fresh = false }: { fresh?: boolean } = {}) {
  const queryClient = useQueryClient();
  const auth = useAuthContext();
  const userId = auth.user?.id ?? null;
  const available = isBackendConfigured() && userId !== null;
  const user = () => {
    if (!available || userId === null) throw new Error(NOT_SIGNED_IN);
    return userId;
  };
  const refresh = (...keys: (readonly unknown[])[]) =>
    Promise.all(keys.map((queryKey) => queryClient.invalidateQueries({ queryKey })));
  const afterSaving = () =>
    refresh(
      queryKeys.savedListings(),
      queryKeys.savedListingIds(userId),
      queryKeys.uiCollectionItems(userId),
    );
  const afterLists = () => refresh(queryKeys.uiCollections(userId));

  const onMount = fresh ? ({ refetchOnMount: "always", staleTime: 0 } as const) : {};
  const saved = useQuery({
    queryKey: queryKeys.savedListings(),
    queryFn: () => readSavedListings(),
    enabled: available,
    retry: false,
    ...onMount,
  });
  const liked = useQuery({
    queryKey: queryKeys.likedListings(),
    queryFn: () => readLikedListings(),
    enabled: available,
    retry: false,
    ...onMount,
  });
  // what went since the player was last told, kept by the backend when a listing goes
  const gone = useQuery({
    queryKey: queryKeys.goneListings(userId),
    queryFn: () => readGoneListings(),
    enabled: available,
    retry: false,
    ...onMount,
  });
  const savedIdsQuery = useQuery({
    queryKey: queryKeys.savedListingIds(userId),
    queryFn: () => readSavedListingIds(user()),
    enabled: available,
    retry: false,
  });
  const collections = useQuery({
    queryKey: queryKeys.uiCollections(userId),
    queryFn: () => readCollections(user()),
    enabled: available,
    retry: false,
  });
  const items = useQuery({
    queryKey: queryKeys.uiCollectionItems(userId),
    queryFn: () => readCollectionItems(user()),
    enabled: available,
    retry: false,
  });

  const noteSaved = (who: string, target: SaveTarget) => {
    if (typeof target !== "string")
      noteKeptListing(who, "saved", { id: target.profileId, name: target.name });
  };
  const save = useMutation({
    mutationFn: async (target: SaveTarget) => {
      const who = user();
      await saveListing(who, targetId(target));
      noteSaved(who, target);
    },
    onSuccess: afterSaving,
  });
  const unsave = useMutation({
    mutationFn: async (profileId: string) => {
      await unsaveListing(user(), profileId);
      forgetKeptListing(user(), "saved", profileId);
    },
    onSuccess: afterSaving,
  });
  const addList = useMutation({
    mutationFn: (name: string) => addCollection(user(), name),
    onSuccess: afterLists,
  });
  const renameList = useMutation({
    mutationFn: ({ collectionId, name }: { collectionId: string; name: string }) =>
      renameCollection(user(), collectionId, name),
    onSuccess: afterLists,
  });
  const removeList = useMutation({
    mutationFn: (collectionId: string) => removeCollection(user(), collectionId),
    onSuccess: async () => {
      await afterLists();
      await refresh(queryKeys.uiCollectionItems(userId));
    },
  });
  const addTo = useMutation({
    mutationFn: async ({
      collectionId,
      profileId,
      name,
    }: {
      collectionId: string;
      profileId: string;
      name?: string;
    }) => {
      const who = user();
      // putting a listing in a list saves it too
      await addToCollection(who, collectionId, profileId);
      if (name !== undefined) noteSaved(who, { profileId, name });
    },
    onSuccess: afterSaving,
  });
  const removeFrom = useMutation({
    mutationFn: ({ collectionId, profileId }: { collectionId: string; profileId: string }) =>
      removeFromCollection(user(), collectionId, profileId),
    onSuccess: afterSaving,
  });

  return {
    available,
    saved,
    liked,
    gone: gone.data ?? [],
    savedIds: savedIdsQuery.data ?? new Set<string>(),
    collections,
    lists: collections.data ?? [],
    listsHolding: items.data ?? new Map<string, Set<string>>(),
    save,
    unsave,
    addList,
    renameList,
    removeList,
    addTo,
    removeFrom,
  };
}
