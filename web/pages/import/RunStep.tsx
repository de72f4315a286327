/** The last step: the import job's progress by phase and its activity, then what it did. */
import { useState } from "react";
import {
  CheckCircle2,
  Circle,
  FolderOpen,
  Info,
  Loader2,
  Minimize2,
  Play,
  RotateCcw,
  Undo2,
  X,
} from "lucide-react";
import type {
  ImportAnalysis,
  ImportJob,
  ImportProfileMapping,
  ImportSelection,
} from "../../app/commands";
import { Button } from "../../components/Button";
import { ConfirmRow, InlineAlert } from "../../components/controls";
import { formatClock } from "../../app/format/formatters";
import { WizardPanel } from "../../components/wizard/Wizard";
import { CloseWowGate } from "../../components/wizard/RunningGame";
import type { CloseWowGateState } from "../../hooks/useCloseWowGate";
import {
  PROGRESS_ROWS,
  completionFigures,
  fileNameOf,
  formatDuration,
  formatImportDate,
  gameVersionText,
  packageStem,
  progressRowState,
  scopeDepth,
  scopeText,
} from "./importModel";

type Activity = ImportJob["activity"][number];

const ACTIVITY_ICON = { info: Info, success: CheckCircle2, active: Loader2 } as const;

/** The entries of a job; only the last step of a running job still turns. */
function ActivityList({ entries, running }: { entries: readonly Activity[]; running: boolean }) {
  return (
    <ul className="import-activity" aria-live="polite">
      {entries.map((entry, index) => {
        const live = running && index === entries.length - 1 && entry.kind === "active";
        const Icon = entry.kind === "active" && !live ? Circle : ACTIVITY_ICON[entry.kind];
        return (
          <li key={`${index}-${entry.timestampUnix}`} className={`import-activity-${entry.kind}`}>
            <span className="import-activity-time">{formatClock(entry.timestampUnix)}</span>
            <Icon size={14} aria-hidden className={live ? "spin" : undefined} />
            <span>{entry.message}</span>
          </li>
        );
      })}
    </ul>
  );
}

export type RunProgressProps = {
  job: ImportJob | null;
  interrupted: boolean;
  packagePath: string | null;
  analysis: ImportAnalysis | null;
  cancelling: boolean;
  retryPending: boolean;
  canRetry: boolean;
  onCancel: () => void;
  onRetry: () => void;
  onMinimize: () => void;
};

export function RunProgress({
  job,
  interrupted,
  packagePath,
  analysis,
  cancelling,
  retryPending,
  canRetry,
  onCancel,
  onRetry,
  onMinimize,
}: RunProgressProps) {
  const [cleared, setCleared] = useState<{ jobId: string | null; count: number }>({
    jobId: null,
    count: 0,
  });
  const percent = Math.min(100, Math.max(0, job?.progressPercent ?? 0));
  const name =
    analysis && packagePath
      ? `${packageStem(packagePath)} (${analysis.validation.gameVersionLabel})`
      : "This UI";
  const corner =
    job?.state === "cancelled" ? "Cancelled" : job?.state === "failed" ? "Failed" : `${percent}%`;
  const message = interrupted
    ? (job?.errorMessage ?? "The import could not be started. Review the error below.")
    : "Please wait while Ondri safely imports and configures your UI...";
  const activity = job?.activity ?? [];
  const hidden = cleared.jobId === (job?.jobId ?? null) ? cleared.count : 0;
  const visible = activity.slice(hidden);
  const stopping = cancelling || (job?.cancelRequested ?? false);
  return (
    <>
      <WizardPanel
        title={interrupted ? "Import Interrupted" : "Importing Profile"}
        description={name}
        action={
          <span className={`import-percent ${interrupted ? "tone-error" : ""}`}>{corner}</span>
        }
      >
        <div
          className={`import-bar ${interrupted ? "import-bar-stopped" : ""}`}
          role="progressbar"
          aria-label="Import progress"
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={percent}
        >
          <span className="import-bar-fill" style={{ width: `${percent}%` }} />
        </div>
        <p className={interrupted ? "import-run-error" : "muted-line"}>{message}</p>
        <div className="panel-actions import-run-actions">
          {interrupted ? (
            <Button
              label="Retry Import"
              icon={RotateCcw}
              variant="primary"
              loading={retryPending}
              disabled={!canRetry || retryPending}
              onClick={onRetry}
            />
          ) : (
            <Button
              label={stopping ? "Cancelling..." : "Cancel Import"}
              icon={X}
              variant="danger"
              disabled={job === null || stopping || job.state !== "running"}
              onClick={onCancel}
            />
          )}
          <Button label="Back" variant="ghost" disabled />
          <Button label="Minimize" icon={Minimize2} variant="ghost" onClick={onMinimize} />
        </div>
      </WizardPanel>
      <div className="import-run-grid">
        <WizardPanel title="Import Progress">
          <ol className="import-phases">
            {PROGRESS_ROWS.map((row) => {
              const state = job
                ? progressRowState(row, job.phase, job.progressPercent, interrupted)
                : ({ kind: "pending", text: "Pending", percent: 0 } as const);
              const Icon =
                state.kind === "complete"
                  ? CheckCircle2
                  : state.kind === "active"
                    ? Loader2
                    : Circle;
              return (
                <li key={row.title} className={`import-phase import-phase-${state.kind}`}>
                  <Icon
                    size={16}
                    aria-hidden
                    className={state.kind === "active" ? "spin" : undefined}
                  />
                  <span className="import-phase-text">
                    <strong>{row.title}</strong>
                    <span className="muted-line">{row.description}</span>
                  </span>
                  <span className="import-phase-state">{state.text}</span>
                </li>
              );
            })}
          </ol>
        </WizardPanel>
        <WizardPanel
          title="Live Activity"
          action={
            <Button
              label="Clear"
              variant="ghost"
              size="sm"
              disabled={visible.length === 0}
              onClick={() => setCleared({ jobId: job?.jobId ?? null, count: activity.length })}
            />
          }
        >
          {visible.length === 0 ? (
            <p className="empty-line">Waiting for import activity...</p>
          ) : (
            <ActivityList entries={visible} running={job?.state === "running"} />
          )}
        </WizardPanel>
      </div>
    </>
  );
}

export type RunDoneProps = {
  job: ImportJob & { result: NonNullable<ImportJob["result"]> };
  analysis: ImportAnalysis | null;
  selection: ImportSelection;
  targetLabel: string | null;
  gate: CloseWowGateState;
  launching: boolean;
  undoing: boolean;
  /** What the undo put back, once it has. */
  undone: string | null;
  /** Why the game did not start, or the backups folder did not open: said beside the buttons. */
  actionError: string | null;
  onLaunch: () => void;
  onOpenBackups: () => void;
  onUndo: () => void;
};

function mappingText(mapping: ImportProfileMapping): string {
  return `${scopeText(mapping.source)} to ${scopeText(mapping.target)}`;
}

/** What a mapping moved: the character, realm or account it was written onto. */
function mappingHeading(mapping: ImportProfileMapping): string {
  const depth = scopeDepth(mapping.target);
  const place = depth === 2 ? "character" : depth === 1 ? "realm" : "account";
  return `Profile written onto another ${place}`;
}

export function RunDone({
  job,
  analysis,
  selection,
  targetLabel,
  gate,
  launching,
  undoing,
  undone,
  actionError,
  onLaunch,
  onOpenBackups,
  onUndo,
}: RunDoneProps) {
  const [confirming, setConfirming] = useState(false);
  const [showLog, setShowLog] = useState(false);
  const result = job.result;
  const figures = completionFigures(analysis, selection, result);
  const stem = packageStem(result.packagePath);
  const tiles = [
    { label: figures.addons.label, value: figures.addons.value },
    { label: "Settings applied", value: figures.settingsApplied },
    { label: "UI Files Configured", value: figures.uiFiles },
    { label: "Files Skipped", value: figures.skipped },
  ];
  const summary: [string, string][] = [
    ["Profile Name", stem],
    ...(targetLabel !== null ? ([["Imported Onto", targetLabel]] as [string, string][]) : []),
    ["Game Version", gameVersionText(result.validation.gameVersionLabel)],
    ["Imported From", fileNameOf(result.packagePath)],
    ["Import Date", formatImportDate(result.completedAtUnix)],
    ["Import Duration", formatDuration(result.startedAtUnix, result.completedAtUnix)],
    ["Backup Created", "Yes"],
  ];
  const imported: [string, number][] = [
    [figures.addons.label, figures.addons.value],
    ["AddOn settings", figures.settingsApplied],
    ["Game settings", figures.uiFiles],
    ["Other files", result.unchangedFiles],
  ];
  return (
    <>
      <WizardPanel
        title="Import Complete!"
        description="Your UI has been successfully imported and configured."
        action={<CheckCircle2 size={26} className="tone-success" aria-hidden />}
      >
        <div className="figure-tiles import-tiles">
          {tiles.map((tile) => (
            <div key={tile.label} className="figure-tile">
              <span className="figure-value">{tile.value}</span>
              <span className="figure-label">{tile.label}</span>
            </div>
          ))}
        </div>
        <p className="import-done-line">
          <strong>All selected changes have been applied successfully.</strong>{" "}
          {targetLabel !== null
            ? `Launch World of Warcraft and log in as ${targetLabel} — that is the character this landed on.`
            : "You can now launch World of Warcraft and enjoy your new UI."}
        </p>
        {result.editModeLayout !== null ? (
          <p className="muted-line">
            {`This UI brings the World of Warcraft Edit Mode layout “${result.editModeLayout}”, already selected for this character. If the frames still look unchanged, open Edit Mode and pick it from the Layout dropdown.`}
          </p>
        ) : null}
        {result.profileMapping !== null ? (
          <p className="muted-line">
            <strong>{mappingHeading(result.profileMapping)}</strong>{" "}
            {mappingText(result.profileMapping)}
          </p>
        ) : null}
        <div className="panel-actions">
          <Button
            label="Launch World of Warcraft"
            icon={Play}
            variant="primary"
            className="btn-gradient"
            loading={launching}
            onClick={onLaunch}
          />
          <Button label="Open Backups" icon={FolderOpen} onClick={onOpenBackups} />
        </div>
        {actionError !== null ? <InlineAlert>{actionError}</InlineAlert> : null}
        {undone !== null ? (
          <InlineAlert tone="success">{undone}</InlineAlert>
        ) : (
          <CloseWowGate gate={gate} mode="undo" passLabel="Undo anyway" />
        )}
        {gate.blocked || undone !== null ? null : confirming ? (
          <ConfirmRow
            question="Put your own UI back? This undoes the whole import."
            confirmLabel="Undo the import"
            tone="danger"
            busy={undoing}
            onConfirm={() => {
              setConfirming(false);
              onUndo();
            }}
            onCancel={() => setConfirming(false)}
          />
        ) : (
          <div className="panel-actions">
            <Button
              label="Undo this import — put my own UI back"
              icon={Undo2}
              variant="ghost"
              loading={undoing}
              onClick={() => setConfirming(true)}
            />
          </div>
        )}
      </WizardPanel>
      <div className="import-run-grid">
        <WizardPanel title="Import Summary">
          <dl className="import-summary">
            {summary.map(([label, value]) => (
              <div key={label}>
                <dt>{label}</dt>
                <dd className="selectable">{value}</dd>
              </div>
            ))}
          </dl>
        </WizardPanel>
        <WizardPanel title="What was imported">
          <dl className="import-summary">
            {imported.map(([label, value]) => (
              <div key={label}>
                <dt>{label}</dt>
                <dd>{value}</dd>
              </div>
            ))}
          </dl>
          <p className="muted-line">
            <strong>Tip</strong> A backup of your previous setup was created automatically.
          </p>
        </WizardPanel>
      </div>
      <div className="panel-actions">
        <button
          type="button"
          className="link-button"
          aria-expanded={showLog}
          onClick={() => setShowLog(!showLog)}
        >
          {showLog ? "Hide Import Log" : "View Import Log"}
        </button>
      </div>
      {showLog ? (
        <WizardPanel title="Import Log">
          <ul className="import-activity">
            {job.activity.map((entry, index) => (
              <li key={`${index}-${entry.timestampUnix}`}>
                <span className="import-activity-time">{formatClock(entry.timestampUnix)}</span>
                <span>{entry.message}</span>
              </li>
            ))}
          </ul>
        </WizardPanel>
      ) : null}
    </>
  );
}
