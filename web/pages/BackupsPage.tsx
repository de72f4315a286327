/**
 * Backups: make a restore point of the selected installation, narrowed to an account, a realm or
 * a character, and manage every restore point of every installation and of the user's cloud in
 * one list, newest first and grouped by day.
 */
import { useEffect, useMemo, useState, type ReactNode } from "react";
import { FolderOpen, RefreshCw, Search } from "lucide-react";
import { navigationStore } from "../app/navigation";
import { usePageTitle } from "../app/pageTitle";
import { Button } from "../components/Button";
import { AppStateNotice, InlineAlert } from "../components/controls";
import { GAME_VERSION_OPTIONS, gameVersionLabel } from "../app/format/gameVersions";
import { PageContainer, PageHeader } from "../components/Page";
import { installationLabel, useInstallationState } from "../hooks/installations";
import {
  mergeRestorePoints,
  useLocalRestorePoints,
  type RestorePoint,
} from "../hooks/restorePoints";
import { useAddonCatalog } from "../hooks/useAddonCatalog";
import { useBackups } from "../hooks/useBackups";
import { useCloudBackups } from "../hooks/useCloudBackups";
import { useWtfScan } from "../hooks/useWtfScan";
import {
  NO_FILTER,
  backupCoverageCountsOf,
  filterRestorePoints,
  filteredAwayText,
  groupRestorePointsByDay,
  restorePointVersions,
  type Place,
  type RestorePointFilter,
  type Selection,
} from "./backups/backupTexts";
import { CreatePanel } from "./backups/CreatePanel";
import { RestorePointRow } from "./backups/RestorePointRow";
import {
  backupsFailures,
  scopeChangeOf,
  useRestorePointActions,
} from "./backups/useRestorePointActions";
import "./account/account.css";
import "./backups/backups.css";

const TITLE = "Backups";

const ignore = () => {};

export default function BackupsPage() {
  usePageTitle(TITLE);
  const installation = useInstallationState();
  const gamePath = installation.selectedGamePath;
  const state = installation.data;
  const selection: Selection = {
    accountName: state?.selectedAccountName ?? null,
    realmName: state?.selectedRealmName ?? null,
    characterName: state?.selectedCharacterName ?? null,
  };
  const wtf = useWtfScan(gamePath);
  const catalog = useAddonCatalog(gamePath);
  const { identities } = catalog;
  const backups = useBackups(gamePath);
  const cloud = useCloudBackups(gamePath);
  const local = useLocalRestorePoints(installation.installations.map((i) => i.gamePath));

  const focused = navigationStore((s) => s.focusedBackupPath);
  const [expanded, setExpanded] = useState<string | null>(focused ? `local:${focused}` : null);
  // The row another page opened this one for stays open; the next visit starts closed.
  useEffect(() => {
    if (focused !== null) navigationStore.getState().setFocusedBackupPath(null);
  }, [focused]);

  const rows = useMemo(
    () => mergeRestorePoints(local.data ?? [], cloud.list),
    [local.data, cloud.list],
  );
  const counts = backupCoverageCountsOf(
    wtf.metadata,
    catalog.groups,
    selection.accountName,
    selection.realmName,
    selection.characterName,
  );

  const refreshing = local.isFetching || cloud.query.isFetching;
  const refresh = () => {
    void local.refetch();
    void cloud.refresh();
  };
  const { actions, confirming, setConfirming, errorOf } = useRestorePointActions(
    backups,
    cloud,
    installation.installations,
    identities,
  );
  const failures = backupsFailures(local, backups, cloud);
  const { onScopeChange, scopePending } = scopeChangeOf(installation);

  return (
    <PageContainer>
      <PageHeader
        title={TITLE}
        description="Every restore point on this PC and in the cloud, across all your installations."
        actions={
          <HeaderActions
            hasInstallation={gamePath !== null}
            refreshing={refreshing}
            onRefresh={refresh}
            backups={backups}
          />
        }
      />
      <div className="backups-layout">
        <CreatePanel
          installations={installation.installations}
          gamePath={gamePath}
          onSelectInstallation={(path) => installation.selection.mutate(path)}
          scan={wtf.metadata}
          selection={selection}
          onScopeChange={onScopeChange}
          scopePending={scopePending}
          counts={counts}
          backups={backups}
        />
        <RestorePointsSection
          hasInstallation={gamePath !== null}
          loading={local.isLoading || (cloud.available && cloud.query.isLoading)}
          rows={rows}
          renderRow={(row) => (
            <RestorePointRow
              key={row.key}
              row={row}
              expanded={expanded === row.key}
              onToggle={() => setExpanded(expanded === row.key ? null : row.key)}
              confirming={confirming}
              onConfirming={setConfirming}
              cloudAvailable={cloud.available}
              restoring={backups.isRestoringBackup}
              deleting={backups.isDeletingBackup}
              cloudBusy={cloud.isBusy}
              progress={cloud.progress}
              actions={actions}
              installed={catalog.addons}
              identities={identities}
              icons={catalog.icons}
              installationName={
                row.gamePath === null
                  ? null
                  : installationLabel(row.gamePath, installation.installations)
              }
              error={errorOf(row)}
            />
          )}
        />
      </div>
      {failures.length > 0 ? (
        <div className="backups-failures" role="alert">
          {failures.map((message, i) => (
            <InlineAlert key={`${i}-${message}`}>{message}</InlineAlert>
          ))}
        </div>
      ) : null}
    </PageContainer>
  );
}

/** The list of restore points under its filter, which narrows what the list shows. */
function RestorePointsSection({
  hasInstallation,
  loading,
  rows,
  renderRow,
}: {
  hasInstallation: boolean;
  loading: boolean;
  rows: RestorePoint[];
  renderRow: (row: RestorePoint) => ReactNode;
}) {
  const [filter, setFilter] = useState<RestorePointFilter>(NO_FILTER);
  const shown = filterRestorePoints(rows, filter);
  const versions = restorePointVersions(rows);
  return (
    <section className="card backups-panel backups-list" aria-labelledby="restore-points-title">
      <h2 className="panel-title" id="restore-points-title">
        Restore points
      </h2>
      <p className="panel-description">
        Newest first. Restoring replaces the files it covers. One import, clone or restore changes
        an installation at a time; another started meanwhile is refused.
      </p>
      {rows.length > 0 ? (
        <FilterBar filter={filter} onChange={setFilter} versions={versions} />
      ) : null}
      <RestorePointList
        hasInstallation={hasInstallation}
        loading={loading}
        rows={rows}
        shown={shown}
        onClear={() => setFilter(NO_FILTER)}
        renderRow={renderRow}
      />
    </section>
  );
}

function HeaderActions({
  hasInstallation,
  refreshing,
  onRefresh,
  backups,
}: {
  hasInstallation: boolean;
  refreshing: boolean;
  onRefresh: () => void;
  backups: ReturnType<typeof useBackups>;
}) {
  return (
    <>
      <Button
        label="Refresh"
        size="sm"
        icon={RefreshCw}
        disabled={!hasInstallation || refreshing}
        onClick={onRefresh}
      />
      <Button
        label="Open folder"
        size="sm"
        icon={FolderOpen}
        disabled={!hasInstallation}
        loading={backups.isOpeningBackupsFolder}
        onClick={() => void backups.openBackupsFolder().catch(ignore)}
      />
    </>
  );
}

function FilterBar({
  filter,
  onChange,
  versions,
}: {
  filter: RestorePointFilter;
  onChange: (next: RestorePointFilter) => void;
  versions: string[];
}) {
  return (
    <div className="backups-filters">
      <label className="search-field">
        <Search size={14} aria-hidden />
        <input
          type="search"
          className="text-input"
          aria-label="Search restore points"
          placeholder="Search by account, character or reason…"
          value={filter.search}
          onChange={(e) => onChange({ ...filter, search: e.target.value })}
        />
      </label>
      <label className="form-field form-inline">
        <span className="form-label">Where</span>
        <select
          className="select"
          value={filter.place}
          onChange={(e) => onChange({ ...filter, place: e.target.value as Place })}
        >
          <option value="all">Everywhere</option>
          <option value="local">On this PC</option>
          <option value="cloud">In the cloud</option>
        </select>
      </label>
      {versions.length > 0 ? (
        <label className="form-field form-inline">
          <span className="form-label">Game version</span>
          <select
            className="select"
            value={filter.version}
            onChange={(e) => onChange({ ...filter, version: e.target.value })}
          >
            <option value="">{GAME_VERSION_OPTIONS[0]?.label}</option>
            {versions.map((v) => (
              <option key={v} value={v}>
                {gameVersionLabel(v)}
              </option>
            ))}
          </select>
        </label>
      ) : null}
    </div>
  );
}

function RestorePointList({
  hasInstallation,
  loading,
  rows,
  shown,
  onClear,
  renderRow,
}: {
  hasInstallation: boolean;
  loading: boolean;
  rows: RestorePoint[];
  shown: RestorePoint[];
  onClear: () => void;
  renderRow: (row: RestorePoint) => ReactNode;
}) {
  if (!hasInstallation)
    return <AppStateNotice message="Select an installation in Settings first." />;
  if (loading && rows.length === 0) return <AppStateNotice message="Loading backups…" loading />;
  if (rows.length === 0)
    return (
      <AppStateNotice message="No restore point exists yet. Create one before your next import." />
    );
  if (shown.length === 0)
    return (
      <AppStateNotice
        message={filteredAwayText(rows.length)}
        action={<Button label="Clear filter" size="sm" onClick={onClear} />}
      />
    );
  return (
    <div className="restore-days">
      {groupRestorePointsByDay(shown).map((group) => (
        <section key={group.heading} className="restore-day" aria-label={group.heading}>
          <h3 className="restore-day-title">{group.heading}</h3>
          <ul className="restore-points">{group.rows.map(renderRow)}</ul>
        </section>
      ))}
    </div>
  );
}
