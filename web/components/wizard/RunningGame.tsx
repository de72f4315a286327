import type { ReactNode } from "react";
import { AlertOctagon, AlertTriangle, RefreshCw } from "lucide-react";
import { Button } from "../Button";
import { useRunningWowClients } from "../../hooks/useRunningWowClients";
import type { CloseWowGateState } from "../../hooks/useCloseWowGate";

export type GameNoticeMode = "build" | "undo" | "write";

const MODE_TEXT: Record<GameNoticeMode, string> = {
  build:
    "Anything built now holds your previous session — the game has not written this one to disk yet. Log out, then build.",
  undo: "The game is holding these files in memory and will write its own copy over them at the next logout — over the UI this puts back. Close it first, or the undo is undone.",
  write:
    "The game is holding these files in memory and will write its own copy over them at the next logout. Close it before importing, or this import disappears without a trace.",
};

export function RunningGameNotice({
  mode = "build",
  children,
}: {
  mode?: GameNoticeMode;
  children?: ReactNode;
}) {
  const { clients, isRunning } = useRunningWowClients();
  if (!isRunning) {
    return (
      <p className="game-hint">
        <AlertTriangle size={15} aria-hidden />
        <span>
          <strong>Log out of WoW first.</strong> The game writes your settings when a character logs
          out, so anything built while it is running holds your previous session.
        </span>
      </p>
    );
  }
  return (
    <div className="game-running" role="alert">
      <AlertOctagon size={18} aria-hidden className="game-running-icon" />
      <div className="game-running-body">
        <p>
          <strong>World of Warcraft is running right now ({clients.join(", ")}).</strong>
        </p>
        <p>{MODE_TEXT[mode]}</p>
        <p className="muted-line">This clears on its own once the game is closed.</p>
        {children}
      </div>
    </div>
  );
}

export function CloseWowGate({
  gate,
  mode,
  passLabel,
}: {
  gate: CloseWowGateState;
  mode: GameNoticeMode;
  passLabel: string;
}) {
  if (!gate.isRunning) return null;
  return (
    <RunningGameNotice mode={mode}>
      <div className="gate-actions">
        <Button
          label="I closed it — check again"
          icon={RefreshCw}
          variant="primary"
          size="sm"
          loading={gate.rechecking}
          onClick={gate.recheck}
        />
        {gate.blocked ? (
          <Button label={passLabel} variant="ghost" size="sm" onClick={gate.insist} />
        ) : null}
        {gate.answered ? (
          <span className="muted-line" role="status">
            Checked just now — still open.
          </span>
        ) : null}
      </div>
    </RunningGameNotice>
  );
}
