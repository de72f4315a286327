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
import { playerErrorText } from "../../app/playerText";
import { WizardPanel } from "../../components/wizard/Wizard";
import { CloseWowGate } from "../../components/wizard/RunningGame";
import type { CloseWowGateState } from "../../hooks/useCloseWowGate";
import { doneSummary, doneTiles, importedFigures } from "./runDoneFigures";
import {
  PROGRESS_ROWS,
  completionFigures,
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
    ? job?.errorMessage
      ? playerErrorText(job.errorMessage, job.errorMessage)
      : "The import could not be started. Review the error below."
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

/**
 * The completion view's words, from what the run did: written, all kept or already the same,
 * or undone since.
 */
export function doneTexts(
  result: Pick<NonNullable<ImportJob["result"]>, "importedFiles" | "skippedFiles">,
  targetLabel: string | null,
  undone: string | null,
): { title: string; description: string; lead: string; next: string } {
  if (undone !== null)
    return {
      title: "Import undone",
      description: "Your own UI is back, as it was before this import.",
      lead: "",
      next: "",
    };
  if (result.importedFiles === 0)
    return {
      title: "Nothing changed",
      description:
        result.skippedFiles > 0
          ? "You kept your own version of every file this package would have changed, so no file was written."
          : "This PC already had every file of this package, so no file was written.",
      lead: "Your UI is as it was.",
      next:
        result.skippedFiles > 0
          ? "To take the package's files instead, import it again and choose “Use the package's”."
          : "",
    };
  const kept =
    result.skippedFiles > 0
      ? `Where a file already existed, yours was kept (${result.skippedFiles === 1 ? "1 file" : `${result.skippedFiles} files`}).`
      : "All selected changes have been applied successfully.";
  return {
    title: "Import Complete!",
    description:
      result.skippedFiles > 0
        ? "Your UI has been imported and configured, beside the files you kept."
        : "Your UI has been successfully imported and configured.",
    lead: kept,
    next:
      targetLabel !== null
        ? `Launch World of Warcraft and log in as ${targetLabel} — that is the character this landed on.`
        : "You can now launch World of Warcraft and enjoy your new UI.",
  };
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
  /** The UI's own name when the page was opened for a published one; else the file's. */
  profileName?: string | null;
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

/**
 * The Edit Mode layout an import brought. It is selected for the one character the import landed
 * on; an import onto no single character leaves the choice to each character.
 */
export function editModeLayoutText(
  layout: string,
  target: ImportSelection["targetCharacter"],
): string {
  return target && target.characterName.trim() !== ""
    ? `This UI brings the World of Warcraft Edit Mode layout “${layout}”, already selected for this character. If the frames still look unchanged, open Edit Mode and pick it from the Layout dropdown.`
    : `This UI brings the World of Warcraft Edit Mode layout “${layout}”. To use it on a character, open Edit Mode there and pick it from the Layout dropdown.`;
}

/** The offer to undo the whole import, behind the running game's gate and a question. */
function UndoOffer({
  gate,
  offered,
  undoing,
  onUndo,
}: {
  gate: CloseWowGateState;
  offered: boolean;
  undoing: boolean;
  onUndo: () => void;
}) {
  const [confirming, setConfirming] = useState(false);
  return (
    <>
      {offered ? <CloseWowGate gate={gate} mode="undo" passLabel="Undo anyway" /> : null}
      {gate.blocked || !offered ? null : confirming ? (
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
    </>
  );
}

/** The two panels beside each other: the import's summary and what it imported. */
function DoneSummaries({
  summary,
  imported,
  undone,
}: {
  summary: [string, string][];
  imported: [string, number][];
  undone: string | null;
}) {
  return (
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
          <strong>Tip</strong>{" "}
          {undone !== null
            ? "The restore point stays on the Backups page, should you want it again."
            : "A backup of your previous setup was created automatically."}
        </p>
      </WizardPanel>
    </div>
  );
}

/** The job's activity, behind a link that shows and hides it. */
function ImportLog({ activity }: { activity: readonly Activity[] }) {
  const [showLog, setShowLog] = useState(false);
  return (
    <>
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
            {activity.map((entry, index) => (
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

export function RunDone({
  job,
  analysis,
  selection,
  targetLabel,
  gate,
  launching,
  undoing,
  undone,
  profileName = null,
  actionError,
  onLaunch,
  onOpenBackups,
  onUndo,
}: RunDoneProps) {
  const result = job.result;
  const figures = completionFigures(analysis, selection, result);
  const stem = packageStem(result.packagePath);
  const texts = doneTexts(result, targetLabel, undone);
  const tiles = doneTiles(result, figures, undone);
  const undoOffered = undone === null && result.importedFiles > 0;
  return (
    <>
      <WizardPanel
        title={texts.title}
        description={texts.description}
        action={
          undone !== null ? (
            <Undo2 size={26} className="tone-info" aria-hidden />
          ) : (
            <CheckCircle2 size={26} className="tone-success" aria-hidden />
          )
        }
      >
        {tiles.length > 0 ? (
          <div className="figure-tiles import-tiles">
            {tiles.map((tile) => (
              <div key={tile.label} className="figure-tile">
                <span className="figure-value">{tile.value}</span>
                <span className="figure-label">{tile.label}</span>
              </div>
            ))}
          </div>
        ) : null}
        {undone !== null ? (
          <InlineAlert tone="success">{undone}</InlineAlert>
        ) : (
          <p className="import-done-line">
            <strong>{texts.lead}</strong> {texts.next}
          </p>
        )}
        {result.editModeLayout !== null && undone === null && result.importedFiles > 0 ? (
          <p className="muted-line">
            {editModeLayoutText(result.editModeLayout, selection.targetCharacter)}
          </p>
        ) : null}
        {result.profileMapping !== null && undone === null && result.importedFiles > 0 ? (
          <p className="muted-line">
            <strong>{mappingHeading(result.profileMapping)}</strong>{" "}
            {mappingText(result.profileMapping)}
          </p>
        ) : null}
        <div className="panel-actions">
          <Button
            label="Launch World of Warcraft"
            icon={Play}
            variant={undone !== null ? "secondary" : "primary"}
            className={undone !== null ? undefined : "btn-gradient"}
            loading={launching}
            onClick={onLaunch}
          />
          <Button label="Open Backups" icon={FolderOpen} onClick={onOpenBackups} />
        </div>
        {actionError !== null ? <InlineAlert>{actionError}</InlineAlert> : null}
        <UndoOffer gate={gate} offered={undoOffered} undoing={undoing} onUndo={onUndo} />
      </WizardPanel>
      <DoneSummaries
        summary={doneSummary(result, profileName ?? stem, targetLabel, undone)}
        imported={importedFigures(result, figures)}
        undone={undone}
      />
      <ImportLog activity={job.activity} />
    </>
  );
}
