/** A creator's listings: searched, filtered by tag and game version, sorted, as a grid or a list. */
import { navigationStore } from "../../app/navigation";
import { gameVersionLabel } from "../../app/format/gameVersions";
import { SegmentedControl } from "../../components/controls";
import { PublishedProfileCard } from "../../components/listings";
import type { ListingRelease, PublishedListing } from "../../app/sharing/profilePublishing";
import {
  filterChoicesOf,
  isFiltering,
  newestIdOf,
  noListingsText,
  shownListings,
  type CreatorLayout,
  type CreatorPageAction,
  type CreatorPageState,
  type CreatorSort,
} from "./creatorModel";

type Props = {
  list: readonly PublishedListing[];
  own: boolean;
  state: CreatorPageState;
  dispatch: (action: CreatorPageAction) => void;
  releaseOf: (listing: PublishedListing) => ListingRelease | null | undefined;
};

export function CreatorListings({ list, own, state, dispatch, releaseOf }: Props) {
  const shown = shownListings(list, state);
  const newestId = newestIdOf(list);
  return (
    <>
      <Controls list={list} state={state} dispatch={dispatch} />
      {shown.length === 0 ? (
        <p className="muted-line">{noListingsText(isFiltering(state), own)}</p>
      ) : (
        <div className={state.layout === "grid" ? "listing-grid" : "listing-list"}>
          {shown.map((listing) => {
            const release = releaseOf(listing);
            return (
              <PublishedProfileCard
                key={listing.id}
                listing={listing}
                layout={state.layout}
                showAuthor={false}
                isNew={listing.id === newestId}
                version={release?.version ?? null}
                screenshots={release?.screenshotUrls ?? []}
                onOpen={() => navigationStore.getState().openPublishedProfile(listing.slug)}
              />
            );
          })}
        </div>
      )}
    </>
  );
}

function Controls({ list, state, dispatch }: Pick<Props, "list" | "state" | "dispatch">) {
  const { categories, games } = filterChoicesOf(list);
  return (
    <div className="explore-filter-row creator-controls">
      <input
        type="search"
        className="creator-search"
        placeholder="Search UIs..."
        aria-label="Search UIs..."
        value={state.search}
        onChange={(e) => dispatch({ type: "search", search: e.target.value })}
      />
      <select
        aria-label="Filter by what a UI is for"
        value={state.category}
        onChange={(e) => dispatch({ type: "category", category: e.target.value })}
      >
        <option value="">All categories</option>
        {categories.map((tag) => (
          <option key={tag} value={tag}>
            {tag}
          </option>
        ))}
      </select>
      <select
        aria-label="Filter by game version"
        value={state.game}
        onChange={(e) => dispatch({ type: "game", game: e.target.value })}
      >
        <option value="">All versions</option>
        {games.map((g) => (
          <option key={g} value={g}>
            {gameVersionLabel(g)}
          </option>
        ))}
      </select>
      <select
        aria-label="Sort UIs"
        value={state.sort}
        onChange={(e) => dispatch({ type: "sort", sort: e.target.value as CreatorSort })}
      >
        <option value="newest">Newest first</option>
        <option value="downloads">Most downloaded</option>
        <option value="name">Name (A–Z)</option>
      </select>
      <SegmentedControl<CreatorLayout>
        ariaLabel="How to lay the UIs out"
        value={state.layout}
        onChange={(layout) => dispatch({ type: "layout", layout })}
        options={[
          { value: "grid", label: "Grid" },
          { value: "list", label: "List" },
        ]}
      />
    </div>
  );
}
