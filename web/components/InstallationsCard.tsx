import { CheckCircle2, FolderOpen, HardDrive } from "lucide-react";
import { isDesktopApp } from "../app/bridge";
import { flavorLabel } from "../app/format/gameVersions";
import { useInstallationState } from "../hooks/installations";
import { AppStateNotice } from "./controls";
import { formatRelativeTime } from "../app/format/formatters";

/** The installations the frame works with, as the stored installation state has them. */
export function InstallationsCard() {
  const { installations, selectedGamePath, state, data } = useInstallationState();
  return (
    <section className="card installations-card" aria-label="Installations on this PC">
      <div className="wizard-panel-head">
        <div>
          <h2 className="panel-title">Installations on this PC</h2>
          <p className="panel-description">
            {data?.lastDetectedAt
              ? `Detected ${formatRelativeTime(data.lastDetectedAt)}`
              : "World of Warcraft folders Ondri works with."}
          </p>
        </div>
      </div>
      {!isDesktopApp() ? (
        <AppStateNotice
          tone="info"
          message="WoW detection is only available in the Ondri desktop application."
        />
      ) : state.isLoading ? (
        <AppStateNotice loading message="Reading saved installations…" />
      ) : state.isError ? (
        <AppStateNotice message={state.error.message} />
      ) : installations.length === 0 ? (
        <AppStateNotice message="No World of Warcraft installation yet. Settings finds one for you." />
      ) : (
        <ul className="installation-list">
          {installations.map((installation) => {
            const selected = installation.gamePath === selectedGamePath;
            return (
              <li
                key={installation.gamePath}
                className={`installation-row ${selected ? "installation-selected" : ""}`}
              >
                <span className={`flavor-mark flavor-${installation.type}`}>
                  <HardDrive size={16} aria-hidden />
                </span>
                <span className="installation-text">
                  <span className="installation-name">
                    {flavorLabel(installation.type)}
                    <span className="installation-version">{installation.version}</span>
                  </span>
                  <span className="installation-path selectable">
                    <FolderOpen size={12} aria-hidden />
                    {installation.gamePath}
                  </span>
                </span>
                {selected ? (
                  <span className="installation-badge">
                    <CheckCircle2 size={13} aria-hidden /> Selected
                  </span>
                ) : null}
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}
