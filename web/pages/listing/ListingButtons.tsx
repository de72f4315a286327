/**
 * What a published UI's page lets one do with it: like it, copy its link, save it, install it;
 * beside them what an install does to one's own UI, and a running download's progress.
 */
import { Download, Heart, Link2, Package } from "lucide-react";
import type { ExportEntry } from "../../app/commands";
import { formatCount } from "../../app/format/formatters";
import { Button } from "../../components/Button";
import { InlineAlert } from "../../components/controls";
import { SaveUiControl } from "../../components/SaveUiControl";
import type { PublishedListing } from "../../app/sharing/profilePublishing";
import type { InstallProgress } from "../../hooks/useListingInstall";

type Props = {
  listing: PublishedListing;
  like: { available: boolean; liked: boolean; pending: boolean };
  local: ExportEntry | null;
  installing: boolean;
  /** Install asks for an installation and a release. */
  canInstall: boolean;
  hasInstallation: boolean;
  progress: InstallProgress | null;
  onLike: () => void;
  onCopy: () => void;
  onInstall: () => void;
};

export function ListingButtons(props: Props) {
  const { listing, like, local, installing } = props;
  return (
    <>
      <div className="listing-actions">
        {like.available ? (
          <button
            type="button"
            className={`btn btn-secondary btn-md${like.liked ? " listing-liked" : ""}`}
            aria-pressed={like.liked}
            aria-label={like.liked ? "Remove your like" : "Like this UI"}
            disabled={like.pending}
            onClick={props.onLike}
          >
            <Heart size={16} aria-hidden fill={like.liked ? "currentColor" : "none"} />
            {formatCount(listing.likeCount)}
          </button>
        ) : null}
        <Button label="Copy a link to this UI" icon={Link2} onClick={props.onCopy} />
        <SaveUiControl profileId={listing.id} listingName={listing.name} />
        <Button
          label="Install UI"
          icon={local ? Package : Download}
          variant="primary"
          loading={installing}
          disabled={installing || !props.canInstall}
          onClick={props.onInstall}
        />
      </div>
      {props.hasInstallation ? (
        <p className="muted-line">
          Your own UI is saved first. If you do not like this one, one click on the screen after the
          import puts yours back — every file it replaced, and none of the ones it added.
        </p>
      ) : (
        <InlineAlert tone="warning">
          Choose a World of Warcraft installation in Settings first. That is where this UI would be
          installed.
        </InlineAlert>
      )}
      {props.progress ? <DownloadProgress progress={props.progress} /> : null}
    </>
  );
}

function DownloadProgress({ progress }: { progress: InstallProgress }) {
  return (
    <div className="card listing-progress" role="status">
      <div className="listing-subheading">
        <span>{progress.label}</span>
        {progress.cancel ? (
          <Button label="Stop" size="sm" variant="danger" onClick={progress.cancel} />
        ) : null}
      </div>
      <div
        className="job-bar"
        role="progressbar"
        aria-valuenow={progress.percent}
        aria-valuemin={0}
        aria-valuemax={100}
      >
        <div className="job-bar-fill" style={{ width: `${progress.percent}%` }} />
      </div>
      <p className="muted-line">
        Nothing is written into your game folder yet — the next screen shows what would change, and
        takes a backup first.
      </p>
    </div>
  );
}
