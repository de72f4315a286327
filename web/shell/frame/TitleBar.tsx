import { useEffect, useRef, useState } from "react";
import { Loader2, Maximize2, Minimize2, Minus, Settings, X } from "lucide-react";
import { appWindow } from "../../app/commands";
import { ConfirmRow } from "../../components/controls";
import { navigationStore } from "../../app/navigation";
import { flushSettingsSaves } from "../../app/settings";
import { NotificationBell } from "../NotificationCenter";
import { WINDOW_STATE_EVENT } from "./WindowEdges";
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

/** How far (in CSS pixels) the pointer moves with the button held before the window moves. */
const DRAG_SLOP = 3;

/** Maximises or restores, then has the frame read the window's state again. */
function toggleMaximize(): void {
  void appWindow
    .toggleMaximize()
    .catch(() => {})
    .then(() => window.dispatchEvent(new Event(WINDOW_STATE_EVENT)));
}

export function TitleBar({
  runningJobs,
  maximized = false,
}: {
  runningJobs: RunningJob[];
  maximized?: boolean;
}) {
  const close = useGuardedClose(runningJobs);
  const pressed = useRef<{ x: number; y: number } | null>(null);
  const count = runningJobs.length;
  return (
    <div className="titlebar">
      <div
        className="drag-region"
        data-ondri-drag-region
        aria-label="Drag window"
        onMouseDown={(event) => {
          if (event.button !== 0) return;
          if (event.detail === 2) {
            pressed.current = null;
            toggleMaximize();
          } else pressed.current = { x: event.clientX, y: event.clientY };
        }}
        // The move starts once the pointer moves with the button held: started on the press, the
        // window manager would hold the pointer, and the second press of a double click (which
        // maximises) would never reach the page.
        onMouseMove={(event) => {
          const from = pressed.current;
          if (from === null || (event.buttons & 1) === 0) {
            pressed.current = null;
            return;
          }
          if (Math.abs(event.clientX - from.x) + Math.abs(event.clientY - from.y) < DRAG_SLOP)
            return;
          pressed.current = null;
          void appWindow.startDragging();
        }}
        onMouseUp={() => (pressed.current = null)}
        onMouseLeave={(event) => {
          // Leaving the region with the button held is a drag that went fast.
          if (pressed.current !== null && (event.buttons & 1) !== 0) {
            pressed.current = null;
            void appWindow.startDragging();
          }
        }}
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
          // A new button for the new state: a tooltip shown for the old one goes with it.
          key={maximized ? "restore" : "maximize"}
          type="button"
          className="title-button"
          aria-label={maximized ? "Restore window" : "Maximize window"}
          title={maximized ? "Restore window" : "Maximize window"}
          onClick={toggleMaximize}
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
