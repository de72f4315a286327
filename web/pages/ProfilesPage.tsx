import { useState } from "react";
import { ChevronDown, FolderOpen, Plus } from "lucide-react";
import { errorMessage } from "../app/errors";
import { navigationStore } from "../app/navigation";
import { notify } from "../app/notifications";
import { usePageTitle } from "../app/pageTitle";
import { ActionMenu } from "../components/ActionMenu";
import { Button } from "../components/Button";
import { AppStateNotice, InlineAlert, SegmentedControl } from "../components/controls";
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
import { OrphanedListings } from "./profiles/OrphanedListings";
import { orphanedListings } from "./profiles/ownListings";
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

/** Which tab the page opens on: one a notice elsewhere (Home, the sidebar) asked for, taken once. */
function takePendingTab(): Tab {
  const nav = navigationStore.getState();
  const wanted = nav.pendingProfilesTab;
  if (wanted !== null) nav.setPendingProfilesTab(null);
  return wanted === "installed" || wanted === "files" || wanted === "saved" || wanted === "liked"
    ? wanted
    : "uis";
}

function ProfilesHeader({
  gamePath,
  onOpenFolder,
}: {
  gamePath: string | null;
  onOpenFolder: () => void;
}) {
  return (
    <PageHeader
      title="My UIs"
      description="Everything of yours: the UIs you made, the files you built from them, and what you kept from Explore."
      actions={
        <>
          <Button
            label="Open folder"
            icon={FolderOpen}
            disabled={gamePath === null}
            onClick={onOpenFolder}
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
}

/** What the player kept from Explore: the installed, saved and liked tabs and their counts. */
function useKeptTabs() {
  const installed = useInstalledUis();
  const kept = useSavedListings({ fresh: true });
  const auth = useAuthContext();
  const counts = {
    installed: installed.installed.length,
    saved: kept.saved.data?.length,
    liked: kept.liked.data?.length,
  };
  const withSomething = (): KeptTabId[] => {
    const userId = auth.user?.id ?? null;
    const noted = (kind: "saved" | "liked") =>
      userId !== null &&
      kept.available &&
      (hasNotedKeptListings(userId, kind) || namesGoneThisRun(userId, kind, kept.gone));
    return (["installed", "saved", "liked"] as const).filter((id) =>
      id === "installed" ? counts.installed > 0 : (counts[id] ?? 0) > 0 || noted(id),
    );
  };
  const options = [
    { value: "installed" as const, label: "Installed", count: counts.installed },
    {
      value: "saved" as const,
      label: "Saved",
      ...(counts.saved !== undefined ? { count: counts.saved } : {}),
    },
    {
      value: "liked" as const,
      label: "Liked",
      ...(counts.liked !== undefined ? { count: counts.liked } : {}),
    },
  ];
  return { installed, kept, options, withSomething };
}

type KeptTabs = ReturnType<typeof useKeptTabs>;

function KeptBody({ shown, keptTabs }: { shown: KeptTabId; keptTabs: KeptTabs }) {
  return shown === "installed" ? (
    <InstalledTab installed={keptTabs.installed} />
  ) : (
    <KeptTab kind={shown} kept={keptTabs.kept} />
  );
}

/** An empty library: an invitation to start, over what the player kept from Explore. */
function EmptyLibrary({
  tab,
  onTab,
  keptTabs,
}: {
  tab: Tab;
  onTab: (tab: Tab) => void;
  keptTabs: KeptTabs;
}) {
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
  const withSomething = keptTabs.withSomething();
  if (withSomething.length === 0) return invitation;
  const shown: KeptTabId = withSomething.includes(tab as KeptTabId)
    ? (tab as KeptTabId)
    : withSomething[0]!;
  return (
    <>
      {invitation}
      <SegmentedControl
        ariaLabel="Show installed, saved or liked"
        value={shown}
        onChange={onTab}
        options={keptTabs.options}
      />
      <KeptBody shown={shown} keptTabs={keptTabs} />
    </>
  );
}

export default function ProfilesPage() {
  const gamePath = useInstallationState().selectedGamePath;
  const library = useProfileLibrary();
  const exports = useExports(gamePath);
  const own = useOwnListings();
  const keptTabs = useKeptTabs();
  const [tab, setTab] = useState<Tab>(takePendingTab);
  usePageTitle("My UIs");
  const entries = exports.exports.data ?? [];
  const listings = own.listings.data ?? [];
  const orphans = orphanedListings(listings, library.list);

  const openFolder = () =>
    exports.openExportsFolder.mutate(null, {
      onError: (failure) =>
        notify.error(
          "Could not open the folder",
          errorMessage(failure, "Opening the export folder failed."),
        ),
    });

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
    if (library.list.length === 0 && entries.length === 0 && orphans.length === 0)
      return <EmptyLibrary tab={tab} onTab={setTab} keptTabs={keptTabs} />;
    return (
      <>
        {orphans.length > 0 ? <OrphanedListings orphans={orphans} own={own} /> : null}
        <SegmentedControl
          ariaLabel="Show UIs, files, installed, saved or liked"
          value={tab}
          onChange={setTab}
          options={[
            { value: "uis", label: "My UIs", count: library.list.length },
            { value: "files", label: "Files", count: entries.length },
            ...keptTabs.options,
          ]}
        />
        {tab === "uis" ? (
          <MyUisTab library={library} own={own} entries={entries} gamePath={gamePath} />
        ) : tab === "files" ? (
          <FilesTab
            entries={entries}
            exports={exports}
            library={library}
            installed={keptTabs.installed.installed}
            listings={listings}
            gamePath={gamePath}
          />
        ) : (
          <KeptBody shown={tab} keptTabs={keptTabs} />
        )}
      </>
    );
  };

  return (
    <PageContainer className="profiles-page">
      <ProfilesHeader gamePath={gamePath} onOpenFolder={openFolder} />
      {library.syncing ? (
        <AppStateNotice loading message="Bringing your UIs in from your account…" />
      ) : null}
      {library.syncError ? <InlineAlert tone="warning">{library.syncError}</InlineAlert> : null}
      {body()}
    </PageContainer>
  );
}
