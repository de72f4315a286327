import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { BridgeEvents, isDesktopApp, listen, type DragDropEvent } from "../app/bridge";

export type FileDropOptions = {
  enabled: boolean;
  accepts: (path: string) => boolean;
  onDrop: (accepted: string[], rejectedCount: number) => void;
  within?: HTMLElement | null;
};

/** The shell reports positions in physical pixels; element rectangles are in logical ones. */
export function isInside(
  position: { x: number; y: number },
  element: HTMLElement | null | undefined,
  ratio: number,
): boolean {
  if (!element) return true;
  const scale = ratio > 0 ? ratio : 1;
  const x = position.x / scale;
  const y = position.y / scale;
  const rect = element.getBoundingClientRect();
  return x >= rect.left && x <= rect.right && y >= rect.top && y <= rect.bottom;
}

export function isDragDropEvent(value: unknown): value is DragDropEvent {
  if (typeof value !== "object" || value === null) return false;
  const event = value as Record<string, unknown>;
  const position = event.position as Record<string, unknown> | undefined;
  return (
    (event.type === "enter" ||
      event.type === "over" ||
      event.type === "drop" ||
      event.type === "leave") &&
    (event.paths === undefined ||
      (Array.isArray(event.paths) && event.paths.every((p) => typeof p === "string"))) &&
    (event.type === "leave" ||
      (typeof position === "object" &&
        position !== null &&
        typeof position.x === "number" &&
        typeof position.y === "number"))
  );
}

export function useFileDrop({ enabled, accepts, onDrop, within }: FileDropOptions): {
  isDragging: boolean;
} {
  const [isDragging, setDragging] = useState(false);
  const latest = useRef({ accepts, onDrop, within });
  useLayoutEffect(() => {
    latest.current = { accepts, onDrop, within };
  });

  useEffect(() => {
    if (!enabled || !isDesktopApp()) return;
    let unlisten: (() => void) | null = null;
    try {
      unlisten = listen<unknown>(BridgeEvents.dragDrop, (payload) => {
        if (!isDragDropEvent(payload)) return;
        const { accepts: accept, onDrop: drop, within: element } = latest.current;
        if (payload.type === "leave") {
          setDragging(false);
          return;
        }
        const inside = isInside(payload.position, element, window.devicePixelRatio || 1);
        if (payload.type === "enter" || payload.type === "over") {
          setDragging(inside);
          return;
        }
        setDragging(false);
        if (!inside) return;
        const paths = payload.paths ?? [];
        const accepted = paths.filter((path) => accept(path));
        drop(accepted, paths.length - accepted.length);
      });
    } catch {
      // Without drag-and-drop events the page simply receives no drops.
    }
    return () => {
      unlisten?.();
      setDragging(false);
    };
  }, [enabled]);

  return { isDragging };
}
