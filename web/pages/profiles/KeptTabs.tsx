import { navigationStore } from "../../app/navigation";
import { errorMessage } from "../../app/errors";
import { Button } from "../../components/Button";
import { AppStateNotice } from "../../components/controls";
import { formatDate } from "../../app/format/formatters";
import { PublishedProfileCard } from "../../components/listings";
import type { PublishedListing } from "../../hooks/profilePublishing";
import type { useInstalledUis } from "../../hooks/useInstalledUis";
import type { useSavedListings } from "../../hooks/useSavedListings";

const openExplore = () => navigationStore.getState().setCurrentPage("explore");
const ExploreButton = () => <Button label="Open Explore" onClick={openExplore} />;

export function updateSummary(updates: number, total: number): string {
  if (updates === 0) return "Every UI here is on its newest release.";
  return `${updates} of ${total} ${updates === 1 ? "has" : "have"} a newer release.`;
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
          {updateSummary(installed.updates.length, installed.installed.length)}
        </p>
      ) : null}
      <ul className="my-ui-list">
        {installed.installed.map((ui) => {
          const update = newer.get(ui.libraryId);
          const current = installed.latest?.get(ui.slug);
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
              </div>
              <div className="my-ui-actions">
                <Button
                  label={update ? "See what's new" : "View on Explore"}
                  size="sm"
                  onClick={() => navigationStore.getState().openPublishedProfile(ui.slug)}
                />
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
};

export function KeptTab({
  kind,
  kept,
}: {
  kind: "saved" | "liked";
  kept: ReturnType<typeof useSavedListings>;
}) {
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
  const listings: PublishedListing[] = query.data ?? [];
  if (listings.length === 0)
    return <AppStateNotice message={EMPTY[kind]} action={<ExploreButton />} />;
  return (
    <div className="explore-grid">
      {listings.map((listing) => (
        <PublishedProfileCard
          key={listing.id}
          listing={listing}
          onOpen={() => navigationStore.getState().openPublishedProfile(listing.slug)}
        />
      ))}
    </div>
  );
}
