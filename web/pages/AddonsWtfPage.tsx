/**
 * AddOns & Settings: what the selected installation holds, as its scans found it. The AddOns tab
 * lists the installed AddOn packages (folders of one project together) with their names, icons
 * and versions, and identifies them on CurseForge; the Settings tab walks the accounts, realms
 * and characters of the WTF folder with their settings files.
 */
import { useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { RefreshCw } from "lucide-react";
import { errorMessage } from "../app/errors";
import { navigationStore } from "../app/navigation";
import { notify } from "../app/notifications";
import { usePageTitle } from "../app/pageTitle";
import { queryKeys } from "../app/queryKeys";
import { Button } from "../components/Button";
import { AppStateNotice, InlineAlert, SegmentedControl } from "../components/controls";
import { formatRelativeTime } from "../app/format/formatters";
import { PageContainer, PageHeader } from "../components/Page";
import { WowInstallationPicker } from "../components/WowInstallationPicker";
import { startIdentification } from "../app/addons/addonIdentity";
import { useInstallationState } from "../hooks/installations";
import { useAddonCatalog, useCurseForgeConfigured } from "../hooks/useAddonCatalog";
import { useWtfScan } from "../hooks/useWtfScan";
import { AddonsTab } from "./addons/AddonsTab";
import { SettingsTab } from "./addons/SettingsTab";
import "./addons/addons.css";

type Tab = "addons" | "settings";

export default function AddonsWtfPage() {
  usePageTitle("AddOns & Settings");
  const client = useQueryClient();
  const installation = useInstallationState();
  const gamePath = installation.selectedGamePath;
  const catalog = useAddonCatalog(gamePath);
  const wtf = useWtfScan(gamePath);
  const configured = useCurseForgeConfigured();
  const tab: Tab = navigationStore((s) => (s.addonDataTab === "settings" ? "settings" : "addons"));
  const setTab = (next: Tab) => navigationStore.getState().setAddonDataTab(next);
  const [visited, setVisited] = useState<ReadonlySet<Tab>>(() => new Set([tab]));
  if (!visited.has(tab)) setVisited(new Set([...visited, tab]));
  const [refreshError, setRefreshError] = useState<string | null>(null);
  const [refreshing, setRefreshing] = useState(false);

  const scanning = refreshing || catalog.scan.isScanning || wtf.isScanning;
  const refresh = async () => {
    if (gamePath === null) return;
    setRefreshing(true);
    setRefreshError(null);
    const notes: string[] = [];
    let addons = null;
    try {
      addons = await catalog.scan.scan();
    } catch (failure) {
      notes.push(errorMessage(failure, "The AddOns folder could not be read"));
    }
    try {
      await wtf.scanAsync();
    } catch (failure) {
      notes.push(errorMessage(failure, "The WTF folder could not be read"));
    }
    setRefreshing(false);
    if (notes.length > 0) {
      setRefreshError(notes.join(". "));
      return;
    }
    notify.success("Installation read again", "AddOns and settings are up to date.");
    if (addons && addons.addons.length > 0) {
      void startIdentification(gamePath, addons.addons).then(
        (identities) => client.setQueryData(queryKeys.wowAddonIdentities(gamePath), identities),
        () => {},
      );
    }
  };

  const lastScanned = catalog.scan.lastScannedAt ?? wtf.lastScannedAt;
  const characters = wtf.metadata?.characterProfiles.totalCharacterCount;
  return (
    <PageContainer className="addons-page">
      <PageHeader
        title="AddOns & Settings"
        description="Everything installed in the selected World of Warcraft folder."
        actions={
          gamePath !== null ? (
            <Button
              label={scanning ? "Scanning…" : "Refresh"}
              icon={RefreshCw}
              size="sm"
              loading={scanning}
              onClick={() => void refresh()}
            />
          ) : null
        }
      />
      {gamePath === null ? (
        <AppStateNotice
          message="No installation selected. Detect or add a World of Warcraft installation in Settings."
          action={
            <Button
              label="Open Settings"
              size="sm"
              onClick={() => navigationStore.getState().setCurrentPage("settings")}
            />
          }
        />
      ) : (
        <>
          <div className="addons-bar">
            {installation.installations.length > 1 ? (
              <WowInstallationPicker
                installations={installation.installations}
                selectedGamePath={gamePath}
                disabled={installation.busy || scanning}
                onSelect={(path) => installation.selection.mutate(path)}
              />
            ) : null}
            <SegmentedControl<Tab>
              ariaLabel="AddOns or settings"
              value={tab}
              onChange={setTab}
              options={[
                { value: "addons", label: "AddOns", count: catalog.groups.length },
                { value: "settings", label: "Settings", count: characters },
              ]}
            />
            <span className="addons-scanned">
              {scanning
                ? "Reading this installation…"
                : lastScanned
                  ? `Scanned ${formatRelativeTime(lastScanned)}`
                  : null}
            </span>
          </div>
          {refreshError ? (
            <InlineAlert tone="warning">
              {`${refreshError}. Everything else is up to date; you can retry with Refresh.`}
            </InlineAlert>
          ) : null}
          {/* A tab once opened stays built, hidden, so that switching back is immediate. */}
          {visited.has("addons") ? (
            <div role="tabpanel" aria-label="AddOns" hidden={tab !== "addons"}>
              <AddonsTab catalog={catalog} configured={configured} />
            </div>
          ) : null}
          {visited.has("settings") ? (
            <div role="tabpanel" aria-label="Settings" hidden={tab !== "settings"}>
              <SettingsTab
                scan={wtf.metadata}
                isScanning={wtf.isScanning}
                onScan={() => void wtf.scanAsync().catch(() => {})}
                packages={catalog.settingsPackages}
                scanError={wtf.scanError}
              />
            </div>
          ) : null}
        </>
      )}
    </PageContainer>
  );
}
