/**
 * Pictures dragged into the window from the file manager. A drop on the banner's zone is the
 * banner's alone; any other drop adds screenshots while there is room for them, on their own
 * zone when it is shown and anywhere else in the window when it is not.
 */
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { BridgeEvents, isDesktopApp, listen } from "../../app/bridge";
import { isDragDropEvent, isInside } from "../../hooks/useFileDrop";

export type DropTarget = "banner" | "screenshots" | null;

export type DropPlace = {
  onBannerZone: boolean;
  /** The screenshots' zone is shown (the UI has no screenshots yet). */
  screenshotZoneShown: boolean;
  onScreenshotZone: boolean;
  canAddScreenshots: boolean;
};

/** Where files let go at a place go. */
export function dropTarget(place: DropPlace): DropTarget {
  if (place.onBannerZone) return "banner";
  if (!place.canAddScreenshots) return null;
  if (place.screenshotZoneShown) return place.onScreenshotZone ? "screenshots" : null;
  return "screenshots";
}

export const PICTURE_FILE = /\.(png|jpe?g|webp)$/i;

export type PictureDropOptions = {
  bannerZone: HTMLElement | null;
  screenshotZone: HTMLElement | null;
  canAddScreenshots: boolean;
  onBanner: (accepted: string[], rejected: number) => void;
  onScreenshots: (accepted: string[], rejected: number) => void;
};

/** Follows drags over the window; answers the zone a drop would go to now. */
export function usePictureDrop(options: PictureDropOptions): DropTarget {
  const [hovering, setHovering] = useState<DropTarget>(null);
  const latest = useRef(options);
  useLayoutEffect(() => {
    latest.current = options;
  });

  useEffect(() => {
    if (!isDesktopApp()) return;
    let unlisten: (() => void) | null = null;
    try {
      unlisten = listen<unknown>(BridgeEvents.dragDrop, (payload) => {
        if (!isDragDropEvent(payload)) return;
        if (payload.type === "leave") {
          setHovering(null);
          return;
        }
        const now = latest.current;
        const ratio = window.devicePixelRatio || 1;
        const target = dropTarget({
          onBannerZone:
            now.bannerZone !== null && isInside(payload.position, now.bannerZone, ratio),
          screenshotZoneShown: now.screenshotZone !== null,
          onScreenshotZone:
            now.screenshotZone !== null && isInside(payload.position, now.screenshotZone, ratio),
          canAddScreenshots: now.canAddScreenshots,
        });
        if (payload.type !== "drop") {
          setHovering(target);
          return;
        }
        setHovering(null);
        if (target === null) return;
        const paths = payload.paths ?? [];
        const accepted = paths.filter((p) => PICTURE_FILE.test(p));
        const rejected = paths.length - accepted.length;
        if (target === "banner") now.onBanner(accepted, rejected);
        else now.onScreenshots(accepted, rejected);
      });
    } catch {
      // Without drag-and-drop events the page simply receives no drops.
    }
    return () => {
      unlisten?.();
      setHovering(null);
    };
  }, []);

  return hovering;
}
