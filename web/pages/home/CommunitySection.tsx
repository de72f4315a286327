import { Compass } from "lucide-react";
import { isBackendConfigured } from "../../app/backend";
import { navigationStore } from "../../app/navigation";
import { Button } from "../../components/Button";
import { AppStateNotice } from "../../components/controls";
import { PublishedProfileCard } from "../../components/listings";
import { useCurrentReleases, useExploreProfiles } from "../../hooks/useExploreProfiles";

const SHOWN = 4;

/** The newest published UIs, on the start page when the backend is there to ask. */
export function CommunitySection() {
  const newest = useExploreProfiles({
    search: "",
    tags: [],
    gameVersion: null,
    classTag: null,
    sort: "newest",
  });
  const shown = newest.profiles.slice(0, SHOWN);
  const releaseOf = useCurrentReleases(shown);
  if (!isBackendConfigured()) return null;
  let body;
  if (newest.query.isLoading) body = <AppStateNotice message="Looking for new UIs…" loading />;
  else if (newest.query.error)
    body = (
      <AppStateNotice message="Could not reach the community right now. Everything on this PC works as usual." />
    );
  else if (shown.length === 0)
    body = (
      <AppStateNotice message="Nothing published yet. Yours could be the first — build a UI and publish it from the editor." />
    );
  else
    body = (
      <div className="listing-grid">
        {shown.map((listing) => {
          const release = releaseOf(listing);
          return (
            <PublishedProfileCard
              key={listing.id}
              listing={listing}
              version={release?.version ?? null}
              screenshots={release?.screenshotUrls ?? []}
              onOpen={() => navigationStore.getState().openPublishedProfile(listing.slug)}
            />
          );
        })}
      </div>
    );
  return (
    <section className="home-community" aria-label="Fresh from the community">
      <header className="home-community-header">
        <div>
          <h2 className="panel-title">Fresh from the community</h2>
          <p className="panel-description">The newest UIs people have published.</p>
        </div>
        <Button
          label="Browse all"
          icon={Compass}
          variant="ghost"
          size="sm"
          onClick={() => navigationStore.getState().setCurrentPage("explore")}
        />
      </header>
      {body}
    </section>
  );
}
