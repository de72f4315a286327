import { useState } from "react";
import { isBackendConfigured } from "../../app/backend";
import { errorMessage } from "../../app/errors";
import { Button } from "../../components/Button";
import { InlineAlert, SegmentedControl } from "../../components/controls";
import type { SavedProfile } from "../../app/sharing/profile";
import { useCloudProfilePictures, type useProfileLibrary } from "../../hooks/useProfileLibrary";
import type { ExportEntry } from "../../app/commands";
import { pickProfilePreview } from "./previews";
import { useListingScreenshots, useLocalFirstPictures, usePackageThumbnails } from "./usePreviews";
import { useUiDrift } from "./useUiDrift";
import { matchesUiQuery, uiFilterOf, type UiFilter } from "./ownListings";
import { openEditor } from "./openEditor";
import { UiRow } from "./UiRow";
import type { useOwnListings } from "./useOwnListings";

type Library = ReturnType<typeof useProfileLibrary>;
type Own = ReturnType<typeof useOwnListings>;

export { openEditor };

type UiCounts = Record<UiFilter, number>;

/** The chips that show the UIs by where they appear, each with its count. */
function UiFilterChips({
  counts,
  filter,
  onChange,
}: {
  counts: UiCounts;
  filter: UiFilter;
  onChange: (filter: UiFilter) => void;
}) {
  return (
    <SegmentedControl
      ariaLabel="Show UIs by where they appear"
      value={filter}
      onChange={onChange}
      options={[
        { value: "all", label: "All UIs", count: counts.all },
        { value: "published", label: "Published", count: counts.published },
        { value: "linkOnly", label: "Link only", count: counts.linkOnly },
        { value: "drafts", label: "Drafts", count: counts.drafts },
        // only when moderation hid or removed one: the author cannot choose it
        ...(counts.hidden > 0
          ? [{ value: "hidden" as const, label: "Hidden", count: counts.hidden }]
          : []),
      ]}
    />
  );
}

/** A UI edited both here and on another PC since the last sync: this PC's version is kept. */
function ConflictAlerts({ library }: { library: Library }) {
  const list = library.list;
  return (
    <>
      {library.conflicts.map((row) => {
        const local = list.find((p) => p.id === row.id);
        return (
          <InlineAlert key={row.id} tone="warning">
            {`${local?.name ?? row.name} was edited on another PC after this one last synced, and here as well. Nothing was overwritten — this PC still has your version.`}{" "}
            <Button
              label="Use the version from my account"
              size="sm"
              onClick={() => void library.acceptCloudVersion(row.id)}
            />
          </InlineAlert>
        );
      })}
    </>
  );
}

export function MyUisTab({
  library,
  own,
  entries,
  gamePath,
}: {
  library: Library;
  own: Own;
  entries: readonly ExportEntry[];
  gamePath: string | null;
}) {
  const [query, setQuery] = useState("");
  const [filter, setFilter] = useState<UiFilter>("all");
  const list = library.list;
  const listings = own.listings.data ?? [];
  const stateKnown = own.available && own.listings.isSuccess;
  const listingOf = (id: string) =>
    stateKnown ? (listings.find((l) => l.libraryId === id) ?? null) : null;
  const counts: UiCounts = { all: list.length, published: 0, linkOnly: 0, drafts: 0, hidden: 0 };
  for (const profile of list) counts[uiFilterOf(listingOf(profile.id))] += 1;
  const shown = list.filter(
    (profile) =>
      matchesUiQuery(profile, query) &&
      (!own.signedIn || filter === "all" || uiFilterOf(listingOf(profile.id)) === filter),
  );

  const localPictures = useLocalFirstPictures(list);
  const packageThumbnails = usePackageThumbnails(gamePath, entries);
  const cloud = useCloudProfilePictures();
  const releaseScreenshots = useListingScreenshots(listings);
  const drift = useUiDrift(gamePath, list);
  const accountPictures = cloud.data ?? {};
  const inAccount = (id: string) =>
    library.syncEnabled && cloud.isSuccess ? id in accountPictures : null;
  const previewOf = (profile: SavedProfile) => {
    const listing = listingOf(profile.id);
    return pickProfilePreview(profile, {
      localPictures,
      packages: entries,
      packageThumbnails,
      accountPictures,
      listing,
      releaseScreenshots: listing ? (releaseScreenshots[listing.id] ?? []) : [],
    });
  };

  if (list.length === 0 && entries.length > 0)
    return (
      <div className="my-uis-empty">
        <p>
          You have files but no UIs yet. Create one to give a UI a name, a description and
          screenshots you can keep editing.
        </p>
        <Button label="New UI" variant="primary" onClick={() => openEditor(null)} />
      </div>
    );

  return (
    <div className="my-uis">
      {own.signedIn && list.length > 0 ? (
        <UiFilterChips counts={counts} filter={filter} onChange={setFilter} />
      ) : null}
      <input
        className="my-search"
        type="search"
        placeholder="Search your UIs..."
        aria-label="Search your UIs..."
        value={query}
        onChange={(e) => setQuery(e.target.value)}
      />
      {own.available && own.listings.isError ? (
        <InlineAlert tone="warning">
          {`Your published UIs could not be loaded. Everything below is shown as a draft, and a UI you published will be missing its pictures here. ${errorMessage(
            own.listings.error,
            "The request was refused.",
          )}`}
        </InlineAlert>
      ) : null}
      {isBackendConfigured() && !own.signedIn ? (
        <p className="my-uis-note">
          Sign in to see which of these UIs are published, and to show the pictures your account
          holds for the ones this PC has no files for.
        </p>
      ) : null}
      <ConflictAlerts library={library} />
      {shown.length === 0 && query.trim() !== "" ? (
        <p>{`No profile matches "${query.trim()}".`}</p>
      ) : (
        <ul className="my-ui-list">
          {shown.map((profile) => (
            <UiRow
              key={profile.id}
              profile={profile}
              listing={listingOf(profile.id)}
              stateKnown={stateKnown}
              library={library}
              own={own}
              preview={previewOf(profile)}
              gamePath={gamePath}
              drift={drift[profile.id] ?? 0}
              inAccount={inAccount(profile.id)}
            />
          ))}
        </ul>
      )}
    </div>
  );
}
