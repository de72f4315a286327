import { ArrowRight, CheckCircle2, CircleSlash, Square, XCircle } from "lucide-react";
import type { CharacterCloneJob, ClonePhase } from "../../app/commands";
import { Button } from "../../components/Button";
import { Spinner } from "../../components/controls";
import { PHASE_LABELS, clonePercent, progressLine, resultLine } from "./cloneTexts";

export function CloneProgressBar({
  phase,
  percent,
  processedBytes,
  totalBytes,
  stopping,
  onStop,
}: {
  phase: ClonePhase;
  percent: number;
  processedBytes: number;
  totalBytes: number;
  stopping: boolean;
  onStop: () => void;
}) {
  const label = PHASE_LABELS[phase];
  const value = clonePercent(percent);
  return (
    <div className="clone-progress">
      <div className="clone-progress-head">
        <span className="status-line">
          <Spinner size={14} /> {label}
        </span>
        <Button
          label={stopping ? "Stopping…" : "Stop"}
          icon={Square}
          variant="ghost"
          size="sm"
          disabled={stopping}
          onClick={onStop}
        />
      </div>
      <div
        className="job-bar"
        role="progressbar"
        aria-label={`${label}, ${value} percent`}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={value}
      >
        <div className="job-bar-fill" style={{ width: `${value}%` }} />
      </div>
      <span className="muted-line">{progressLine(percent, processedBytes, totalBytes)}</span>
    </div>
  );
}

const FINISHED = {
  completed: { text: "Done", Icon: CheckCircle2, tone: "success" },
  cancelled: { text: "Stopped", Icon: CircleSlash, tone: "muted" },
  failed: { text: "Failed", Icon: XCircle, tone: "error" },
} as const;

export function CloneJobRow({
  job,
  stopPending,
  onStop,
}: {
  job: CharacterCloneJob;
  stopPending: boolean;
  onStop: (jobId: string) => void;
}) {
  const finished = job.state === "running" ? null : FINISHED[job.state];
  return (
    <li className="clone-job">
      <div className="clone-job-head">
        <span className="clone-job-names">
          <strong>{job.source.characterName}</strong>
          <ArrowRight size={14} aria-label="onto" role="img" />
          <strong>{job.target.characterName}</strong>
          <span className="muted-line">{job.target.realmName}</span>
        </span>
        {finished ? (
          <span className={`job-state tone-${finished.tone}`}>
            <finished.Icon size={14} aria-hidden /> {finished.text}
          </span>
        ) : null}
      </div>
      {job.state === "running" ? (
        <CloneProgressBar
          phase={job.phase}
          percent={job.progressPercent}
          processedBytes={job.processedBytes}
          totalBytes={job.totalBytes}
          stopping={job.cancelRequested || stopPending}
          onStop={() => onStop(job.jobId)}
        />
      ) : null}
      {job.state === "completed" && job.result ? (
        <p className="clone-job-result">{resultLine(job.result)}</p>
      ) : null}
      {job.state !== "completed" && job.errorMessage ? (
        <p className="clone-job-error">{job.errorMessage}</p>
      ) : null}
    </li>
  );
}
