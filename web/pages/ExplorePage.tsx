import { useState } from "react";
import { Search, Share2, X } from "lucide-react";
import { navigationStore } from "../app/navigation";
import { usePageTitle } from "../app/pageTitle";
import { Button } from "../components/Button";
import { AppStateNotice, FailureAlert } from "../components/controls";
import { FollowButton } from "../components/FollowButton";
import { AuthorPicture, PublishedProfileCard, TagChip } from "../components/listings";
import { GAME_VERSION_OPTIONS } from "../app/format/gameVersions";
import { NO_CLASS_TAG, classTags, contentTags, tagGroups, tagsForGame } from "../components/tags";
import { explorePageSize, type PublishedListing } from "../app/sharing/profilePublishing";
import {
  useCurrentReleases,
  useExploreProfiles,
  useFollowedCreatorListings,
  useTopCreators,
} from "../hooks/useExploreProfiles";
import { PageContainer, PageHeader } from "../components/Page";
import {
  categorySection,
  creatorFigures,
  emptyFilters,
  exploreSections,
  isFiltering,
  keepClassFor,
  queryTags,
  creatorRanking,
  resultsText,
  type ExploreFilters,
  type ExploreSections,
  type RankedListing,
} from "./explore/exploreSections";
import "./explore/explore.css";

const NO_BACKEND =
  "Explore needs the Ondri backend. Everything else in this app works without it — your profiles, backups, imports and exports are all local.";

const open = (listing: PublishedListing) =>
  navigationStore.getState().openPublishedProfile(listing.slug);

function Section({
  title,
  subtitle,
  children,
}: {
  title: string;
  subtitle: string;
  children: React.ReactNode;
}) {
  return (
    <section className="explore-section" aria-label={title}>
      <header className="explore-section-header">
        <h2 className="panel-title">{title}</h2>
        <p className="panel-description">{subtitle}</p>
      </header>
      {children}
    </section>
  );
}

function CardGrid({
  listings,
  large = false,
}: {
  listings: readonly (PublishedListing | RankedListing)[];
  large?: boolean;
}) {
  const entries = listings.map((entry) =>
    "listing" in entry ? entry : { listing: entry, rank: null },
  );
  const releaseOf = useCurrentReleases(entries.map((e) => e.listing));
  return (
    <div className={large ? "listing-grid listing-grid-large" : "listing-grid"}>
      {entries.map(({ listing, rank }) => {
        const release = releaseOf(listing);
        return (
          <PublishedProfileCard
            key={listing.id}
            listing={listing}
            rank={rank}
            version={release?.version ?? null}
            screenshots={release?.screenshotUrls ?? []}
            onOpen={() => open(listing)}
          />
        );
      })}
    </div>
  );
}

function TopCreators({ listings }: { listings: readonly PublishedListing[] }) {
  const ranked = useTopCreators();
  // until the backend's count is in, the rows wait rather than show the page's
  if (ranked.isPending) return <aside className="card top-creators" aria-label="Top creators" />;
  const { creators, ranks } = creatorRanking(ranked.data, listings);
  return (
    <aside className="card top-creators" aria-label="Top creators">
      <h3 className="panel-title">Top creators</h3>
      <p className="panel-description">{ranks}</p>
      <ol>
        {creators.map((creator) => (
          <li key={creator.authorId}>
            <button
              type="button"
              className="link-button top-creator"
              onClick={() => navigationStore.getState().openCreatorProfile(creator.authorId)}
            >
              <AuthorPicture name={creator.name} url={creator.avatarUrl} size={28} />
              <span className="card-text">
                <span className="card-name">{creator.name}</span>
                <span className="card-byline">{creatorFigures(creator)}</span>
              </span>
            </button>
            <FollowButton creatorId={creator.authorId} />
          </li>
        ))}
      </ol>
    </aside>
  );
}

function CategorySection({ tag, filters }: { tag: string; filters: ExploreFilters }) {
  const query = useExploreProfiles({
    search: "",
    tags: [tag],
    gameVersion: filters.gameVersion || null,
    classTag: filters.classTag || null,
    sort: "trending",
  });
  const shown = categorySection(query.profiles);
  if (shown === null) return null;
  return (
    <Section title={`${tag} UIs`} subtitle="Most downloaded in this category">
      <CardGrid listings={shown} />
    </Section>
  );
}

function Filters({
  filters,
  setFilters,
}: {
  filters: ExploreFilters;
  setFilters: (next: ExploreFilters) => void;
}) {
  const offeredClasses = classTags.filter((tag) => tagsForGame(tag, filters.gameVersion));
  const select = (group: "role" | "style") => {
    const spec = tagGroups.find((g) => g.id === group)!;
    return (
      <label className="explore-filter">
        <span className="sr-only">{group === "role" ? "Filter by role" : "Filter by style"}</span>
        <select
          aria-label={group === "role" ? "Filter by role" : "Filter by style"}
          value={filters[group]}
          onChange={(e) => setFilters({ ...filters, [group]: e.target.value })}
        >
          <option value="">{spec.anyLabel}</option>
          {spec.tags.map((tag) => (
            <option key={tag} value={tag}>
              {tag}
            </option>
          ))}
        </select>
      </label>
    );
  };
  const toggleContent = (tag: string) =>
    setFilters({
      ...filters,
      contentTags: filters.contentTags.includes(tag)
        ? filters.contentTags.filter((t) => t !== tag)
        : [...filters.contentTags, tag],
    });
  return (
    <div className="explore-filters">
      <div className="explore-filter-row">
        <label className="explore-search">
          <Search size={15} aria-hidden />
          <input
            type="search"
            placeholder="Search UIs, authors or tags..."
            aria-label="Search UIs, authors or tags..."
            value={filters.search}
            onChange={(e) => setFilters({ ...filters, search: e.target.value })}
          />
        </label>
        {select("role")}
        {select("style")}
        <select
          aria-label="Filter by class"
          value={filters.classTag}
          onChange={(e) => setFilters({ ...filters, classTag: e.target.value })}
        >
          <option value="">Any class</option>
          <option value={NO_CLASS_TAG}>Not class-specific</option>
          {offeredClasses.map((tag) => (
            <option key={tag} value={tag}>
              {tag}
            </option>
          ))}
        </select>
        <select
          aria-label="Filter by game version"
          value={filters.gameVersion}
          onChange={(e) => {
            const gameVersion = e.target.value;
            const offered = classTags.filter((tag) => tagsForGame(tag, gameVersion));
            setFilters({
              ...filters,
              gameVersion,
              classTag: keepClassFor(filters.classTag, offered),
              contentTags: filters.contentTags.filter((tag) => tagsForGame(tag, gameVersion)),
            });
          }}
        >
          {GAME_VERSION_OPTIONS.map((option) => (
            <option key={option.value} value={option.value}>
              {option.label}
            </option>
          ))}
        </select>
        <Button
          label="Clear filters"
          icon={X}
          size="sm"
          variant="ghost"
          disabled={!isFiltering(filters)}
          onClick={() => setFilters(emptyFilters())}
        />
      </div>
      <div className="explore-tiles" role="group" aria-label="Content">
        {contentTags
          .filter((tag) => tagsForGame(tag, filters.gameVersion))
          .map((tag) => (
            <TagChip
              key={tag}
              tag={tag}
              selected={filters.contentTags.includes(tag)}
              onToggle={() => toggleContent(tag)}
            />
          ))}
      </div>
      {filters.classTag !== "" && filters.classTag !== NO_CLASS_TAG ? (
        <p className="muted-line">
          Showing {filters.classTag} UIs and the ones that work for every class.
        </p>
      ) : null}
    </div>
  );
}

function ExploreHeader() {
  return (
    <PageHeader
      title="Explore"
      description="Discover and install community UIs."
      actions={
        <Button
          label="Share your own UI"
          icon={Share2}
          variant="primary"
          onClick={() => navigationStore.getState().setCurrentPage("profiles")}
        />
      }
    />
  );
}

function LoadingPlaceholders() {
  return (
    <div aria-busy="true">
      <span className="sr-only" role="status">
        Loading community UIs...
      </span>
      <div className="listing-grid listing-grid-large">
        {[0, 1, 2].map((i) => (
          <div key={i} className="listing-card card-placeholder" />
        ))}
      </div>
      <div className="listing-grid">
        {[0, 1, 2, 3].map((i) => (
          <div key={i} className="listing-card card-placeholder card-placeholder-small" />
        ))}
      </div>
    </div>
  );
}

/** Nothing to show: no UI matches the filters, or nobody has published one. */
function NothingFound({ filtering, onClear }: { filtering: boolean; onClear: () => void }) {
  return filtering ? (
    <AppStateNotice
      message="No UI matches these filters"
      action={
        <div className="explore-empty">
          <p className="muted-line">
            Try fewer filters, or a different spelling of the name you are looking for.
          </p>
          <Button label="Clear filters" onClick={onClear} />
        </div>
      }
    />
  ) : (
    <AppStateNotice
      message="Nobody has published a UI yet"
      action={
        <div className="explore-empty">
          <p className="muted-line">
            Yours would be the first. Build a UI in My UIs and publish it — it appears here for
            every player.
          </p>
          <Button
            label="Open My UIs"
            onClick={() => navigationStore.getState().setCurrentPage("profiles")}
          />
        </div>
      }
    />
  );
}

/** The unfiltered page: trending with the top creators, then the other shelves. */
function Shelves({
  sections,
  trending,
  filters,
}: {
  sections: Extract<ExploreSections, { kind: "sections" }>;
  trending: readonly PublishedListing[];
  filters: ExploreFilters;
}) {
  const more = sections.followed.length + sections.newest.length + sections.mostLiked.length > 0;
  return (
    <>
      {sections.trendingLarge.length > 0 ? (
        <div className="explore-trending">
          <Section title="Trending UIs" subtitle="Most downloaded right now">
            <CardGrid listings={sections.trendingLarge} large />
            {sections.trendingSmall.length > 0 ? (
              <CardGrid listings={sections.trendingSmall} />
            ) : null}
          </Section>
          <TopCreators listings={trending} />
        </div>
      ) : null}
      {more ? <hr className="explore-divider" /> : null}
      {sections.followed.length > 0 ? (
        <Section title="From creators you follow" subtitle="Their newest UIs">
          <CardGrid listings={sections.followed} />
        </Section>
      ) : null}
      {sections.newest.length > 0 ? (
        <Section title="Newest UIs" subtitle="Fresh from the community">
          <CardGrid listings={sections.newest} />
        </Section>
      ) : null}
      {sections.mostLiked.length > 0 ? (
        <Section title="Most liked UIs" subtitle="The ones people love">
          <CardGrid listings={sections.mostLiked} />
        </Section>
      ) : null}
      {sections.categories
        ? contentTags.map((tag) => <CategorySection key={tag} tag={tag} filters={filters} />)
        : null}
    </>
  );
}

/** The three lists the page is made from; a filter asks trending for as many pages as shown. */
function useExploreLists(filters: ExploreFilters, pages: number) {
  const filtering = isFiltering(filters);
  const common = {
    search: filters.search,
    tags: queryTags(filters),
    gameVersion: filters.gameVersion || null,
    classTag: filters.classTag || null,
  };
  const trending = useExploreProfiles({
    ...common,
    sort: "trending",
    ...(filtering ? { limit: pages * explorePageSize, counted: true } : {}),
  });
  const newest = useExploreProfiles({ ...common, sort: "newest" });
  const mostLiked = useExploreProfiles({
    search: "",
    tags: [],
    gameVersion: null,
    classTag: null,
    sort: "mostLiked",
  });
  const followed = useFollowedCreatorListings();
  return { filtering, trending, newest, mostLiked, followed };
}

export default function ExplorePage() {
  usePageTitle("Explore");
  const [filters, setFiltersNow] = useState<ExploreFilters>(emptyFilters);
  const [pages, setPages] = useState(1);
  // other filters start the results from their first page again
  const setFilters = (next: ExploreFilters) => {
    setFiltersNow(next);
    setPages(1);
  };
  const { filtering, trending, newest, mostLiked, followed } = useExploreLists(filters, pages);
  if (trending.isUnavailable) {
    return (
      <PageContainer>
        <ExploreHeader />
        <AppStateNotice message={NO_BACKEND} />
      </PageContainer>
    );
  }
  const failure = trending.query.error ?? newest.query.error;
  const loading = trending.query.isLoading || newest.query.isLoading;
  const sections = exploreSections({
    filtering,
    trending: trending.profiles,
    newest: newest.profiles,
    mostLiked: mostLiked.profiles,
    followed,
  });
  let body: React.ReactNode;
  if (failure) {
    body = (
      <div className="explore-failure">
        <FailureAlert failure={failure} fallback="Loading published UIs failed." />
        <Button
          label="Try again"
          variant="secondary"
          size="sm"
          onClick={() => {
            void trending.query.refetch();
            void newest.query.refetch();
            void mostLiked.query.refetch();
          }}
        />
      </div>
    );
  } else if (loading) {
    body = <LoadingPlaceholders />;
  } else if (sections.kind === "results") {
    body = (
      <Section title="Results" subtitle={resultsText(trending.matchCount)}>
        <CardGrid listings={sections.listings} />
        {sections.listings.length < trending.matchCount ? (
          <div className="explore-more">
            <Button
              label="Show more"
              disabled={trending.query.isFetching}
              onClick={() => setPages((n) => n + 1)}
            />
          </div>
        ) : null}
      </Section>
    );
  } else if (sections.kind === "empty") {
    body = (
      <NothingFound filtering={sections.filtering} onClear={() => setFilters(emptyFilters())} />
    );
  } else {
    body = <Shelves sections={sections} trending={trending.profiles} filters={filters} />;
  }
  return (
    <PageContainer>
      <ExploreHeader />
      <Filters filters={filters} setFilters={setFilters} />
      {body}
    </PageContainer>
  );
}
