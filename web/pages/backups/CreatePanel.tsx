import { Archive, Square } from "lucide-react";
import type { WowInstallation, WtfScanResult } from "../../app/commands";
import { Button } from "../../components/Button";
import { navigationStore } from "../../app/navigation";
import { formatBytes, formatCount } from "../../app/format/formatters";
import { flavorLabel, installationPlace } from "../../app/format/gameVersions";
import { backupScopeForSelection, backupScopeLabel } from "../../app/format/scopeLabels";
import { useCurseForgeConfigured } from "../../hooks/useAddonCatalog";
import type { useBackups } from "../../hooks/useBackups";
import { counted, type CoverageCounts, type Selection } from "./backupTexts";
import { ScopeFields, type ScopeChange } from "./ScopeFields";

export const NOT_PLAYED =
  "a backup of it keeps files nothing reads any more, and guards nothing you still play";

function NoInstallation() {
  return (
    <section className="card backups-panel" aria-labelledby="create-backup-title">
      <h2 className="panel-title" id="create-backup-title">
        Create a backup
      </h2>
      <p className="panel-description">
        No World of Warcraft installation is known yet, so there is nothing to back up. Detect or
        add yours in Settings, and this takes a backup of it.
      </p>
      <div className="panel-actions">
        <Button
          label="Open Settings"
          variant="secondary"
          size="sm"
          onClick={() => navigationStore.getState().setCurrentPage("settings")}
        />
      </div>
    </section>
  );
}

function InstallationSelect({
  installations,
  gamePath,
  onSelect,
}: {
  installations: WowInstallation[];
  gamePath: string;
  onSelect: (gamePath: string) => void;
}) {
  const selected = installations.find((i) => i.gamePath === gamePath) ?? null;
  return (
    <label className="form-field">
      <span className="form-label">Installation</span>
      <select className="select" value={gamePath} onChange={(e) => onSelect(e.target.value)}>
        {installations.map((i) => (
          <option key={i.gamePath} value={i.gamePath}>
            {[flavorLabel(i.type), installationPlace(i.gamePath), i.version]
              .filter((part) => part !== null)
              .join(" · ")}
          </option>
        ))}
      </select>
      {selected ? (
        <span className="form-hint selectable path-text">{selected.gamePath}</span>
      ) : null}
    </label>
  );
}

/** What a backup of the chosen scope copies, and what it leaves installed. */
function Coverage({ counts, curseForge }: { counts: CoverageCounts; curseForge: boolean }) {
  return (
    <div className="coverage" aria-label="What this covers">
      <h3 className="coverage-title">What this covers</h3>
      <div className="coverage-row">
        <span>AddOn settings</span>
        <strong>{counted(counts.addonSettings, "AddOn", "AddOns")}</strong>
      </div>
      <div className="coverage-row">
        <span>Game settings</span>
        <strong>{counted(counts.gameSettings, "file", "files")}</strong>
      </div>
      <div className="coverage-row">
        <span>Characters</span>
        <strong>{counted(counts.characters, "character", "characters")}</strong>
      </div>
      <div className="coverage-row coverage-excluded">
        <span>AddOns</span>
        <strong>
          {counts.installedPackages === 1
            ? "1 stays installed"
            : `${formatCount(counts.installedPackages)} stay installed`}
        </strong>
      </div>
      <p className="coverage-note">
        {curseForge
          ? "Not copied — reinstall them from CurseForge and your settings fit straight back on."
          : "Not copied — install them again the way you first did, and your settings fit straight back on."}
      </p>
    </div>
  );
}

function BackupProgress({
  job,
  stopping,
  onStop,
}: {
  job: NonNullable<ReturnType<typeof useBackups>["runningJob"]>;
  stopping: boolean;
  onStop: () => void;
}) {
  return (
    <div className="backup-progress">
      <div className="backup-progress-head">
        <span>{`Creating ${job.scope}`}</span>
        <strong>{`${job.progressPercent}%`}</strong>
      </div>
      <div
        className="job-bar"
        role="progressbar"
        aria-label="Backup progress"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={job.progressPercent}
      >
        <div className="job-bar-fill" style={{ width: `${job.progressPercent}%` }} />
      </div>
      <p className="muted-line">
        {job.totalBytes === 0
          ? "Measuring…"
          : `Read ${formatBytes(job.processedBytes)} of ${formatBytes(job.totalBytes)}`}
        {` · packed into ${formatBytes(job.outputSizeBytes)}`}
      </p>
      <Button label="Stop" size="sm" icon={Square} loading={stopping} onClick={onStop} />
    </div>
  );
}

export function CreatePanel({
  installations,
  gamePath,
  onSelectInstallation,
  scan,
  selection,
  onScopeChange,
  scopePending,
  counts,
  backups,
}: {
  installations: WowInstallation[];
  gamePath: string | null;
  onSelectInstallation: (gamePath: string) => void;
  scan: WtfScanResult | null;
  selection: Selection;
  onScopeChange: ScopeChange;
  scopePending: boolean;
  counts: CoverageCounts;
  backups: ReturnType<typeof useBackups>;
}) {
  const curseForge = useCurseForgeConfigured();
  const scope = backupScopeForSelection(
    selection.accountName,
    selection.realmName,
    selection.characterName,
  );
  const label = backupScopeLabel(
    scope,
    selection.accountName,
    selection.realmName,
    selection.characterName,
  );
  const job = backups.runningJob;

  const create = () => {
    backups
      .createBackup({
        scope,
        accountName: selection.accountName,
        realmName: selection.realmName,
        characterName: selection.characterName,
        includeInterface: false,
      })
      // The page lists the failure with the others.
      .catch(() => {});
  };
  const stop = (jobId: string) => {
    backups.cancelBackupJob(jobId).catch(() => {});
  };

  // Without an installation there is nothing to cover: a form of zeros would say otherwise.
  if (gamePath === null) return <NoInstallation />;
  return (
    <section className="card backups-panel" aria-labelledby="create-backup-title">
      <h2 className="panel-title" id="create-backup-title">
        Create a backup
      </h2>
      <p className="panel-description">
        {/* Inside the sentence the whole-installation label is no title: "Covers all accounts." */}
        {`Covers ${scope === "full" ? "all accounts" : label}.`}
      </p>
      {installations.length > 1 ? (
        <InstallationSelect
          installations={installations}
          gamePath={gamePath}
          onSelect={onSelectInstallation}
        />
      ) : null}
      <ScopeFields
        accounts={scan?.characterProfiles.accounts ?? []}
        selection={selection}
        onChange={onScopeChange}
        pending={scopePending}
        consequence={NOT_PLAYED}
      />
      <Coverage counts={counts} curseForge={curseForge} />
      {job ? (
        <BackupProgress
          job={job}
          stopping={backups.isCancellingBackup}
          onStop={() => stop(job.jobId)}
        />
      ) : (
        <Button
          label="Create backup"
          variant="primary"
          icon={Archive}
          fullWidth
          disabled={gamePath === null || backups.isCreatingBackup}
          onClick={create}
        />
      )}
    </section>
  );
}
