import type { WowInstallation } from "../app/commands";
import { flavorLabel, installationPlace } from "../app/format/gameVersions";

/** A plain chooser; the AddOns page brings the richer one with game logos. */
export function WowInstallationPicker({
  installations,
  selectedGamePath,
  disabled = false,
  onSelect,
}: {
  installations: WowInstallation[];
  selectedGamePath: string | null;
  disabled?: boolean;
  onSelect: (gamePath: string) => void;
}) {
  return (
    <select
      className="select"
      aria-label="WoW installation"
      value={selectedGamePath ?? ""}
      disabled={disabled}
      onChange={(event) => onSelect(event.target.value)}
    >
      {installations.map((installation) => (
        <option key={installation.gamePath} value={installation.gamePath}>
          {/* Where it lives comes before the path, which a closed chooser cuts off first. */}
          {[
            flavorLabel(installation.type),
            installationPlace(installation.gamePath),
            installation.version,
            installation.gamePath,
          ]
            .filter((part) => part !== null)
            .join(" · ")}
        </option>
      ))}
    </select>
  );
}
