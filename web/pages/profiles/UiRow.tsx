/** One UI of My UIs: its picture, name, badges, link, figures and actions. */
import { navigationStore } from "../../app/navigation";
import { shareLinkFor } from "../../app/account/deepLinks";
import { Button } from "../../components/Button";
import { formatCount, formatRelativeTime } from "../../app/format/formatters";
import { GameVersionBadge, TagChip } from "../../components/listings";
import { sortTagsByVocabulary } from "../../components/tags";
import type { SavedProfile } from "../../app/sharing/profile";
import type { useProfileLibrary } from "../../hooks/useProfileLibrary";
import { PreviewBox } from "./PreviewBox";
import { DeleteQuestion, RowMenu } from "./RowEnd";
import type { ProfilePreview } from "./previews";
import {
  listingBadge,
  listingReach,
  moderationSentence,
  type ListingReach,
  type OwnListing,
} from "./ownListings";
import { openEditor } from "./openEditor";
import { copyLink, deleteQuestion, useUiRowActions } from "./uiRowActions";
import type { useOwnListings } from "./useOwnListings";

type Library = ReturnType<typeof useProfileLibrary>;
type Own = ReturnType<typeof useOwnListings>;

const gameFolder = (gamePath: string) => gamePath.split(/[\\/]/).filter(Boolean).pop() ?? "";

function RowPreview({
  preview,
  name,
  gamePath,
}: {
  preview: ProfilePreview | null;
  name: string;
  gamePath: string | null;
}) {
  return (
    <PreviewBox
      src={preview?.src ?? null}
      crop={preview?.kind === "local" ? preview.crop : null}
      label={`Show the pictures of ${name}`}
      title={name}
      pictures={
        preview?.kind === "package"
          ? { kind: "package", gamePath, exportPath: preview.exportPath }
          : {
              kind: "fixed",
              pictures:
                preview?.kind === "account" || preview?.kind === "listing"
                  ? preview.pictures
                  : preview
                    ? [preview.src]
                    : [],
            }
      }
    />
  );
}

function RowTitle({
  profile,
  badge,
  drift,
  onOpen,
}: {
  profile: SavedProfile;
  badge: string;
  drift: number;
  onOpen: () => void;
}) {
  const name = profile.name;
  return (
    <div className="my-ui-title">
      <button type="button" className="link-button my-ui-name" onClick={onOpen}>
        {name}
      </button>
      <span className="my-ui-badge">{badge}</span>
      {drift > 0 ? (
        <button
          type="button"
          className="badge badge-warning my-ui-drift"
          aria-label={`${name} differs from your game in ${drift} places. Open it to bring it up to date.`}
          title={`${name} differs from your game in ${drift} places. Open it to bring it up to date.`}
          onClick={() => openEditor(profile.id)}
        >
          Differs from your game
        </button>
      ) : null}
    </div>
  );
}

function RowMeta({ profile, inAccount }: { profile: SavedProfile; inAccount: boolean | null }) {
  const tags = sortTagsByVocabulary(profile.tags);
  return (
    <div className="my-ui-meta">
      {tags.slice(0, 3).map((tag) => (
        <TagChip key={tag} tag={tag} />
      ))}
      {tags.length > 3 ? <span className="tag-chip">+{tags.length - 3}</span> : null}
      {profile.content === null ? (
        <span>Not set up yet</span>
      ) : (
        <GameVersionBadge gameVersion={gameFolder(profile.content.gamePath)} />
      )}
      {profile.content?.scope.characterName ? (
        <span>{profile.content.scope.characterName}</span>
      ) : null}
      {inAccount === true ? (
        <span
          className="my-ui-where"
          title="This UI is in your account. Signing in on another PC brings it with you."
        >
          In your account
        </span>
      ) : inAccount === false ? (
        <span className="my-ui-where">This PC only</span>
      ) : null}
    </div>
  );
}

function RowFigures({ profile, listing }: { profile: SavedProfile; listing: OwnListing | null }) {
  return (
    <dl className="my-ui-figures">
      <dt>Downloads</dt>
      <dd>{listing ? formatCount(listing.downloadCount) : "—"}</dd>
      <dt>Likes</dt>
      <dd>{listing ? formatCount(listing.likeCount) : "—"}</dd>
      <dt>Updated</dt>
      <dd>{formatRelativeTime(profile.updatedAt)}</dd>
    </dl>
  );
}

function RowActions({
  profile,
  listing,
  reach,
  onMove,
  onAsk,
}: {
  profile: SavedProfile;
  listing: OwnListing | null;
  reach: ListingReach | null;
  onMove: (visibility: "public" | "unlisted") => void;
  onAsk: () => void;
}) {
  return (
    <RowMenu
      label={`Actions for ${profile.name}`}
      actions={[
        { label: "Edit", onSelect: () => openEditor(profile.id) },
        listing === null
          ? { label: "Publish", onSelect: () => openEditor(profile.id, "review") }
          : reach === "explore" || reach === "link" || reach === "draft"
            ? {
                label: "Show on Explore",
                onSelect: () => navigationStore.getState().openPublishedProfile(listing.slug),
              }
            : null,
        // what moderation hid or removed, the author cannot move
        reach === "explore"
          ? { label: "Make it link-only", onSelect: () => onMove("unlisted") }
          : reach === "link" || reach === "draft"
            ? { label: "Publish on Explore", onSelect: () => onMove("public") }
            : null,
      ]}
      onDelete={onAsk}
    />
  );
}

export function UiRow({
  profile,
  listing,
  stateKnown,
  library,
  own,
  preview,
  gamePath,
  drift,
  inAccount,
}: {
  profile: SavedProfile;
  listing: OwnListing | null;
  stateKnown: boolean;
  library: Library;
  own: Own;
  preview: ProfilePreview | null;
  gamePath: string | null;
  drift: number;
  /** Whether the account holds a row of the UI; null when cloud sync is off or not known. */
  inAccount: boolean | null;
}) {
  const name = profile.name;
  const reach = listing ? listingReach(listing) : null;
  const { asking, setAsking, busy, moveTo, remove } = useUiRowActions(
    library,
    own,
    profile,
    listing,
    reach,
  );
  // a listing moderation removed has no page to open
  const open = () =>
    listing && reach !== "removed"
      ? navigationStore.getState().openPublishedProfile(listing.slug)
      : openEditor(profile.id);
  const badge = stateKnown
    ? `${listingBadge(listing)} · v${profile.version}`
    : `v${profile.version}`;
  const moderation = reach !== null ? moderationSentence(reach) : null;

  return (
    <li className="my-ui-row">
      <RowPreview preview={preview} name={name} gamePath={gamePath} />
      <div className="my-ui-body">
        <RowTitle profile={profile} badge={badge} drift={drift} onOpen={open} />
        {profile.summary ? <p className="my-ui-summary">{profile.summary}</p> : null}
        {moderation !== null ? <p className="my-ui-moderation">{moderation}</p> : null}
        <RowMeta profile={profile} inAccount={inAccount} />
        {listing ? (
          <div className="my-ui-link">
            <code>{shareLinkFor(listing.slug)}</code>
            <Button
              label="Copy"
              size="sm"
              variant="ghost"
              onClick={() => void copyLink(listing, name)}
            />
          </div>
        ) : null}
        <RowFigures profile={profile} listing={listing} />
        <DeleteQuestion
          asking={asking}
          question={deleteQuestion(name, reach, listing !== null)}
          busy={busy}
          onConfirm={() => void remove()}
          onCancel={() => setAsking(false)}
        />
      </div>
      <RowActions
        profile={profile}
        listing={listing}
        reach={reach}
        onMove={(visibility) => void moveTo(visibility)}
        onAsk={() => setAsking(true)}
      />
    </li>
  );
}
