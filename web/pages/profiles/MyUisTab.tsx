import { useState } from "react";
import { MoreHorizontal } from "lucide-react";
import { errorMessage } from "../../app/errors";
import { navigationStore } from "../../app/navigation";
import { notify } from "../../app/notifications";
import { shareLinkFor } from "../../app/account/deepLinks";
import { Button } from "../../components/Button";
import { ConfirmRow, InlineAlert, SegmentedControl } from "../../components/controls";
import { formatCount, formatRelativeTime } from "../../app/format/formatters";
import { GameVersionBadge } from "../../components/listings";
import { sortTagsByVocabulary } from "../../components/tags";
import type { SavedProfile } from "../../hooks/profile";
import type { useProfileLibrary } from "../../hooks/useProfileLibrary";
import {
  listingBadge,
  matchesUiQuery,
  uiFilterOf,
  type OwnListing,
  type UiFilter,
} from "./ownListings";
import type { useOwnListings } from "./useOwnListings";

type Library = ReturnType<typeof useProfileLibrary>;
type Own = ReturnType<typeof useOwnListings>;

const gameFolder = (gamePath: string) => gamePath.split(/[\\/]/).filter(Boolean).pop() ?? "";

export function openEditor(id: string | null, step: string | null = null) {
  navigationStore.getState().openProfileEditor(id, step);
}

async function copyLink(listing: OwnListing, name: string) {
  try {
    await navigator.clipboard.writeText(shareLinkFor(listing.slug));
    notify.success("Link copied", `Anyone with it can open ${name}.`);
  } catch (failure) {
    notify.error("Could not copy the link", errorMessage(failure, "Copying failed."));
  }
}

function UiRow({
  profile,
  listing,
  stateKnown,
  library,
  own,
}: {
  profile: SavedProfile;
  listing: OwnListing | null;
  stateKnown: boolean;
  library: Library;
  own: Own;
}) {
  const [menu, setMenu] = useState(false);
  const [asking, setAsking] = useState(false);
  const [busy, setBusy] = useState(false);
  const name = profile.name;
  const tags = sortTagsByVocabulary(profile.tags);
  const open = () =>
    listing
      ? navigationStore.getState().openPublishedProfile(listing.slug)
      : openEditor(profile.id);
  const badge = stateKnown
    ? `${listingBadge(listing)} · v${profile.version}`
    : `v${profile.version}`;

  const moveTo = async (visibility: "public" | "unlisted") => {
    if (!listing) return;
    setMenu(false);
    try {
      await own.setVisibility.mutateAsync({ id: listing.id, visibility });
      if (visibility === "public")
        notify.success("Back on Explore", `${name} can be found by anyone browsing Explore again.`);
      else
        notify.success(
          "Taken off Explore",
          `${name} is no longer listed. Anyone with the link can still open and install it.`,
        );
    } catch (failure) {
      notify.error(
        "Could not change where this UI appears",
        errorMessage(failure, "Writing the listing failed."),
      );
    }
  };

  const remove = async () => {
    setBusy(true);
    try {
      if (listing) {
        try {
          await own.unpublish.mutateAsync(listing.id);
        } catch (failure) {
          notify.error(
            "Could not delete the UI",
            `${name} is still on Explore, so it was kept in your library too. ${errorMessage(
              failure,
              "Taking the listing down failed.",
            )}`,
          );
          return;
        }
      }
      try {
        await library.remove.mutateAsync(profile.id);
        notify.success(
          "UI deleted",
          listing
            ? `${name} is gone from your library and off Explore. Files you already exported are untouched.`
            : `${name} is gone from your library. Files you already exported are untouched.`,
        );
      } catch (failure) {
        notify.error("Could not delete the UI", errorMessage(failure, "Removing the UI failed."));
      }
    } finally {
      setBusy(false);
      setAsking(false);
    }
  };

  const question = listing
    ? `Delete the UI ${name}? It comes off Explore too — its releases go and the link stops working. Files you already exported stay on disk.`
    : `Delete the UI ${name}? Files you already exported stay on disk.`;

  return (
    <li className="my-ui-row">
      <button type="button" className="my-ui-open" onClick={open} aria-label={`Open ${name}`}>
        {listing?.thumbImageUrl ? (
          <img className="my-ui-preview" src={listing.thumbImageUrl} alt="" />
        ) : (
          <span className="my-ui-preview my-ui-placeholder" aria-hidden />
        )}
      </button>
      <div className="my-ui-body">
        <div className="my-ui-title">
          <strong>{name}</strong>
          <span className="my-ui-badge">{badge}</span>
        </div>
        {profile.summary ? <p className="my-ui-summary">{profile.summary}</p> : null}
        <div className="my-ui-meta">
          {tags.slice(0, 3).map((tag) => (
            <span key={tag} className="tag-chip">
              {tag}
            </span>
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
        </div>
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
        <dl className="my-ui-figures">
          <dt>Downloads</dt>
          <dd>{listing ? formatCount(listing.downloadCount) : "—"}</dd>
          <dt>Likes</dt>
          <dd>{listing ? formatCount(listing.likeCount) : "—"}</dd>
          <dt>Updated</dt>
          <dd>{formatRelativeTime(profile.updatedAt)}</dd>
        </dl>
        {asking ? (
          <ConfirmRow
            question={question}
            confirmLabel="Delete"
            tone="danger"
            busy={busy}
            onConfirm={() => void remove()}
            onCancel={() => setAsking(false)}
          />
        ) : null}
      </div>
      <div className="my-ui-actions">
        <Button
          label={`Actions for ${name}`}
          icon={MoreHorizontal}
          iconOnly
          variant="ghost"
          ariaHasPopup="menu"
          ariaExpanded={menu}
          onClick={() => setMenu((v) => !v)}
        />
        {menu ? (
          <div className="my-ui-menu" role="menu">
            <MenuItem label="Edit" onClick={() => openEditor(profile.id)} />
            {listing ? (
              <MenuItem
                label="Show on Explore"
                onClick={() => navigationStore.getState().openPublishedProfile(listing.slug)}
              />
            ) : (
              <MenuItem label="Publish" onClick={() => openEditor(profile.id, "review")} />
            )}
            {listing?.visibility === "public" ? (
              <MenuItem label="Make it link-only" onClick={() => void moveTo("unlisted")} />
            ) : listing ? (
              <MenuItem label="Publish on Explore" onClick={() => void moveTo("public")} />
            ) : null}
            <MenuItem
              label="Delete"
              onClick={() => {
                setMenu(false);
                setAsking(true);
              }}
            />
          </div>
        ) : null}
      </div>
    </li>
  );
}

export function MenuItem({ label, onClick }: { label: string; onClick: () => void }) {
  return (
    <button type="button" role="menuitem" className="my-ui-menu-item" onClick={onClick}>
      {label}
    </button>
  );
}

export function MyUisTab({
  library,
  own,
  hasFiles,
}: {
  library: Library;
  own: Own;
  hasFiles: boolean;
}) {
  const [query, setQuery] = useState("");
  const [filter, setFilter] = useState<UiFilter>("all");
  const list = library.list;
  const listings = own.listings.data ?? [];
  const stateKnown = own.available && own.listings.isSuccess;
  const listingOf = (id: string) =>
    stateKnown ? (listings.find((l) => l.libraryId === id) ?? null) : null;
  const counts = { all: list.length, published: 0, linkOnly: 0, drafts: 0 };
  for (const profile of list) counts[uiFilterOf(listingOf(profile.id))] += 1;
  const shown = list.filter(
    (profile) =>
      matchesUiQuery(profile, query) &&
      (!own.signedIn || filter === "all" || uiFilterOf(listingOf(profile.id)) === filter),
  );

  if (list.length === 0 && hasFiles)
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
        <SegmentedControl
          ariaLabel="Show UIs by where they appear"
          value={filter}
          onChange={setFilter}
          options={[
            { value: "all", label: "All UIs", count: counts.all },
            { value: "published", label: "Published", count: counts.published },
            { value: "linkOnly", label: "Link only", count: counts.linkOnly },
            { value: "drafts", label: "Drafts", count: counts.drafts },
          ]}
        />
      ) : null}
      <input
        className="text-input"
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
      {!own.signedIn ? (
        <p className="my-uis-note">
          Sign in to see which of these UIs are published, and to show the pictures your account
          holds for the ones this PC has no files for.
        </p>
      ) : null}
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
            />
          ))}
        </ul>
      )}
    </div>
  );
}
