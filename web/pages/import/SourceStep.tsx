/** The first step: the installation the package lands in, the package, or a share link instead. */
import { useState } from "react";
import { ArrowRight, FileArchive } from "lucide-react";
import { siteAddresses } from "../../app/config";
import { slugFromShareInput } from "../../app/account/deepLinks";
import type { WowInstallation } from "../../app/commands";
import { InstallationPanel, WizardPanel } from "../../components/wizard/Wizard";
import { fileNameOf } from "./importModel";

/** The site's address as a user types it: no scheme. */
export const siteText = (): string => siteAddresses.site.replace(/^https?:\/\//i, "");

function ShareLinkForm({ onOpen }: { onOpen: (slug: string) => void }) {
  const [text, setText] = useState("");
  const slug = slugFromShareInput(text);
  const invalid = text.trim() !== "" && slug === null;
  return (
    <form
      className="import-share"
      onSubmit={(event) => {
        event.preventDefault();
        if (slug !== null) onOpen(slug);
      }}
    >
      <label className="form-field">
        <span className="form-label">Got a link instead?</span>
        <span className="import-share-row">
          <input
            className="import-input"
            aria-label="Got a link instead?"
            placeholder={`${siteText()}/p/…`}
            value={text}
            aria-invalid={invalid || undefined}
            onChange={(event) => setText(event.target.value)}
          />
          <button type="submit" className="btn btn-secondary btn-md" disabled={slug === null}>
            Open <ArrowRight size={14} aria-hidden />
          </button>
        </span>
      </label>
      {invalid ? (
        <p className="form-hint import-share-hint" role="status">
          {`That is not a link to ${siteText()}. A shared UI's link looks like ${siteText()}/p/clean-frames.`}
        </p>
      ) : null}
    </form>
  );
}

export function SourceStep({
  installations,
  gamePath,
  scanning,
  lastScannedAt,
  packagePath,
  picking,
  dragging,
  dropNotice,
  onSelectInstallation,
  onRefresh,
  onPick,
  onOpenShared,
}: {
  installations: WowInstallation[];
  gamePath: string | null;
  scanning: boolean;
  lastScannedAt: string | null;
  packagePath: string | null;
  picking: boolean;
  dragging: boolean;
  dropNotice: boolean;
  onSelectInstallation: (gamePath: string) => void;
  onRefresh: () => void;
  onPick: () => void;
  onOpenShared: (slug: string) => void;
}) {
  return (
    <>
      <InstallationPanel
        title="Where this UI lands"
        description="The installation the package is written into. A backup of it is taken first."
        installations={installations}
        selectedGamePath={gamePath}
        pending={scanning}
        lastScannedAt={lastScannedAt}
        onSelect={onSelectInstallation}
        onRefresh={onRefresh}
      />
      <WizardPanel
        title="Choose a package"
        description="A .ondri file somebody exported. It is read and checked before anything is written."
      >
        <button
          type="button"
          className={`import-pick ${dragging ? "import-pick-drop" : ""}`}
          disabled={gamePath === null || picking}
          onClick={onPick}
        >
          <span className="import-pick-badge">
            <FileArchive size={18} aria-hidden />
            .ONDRI
          </span>
          <span className="import-pick-text">
            <strong>{picking ? "Reading the package…" : "Select a package"}</strong>
            <span className="muted-line">
              {packagePath !== null ? fileNameOf(packagePath) : "Click to browse your files"}
            </span>
          </span>
          <span className="btn btn-secondary btn-sm import-pick-action">Choose file</span>
        </button>
        <p className="muted-line">Only .ondri packages created by Ondri</p>
        {dropNotice ? (
          <p className="inline-alert inline-alert-warning">
            That was not a .ondri package. Drop the file you exported or downloaded.
          </p>
        ) : null}
        <ShareLinkForm onOpen={onOpenShared} />
      </WizardPanel>
    </>
  );
}
