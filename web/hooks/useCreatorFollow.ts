/**
 * Whether the signed-in user follows a creator, and the follow lists of a creator page. Nothing
 * is read about following oneself, and the followers of somebody else are never read.
 */
import { useMutation, useQuery, useQueryClient, type QueryClient } from "@tanstack/react-query";
import { isBackendConfigured } from "../app/backend";
import { queryKeys } from "../app/queryKeys";
import { useAuthContext } from "../app/session";
import {
  FOLLOW_NEEDS_SIGN_IN,
  followCreator,
  isFollowingCreator,
  readCreatorFollowing,
  readFollowedCreatorIds,
  readMyFollowers,
  unfollowCreator,
} from "../app/sharing/creatorFollows";

/** After a follow or unfollow: the follower counts on listings and every follow list change. */
export async function refreshAfterFollowing(
  queryClient: QueryClient,
  creatorId: string,
  following: boolean,
): Promise<void> {
  queryClient.setQueryData(queryKeys.creatorFollow(creatorId), following);
  await Promise.all(
    [
      ...queryKeys.publishedListings(),
      queryKeys.followedCreatorIdsAll(),
      queryKeys.followListsAll(),
      ["my-followers"],
    ].map((queryKey) => queryClient.invalidateQueries({ queryKey })),
  );
}

export function useCreatorFollow(creatorId: string | null) {
  const queryClient = useQueryClient();
  const auth = useAuthContext();
  const userId = auth.user?.id ?? null;
  const signedIn = isBackendConfigured() && userId !== null;
  const creator = creatorId?.trim() ?? "";
  const available = creator !== "" && creator !== userId;
  const key = queryKeys.creatorFollow(creator);

  const state = useQuery({
    queryKey: key,
    queryFn: () => isFollowingCreator(creator),
    enabled: signedIn && available,
    retry: false,
  });
  const following = state.data ?? false;

  const toggle = useMutation({
    mutationFn: async (): Promise<boolean> => {
      if (!signedIn || userId === null) throw new Error(FOLLOW_NEEDS_SIGN_IN);
      if (following) {
        await unfollowCreator(creator);
        return false;
      }
      await followCreator(creator, userId);
      return true;
    },
    onSuccess: (now) => refreshAfterFollowing(queryClient, creator, now),
  });

  return { following, toggle, signedIn, available };
}

/** The creators the signed-in user follows, for "From creators you follow". */
export function useFollowedCreatorIds() {
  const auth = useAuthContext();
  const userId = auth.user?.id ?? null;
  return useQuery({
    queryKey: queryKeys.followedCreatorIds(userId),
    queryFn: () => readFollowedCreatorIds(),
    enabled: isBackendConfigured() && userId !== null,
    retry: false,
  });
}

/** Who follows the user (on the user's own page only), and whom a creator follows. */
export function useFollowLists(creatorId: string | null, isSelf: boolean) {
  const auth = useAuthContext();
  const userId = auth.user?.id ?? null;
  const configured = isBackendConfigured();
  const creator = creatorId?.trim() ?? "";
  const followers = useQuery({
    queryKey: queryKeys.myFollowers(userId),
    queryFn: () => readMyFollowers(),
    enabled: configured && isSelf && userId !== null && creator === userId,
    staleTime: 60_000,
    retry: false,
  });
  const following = useQuery({
    queryKey: queryKeys.creatorFollowing(creator),
    queryFn: () => readCreatorFollowing(creator),
    enabled: configured && creator !== "",
    staleTime: 60_000,
    retry: false,
  });
  return { followers, following };
}
