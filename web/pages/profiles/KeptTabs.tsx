import { useState } from "react";
import { Plus } from "lucide-react";
import { navigationStore } from "../../app/navigation";
import { notify } from "../../app/notifications";
import { errorMessage } from "../../app/errors";
import { Button } from "../../components/Button";
import { AppStateNotice, ConfirmRow, InlineAlert } from "../../components/controls";
import { useAuthContext } from "../../app/session";
import { noteKeptListings, vanishedSentence, type KeptEntry } from "../../app/sharing/keptListings";
import { SaveUiControl } from "../../components/SaveUiControl";
import {
  LIST_NAME_MAX,
  forgetGoneListings,
  type GoneListing,
} from "../../app/sharing/savedListings";
import { formatDate } from "../../app/format/formatters";
import { PublishedProfileCard } from "../../components/listings";
import type { PublishedListing } from "../../app/sharing/profilePublishing";
import type { useInstalledUis } from "../../hooks/useInstalledUis";
import type { useSavedListings } from "../../hooks/useSavedListings";

const openExplore = () => navigationStore.getState().setCurrentPage("explore");
const ExploreButton = () => <Button label="Open Explore" onClick={openExplore} />;

export function updateSummary(updates: number, total: number, gone = 0): string {
  const newer = `${updates} of ${total} ${updates === 1 ? "has" : "have"} a newer release.`;
  if (gone === 0) return updates === 0 ? "Every UI here is on its newest release." : newer;
  const lost = gone === 1 ? "One no longer has a listing." : `${gone} no longer have a listing.`;
  if (updates > 0) return `${newer} ${lost}`;
  return gone < total ? `${lost} Every other UI here is on its newest release.` : lost;
}

export function InstalledTab({ installed }: { installed: ReturnType<typeof useInstalledUis> }) {
  if (installed.isLoading) return <AppStateNotice loading message="Reading what you installed…" />;
  if (installed.error)
    return (
      <AppStateNotice
        message={errorMessage(installed.error, "The list of installed UIs could not be read.")}
      />
    );
  if (installed.installed.length === 0)
    return (
      <AppStateNotice
        message="Nothing installed from Explore yet. A UI you install from a listing is noted here, so Ondri can tell you when its author puts out a new version."
        action={<ExploreButton />}
      />
    );
  const newer = new Map(installed.updates.map((u) => [u.installed.libraryId, u.listing]));
  return (
    <div className="my-installed">
      {installed.checked ? (
        <p className="my-installed-summary">
          {updateSummary(
            installed.updates.length,
            installed.installed.length,
            installed.vanished.size,
          )}
        </p>
      ) : null}
      <ul className="my-ui-list">
        {installed.installed.map((ui) => {
          const update = newer.get(ui.libraryId);
          const current = installed.latest?.get(ui.slug);
          const gone = installed.vanished.has(ui.libraryId);
          return (
            <li key={ui.libraryId} className="my-ui-row">
              <div className="my-ui-body">
                <div className="my-ui-title">
                  <strong>{current?.name || ui.name}</strong>
                  <span className="my-ui-badge">v{ui.version}</span>
                  {update?.version ? (
                    <span className="my-ui-badge my-ui-update">{`v${update.version} available`}</span>
                  ) : null}
                </div>
                <div className="my-ui-meta">
                  <span>{`Installed ${formatDate(ui.installedAt)}`}</span>
                  <span>{ui.gamePath}</span>
                </div>
                {gone ? (
                  <p className="my-ui-moderation">
                    Its listing is no longer on Ondri: the author took it down, or moderation
                    removed or hid it. No update will come; what you installed stays as it is.
                  </p>
                ) : null}
              </div>
              <div className="my-ui-actions">
                {gone ? null : (
                  <Button
                    label={update ? "See what's new" : "View on Explore"}
                    size="sm"
                    onClick={() => navigationStore.getState().openPublishedProfile(ui.slug)}
                  />
                )}
                <Button
                  label="Forget this UI"
                  size="sm"
                  variant="ghost"
                  onClick={() => installed.forget.mutate(ui.libraryId)}
                />
              </div>
            </li>
          );
        })}
      </ul>
      <p className="my-files-footer">
        Forgetting a UI only stops these update notices. Nothing is removed from your WoW folder,
        and the file stays under Files.
      </p>
    </div>
  );
}

const EMPTY = {
  liked: "Nothing liked yet. The heart on a UI's page says it is good; it also puts it here.",
  saved:
    "Nothing saved yet. The bookmark on a UI's page keeps it for later, whether or not it is listed on Explore.",
  list: "Nothing in this list yet. Open a saved UI and use the chevron beside Save to put it in one.",
};

const EMPTY_BESIDES_GONE = {
  liked: "No other UI you liked is left. The heart on a UI's page puts it here.",
  saved: "No other UI you saved is left. The bookmark on a UI's page keeps it here for later.",
};

type Kept = ReturnType<typeof useSavedListings>;

const DID_NOT_GO_THROUGH = "The change did not go through.";
const failed = (title: string) => (failure: unknown) =>
  notify.error(title, errorMessage(failure, DID_NOT_GO_THROUGH));

/** The saved listings a chosen list holds; all of them with no list chosen. */
export function listingsInList(
  saved: readonly PublishedListing[],
  holding: ReadonlyMap<string, ReadonlySet<string>>,
  listId: string | null,
): PublishedListing[] {
  if (listId === null) return [...saved];
  return saved.filter((listing) => holding.get(listing.id)?.has(listId) ?? false);
}

function NameInput({
  label,
  initial,
  confirmLabel,
  busy,
  onConfirm,
  onCancel,
}: {
  label: string;
  initial: string;
  confirmLabel: string;
  busy: boolean;
  onConfirm: (name: string) => void;
  onCancel: () => void;
}) {
  const [name, setName] = useState(initial);
  return (
    <span className="kept-name-input">
      <input
        className="my-search"
        type="text"
        aria-label={label}
        placeholder={label}
        maxLength={LIST_NAME_MAX}
        value={name}
        autoFocus
        onChange={(event) => setName(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === "Enter") {
            event.preventDefault();
            if (name.trim() !== "") onConfirm(name);
          } else if (event.key === "Escape") {
            event.preventDefault();
            onCancel();
          }
        }}
      />
      <Button
        label={confirmLabel}
        size="sm"
        variant="primary"
        loading={busy}
        disabled={name.trim() === ""}
        onClick={() => onConfirm(name)}
      />
      {confirmLabel === "Save name" ? (
        <Button label="Cancel" size="sm" variant="ghost" onClick={onCancel} />
      ) : null}
    </span>
  );
}

/** The chips of the named lists, and making, renaming and deleting one. */
function ListChips({
  kept,
  saved,
  chosen,
  onChoose,
}: {
  kept: Kept;
  saved: readonly PublishedListing[];
  chosen: string | null;
  onChoose: (id: string | null) => void;
}) {
  const [editing, setEditing] = useState<"new" | "rename" | "delete" | null>(null);
  const list = kept.lists.find((l) => l.id === chosen) ?? null;
  const chip = (id: string | null, name: string, count: number) => (
    <button
      key={id ?? "all"}
      type="button"
      className={`kept-chip${chosen === id ? " kept-chip-active" : ""}`}
      aria-pressed={chosen === id}
      onClick={() => {
        onChoose(id);
        setEditing(null);
      }}
    >
      <span>{name}</span>
      <span className="segment-count">{count}</span>
    </button>
  );
  const create = (name: string) =>
    kept.addList.mutate(name, {
      onSuccess: (made) => {
        setEditing(null);
        onChoose(made.id);
      },
      onError: failed("Could not create that list"),
    });
  const rename = (name: string) => {
    if (!list) return;
    kept.renameList.mutate(
      { collectionId: list.id, name },
      { onSuccess: () => setEditing(null), onError: failed("Could not rename that list") },
    );
  };
  const remove = () => {
    if (!list) return;
    kept.removeList.mutate(list.id, {
      onSuccess: () => {
        setEditing(null);
        onChoose(null);
      },
      onError: failed("Could not delete that list"),
    });
  };
  return (
    <div className="kept-lists">
      <div className="kept-chips" role="group" aria-label="Saved lists">
        {chip(null, "All saved", saved.length)}
        {kept.lists.map((l) =>
          chip(l.id, l.name, listingsInList(saved, kept.listsHolding, l.id).length),
        )}
        {editing === "new" ? (
          <NameInput
            label="List name"
            initial=""
            confirmLabel="Create"
            busy={kept.addList.isPending}
            onConfirm={create}
            onCancel={() => setEditing(null)}
          />
        ) : (
          <Button
            label="New list"
            icon={Plus}
            size="sm"
            variant="ghost"
            onClick={() => setEditing("new")}
          />
        )}
      </div>
      {list ? (
        <div className="kept-list-actions">
          {editing === "rename" ? (
            <NameInput
              label="List name"
              initial={list.name}
              confirmLabel="Save name"
              busy={kept.renameList.isPending}
              onConfirm={rename}
              onCancel={() => setEditing(null)}
            />
          ) : editing === "delete" ? (
            <ConfirmRow
              question={`Delete the list “${list.name}”? The UIs in it stay saved.`}
              confirmLabel="Delete list"
              tone="danger"
              busy={kept.removeList.isPending}
              onConfirm={remove}
              onCancel={() => setEditing(null)}
            />
          ) : (
            <>
              <Button label="Rename list" size="sm" onClick={() => setEditing("rename")} />
              <Button
                label="Delete list"
                size="sm"
                variant="danger"
                onClick={() => setEditing("delete")}
              />
            </>
          )}
        </div>
      ) : null}
    </div>
  );
}

/** Each answer of a tab is compared with the last one once; what went is named for the run. */
const comparedAnswers = new WeakMap<readonly PublishedListing[], true>();
const goneThisRun = new Map<string, KeptEntry[]>();

const toldByBackend = new Set<string>();

function vanishedFrom(
  userId: string | null,
  kind: "saved" | "liked",
  listings: readonly PublishedListing[] | undefined,
  answeredAt: number,
  keptByBackend: readonly GoneListing[],
): KeptEntry[] {
  if (userId === null || listings === undefined) return [];
  const key = `${kind}.${userId}`;
  // What the backend kept of a listing that went (on any PC) joins what this PC noticed; once
  // named here, the backend forgets it.
  const fromBackend = keptByBackend.filter(
    (g) => g.kind === kind && !toldByBackend.has(`${key}.${g.id}`),
  );
  if (fromBackend.length > 0) {
    const before = goneThisRun.get(key) ?? [];
    const fresh = fromBackend.filter((g) => !before.some((b) => b.id === g.id));
    goneThisRun.set(key, [...before, ...fresh.map(({ id, name }) => ({ id, name }))]);
    for (const g of fromBackend) toldByBackend.add(`${key}.${g.id}`);
    void forgetGoneListings(
      kind,
      fromBackend.map((g) => g.id),
    ).catch(() => undefined);
  }
  if (!comparedAnswers.has(listings)) {
    comparedAnswers.set(listings, true);
    const lost = noteKeptListings(
      userId,
      kind,
      listings.map((l) => ({ id: l.id, name: l.name })),
      undefined,
      answeredAt,
    );
    const before = goneThisRun.get(key) ?? [];
    goneThisRun.set(key, [...before, ...lost.filter((l) => !before.some((b) => b.id === l.id))]);
  }
  const present = new Set(listings.map((l) => l.id));
  return (goneThisRun.get(key) ?? []).filter((l) => !present.has(l.id));
}

/** A listing that went is named in this run: its tab stays where the player can find it. */
export function namesGoneThisRun(
  userId: string,
  kind: "saved" | "liked",
  keptByBackend: readonly GoneListing[] = [],
): boolean {
  return (
    (goneThisRun.get(`${kind}.${userId}`)?.length ?? 0) > 0 ||
    keptByBackend.some((g) => g.kind === kind)
  );
}

export function KeptTab({ kind, kept }: { kind: "saved" | "liked"; kept: Kept }) {
  const [chosen, setChosen] = useState<string | null>(null);
  const auth = useAuthContext();
  const answer = kind === "saved" ? kept.saved : kept.liked;
  const gone = vanishedFrom(
    auth.user?.id ?? null,
    kind,
    answer.data,
    answer.dataUpdatedAt,
    kept.gone,
  );
  if (!kept.available)
    return (
      <AppStateNotice
        message="Saving a UI keeps it with your account, so it needs one. Sign in and the heart and the bookmark on any UI start working."
        action={
          <Button
            label="Open Account"
            onClick={() => navigationStore.getState().setCurrentPage("account")}
          />
        }
      />
    );
  const query = kind === "saved" ? kept.saved : kept.liked;
  if (query.isError)
    return <AppStateNotice message={errorMessage(query.error, "Reading your account failed.")} />;
  if (query.isLoading) return <AppStateNotice loading message="Reading your account…" />;
  const all: PublishedListing[] = query.data ?? [];
  // A list deleted elsewhere is no longer a choice.
  const listId = kind === "saved" && kept.lists.some((l) => l.id === chosen) ? chosen : null;
  const listings = kind === "saved" ? listingsInList(all, kept.listsHolding, listId) : all;
  // Under the name of one that went, "nothing was kept" would be untrue.
  const empty =
    listId !== null
      ? EMPTY.list
      : gone.length > 0
        ? EMPTY_BESIDES_GONE[kind]
        : kind === "liked"
          ? EMPTY.liked
          : EMPTY.saved;
  return (
    <div className="kept">
      {gone.length > 0 ? (
        <InlineAlert tone="warning">{vanishedSentence(kind, gone)}</InlineAlert>
      ) : null}
      {kind === "saved" ? (
        <ListChips kept={kept} saved={all} chosen={listId} onChoose={setChosen} />
      ) : null}
      {listings.length === 0 ? (
        <AppStateNotice message={empty} action={<ExploreButton />} />
      ) : (
        <div className="listing-grid">
          {listings.map((listing) => (
            <div key={listing.id} className="kept-card">
              <PublishedProfileCard
                listing={listing}
                onOpen={() => navigationStore.getState().openPublishedProfile(listing.slug)}
              />
              <div className="kept-card-save">
                <SaveUiControl profileId={listing.id} listingName={listing.name} variant="menu" />
              </div>
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
