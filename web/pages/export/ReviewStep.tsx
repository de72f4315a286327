/** The export's third step: the name, what the package holds, and where it goes. */
import type { ReactNode } from "react";
import type { ExportSizeEstimate } from "../../app/commands";
import { countText, formatBytes } from "../../app/format/formatters";
import { WizardPanel } from "../../components/wizard/Wizard";
import { packageFileName } from "./exportModel";

export type Tile = { value: string; label: string; detail: string };

export function estimateTile(
  measuring: boolean,
  estimate: ExportSizeEstimate | null | undefined,
): Tile {
  return {
    value: measuring ? "…" : estimate ? formatBytes(estimate.totalBytes) : "unknown",
    label: "before compression",
    detail:
      estimate && !measuring
        ? countText(estimate.fileCount, "file", "files")
        : "measuring the selection",
  };
}

export function ReviewStep({
  name,
  onName,
  onSubmit,
  tiles,
  notice,
  rows,
}: {
  name: string;
  onName: (name: string) => void;
  onSubmit: () => void;
  tiles: Tile[];
  notice: ReactNode;
  rows: [string, string][];
}) {
  const fileName = packageFileName(name);
  return (
    <>
      <WizardPanel
        title="Name the file"
        description="Only so you can find it again on the other machine. Nothing here is published or shown to anybody."
      >
        <label className="export-field">
          <span className="export-field-label">File name</span>
          <input
            className="export-input"
            type="text"
            maxLength={80}
            value={name}
            onChange={(event) => onName(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === "Enter") {
                event.preventDefault();
                onSubmit();
              }
            }}
          />
        </label>
        <span className="muted-line">{`Saved as ${fileName}`}</span>
      </WizardPanel>
      <WizardPanel
        title="What the package will contain"
        description={`Everything below is written to ${fileName}.`}
      >
        <div className="export-tiles">
          {tiles.map((tile) => (
            <div key={tile.label} className="figure-tile">
              <span className="figure-value">{tile.value}</span>
              <span className="figure-label">{tile.label}</span>
              <span className="figure-detail">{tile.detail}</span>
            </div>
          ))}
        </div>
      </WizardPanel>
      {notice}
      <section className="card export-facts" aria-label="Package details">
        <dl>
          {rows.map(([label, value]) => (
            <div key={label} className="export-fact">
              <dt>{label}</dt>
              <dd>{value}</dd>
            </div>
          ))}
        </dl>
      </section>
    </>
  );
}
