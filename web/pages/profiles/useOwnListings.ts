import { useMutation, useQuery, useQueryClient, type QueryClient } from "@tanstack/react-query";
import { isBackendConfigured } from "../../app/backend";
import { queryKeys } from "../../app/queryKeys";
import { useAuthContext } from "../../app/session";
import { setListingVisibility, takeDownListing } from "../../app/sharing/listingWrites";
import { listOwnListings, type Visibility } from "../../app/sharing/accountListings";

export function refreshListingCaches(client: QueryClient): Promise<unknown> {
  return Promise.all(
    queryKeys.publishedListings().map((queryKey) => client.invalidateQueries({ queryKey })),
  );
}

/** The signed-in author's listings, and where they appear. */
export function useOwnListings() {
  const client = useQueryClient();
  const userId = useAuthContext().user?.id ?? null;
  const available = isBackendConfigured() && userId !== null;
  const listings = useQuery({
    queryKey: queryKeys.ownPublications(userId),
    queryFn: () => listOwnListings(userId ?? ""),
    enabled: available,
    retry: false,
  });
  const setVisibility = useMutation({
    mutationFn: ({ id, visibility }: { id: string; visibility: Visibility }) =>
      setListingVisibility(id, visibility),
    onSuccess: () => refreshListingCaches(client),
  });
  const unpublish = useMutation({
    mutationFn: (id: string) => takeDownListing(id),
    onSuccess: () => refreshListingCaches(client),
  });
  return { available, signedIn: userId !== null, listings, setVisibility, unpublish };
}
