import { useEffect, useState } from "react";
import { appWindow, RESIZE_EDGES, type ResizeEdge } from "../../app/commands";
import { isDesktopApp } from "../../app/bridge";

/** Sent when the page itself changed the window's state, so it is read again. */
export const WINDOW_STATE_EVENT = "ondri:window-state";

/**
 * Whether the window fills the screen, read again whenever its size changes (the shell's
 * maximise, a double click on the title bar, the window manager's own keys).
 */
export function useWindowMaximized(): boolean {
  const [maximized, setMaximized] = useState(false);
  useEffect(() => {
    if (!isDesktopApp()) return;
    let live = true;
    const read = () =>
      void appWindow.isMaximized().then((value) => {
        if (live) setMaximized(value);
      });
    read();
    window.addEventListener("resize", read);
    window.addEventListener(WINDOW_STATE_EVENT, read);
    return () => {
      live = false;
      window.removeEventListener("resize", read);
      window.removeEventListener(WINDOW_STATE_EVENT, read);
    };
  }, []);
  return maximized;
}

const CLASS: Record<ResizeEdge, string> = {
  north: "edge-n",
  northEast: "edge-ne",
  east: "edge-e",
  southEast: "edge-se",
  south: "edge-s",
  southWest: "edge-sw",
  west: "edge-w",
  northWest: "edge-nw",
};

/**
 * The window has no frame of the system's, so its edges and corners are thin strips of the
 * page that hand a press over to the window manager's resize, as a frame's border would.
 */
export function WindowEdges({ maximized }: { maximized: boolean }) {
  if (!isDesktopApp() || maximized) return null;
  return (
    <div className="window-edges" aria-hidden>
      {RESIZE_EDGES.map((edge) => (
        <div
          key={edge}
          className={`window-edge ${CLASS[edge]}`}
          data-edge={edge}
          onMouseDown={(event) => {
            if (event.button !== 0) return;
            event.preventDefault();
            void appWindow.startResizeDragging(edge);
          }}
        />
      ))}
    </div>
  );
}
