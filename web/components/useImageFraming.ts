/** The framing a picture dialog holds: the loaded picture, its zoom and offset, and the moves. */
import { useEffect, useRef, useState, type CSSProperties } from "react";
import {
  FRAMING_ZOOM,
  clampFramingOffset,
  clampZoom,
  framingScale,
  zoomByWheel,
  type FramingView,
  type LoadedPicture,
} from "../app/sharing/cropPicture";

export type Loaded = { picture: LoadedPicture } | { failed: true } | null;

/** Where the picture sits in the viewport at the framing shown. */
function framedImageStyle(
  picture: LoadedPicture | null,
  current: FramingView | null,
  shown: { x: number; y: number },
  viewportWidth: number,
  viewportHeight: number,
): CSSProperties | undefined {
  const scale = current ? framingScale(current) : 1;
  return picture && current
    ? {
        width: picture.width * scale,
        height: picture.height * scale,
        left: (viewportWidth - picture.width * scale) / 2 + shown.x,
        top: (viewportHeight - picture.height * scale) / 2 + shown.y,
      }
    : undefined;
}

export function useImageFraming(file: Blob, viewportWidth: number, viewportHeight: number) {
  const [loaded, setLoaded] = useState<Loaded>(null);
  const [zoom, setZoom] = useState<number>(FRAMING_ZOOM.min);
  const [offset, setOffset] = useState({ x: 0, y: 0 });
  const viewport = useRef<HTMLDivElement>(null);
  const image = useRef<HTMLImageElement>(null);

  // The picture is given to the image by an object address that lives only until the picture
  // has loaded or failed (a dialog for another file is a new dialog).
  useEffect(() => {
    const element = image.current;
    if (!element) return;
    const made = URL.createObjectURL(file);
    element.src = made;
    return () => URL.revokeObjectURL(made);
  }, [file]);

  // The wheel must not scroll the page behind: a listener that may cancel it.
  useEffect(() => {
    const element = viewport.current;
    if (!element) return;
    const onWheel = (event: WheelEvent) => {
      event.preventDefault();
      setZoom((was) => zoomByWheel(was, event.deltaY));
    };
    element.addEventListener("wheel", onWheel, { passive: false });
    return () => element.removeEventListener("wheel", onWheel);
  }, []);

  const picture = loaded && "picture" in loaded ? loaded.picture : null;
  const view = (next: { zoom?: number; x?: number; y?: number } = {}): FramingView | null =>
    picture && {
      naturalWidth: picture.width,
      naturalHeight: picture.height,
      viewportWidth,
      viewportHeight,
      zoom: next.zoom ?? zoom,
      offsetX: next.x ?? offset.x,
      offsetY: next.y ?? offset.y,
    };
  const current = view();
  const shown = current ? clampFramingOffset(current) : { x: 0, y: 0 };

  const move = (dx: number, dy: number) => {
    const next = view({ x: shown.x + dx, y: shown.y + dy });
    if (next) setOffset(clampFramingOffset(next));
  };
  // A zoom that shrinks the picture clamps the offset in use; the next move starts from there.
  const zoomTo = (value: number) => setZoom(clampZoom(value));

  return {
    loaded,
    setLoaded,
    picture,
    zoom,
    zoomTo,
    current,
    move,
    viewport,
    image,
    imageStyle: framedImageStyle(picture, current, shown, viewportWidth, viewportHeight),
  };
}
