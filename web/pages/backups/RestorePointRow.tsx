import { withoutFileNames } from "../../app/playerText";
import { useMemo, useState } from "react";
import {
  ChevronDown,
  ChevronRight,
  CloudDownload,
  CloudOff,
  CloudUpload,
  HardDrive,
  RotateCcw,
  Square,
  Trash2,
} from "lucide-react";
import type { InstalledAddon } from "../../app/commands";
import { Button } from "../../components/Button";
import { ReferencedAddonsSummary, ReferencedAddonsTable } from "../../components/ReferencedAddons";
import { ConfirmRow, InlineAlert } from "../../components/controls";
import {
  formatBytes,
  formatCount,
  formatDateTime,
  formatRelativeTime,
  formatInteger,
} from "../../app/format/formatters";
import { flavorOfVersion, gameVersionLabel, shortBuild } from "../../app/format/gameVersions";
import {
  canSendToCloud,
  isCloudOnly,
  isTooLargeToSend,
  restorePointSendLimit,
  type RestorePoint,
} from "../../hooks/restorePoints";
import type { AddonIdentityMap } from "../../app/addons/addonIdentity";
import { normalizeFolderKey } from "../../app/addons/curseForgeClient";
import { groupRestorePointAddons } from "../../app/addons/restorePointAddons";
import { useReferencedAddonIcons } from "../../hooks/useAddonCatalog";
import {
  compareReferencedAddons,
  referenceProjectId,
  useReferencedAddons,
  type ReferencedAddonState,
} from "../../hooks/useReferencedAddons";
import { describeBackupContents } from "../../app/format/scopeLabels";
import type { CloudTransferProgress } from "../../hooks/useCloudBackups";
import { deleteQuestion, filesPointHolds, restorePointTime, restoreQuestion } from "./backupTexts";

export type Confirming = { kind: "restore" | "delete"; key: string } | null;

export type RowActions = {
  restore(row: RestorePoint): void;
  remove(row: RestorePoint): void;
  download(row: RestorePoint): void;
  send(row: RestorePoint): void;
  removeFromCloud(row: RestorePoint): void;
};

const ADDON_LIMIT = 24;

/**
 * The identities known here, with what a cloud copy recorded filling what is not known here: an
 * AddOn identified here without its name (no CurseForge key) keeps the name the copy recorded.
 */
export function identitiesFor(
  row: RestorePoint,
  known: Readonly<AddonIdentityMap>,
): AddonIdentityMap {
  const merged: AddonIdentityMap = { ...known };
  for (const addon of row.cloud?.addons ?? []) {
    const key = normalizeFolderKey(addon.folder);
    const here = known[key];
    merged[key] = {
      ...here,
      directoryName: here?.directoryName ?? addon.folder,
      projectId: here?.projectId ?? referenceProjectId(addon.projectId),
      name: here?.name?.trim() ? here.name : addon.name || null,
      websiteUrl: here?.websiteUrl ?? (addon.websiteUrl || null),
      iconUrl: here?.iconUrl ?? (addon.iconUrl || null),
    };
  }
  return merged;
}

function addonNames(row: RestorePoint): string[] | null {
  if (row.local) return row.local.addons;
  const names = row.cloud?.addons.map((a) => a.folder) ?? [];
  return names.length > 0 ? names : null;
}

export function RestorePointRow({
  row,
  expanded,
  onToggle,
  confirming,
  onConfirming,
  cloudAvailable,
  restoring,
  deleting,
  cloudBusy,
  progress,
  actions,
  installed,
  identities,
  icons,
  installationName = null,
  error = null,
}: {
  row: RestorePoint;
  /** The installation the row belongs to, as lists that mix installations name it. */
  installationName?: string | null;
  /** Why the last action on this row failed, said beside it. */
  error?: string | null;
  expanded: boolean;
  onToggle: () => void;
  confirming: Confirming;
  onConfirming: (next: Confirming) => void;
  cloudAvailable: boolean;
  restoring: boolean;
  deleting: boolean;
  cloudBusy: boolean;
  progress: CloudTransferProgress | null;
  actions: RowActions;
  installed: readonly InstalledAddon[];
  identities: Readonly<AddonIdentityMap>;
  /** The installed AddOns' pictures by lower-cased folder. */
  icons: Readonly<Record<string, string>>;
}) {
  const title = describeBackupContents(row.includes);
  const flavor = flavorOfVersion(row.gameVersion) ?? "retail";
  const transfer = progress && progress.fileName === row.fileName ? progress : null;
  const asking = confirming?.key === row.key ? confirming.kind : null;

  return (
    <li className={`restore-point ${expanded ? "restore-point-open" : ""}`}>
      <div className="restore-point-head">
        <button
          type="button"
          className="restore-point-toggle"
          aria-expanded={expanded}
          aria-label={expanded ? `Hide details of ${title}` : `Show details of ${title}`}
          onClick={onToggle}
        >
          {expanded ? (
            <ChevronDown size={16} aria-hidden />
          ) : (
            <ChevronRight size={16} aria-hidden />
          )}
        </button>
        <span className={`flavor-mark flavor-${flavor}`}>
          <HardDrive size={16} aria-hidden />
        </span>
        <RestorePointText row={row} title={title} installationName={installationName} />
        <RestorePointButtons
          row={row}
          asking={asking}
          onConfirming={onConfirming}
          cloudAvailable={cloudAvailable}
          restoring={restoring}
          deleting={deleting}
          cloudBusy={cloudBusy}
          actions={actions}
        />
      </div>
      {error !== null ? (
        <div className="restore-point-error">
          <InlineAlert>{error}</InlineAlert>
        </div>
      ) : null}
      {transfer ? <TransferProgress transfer={transfer} /> : null}
      {expanded ? (
        <RestorePointDetails
          row={row}
          installed={installed}
          identities={identities}
          icons={icons}
        />
      ) : null}
    </li>
  );
}

/** The row's title, its version and cloud badges, and when and why it was made. */
function RestorePointText({
  row,
  title,
  installationName,
}: {
  row: RestorePoint;
  title: string;
  installationName: string | null;
}) {
  const cloudOnly = isCloudOnly(row);
  const build = shortBuild(row.gameBuild);
  return (
    <div className="restore-point-text">
      <span className="restore-point-title">
        <strong className="restore-point-name" title={title}>
          {title}
        </strong>
        {row.gameVersion !== "" || installationName !== null ? (
          <span
            className="badge badge-version"
            title={[row.gamePath, row.gameBuild].filter(Boolean).join(" · ") || undefined}
          >
            {[installationName ?? gameVersionLabel(row.gameVersion), build]
              .filter(Boolean)
              .join(" ")}
          </span>
        ) : null}
        {cloudOnly ? (
          <span className="badge badge-cloud">In the cloud</span>
        ) : row.cloud ? (
          <span className="badge badge-cloud">Also in the cloud</span>
        ) : null}
      </span>
      <span className="restore-point-meta">
        {[
          restorePointTime(row),
          row.reason === null ? null : withoutFileNames(row.reason),
          formatBytes(row.sizeBytes),
        ]
          .filter((part): part is string => part !== null && part !== "")
          .join(" · ")}
      </span>
    </div>
  );
}

/** What the row offers: its buttons, or the question a restore or delete asks first. */
function RestorePointButtons({
  row,
  asking,
  onConfirming,
  cloudAvailable,
  restoring,
  deleting,
  cloudBusy,
  actions,
}: {
  row: RestorePoint;
  asking: "restore" | "delete" | null;
  onConfirming: (next: Confirming) => void;
  cloudAvailable: boolean;
  restoring: boolean;
  deleting: boolean;
  cloudBusy: boolean;
  actions: RowActions;
}) {
  const cloudOnly = isCloudOnly(row);
  const stepRunning = restoring || deleting;
  const cloudDisabled = stepRunning || cloudBusy;
  return (
    <div className="restore-point-actions">
      {asking === "restore" ? (
        <ConfirmRow
          question={restoreQuestion(row)}
          confirmLabel="Restore"
          busy={restoring}
          onConfirm={() => actions.restore(row)}
          onCancel={() => onConfirming(null)}
        />
      ) : asking === "delete" ? (
        <ConfirmRow
          question={deleteQuestion(row)}
          confirmLabel="Delete"
          tone="danger"
          busy={deleting}
          onConfirm={() => actions.remove(row)}
          onCancel={() => onConfirming(null)}
        />
      ) : (
        <>
          {cloudOnly ? (
            <Button
              label="Download"
              size="sm"
              icon={CloudDownload}
              disabled={cloudDisabled}
              onClick={() => actions.download(row)}
            />
          ) : (
            <Button
              label="Restore"
              size="sm"
              icon={RotateCcw}
              disabled={stepRunning || row.local === null}
              onClick={() => onConfirming({ kind: "restore", key: row.key })}
            />
          )}
          {cloudAvailable && row.local && !row.cloud && isTooLargeToSend(row) ? (
            <span className="restore-point-note">
              {`Too large to send — over ${formatBytes(restorePointSendLimit)}`}
            </span>
          ) : null}
          {cloudAvailable && canSendToCloud(row) ? (
            <Button
              label="Send to cloud"
              size="sm"
              icon={CloudUpload}
              disabled={cloudDisabled}
              onClick={() => actions.send(row)}
            />
          ) : null}
          {row.cloud ? (
            <Button
              label="Remove from cloud"
              size="sm"
              variant="ghost"
              icon={CloudOff}
              disabled={cloudDisabled}
              onClick={() => actions.removeFromCloud(row)}
            />
          ) : null}
          {row.local ? (
            <Button
              label="Delete"
              size="sm"
              variant="ghost"
              icon={Trash2}
              disabled={stepRunning}
              onClick={() => onConfirming({ kind: "delete", key: row.key })}
            />
          ) : null}
        </>
      )}
    </div>
  );
}

/** A transfer of the row's archive to or from the cloud, with its stop. */
function TransferProgress({ transfer }: { transfer: CloudTransferProgress }) {
  return (
    <div className="restore-point-transfer">
      <div className="backup-progress-head">
        <span>{transfer.action === "uploading" ? "Sending to the cloud…" : "Downloading…"}</span>
        <strong>{`${transfer.percent}%`}</strong>
        <Button label="Stop" size="sm" variant="ghost" icon={Square} onClick={transfer.cancel} />
      </div>
      <div
        className="job-bar"
        role="progressbar"
        aria-label={transfer.action === "uploading" ? "Upload progress" : "Download progress"}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={transfer.percent}
      >
        <div className="job-bar-fill" style={{ width: `${transfer.percent}%` }} />
      </div>
    </div>
  );
}

function Tile({ value, label, title }: { value: string; label: string; title?: string }) {
  return (
    <div className="figure-tile restore-tile" title={title}>
      <span className="restore-tile-value">{value}</span>
      <span className="figure-label">{label}</span>
    </div>
  );
}

function countTile(label: string, count: number | null, one: string, many: string) {
  if (count === null) return { label, value: "Not recorded" };
  return { label, value: `${formatCount(count)} ${count === 1 ? one : many}` };
}

function RestorePointDetails({
  row,
  installed,
  identities,
  icons,
}: {
  row: RestorePoint;
  installed: readonly InstalledAddon[];
  identities: Readonly<AddonIdentityMap>;
  icons: Readonly<Record<string, string>>;
}) {
  const names = useMemo(() => addonNames(row), [row]);
  const lookups = useMemo(() => (names ?? []).map((folder) => ({ folder })), [names]);
  const looked = useReferencedAddons(lookups, identities);
  const known = useMemo(
    () => ({ ...looked, ...identitiesFor(row, identities) }),
    [looked, row, identities],
  );
  const groups = useMemo(
    () => (names ? groupRestorePointAddons(names, known) : []),
    [names, known],
  );
  const references = useMemo(() => groups.map((g) => g.reference), [groups]);
  const entries = useMemo(
    () => compareReferencedAddons(references, installed, identities),
    [references, installed, identities],
  );
  const named = useReferencedAddonIcons(references);
  const gameFiles = row.local?.gameSettingsFileCount ?? row.cloud?.gameSettingsFileCount ?? null;
  const characters = row.local?.characterCount ?? row.cloud?.characterCount ?? null;
  const tiles = [
    countTile("AddOn settings", names ? groups.length : null, "AddOn", "AddOns"),
    countTile("Game settings", gameFiles, "file", "files"),
    countTile("Characters", characters, "character", "characters"),
  ];
  const created = row.createdAtMs > 0 ? row.createdAtMs : null;
  return (
    <div className="restore-point-details">
      <section className="restore-block" aria-label="AddOns in this restore point">
        <div className="figure-tiles">
          {tiles.map((tile) => (
            <Tile key={tile.label} value={tile.value} label={tile.label} />
          ))}
        </div>
        <h4 className="restore-block-title">AddOns you need for this</h4>
        {groups.length === 0 ? (
          <p className="muted-line">
            {row.local || names
              ? "No AddOn settings inside — this one carries the game's own files."
              : "Download this restore point to see which AddOns its settings belong to."}
          </p>
        ) : (
          <RestorePointAddonList
            entries={entries}
            anyInstalled={installed.length > 0}
            identities={known}
            iconFor={(entry) => {
              const folder = entry.reference.folder.toLowerCase();
              const here = entry.installedFolder?.toLowerCase();
              return (here ? icons[here] : undefined) ?? icons[folder] ?? named[folder];
            }}
          />
        )}
      </section>
      <section className="restore-block" aria-label="About this restore point">
        <div className="figure-tiles">
          <Tile
            value={row.fileCount === 0 ? "Unknown" : formatInteger(row.fileCount)}
            label={row.fileCount === 1 ? "file" : "files"}
          />
          <Tile
            value={formatBytes(row.sizeBytes)}
            label={isCloudOnly(row) ? "in the cloud" : "on disk"}
          />
          <Tile
            value={created ? formatRelativeTime(created) : "Unknown"}
            label={created ? formatDateTime(created) : "no date recorded"}
          />
        </div>
        <dl className="restore-facts">
          <dt>Covers</dt>
          <dd>{describeBackupContents(row.includes)}</dd>
          <dt>Folders</dt>
          <dd className="selectable">
            {row.includes.length > 0 ? row.includes.join(", ") : "Unreadable manifest"}
          </dd>
          {row.reason ? (
            <>
              <dt>Made for</dt>
              <dd>{withoutFileNames(row.reason)}</dd>
            </>
          ) : null}
          {filesPointHolds(row) !== null ? (
            <>
              <dt>Holds</dt>
              <dd>{filesPointHolds(row)}</dd>
            </>
          ) : null}
          {row.local ? (
            <>
              <dt>Stored at</dt>
              <dd className="selectable restore-path">{row.local.backupPath}</dd>
            </>
          ) : null}
        </dl>
      </section>
    </div>
  );
}

/** The AddOns a restore point names, against what is installed here, 24 at first. */
function RestorePointAddonList({
  entries,
  anyInstalled,
  identities,
  iconFor,
}: {
  entries: readonly ReferencedAddonState[];
  anyInstalled: boolean;
  identities: Readonly<AddonIdentityMap>;
  iconFor: (entry: ReferencedAddonState) => string | undefined;
}) {
  const [all, setAll] = useState(false);
  const shown = all ? entries : entries.slice(0, ADDON_LIMIT);
  return (
    <>
      {anyInstalled ? <ReferencedAddonsSummary entries={entries} /> : null}
      <p className="muted-line">
        A restore point carries settings, not AddOns. Install anything missing from wherever you
        normally get it — the archive brings the configuration for it.
      </p>
      <ReferencedAddonsTable
        entries={shown}
        comparable={anyInstalled}
        iconFor={iconFor}
        emptyMessage="This restore point names no AddOns."
        identities={identities}
      />
      {entries.length > ADDON_LIMIT ? (
        <Button
          label={
            all ? "Show fewer" : `Show all ${entries.length} — ${entries.length - ADDON_LIMIT} more`
          }
          size="sm"
          variant="ghost"
          onClick={() => setAll(!all)}
        />
      ) : null}
    </>
  );
}
