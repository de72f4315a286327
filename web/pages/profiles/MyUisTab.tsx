import { useState } from "react";
import { isBackendConfigured } from "../../app/backend";
import { errorMessage } from "../../app/errors";
import { navigationStore } from "../../app/navigation";
import { notify } from "../../app/notifications";
import { shareLinkFor } from "../../app/account/deepLinks";
import { Button } from "../../components/Button";
import { InlineAlert, SegmentedControl } from "../../components/controls";
import { formatCount, formatRelativeTime } from "../../app/format/formatters";
import { GameVersionBadge, TagChip } from "../../components/listings";
import { sortTagsByVocabulary } from "../../components/tags";
import type { SavedProfile } from "../../app/sharing/profile";
import { useCloudProfilePictures, type useProfileLibrary } from "../../hooks/useProfileLibrary";
import type { ExportEntry } from "../../app/commands";
import { PreviewBox } from "./PreviewBox";
import { DeleteQuestion, RowMenu } from "./RowEnd";
import { pickProfilePreview, type ProfilePreview } from "./previews";
import { useListingScreenshots, useLocalFirstPictures, usePackageThumbnails } from "./usePreviews";
import { useUiDrift } from "./useUiDrift";
import {
  listingBadge,
  listingReach,
  matchesUiQuery,
  moderationSentence,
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
  const [asking, setAsking] = useState(false);
  const [busy, setBusy] = useState(false);
  const name = profile.name;
  const tags = sortTagsByVocabulary(profile.tags);
  const reach = listing ? listingReach(listing) : null;
  // a listing moderation removed has no page to open
  const open = () =>
    listing && reach !== "removed"
      ? navigationStore.getState().openPublishedProfile(listing.slug)
      : openEditor(profile.id);
  const badge = stateKnown
    ? `${listingBadge(listing)} · v${profile.version}`
    : `v${profile.version}`;

  const moveTo = async (visibility: "public" | "unlisted") => {
    if (!listing) return;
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
      // A listing moderation removed is moderation's to keep: only the UI goes.
      if (listing && reach !== "removed") {
        try {
          await own.unpublish.mutateAsync(listing.id);
        } catch (failure) {
          const still =
            reach === "explore"
              ? `${name} is still on Explore, so it was kept in your library too.`
              : reach === "link"
                ? `${name} can still be opened through its link, so it was kept in your library too.`
                : `The listing of ${name} could not be taken down, so the UI was kept in your library too.`;
          notify.error(
            "Could not delete the UI",
            `${still} ${errorMessage(failure, "Taking the listing down failed.")}`,
          );
          return;
        }
      }
      try {
        await library.remove.mutateAsync(profile.id);
        const gone =
          reach === null
            ? `${name} is gone from your library.`
            : reach === "removed"
              ? `${name} is gone from your library. Its listing was removed by moderation and stays as moderation left it; nobody else can open it.`
              : reach === "explore"
                ? `${name} is gone from your library and off Explore.`
                : `${name} is gone from your library, and its listing is taken down.`;
        notify.success("UI deleted", `${gone} Files you already exported are untouched.`);
      } catch (failure) {
        notify.error("Could not delete the UI", errorMessage(failure, "Removing the UI failed."));
      }
    } finally {
      setBusy(false);
      setAsking(false);
    }
  };

  const question =
    reach === "removed"
      ? `Delete the UI ${name}? Its listing was removed by moderation and stays as moderation left it. Files you already exported stay on disk.`
      : reach === "explore"
        ? `Delete the UI ${name}? It comes off Explore too — its releases go and the link stops working. Files you already exported stay on disk.`
        : listing
          ? `Delete the UI ${name}? Its listing goes too — its releases go and the link stops working. Files you already exported stay on disk.`
          : `Delete the UI ${name}? Files you already exported stay on disk.`;
  const moderation = reach !== null ? moderationSentence(reach) : null;

  return (
    <li className="my-ui-row">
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
      <div className="my-ui-body">
        <div className="my-ui-title">
          <button type="button" className="link-button my-ui-name" onClick={open}>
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
        {profile.summary ? <p className="my-ui-summary">{profile.summary}</p> : null}
        {moderation !== null ? <p className="my-ui-moderation">{moderation}</p> : null}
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
        <DeleteQuestion
          asking={asking}
          question={question}
          busy={busy}
          onConfirm={() => void remove()}
          onCancel={() => setAsking(false)}
        />
      </div>
      <RowMenu
        label={`Actions for ${name}`}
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
            ? { label: "Make it link-only", onSelect: () => void moveTo("unlisted") }
            : reach === "link" || reach === "draft"
              ? { label: "Publish on Explore", onSelect: () => void moveTo("public") }
              : null,
        ]}
        onDelete={() => setAsking(true)}
      />
    </li>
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
  const counts = { all: list.length, published: 0, linkOnly: 0, drafts: 0, hidden: 0 };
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
        <SegmentedControl
          ariaLabel="Show UIs by where they appear"
          value={filter}
          onChange={setFilter}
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
