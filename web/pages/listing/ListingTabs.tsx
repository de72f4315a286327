/** What to read about a published UI, one tab at a time: overview, AddOns, screenshots, releases. */
import { Check } from "lucide-react";
import { errorMessage } from "../../app/errors";
import { formatDate } from "../../app/format/formatters";
import { Button } from "../../components/Button";
import { InlineAlert, SegmentedControl } from "../../components/controls";
import { ReferencedAddonsSummary, ReferencedAddonsTable } from "../../components/ReferencedAddons";
import type { AddonIdentityMap } from "../../app/addons/addonIdentity";
import type { ListingRelease, PublishedListing } from "../../app/sharing/profilePublishing";
import type { ReferencedAddonState } from "../../hooks/useReferencedAddons";
import { highlightsOf, releaseFacts, type ListingTab } from "./listingModel";

/** The release's AddOns beside this installation's. */
export type AddonComparison = {
  entries: ReferencedAddonState[];
  /** Whether the installation has been read, so that the entries say what is installed. */
  comparable: boolean;
  hasInstallation: boolean;
  identities: Readonly<AddonIdentityMap>;
  iconFor: (entry: ReferencedAddonState) => string | undefined;
};

type Props = {
  tab: ListingTab;
  onTab: (tab: ListingTab) => void;
  listing: PublishedListing;
  releases: { loading: boolean; error: unknown; list: readonly ListingRelease[] };
  current: ListingRelease | null;
  pictures: readonly string[];
  addonCount: number;
  addons: AddonComparison;
  onOpenScreenshot: (index: number) => void;
};

export function ListingTabs(props: Props) {
  return (
    <>
      <div aria-label="What to read about this UI">
        <SegmentedControl<ListingTab>
          ariaLabel="What to read about this UI"
          value={props.tab}
          onChange={props.onTab}
          options={[
            { value: "overview", label: "Overview" },
            { value: "addons", label: "AddOns", count: props.addonCount },
            { value: "screenshots", label: "Screenshots" },
            { value: "releases", label: "Releases" },
          ]}
        />
      </div>
      <div className="listing-tab">
        <TabBody {...props} />
      </div>
    </>
  );
}

function TabBody({ tab, onTab, listing, releases, current, pictures, ...rest }: Props) {
  if (releases.loading) return <p className="muted-line">Reading its releases...</p>;
  if (releases.error)
    return <InlineAlert>{errorMessage(releases.error, "Opening this UI failed.")}</InlineAlert>;
  switch (tab) {
    case "overview":
      return (
        <Overview
          listing={listing}
          current={current}
          pictures={pictures}
          onTab={onTab}
          onOpenScreenshot={rest.onOpenScreenshot}
        />
      );
    case "addons":
      return <Addons count={rest.addonCount} comparison={rest.addons} />;
    case "screenshots":
      return pictures.length === 0 ? (
        <p className="muted-line">This UI has no screenshots.</p>
      ) : (
        <Shots
          pictures={pictures}
          className="listing-shots listing-shots-all"
          onOpen={rest.onOpenScreenshot}
        />
      );
    case "releases":
      return <Releases list={releases.list} current={current} />;
  }
}

/** Screenshot buttons, each opening the viewer at its picture. */
function Shots({
  pictures,
  shown = pictures,
  className,
  onOpen,
}: {
  pictures: readonly string[];
  shown?: readonly string[];
  className: string;
  onOpen: (index: number) => void;
}) {
  return (
    <div className={className}>
      {shown.map((address, i) => (
        <button
          key={`${i}-${address}`}
          type="button"
          className="listing-shot"
          aria-label={`Open screenshot ${i + 1} of ${pictures.length}`}
          onClick={() => onOpen(i)}
        >
          <img src={address} alt="" />
        </button>
      ))}
    </div>
  );
}

function Overview({
  listing,
  current,
  pictures,
  onTab,
  onOpenScreenshot,
}: Pick<Props, "listing" | "current" | "pictures" | "onTab" | "onOpenScreenshot">) {
  const highlights = highlightsOf(listing);
  return (
    <div className="listing-overview">
      {pictures.length > 0 ? (
        <section>
          <div className="listing-subheading">
            <h3 className="panel-title">Screenshots</h3>
            <Button
              label={`View all (${pictures.length})`}
              size="sm"
              variant="ghost"
              onClick={() => onTab("screenshots")}
            />
          </div>
          <Shots
            pictures={pictures}
            shown={pictures.slice(0, 5)}
            className="listing-shots"
            onOpen={onOpenScreenshot}
          />
        </section>
      ) : null}
      <section>
        <h3 className="panel-title">Description</h3>
        <p className="listing-description">
          {listing.description.trim() !== ""
            ? listing.description
            : "The author did not write a description for this UI."}
        </p>
        {highlights.length > 0 ? (
          <ul className="listing-highlights">
            {highlights.map((h) => (
              <li key={h}>
                <Check size={14} aria-hidden /> {h}
              </li>
            ))}
          </ul>
        ) : null}
      </section>
      {current ? (
        <section>
          <div className="listing-subheading">
            <h3 className="panel-title">What&apos;s new</h3>
            <span className="badge">v{current.version}</span>
            <span className="badge badge-new">Latest</span>
            <span className="muted-line">{formatDate(current.createdAt)}</span>
            <Button
              label="View all changes"
              size="sm"
              variant="ghost"
              onClick={() => onTab("releases")}
            />
          </div>
          <p className="listing-description">
            {current.changelog.trim() !== ""
              ? current.changelog
              : "The author did not write release notes for this version."}
          </p>
        </section>
      ) : null}
    </div>
  );
}

function Addons({ count, comparison }: { count: number; comparison: AddonComparison }) {
  if (count === 0) {
    return (
      <p className="muted-line">
        This release does not list its AddOns. It was published before Ondri recorded them; the
        package itself still names them, and the import wizard shows the list before it writes
        anything.
      </p>
    );
  }
  const { entries, comparable } = comparison;
  return (
    <div className="listing-addons">
      {comparable ? (
        <ReferencedAddonsSummary entries={entries} />
      ) : (
        <InlineAlert tone="warning">
          {comparison.hasInstallation
            ? "This installation has not been read yet. Open AddOns & Settings and scan the folder to compare."
            : "Select a World of Warcraft installation to see which of these you already have."}
        </InlineAlert>
      )}
      <p className="muted-line">
        A shared UI carries settings, not AddOns. Install anything missing from wherever you
        normally get it — the package brings the configuration for it.
      </p>
      <ReferencedAddonsTable
        entries={entries}
        comparable={comparable}
        iconFor={comparison.iconFor}
        identities={comparison.identities}
        emptyMessage="This UI names no AddOns. Its settings apply to what you already run."
      />
    </div>
  );
}

function Releases({
  list,
  current,
}: {
  list: readonly ListingRelease[];
  current: ListingRelease | null;
}) {
  if (list.length === 0) return <p className="muted-line">This UI has no releases yet.</p>;
  return (
    <ol className="listing-releases">
      {list.map((release) => (
        <li key={release.id}>
          <div className="listing-subheading">
            <strong>v{release.version}</strong>
            {release.id === current?.id ? <span className="badge badge-new">Latest</span> : null}
            <span className="muted-line">{releaseFacts(release)}</span>
          </div>
          <p className="listing-description">
            {release.changelog.trim() !== ""
              ? release.changelog
              : "No release notes for this version."}
          </p>
        </li>
      ))}
    </ol>
  );
}
