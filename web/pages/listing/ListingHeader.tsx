/** The top of a published UI's page: its banner, its name and author, tags and counters. */
import { Package } from "lucide-react";
import { navigationStore } from "../../app/navigation";
import { AuthorPicture, GameVersionBadge, TagChip } from "../../components/listings";
import { sortTagsByVocabulary } from "../../components/tags";
import type { ListingRelease, PublishedListing } from "../../app/sharing/profilePublishing";
import { counterRows } from "./listingModel";

type Props = {
  listing: PublishedListing;
  current: ListingRelease | null;
  pictures: readonly string[];
  onOpenBanner: () => void;
  onOpenScreenshot: (index: number) => void;
};

export function ListingHeader({
  listing,
  current,
  pictures,
  onOpenBanner,
  onOpenScreenshot,
}: Props) {
  return (
    <>
      <div className="listing-banner">
        {listing.bannerImageUrl ? (
          <button
            type="button"
            className="listing-banner-button"
            aria-label={`View the banner of ${listing.name}`}
            onClick={onOpenBanner}
          >
            <img src={listing.bannerImageUrl} alt="" />
          </button>
        ) : (
          <div className="listing-banner-default" />
        )}
      </div>
      <div className="listing-head">
        <Thumb
          listing={listing}
          openable={pictures.length > 0}
          onOpen={() => onOpenScreenshot(0)}
        />
        <div className="listing-head-text">
          <h1 className="page-title">
            {listing.name}
            {current ? <span className="badge listing-version">v{current.version}</span> : null}
          </h1>
          <p className="page-description">
            {listing.summary.trim() !== "" ? listing.summary : "This UI has no summary."}
          </p>
          <button
            type="button"
            className="link-button listing-author"
            onClick={() => navigationStore.getState().openCreatorProfile(listing.authorId)}
          >
            <AuthorPicture name={listing.authorName} url={listing.authorAvatarUrl} />
            by {listing.authorName}
          </button>
          <div className="listing-tags">
            {sortTagsByVocabulary(listing.tags).map((tag) => (
              <TagChip key={tag} tag={tag} />
            ))}
            <GameVersionBadge
              gameVersion={listing.gameVersion}
              gameBuild={current?.gameBuild ?? listing.gameBuild}
            />
          </div>
        </div>
      </div>
      <div className="listing-counters">
        {counterRows(listing, current).map(({ label, value }) => (
          <div key={label} className="listing-counter">
            <span className="listing-counter-value">{value}</span>
            <span className="listing-counter-label">{label}</span>
          </div>
        ))}
      </div>
    </>
  );
}

/** The listing's small picture; with pictures to show, it opens them. */
function Thumb({
  listing,
  openable,
  onOpen,
}: {
  listing: PublishedListing;
  openable: boolean;
  onOpen: () => void;
}) {
  if (!openable)
    return (
      <div className="listing-thumb">
        <Package size={28} aria-hidden />
      </div>
    );
  return (
    <button
      type="button"
      className="listing-thumb"
      aria-label={`View screenshots of ${listing.name}`}
      onClick={onOpen}
    >
      {listing.thumbImageUrl ? (
        <img src={listing.thumbImageUrl} alt="" />
      ) : (
        <Package size={28} aria-hidden />
      )}
    </button>
  );
}
