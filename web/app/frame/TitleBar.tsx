import { Maximize2, Minus, Settings, X } from "lucide-react";
import { appWindow } from "../services";
import { navigationStore } from "../navigation";
import { NotificationBell } from "../NotificationCenter";
import type { RunningJob } from "../../hooks/useRunningJobs";

export function TitleBar({ runningJobs }: { runningJobs: RunningJob[] }) {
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
        <button type="button" className="title-button" aria-label="Open settings" title="Open settings" onClick={() => navigationStore.getState().setCurrentPage("settings")}>
          <Settings size={16} aria-hidden />
        </button>
        <span className="title-separator" aria-hidden />
        <button type="button" className="title-button" aria-label="Minimize window" title="Minimize window" onClick={() => void appWindow.minimize()}>
          <Minus size={16} aria-hidden />
        </button>
        <button type="button" className="title-button" aria-label="Maximize window" title="Maximize window" onClick={() => void appWindow.toggleMaximize()}>
          <Maximize2 size={14} aria-hidden />
        </button>
        <button type="button" className="title-button title-close" aria-label="Close window" title="Close window" onClick={() => void appWindow.close()}>
          <X size={16} aria-hidden />
        </button>
      </div>
    </div>
  );
}
