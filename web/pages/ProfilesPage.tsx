import { useState } from "react";
import { ChevronDown, FolderOpen, Plus } from "lucide-react";
import { errorMessage } from "../app/errors";
import { navigationStore } from "../app/navigation";
import { notify } from "../app/notifications";
import { usePageTitle } from "../app/pageTitle";
import { shareLinkFor } from "../app/account/deepLinks";
import { ActionMenu } from "../components/ActionMenu";
import { Button } from "../components/Button";
import { AppStateNotice, ConfirmRow, InlineAlert, SegmentedControl } from "../components/controls";
import { formatCount } from "../app/format/formatters";
import { PageContainer, PageHeader } from "../components/Page";
import { useInstallationState } from "../hooks/installations";
import { useExports } from "../hooks/useExports";
import { useInstalledUis } from "../hooks/useInstalledUis";
import { useProfileLibrary } from "../hooks/useProfileLibrary";
import { useSavedListings } from "../hooks/useSavedListings";
import { useAuthContext } from "../app/session";
import { hasNotedKeptListings } from "../app/sharing/keptListings";
import { FilesTab } from "./profiles/FilesTab";
import { InstalledTab, KeptTab, namesGoneThisRun } from "./profiles/KeptTabs";
import { MyUisTab, openEditor } from "./profiles/MyUisTab";
import {
  listingBadge,
  listingReach,
  moderationSentence,
  orphanedListings,
  type OwnListing,
} from "./profiles/ownListings";
import { useOwnListings } from "./profiles/useOwnListings";
import "./profiles/profiles.css";

type KeptTabId = "installed" | "saved" | "liked";
type Tab = "uis" | "files" | KeptTabId;

const go = (page: "importUi" | "cloneUi" | "exportUi") => () =>
  navigationStore.getState().setCurrentPage(page);

function StartButtons() {
  return (
    <>
      <Button label="New UI" icon={Plus} variant="primary" onClick={() => openEditor(null)} />
      <Button label="Import UI" onClick={go("importUi")} />
      <Button label="Clone UI" onClick={go("cloneUi")} />
      <Button label="Move to another PC" onClick={go("exportUi")} />
    </>
  );
}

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

export default function ProfilesPage() {
  const gamePath = useInstallationState().selectedGamePath;
  const library = useProfileLibrary();
  const exports = useExports(gamePath);
  const own = useOwnListings();
  const installed = useInstalledUis();
  const kept = useSavedListings({ fresh: true });
  const auth = useAuthContext();
  // A notice elsewhere (Home, the sidebar) may have sent the player to one tab: taken once.
  const [tab, setTab] = useState<Tab>(() => {
    const nav = navigationStore.getState();
    const wanted = nav.pendingProfilesTab;
    if (wanted !== null) nav.setPendingProfilesTab(null);
    return wanted === "installed" || wanted === "files" || wanted === "saved" || wanted === "liked"
      ? wanted
      : "uis";
  });
  usePageTitle("My UIs");
  const entries = exports.exports.data ?? [];
  const listings = own.listings.data ?? [];
  const orphans = orphanedListings(listings, library.list);
  const reachable = orphans.filter((l) => ["explore", "link"].includes(listingReach(l))).length;

  const openFolder = () =>
    exports.openExportsFolder.mutate(null, {
      onError: (failure) =>
        notify.error(
          "Could not open the folder",
          errorMessage(failure, "Opening the export folder failed."),
        ),
    });

  const header = (
    <PageHeader
      title="My UIs"
      description="Everything of yours: the UIs you made, the files you built from them, and what you kept from Explore."
      actions={
        <>
          <Button
            label="Open folder"
            icon={FolderOpen}
            disabled={gamePath === null}
            onClick={openFolder}
          />
          <div className="split-button">
            <Button label="New UI" icon={Plus} variant="primary" onClick={() => openEditor(null)} />
            <ActionMenu
              label="More ways to start a UI"
              icon={ChevronDown}
              variant="primary"
              size="md"
              actions={[
                { label: "Import UI", onSelect: go("importUi") },
                { label: "Clone UI", onSelect: go("cloneUi") },
                { label: "Move to another PC", onSelect: go("exportUi") },
              ]}
            />
          </div>
        </>
      }
    />
  );

  const keptCounts = {
    installed: installed.installed.length,
    saved: kept.saved.data?.length,
    liked: kept.liked.data?.length,
  };
  const keptTabsWithSomething = (): KeptTabId[] => {
    const userId = auth.user?.id ?? null;
    const noted = (kind: "saved" | "liked") =>
      userId !== null &&
      kept.available &&
      (hasNotedKeptListings(userId, kind) || namesGoneThisRun(userId, kind, kept.gone));
    return (["installed", "saved", "liked"] as const).filter((id) =>
      id === "installed" ? keptCounts.installed > 0 : (keptCounts[id] ?? 0) > 0 || noted(id),
    );
  };
  const keptOptions = [
    { value: "installed" as const, label: "Installed", count: keptCounts.installed },
    {
      value: "saved" as const,
      label: "Saved",
      ...(keptCounts.saved !== undefined ? { count: keptCounts.saved } : {}),
    },
    {
      value: "liked" as const,
      label: "Liked",
      ...(keptCounts.liked !== undefined ? { count: keptCounts.liked } : {}),
    },
  ];
  const keptSwitch = (shown: KeptTabId) => (
    <SegmentedControl
      ariaLabel="Show installed, saved or liked"
      value={shown}
      onChange={setTab}
      options={keptOptions}
    />
  );
  const keptBody = (shown: KeptTabId) =>
    shown === "installed" ? (
      <InstalledTab installed={installed} />
    ) : (
      <KeptTab kind={shown} kept={kept} />
    );

  const body = () => {
    if (gamePath === null)
      return (
        <AppStateNotice message="Select a World of Warcraft installation to see the files you exported." />
      );
    if (library.profiles.isError)
      return (
        <AppStateNotice
          message={errorMessage(library.profiles.error, "Reading your saved UIs failed.")}
        />
      );
    if (exports.exports.isError)
      return (
        <AppStateNotice
          message={errorMessage(exports.exports.error, "Listing exported files failed.")}
        />
      );
    if (library.profiles.isLoading || exports.exports.isLoading)
      return <AppStateNotice loading message="Opening your library..." />;
    if (library.list.length === 0 && entries.length === 0 && orphans.length === 0) {
      const invitation = (
        <div className="my-uis-empty">
          <h2>No UIs yet</h2>
          <p>
            A UI starts as a description: a name, what it is for, and your screenshots. Attach your
            AddOns and settings whenever you are ready to share or clone it.
          </p>
          <div className="my-uis-start">
            <StartButtons />
          </div>
        </div>
      );
      // What the player kept from Explore stays reachable without a UI of their own.
      const keptTabs = keptTabsWithSomething();
      if (keptTabs.length === 0) return invitation;
      const shown: KeptTabId = keptTabs.includes(tab as KeptTabId)
        ? (tab as KeptTabId)
        : keptTabs[0]!;
      return (
        <>
          {invitation}
          {keptSwitch(shown)}
          {keptBody(shown)}
        </>
      );
    }
    return (
      <>
        {orphans.length > 0 ? (
          <section className="my-orphans">
            <h2>
              {orphans.length === 1
                ? reachable === 1
                  ? "One UI is still on Explore"
                  : "One listing is no longer in this library"
                : reachable === orphans.length
                  ? `${orphans.length} UIs are still on Explore`
                  : `${orphans.length} listings are no longer in this library`}
            </h2>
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
        ) : null}
        <SegmentedControl
          ariaLabel="Show UIs, files, installed, saved or liked"
          value={tab}
          onChange={setTab}
          options={[
            { value: "uis", label: "My UIs", count: library.list.length },
            { value: "files", label: "Files", count: entries.length },
            ...keptOptions,
          ]}
        />
        {tab === "uis" ? (
          <MyUisTab library={library} own={own} entries={entries} gamePath={gamePath} />
        ) : tab === "files" ? (
          <FilesTab
            entries={entries}
            exports={exports}
            library={library}
            installed={installed.installed}
            listings={listings}
            gamePath={gamePath}
          />
        ) : (
          keptBody(tab)
        )}
      </>
    );
  };

  return (
    <PageContainer className="profiles-page">
      {header}
      {library.syncing ? (
        <AppStateNotice loading message="Bringing your UIs in from your account…" />
      ) : null}
      {library.syncError ? <InlineAlert tone="warning">{library.syncError}</InlineAlert> : null}
      {body()}
    </PageContainer>
  );
}
