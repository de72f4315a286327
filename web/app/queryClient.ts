import {
  QueryClient,
  type Query,
  type QueryKey,
  type RefetchOptions,
  type RefetchQueryFilters,
} from "@tanstack/react-query";

const firstFetchOut = (query: Query) =>
  query.state.data === undefined && query.state.fetchStatus === "fetching";

const refetched = (query: Query) => !query.isDisabled() && !query.isStatic();

/**
 * The data cache. A refetch after a change (an invalidation's too) also starts afresh a query's
 * first fetch that is still out: that answer may have been read before the change, and the
 * library lets it stand, restarting only fetches of queries that already hold data (a save made
 * while the saved ids were first read showed as not saved). Whoever waits for the first fetch
 * gets the new one's answer.
 */
export class DataCache extends QueryClient {
  override async refetchQueries<TTaggedQueryKey extends QueryKey = QueryKey>(
    filters?: RefetchQueryFilters<TTaggedQueryKey>,
    options?: RefetchOptions,
  ): Promise<void> {
    const held: Query[] = [];
    if (options?.cancelRefetch !== false)
      for (const query of this.getQueryCache().findAll(filters)) {
        if (!firstFetchOut(query) || !refetched(query)) continue;
        void query.cancel({ revert: true, silent: true });
        // An answer already taken cannot be called back: it is kept, then asked for again.
        if (firstFetchOut(query)) held.push(query);
      }
    await super.refetchQueries(filters, options);
    if (held.length > 0)
      await super.refetchQueries({ predicate: (query) => held.includes(query) }, options);
  }
}

/**
 * A settled mutation no page shows any more is dropped at once: nothing reads one back (a page
 * that comes back starts from a fresh one), and the export's size estimates and the scans carry
 * thousands of paths or a whole installation's files, which the library would otherwise keep for
 * minutes after the wizard that asked for them was left.
 */
export function createQueryClient(): QueryClient {
  return new DataCache({
    defaultOptions: {
      queries: { refetchOnWindowFocus: false, retry: 1, staleTime: 30_000 },
      mutations: { retry: false, gcTime: 0 },
    },
  });
}
