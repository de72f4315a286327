/** The export's last step: the build as it runs, how it ended, and the package it wrote. */
import { playerErrorText } from "../../app/playerText";
import { CheckCircle2, FolderOpen, PackageCheck, RotateCcw, Square, XCircle } from "lucide-react";
import type { ExportJob } from "../../app/commands";
import { Button } from "../../components/Button";
import { formatBytes } from "../../app/format/formatters";
import { gameVersionLabel } from "../../app/format/gameVersions";
import { WizardPanel } from "../../components/wizard/Wizard";
import { shownExportPercent } from "../../hooks/useExports";

type Result = NonNullable<ExportJob["result"]>;

function Facts({ title, rows }: { title: string; rows: [string, string][] }) {
  return (
    <div className="export-summary-block">
      <h3 className="export-summary-title">{title}</h3>
      <dl>
        {rows.map(([label, value]) => (
          <div key={label} className="export-fact">
            <dt>{label}</dt>
            <dd>{value}</dd>
          </div>
        ))}
      </dl>
    </div>
  );
}

export function ReadyView({
  result,
  profileName,
  addonsNamed,
  opening,
  onOpenFolder,
  onBuildAnother,
}: {
  result: Result;
  profileName: string;
  addonsNamed: number;
  opening: boolean;
  onOpenFolder: () => void;
  onBuildAnother: () => void;
}) {
  const { metadata } = result;
  const contents: [string, string][] = [["AddOns named", String(addonsNamed)]];
  if (metadata.settingsAddonCount > 0)
    contents.push(["AddOn settings", String(metadata.settingsAddonCount)]);
  contents.push(
    ["Settings files", String(metadata.savedVariablesFiles)],
    ["WTF files", String(metadata.wtfFiles)],
    ["Compression", "Deflate"],
  );
  return (
    <>
      <section className="card export-ready" aria-live="polite">
        <span className="export-ready-icon">
          <PackageCheck size={26} aria-hidden />
        </span>
        <div className="export-ready-text">
          <h2 className="panel-title">Ready to carry over</h2>
          <p className="panel-description">
            Copy this file to your other PC and open it there with Import UI.
          </p>
          <p className="export-file-name">{result.fileName}</p>
          <p className="export-file-path">{result.exportPath}</p>
          <p className="export-validated">
            <CheckCircle2 size={14} aria-hidden />
            {`${formatBytes(result.sizeBytes)} • Validated package`}
          </p>
          <div className="panel-actions">
            <Button
              label="Open Exports folder"
              icon={FolderOpen}
              variant="primary"
              loading={opening}
              onClick={onOpenFolder}
            />
            <Button label="Build another" icon={RotateCcw} onClick={onBuildAnother} />
          </div>
        </div>
      </section>
      <WizardPanel title="Package summary">
        <div className="export-summary">
          <Facts
            title="Package"
            rows={[
              ["Name", profileName],
              ["File", result.fileName],
              ["Size", formatBytes(result.sizeBytes)],
              ["Game version", gameVersionLabel(result.gameVersionLabel)],
            ]}
          />
          <Facts title="Package contents" rows={contents} />
        </div>
        <p className="export-validated">
          <CheckCircle2 size={14} aria-hidden />
          Package structure and metadata validated successfully.
        </p>
      </WizardPanel>
    </>
  );
}

export function FailedView({
  cancelled,
  message,
  retrying,
  onRetry,
}: {
  cancelled: boolean;
  message: string | null;
  retrying: boolean;
  onRetry: () => void;
}) {
  return (
    <section className="card export-ended" role="alert">
      <XCircle size={26} aria-hidden className={cancelled ? "tone-muted" : "export-failed-icon"} />
      <div className="export-ready-text">
        <h2 className="panel-title">{cancelled ? "Export Cancelled" : "Export Failed"}</h2>
        <p className="panel-description">
          {message !== null
            ? playerErrorText(message, message)
            : "The export could not be started. Review the error below."}
        </p>
        <div className="panel-actions">
          <Button
            label="Retry Export"
            icon={RotateCcw}
            variant="primary"
            disabled={retrying}
            onClick={onRetry}
          />
        </div>
      </div>
    </section>
  );
}

export function ProgressView({
  job,
  starting,
  fileName,
  cancelDisabled,
  onCancel,
}: {
  job: ExportJob | null;
  starting: boolean;
  fileName: string;
  cancelDisabled: boolean;
  onCancel: () => void;
}) {
  const percent = job ? shownExportPercent(job) : 0;
  const heading = starting ? "Starting export..." : `Creating ${fileName}`;
  return (
    <section className="card export-progress">
      <div className="export-progress-head">
        <span className="export-percent" aria-hidden>{`${percent}%`}</span>
        <div>
          <h2 className="panel-title">{heading}</h2>
          <p className="panel-description">
            Ondri is compressing the selected files, writing metadata, and validating the final
            package.
          </p>
        </div>
      </div>
      <div
        className="job-bar export-bar"
        role="progressbar"
        aria-label={`${heading}, ${percent} percent`}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={percent}
      >
        <div className="job-bar-fill" style={{ width: `${percent}%` }} />
      </div>
      <div className="export-captions">
        <span>Compressing selected content</span>
        <span>Validation runs before completion</span>
      </div>
      <div className="panel-actions">
        <Button
          label="Cancel Export"
          icon={Square}
          variant="danger"
          disabled={cancelDisabled}
          onClick={onCancel}
        />
      </div>
    </section>
  );
}
