import { useEffect, useState } from "react";
import { Loader2, Maximize2, Minimize2, Minus, Settings, X } from "lucide-react";
import { appWindow } from "../commands";
import { ConfirmRow } from "../../components/controls";
import { navigationStore } from "../navigation";
import { flushSettingsSaves } from "../settings";
import { NotificationBell } from "../NotificationCenter";
import type { RunningJob } from "../../hooks/useRunningJobs";

/** Closing ends the page too: a settings change still waiting is sent first. */
function closeWindow() {
  void flushSettingsSaves().finally(() => void appWindow.close());
}

/**
 * Closing ends the process, and a job's worker with it: an import or clone cut off mid-write
 * never reaches its rollback. So with jobs running the window asks first, stops them, and
 * closes once none is left running.
 */
export function useGuardedClose(runningJobs: RunningJob[]) {
  const [asking, setAsking] = useState(false);
  const [closing, setClosing] = useState(false);
  useEffect(() => {
    if (closing && runningJobs.length === 0) closeWindow();
  }, [closing, runningJobs.length]);
  return {
    asking: asking && !closing && runningJobs.length > 0,
    closing: closing && runningJobs.length > 0,
    requestClose: () => {
      if (runningJobs.length === 0) closeWindow();
      else setAsking(true);
    },
    confirm: () => {
      setAsking(false);
      setClosing(true);
      for (const job of runningJobs) if (!job.stopping) job.stop();
    },
    cancel: () => setAsking(false),
  };
}

export function TitleBar({
  runningJobs,
  maximized = false,
}: {
  runningJobs: RunningJob[];
  maximized?: boolean;
}) {
  const close = useGuardedClose(runningJobs);
  const count = runningJobs.length;
  return (
    <div className="titlebar">
      <div
        className="drag-region"
        data-ondri-drag-region
        aria-label="Drag window"
        onMouseDown={(event) => {
          if (event.button === 0) void appWindow.startDragging();
        }}
        onDoubleClick={() => void appWindow.toggleMaximize()}
      />
      <div className="titlebar-actions">
        <NotificationBell runningJobs={runningJobs} />
        <button
          type="button"
          className="title-button"
          aria-label="Open settings"
          title="Open settings"
          onClick={() => navigationStore.getState().setCurrentPage("settings")}
        >
          <Settings size={16} aria-hidden />
        </button>
        <span className="title-separator" aria-hidden />
        <button
          type="button"
          className="title-button"
          aria-label="Minimize window"
          title="Minimize window"
          onClick={() => void appWindow.minimize()}
        >
          <Minus size={16} aria-hidden />
        </button>
        <button
          type="button"
          className="title-button"
          aria-label={maximized ? "Restore window" : "Maximize window"}
          title={maximized ? "Restore window" : "Maximize window"}
          onClick={() => void appWindow.toggleMaximize()}
        >
          {maximized ? <Minimize2 size={14} aria-hidden /> : <Maximize2 size={14} aria-hidden />}
        </button>
        <button
          type="button"
          className="title-button title-close"
          aria-label="Close window"
          title="Close window"
          onClick={close.requestClose}
        >
          <X size={16} aria-hidden />
        </button>
      </div>
      {close.asking || close.closing ? (
        <div className="close-guard glass" role="alertdialog" aria-label="Close Ondri">
          {close.closing ? (
            <span className="status-line">
              <Loader2 size={14} className="spin" aria-hidden />
              Stopping {count === 1 ? "the running job" : `${count} running jobs`}; Ondri closes
              once {count === 1 ? "it has" : "they have"} finished.
            </span>
          ) : (
            <ConfirmRow
              question={
                count === 1
                  ? "A job is still running. Stop it and close?"
                  : `${count} jobs are still running. Stop them and close?`
              }
              confirmLabel="Stop and close"
              tone="danger"
              onConfirm={close.confirm}
              onCancel={close.cancel}
            />
          )}
        </div>
      ) : null}
    </div>
  );
}
