/** The author's listings whose UI is no longer in this library, and who can still reach each. */
import { useState } from "react";
import { errorMessage } from "../../app/errors";
import { navigationStore } from "../../app/navigation";
import { notify } from "../../app/notifications";
import { shareLinkFor } from "../../app/account/deepLinks";
import { Button } from "../../components/Button";
import { ConfirmRow } from "../../components/controls";
import { formatCount } from "../../app/format/formatters";
import { listingBadge, listingReach, moderationSentence, type OwnListing } from "./ownListings";
import type { useOwnListings } from "./useOwnListings";

function OrphanRow({
  listing,
  own,
}: {
  listing: OwnListing;
  own: ReturnType<typeof useOwnListings>;
}) {
  const [asking, setAsking] = useState(false);
  const reach = listingReach(listing);
  const moderation =
    reach === "draft"
      ? "It has no release yet: nobody else can find or open it."
      : moderationSentence(reach);
  const remove = async () => {
    try {
      await own.unpublish.mutateAsync(listing.id);
      notify.success(
        "Removed from Explore",
        `${listing.name} is no longer listed. Nothing on this PC was touched.`,
      );
    } catch (failure) {
      notify.error("Could not remove it", errorMessage(failure, "Taking the listing down failed."));
    } finally {
      setAsking(false);
    }
  };
  return (
    <li className="my-ui-row">
      {listing.thumbImageUrl ? (
        <img className="my-ui-preview" src={listing.thumbImageUrl} alt="" />
      ) : (
        <span className="my-ui-preview my-ui-placeholder" aria-hidden />
      )}
      <div className="my-ui-body">
        <div className="my-ui-title">
          <strong>{listing.name}</strong>
          <span className="my-ui-badge">{listingBadge(listing)}</span>
        </div>
        {moderation !== null ? <p className="my-ui-moderation">{moderation}</p> : null}
        <div className="my-ui-meta">
          <span>{`${formatCount(listing.downloadCount)} downloads`}</span>
          <code>{shareLinkFor(listing.slug)}</code>
        </div>
        {asking ? (
          <ConfirmRow
            question={`Take ${listing.name} off Explore? Its releases and downloads go with it, and the link stops working.`}
            confirmLabel="Remove"
            tone="danger"
            busy={own.unpublish.isPending}
            onConfirm={() => void remove()}
            onCancel={() => setAsking(false)}
          />
        ) : null}
      </div>
      <div className="my-ui-actions">
        <Button
          label="Open page"
          size="sm"
          onClick={() => navigationStore.getState().openPublishedProfile(listing.slug)}
        />
        {reach !== "removed" ? (
          <Button label="Remove" size="sm" variant="danger" onClick={() => setAsking(true)} />
        ) : null}
      </div>
    </li>
  );
}

/** The heading over the orphaned listings, by how many there are and how many people can reach. */
function orphansHeading(count: number, reachable: number): string {
  return count === 1
    ? reachable === 1
      ? "One UI is still on Explore"
      : "One listing is no longer in this library"
    : reachable === count
      ? `${count} UIs are still on Explore`
      : `${count} listings are no longer in this library`;
}

export function OrphanedListings({
  orphans,
  own,
}: {
  orphans: readonly OwnListing[];
  own: ReturnType<typeof useOwnListings>;
}) {
  const reachable = orphans.filter((l) => ["explore", "link"].includes(listingReach(l))).length;
  return (
    <section className="my-orphans">
      <h2>{orphansHeading(orphans.length, reachable)}</h2>
      <p>
        {reachable === orphans.length
          ? `Published from this account, but no longer in this library. People can still find and download ${
              orphans.length === 1 ? "it" : "them"
            }.`
          : "Published from this account, but no longer in this library. Each says below who can still reach it."}
      </p>
      <ul className="my-ui-list">
        {orphans.map((listing) => (
          <OrphanRow key={listing.id} listing={listing} own={own} />
        ))}
      </ul>
    </section>
  );
}
