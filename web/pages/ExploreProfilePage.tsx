import { useMemo, useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { ArrowLeft, Check, Download, Heart, Link2, Package } from "lucide-react";
import { navigationStore } from "../app/navigation";
import { usePageTitle } from "../app/pageTitle";
import { errorMessage } from "../app/errors";
import { notify } from "../app/notifications";
import { queryKeys } from "../app/queryKeys";
import { useAuthContext } from "../app/session";
import { shareLinkFor } from "../app/account/deepLinks";
import { Button } from "../components/Button";
import { AppStateNotice, InlineAlert, SegmentedControl } from "../components/controls";
import { formatBytes, formatCount, formatDate } from "../app/format/formatters";
import { AuthorPicture, GameVersionBadge, TagChip } from "../components/listings";
import { PageContainer } from "../components/Page";
import { ReferencedAddonsSummary, ReferencedAddonsTable } from "../components/ReferencedAddons";
import { SaveUiControl } from "../components/SaveUiControl";
import { ScreenshotCarousel } from "../components/ScreenshotCarousel";
import { shortBuild } from "../app/format/gameVersions";
import { sortTagsByVocabulary } from "../components/tags";
import { useInstallationState } from "../hooks/installations";
import {
  readListingBySlug,
  readListingReleases,
  readListingReleasesBySlug,
  type ListingRelease,
  type PublishedListing,
} from "../hooks/profilePublishing";
import { useAddonScan } from "../hooks/useAddonScan";
import { useExports } from "../hooks/useExports";
import {
  DOWNLOAD_FAILED,
  findLocalPackage,
  pendingImportListingOf,
  useListingInstall,
  useListingLike,
} from "../hooks/useListingInstall";
import {
  compareReferencedAddons,
  referenceProjectId,
  useReferencedAddons,
  type ReferencedAddonState,
} from "../hooks/useReferencedAddons";
import {
  useAddonIcons,
  useAddonIdentities,
  useReferencedAddonIcons,
} from "../hooks/useAddonCatalog";
import { normalizeFolderKey } from "../hooks/curseForgeClient";
import { ReportListingForm } from "./listing/ReportListingForm";
import "./listing/listing.css";

type Tab = "overview" | "addons" | "screenshots" | "releases";
type Viewer = { kind: "banner" | "screenshots"; index: number } | null;

const back = () => navigationStore.getState().setCurrentPage("explore");

function BackButton() {
  return <Button label="Back to Explore" icon={ArrowLeft} variant="ghost" onClick={back} />;
}

function handOver(path: string, listing: PublishedListing, release: ListingRelease | null) {
  const nav = navigationStore.getState();
  nav.setPendingImportPath(path);
  nav.setPendingImportListing(pendingImportListingOf(listing, release));
  nav.setCurrentPage("importUi");
}

function Counter({ label, value }: { label: string; value: string }) {
  return (
    <div className="listing-counter">
      <span className="listing-counter-value">{value}</span>
      <span className="listing-counter-label">{label}</span>
    </div>
  );
}

function ListingView({ listing }: { listing: PublishedListing }) {
  const auth = useAuthContext();
  const installations = useInstallationState();
  const gamePath = installations.selectedGamePath;
  const exports = useExports(gamePath);
  const scan = useAddonScan(gamePath);
  const [tab, setTab] = useState<Tab>("overview");
  const [viewer, setViewer] = useState<Viewer>(null);
  const releases = useQuery({
    queryKey: queryKeys.publishedProfileVersions(listing.id),
    // A link-only listing's releases are readable through its link name, also when signed out.
    queryFn: () =>
      listing.visibility === "public"
        ? readListingReleases(listing.id)
        : readListingReleasesBySlug(listing.slug),
    retry: false,
  });
  const list = releases.data ?? [];
  const current = list.find((r) => r.id === listing.currentVersionId) ?? list[0] ?? null;
  const pictures =
    current && current.screenshotUrls.length > 0
      ? current.screenshotUrls
      : listing.coverImageUrl
        ? [listing.coverImageUrl]
        : [];
  const local = findLocalPackage(exports.exports.data ?? [], listing, current);
  const addons = useMemo(() => current?.sharedAddons ?? [], [current]);
  const { identities: installedIdentities } = useAddonIdentities(gamePath);
  const installedIcons = useAddonIcons(installedIdentities);
  const lookups = useMemo(
    () =>
      addons.map((reference) => ({
        folder: reference.folder,
        name: reference.name,
        projectId: referenceProjectId(reference.projectId),
      })),
    [addons],
  );
  const identities = useReferencedAddons(lookups, installedIdentities);
  const iconReferences = useMemo(
    () =>
      addons.map((reference) => ({
        folder: reference.folder,
        iconUrl:
          identities[normalizeFolderKey(reference.folder)]?.iconUrl ?? reference.iconUrl ?? null,
      })),
    [addons, identities],
  );
  const referencedIcons = useReferencedAddonIcons(iconReferences);
  const iconFor = (entry: ReferencedAddonState) => {
    const here = entry.installedFolder?.toLowerCase();
    const folder = entry.reference.folder.toLowerCase();
    return (
      (here ? installedIcons[here] : undefined) ?? installedIcons[folder] ?? referencedIcons[folder]
    );
  };
  const like = useListingLike(listing.id, listing.visibility === "public");
  const { install, progress } = useListingInstall();

  const onInstall = () => {
    if (gamePath === null) {
      notify.error(
        "No installation selected",
        "Choose a World of Warcraft installation in Settings before installing a UI.",
      );
      return;
    }
    if (local) {
      handOver(local.exportPath, listing, current);
      notify.success(
        "You already have this package",
        `${local.fileName} is on this PC, so nothing was downloaded. Review what it will change, then import it — a backup is taken first.`,
      );
      return;
    }
    install.mutate(
      {
        profileId: listing.id,
        versionId: current?.id ?? null,
        slug: listing.slug,
        profileName: listing.name,
        version: current?.version ?? "",
        gamePath,
      },
      {
        onSuccess: (result) => {
          handOver(result.packagePath, listing, current);
          notify.success(
            "Package downloaded",
            `${result.fileName} (${formatBytes(result.sizeBytes)}) is ready. Review what it will change, then import it — a backup is taken first.`,
          );
        },
        onError: (failure) =>
          notify.error("Could not install this UI", errorMessage(failure, DOWNLOAD_FAILED)),
      },
    );
  };

  const onLike = () => {
    if (!like.signedIn) {
      notify.error("Sign in to like a UI", "A like belongs to an account, so it needs one.");
      return;
    }
    like.toggle.mutate(undefined, {
      onError: (failure) =>
        notify.error("Could not save your like", errorMessage(failure, "The like failed.")),
    });
  };

  const onCopy = async () => {
    try {
      await navigator.clipboard.writeText(shareLinkFor(listing.slug));
      notify.success(
        "Link copied",
        listing.visibility === "public"
          ? `Anyone with it can open ${listing.name}.`
          : `${listing.name} is link-only, so this link is the only way to reach it.`,
      );
    } catch (failure) {
      notify.error("Could not copy the link", errorMessage(failure, "Copying failed."));
    }
  };

  const comparable = gamePath !== null && scan.addons.length > 0;
  const entries = compareReferencedAddons(
    addons,
    comparable ? scan.addons : [],
    installedIdentities,
  );
  const openViewer = (index: number) => setViewer({ kind: "screenshots", index });

  const tabBody = () => {
    if (releases.isLoading) return <p className="muted-line">Reading its releases...</p>;
    if (releases.error)
      return <InlineAlert>{errorMessage(releases.error, "Opening this UI failed.")}</InlineAlert>;
    if (tab === "overview") {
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
                  onClick={() => setTab("screenshots")}
                />
              </div>
              <div className="listing-shots">
                {pictures.slice(0, 5).map((address, i) => (
                  <button
                    key={`${i}-${address}`}
                    type="button"
                    className="listing-shot"
                    aria-label={`Open screenshot ${i + 1} of ${pictures.length}`}
                    onClick={() => openViewer(i)}
                  >
                    <img src={address} alt="" />
                  </button>
                ))}
              </div>
            </section>
          ) : null}
          <section>
            <h3 className="panel-title">Description</h3>
            <p className="listing-description">
              {listing.description.trim() !== ""
                ? listing.description
                : "The author did not write a description for this UI."}
            </p>
            {listing.highlights.some((h) => h.trim() !== "") ? (
              <ul className="listing-highlights">
                {listing.highlights
                  .filter((h) => h.trim() !== "")
                  .map((h) => (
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
                  onClick={() => setTab("releases")}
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
    if (tab === "addons") {
      if (addons.length === 0) {
        return (
          <p className="muted-line">
            This release does not list its AddOns. It was published before Ondri recorded them; the
            package itself still names them, and the import wizard shows the list before it writes
            anything.
          </p>
        );
      }
      return (
        <div className="listing-addons">
          {comparable ? (
            <ReferencedAddonsSummary entries={entries} />
          ) : (
            <InlineAlert tone="warning">
              {gamePath === null
                ? "Select a World of Warcraft installation to see which of these you already have."
                : "This installation has not been read yet. Open AddOns & Settings and scan the folder to compare."}
            </InlineAlert>
          )}
          <p className="muted-line">
            A shared UI carries settings, not AddOns. Install anything missing from wherever you
            normally get it — the package brings the configuration for it.
          </p>
          <ReferencedAddonsTable
            entries={entries}
            comparable={comparable}
            iconFor={iconFor}
            identities={identities}
            emptyMessage="This UI names no AddOns. Its settings apply to what you already run."
          />
        </div>
      );
    }
    if (tab === "screenshots") {
      return pictures.length === 0 ? (
        <p className="muted-line">This UI has no screenshots.</p>
      ) : (
        <div className="listing-shots listing-shots-all">
          {pictures.map((address, i) => (
            <button
              key={`${i}-${address}`}
              type="button"
              className="listing-shot"
              aria-label={`Open screenshot ${i + 1} of ${pictures.length}`}
              onClick={() => openViewer(i)}
            >
              <img src={address} alt="" />
            </button>
          ))}
        </div>
      );
    }
    return list.length === 0 ? (
      <p className="muted-line">This UI has no releases yet.</p>
    ) : (
      <ol className="listing-releases">
        {list.map((release) => {
          const build = shortBuild(release.gameBuild);
          return (
            <li key={release.id}>
              <div className="listing-subheading">
                <strong>v{release.version}</strong>
                {release.id === current?.id ? (
                  <span className="badge badge-new">Latest</span>
                ) : null}
                <span className="muted-line">
                  {formatDate(release.createdAt)}
                  {release.packageSizeBytes !== null
                    ? ` · ${formatBytes(release.packageSizeBytes)}`
                    : ""}
                  {build !== null ? ` · Game ${build}` : ""}
                </span>
              </div>
              <p className="listing-description">
                {release.changelog.trim() !== ""
                  ? release.changelog
                  : "No release notes for this version."}
              </p>
            </li>
          );
        })}
      </ol>
    );
  };

  const installing = install.isPending;
  return (
    <>
      <div className="listing-banner">
        {listing.bannerImageUrl ? (
          <button
            type="button"
            className="listing-banner-button"
            aria-label={`View the banner of ${listing.name}`}
            onClick={() => setViewer({ kind: "banner", index: 0 })}
          >
            <img src={listing.bannerImageUrl} alt="" />
          </button>
        ) : (
          <div className="listing-banner-default" />
        )}
      </div>
      <div className="listing-head">
        {pictures.length > 0 ? (
          <button
            type="button"
            className="listing-thumb"
            aria-label={`View screenshots of ${listing.name}`}
            onClick={() => openViewer(0)}
          >
            {listing.thumbImageUrl ? (
              <img src={listing.thumbImageUrl} alt="" />
            ) : (
              <Package size={28} aria-hidden />
            )}
          </button>
        ) : (
          <div className="listing-thumb">
            <Package size={28} aria-hidden />
          </div>
        )}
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
        <Counter label="Downloads" value={formatCount(listing.downloadCount)} />
        {current ? (
          <>
            <Counter label="AddOns needed" value={formatCount(current.addonCount)} />
            <Counter label="AddOn settings" value={formatCount(current.settingsCount)} />
            <Counter label="Last updated" value={formatDate(current.createdAt)} />
          </>
        ) : null}
      </div>
      <div className="listing-actions">
        {like.available ? (
          <button
            type="button"
            className={`btn btn-secondary btn-md${like.liked ? " listing-liked" : ""}`}
            aria-pressed={like.liked}
            aria-label={like.liked ? "Remove your like" : "Like this UI"}
            disabled={like.toggle.isPending}
            onClick={onLike}
          >
            <Heart size={16} aria-hidden fill={like.liked ? "currentColor" : "none"} />
            {formatCount(listing.likeCount)}
          </button>
        ) : null}
        <Button label="Copy a link to this UI" icon={Link2} onClick={() => void onCopy()} />
        <SaveUiControl profileId={listing.id} />
        <Button
          label="Install UI"
          icon={local ? Package : Download}
          variant="primary"
          loading={installing}
          disabled={installing || gamePath === null || current === null}
          onClick={onInstall}
        />
      </div>
      {gamePath !== null ? (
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
      {progress ? (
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
            Nothing is written into your game folder yet — the next screen shows what would change,
            and takes a backup first.
          </p>
        </div>
      ) : null}
      <div aria-label="What to read about this UI">
        <SegmentedControl<Tab>
          ariaLabel="What to read about this UI"
          value={tab}
          onChange={setTab}
          options={[
            { value: "overview", label: "Overview" },
            { value: "addons", label: "AddOns", count: addons.length },
            { value: "screenshots", label: "Screenshots" },
            { value: "releases", label: "Releases" },
          ]}
        />
      </div>
      <div className="listing-tab">{tabBody()}</div>
      <ReportListingForm
        profileId={listing.id}
        profileName={listing.name}
        reporterId={auth.user?.id ?? null}
      />
      {viewer ? (
        <ScreenshotCarousel
          title={listing.name}
          screenshots={viewer.kind === "banner" ? [listing.bannerImageUrl ?? ""] : pictures}
          initialIndex={viewer.index}
          onClose={() => setViewer(null)}
        />
      ) : null}
    </>
  );
}

export default function ExploreProfilePage() {
  const slug = navigationStore((s) => s.activeExploreSlug);
  const name = slug?.trim() ?? "";
  const listing = useQuery({
    queryKey: queryKeys.publishedProfile(name),
    queryFn: () => readListingBySlug(name),
    enabled: name !== "",
    retry: false,
  });
  usePageTitle(listing.data?.name ?? "Explore");
  let body: React.ReactNode;
  if (name === "") body = <AppStateNotice message="No UI was selected." />;
  else if (listing.error)
    body = <InlineAlert>{errorMessage(listing.error, "Opening this UI failed.")}</InlineAlert>;
  else if (listing.isLoading) body = <AppStateNotice message="Opening this UI..." loading />;
  else if (!listing.data)
    body = (
      <AppStateNotice message="No UI is published at that address. It may have been taken down, or the link may be wrong." />
    );
  else body = <ListingView listing={listing.data} />;
  return (
    <PageContainer>
      <div>
        <BackButton />
      </div>
      {body}
    </PageContainer>
  );
}
