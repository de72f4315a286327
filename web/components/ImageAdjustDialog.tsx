/**
 * Choosing the part of a picture that a card, banner or profile circle shows: the picture
 * covers the viewport, and the user zooms (slider or wheel) and moves it (pointer or arrow
 * keys). Confirming draws that part at the output size as a JPEG; `CroppedPicture` shows a
 * picture through a framing without encoding anything.
 */
import { useEffect, useId, useRef, useState, type CSSProperties, type KeyboardEvent } from "react";
import { errorMessage } from "../app/errors";
import { notify } from "../app/notifications";
import {
  CROP_QUALITY,
  FRAMING_ARROW_STEP,
  FRAMING_ZOOM,
  canvasPainter,
  clampFramingOffset,
  clampZoom,
  framingCrop,
  framingScale,
  framingSource,
  zoomByWheel,
  type FramingUse,
  type FramingView,
  type LoadedPicture,
  type PictureCrop,
  type PicturePainter,
} from "../app/sharing/cropPicture";
import { Button } from "./Button";
import "./sharing.css";

export const PICTURE_DIALOG_UNREADABLE =
  "This picture could not be read. Close this dialog and pick another file.";

export type ImageAdjustDialogProps = FramingUse & {
  file: Blob;
  title: string;
  hint?: string;
  onCancel: () => void;
  onConfirm: (file: File, crop: PictureCrop) => void;
  painter?: PicturePainter;
};

type Loaded = { picture: LoadedPicture } | { failed: true } | null;

export function ImageAdjustDialog({
  file,
  title,
  hint,
  viewportWidth,
  viewportHeight,
  outputWidth,
  outputHeight,
  fileName,
  circle,
  onCancel,
  onConfirm,
  painter = canvasPainter,
}: ImageAdjustDialogProps) {
  const titleId = useId();
  const [loaded, setLoaded] = useState<Loaded>(null);
  const [zoom, setZoom] = useState<number>(FRAMING_ZOOM.min);
  const [offset, setOffset] = useState({ x: 0, y: 0 });
  const [encoding, setEncoding] = useState(false);
  const dialog = useRef<HTMLDivElement>(null);
  const viewport = useRef<HTMLDivElement>(null);
  const drag = useRef<{ x: number; y: number } | null>(null);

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
  const release = (element: HTMLImageElement) => {
    if (element.src.startsWith("blob:")) URL.revokeObjectURL(element.src);
  };

  useEffect(() => dialog.current?.focus(), []);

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

  const cancel = () => {
    if (!encoding) onCancel();
  };

  const confirm = async () => {
    if (!current || !picture || encoding) return;
    setEncoding(true);
    try {
      const blob = await painter.paint(
        picture,
        framingSource(current),
        outputWidth,
        outputHeight,
        CROP_QUALITY,
      );
      onConfirm(new File([blob], fileName, { type: "image/jpeg" }), framingCrop(current));
    } catch (failure) {
      notify.error(
        "Could not prepare the picture",
        errorMessage(failure, "Adjusting the picture failed."),
      );
    } finally {
      setEncoding(false);
    }
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === "Escape") {
      event.stopPropagation();
      cancel();
    }
  };
  const onViewportKey = (event: KeyboardEvent<HTMLDivElement>) => {
    const steps: Record<string, [number, number]> = {
      ArrowLeft: [-FRAMING_ARROW_STEP, 0],
      ArrowRight: [FRAMING_ARROW_STEP, 0],
      ArrowUp: [0, -FRAMING_ARROW_STEP],
      ArrowDown: [0, FRAMING_ARROW_STEP],
    };
    const step = steps[event.key];
    if (!step) return;
    event.preventDefault();
    move(step[0], step[1]);
  };

  const scale = current ? framingScale(current) : 1;
  const imageStyle: CSSProperties | undefined =
    picture && current
      ? {
          width: picture.width * scale,
          height: picture.height * scale,
          left: (viewportWidth - picture.width * scale) / 2 + shown.x,
          top: (viewportHeight - picture.height * scale) / 2 + shown.y,
        }
      : undefined;

  return (
    <div
      className="picture-dialog-backdrop"
      onMouseDown={(event) => event.target === event.currentTarget && cancel()}
    >
      <div
        ref={dialog}
        className="picture-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
        onKeyDown={onKeyDown}
      >
        <h2 className="picture-dialog-title" id={titleId}>
          {title}
        </h2>
        {hint ? <p className="picture-dialog-hint">{hint}</p> : null}
        <div
          ref={viewport}
          className={`picture-dialog-viewport${circle ? " is-circle" : ""}`}
          style={{ width: viewportWidth, height: viewportHeight }}
          tabIndex={0}
          role="group"
          aria-label="Picture framing: drag or use the arrow keys to move it"
          onKeyDown={onViewportKey}
          onPointerDown={(event) => {
            if (!picture) return;
            drag.current = { x: event.clientX, y: event.clientY };
            event.currentTarget.setPointerCapture?.(event.pointerId);
          }}
          onPointerMove={(event) => {
            const from = drag.current;
            if (!from) return;
            drag.current = { x: event.clientX, y: event.clientY };
            move(event.clientX - from.x, event.clientY - from.y);
          }}
          onPointerUp={() => (drag.current = null)}
          onPointerCancel={() => (drag.current = null)}
        >
          {!(loaded && "failed" in loaded) ? (
            <img
              ref={image}
              className="picture-dialog-image"
              alt=""
              draggable={false}
              style={imageStyle ?? { visibility: "hidden" }}
              onLoad={(event) => {
                const shown = event.currentTarget;
                release(shown);
                if (shown.naturalWidth > 0 && shown.naturalHeight > 0)
                  setLoaded({
                    picture: {
                      width: shown.naturalWidth,
                      height: shown.naturalHeight,
                      source: shown,
                    },
                  });
                else setLoaded({ failed: true });
              }}
              onError={(event) => {
                release(event.currentTarget);
                setLoaded({ failed: true });
              }}
            />
          ) : null}
          {loaded && "failed" in loaded ? (
            <p className="picture-dialog-failed">{PICTURE_DIALOG_UNREADABLE}</p>
          ) : null}
          {circle ? <span className="picture-dialog-mask" aria-hidden /> : null}
        </div>
        <label className="picture-dialog-zoom">
          <span>Zoom</span>
          <input
            type="range"
            min={FRAMING_ZOOM.min}
            max={FRAMING_ZOOM.max}
            step={FRAMING_ZOOM.step}
            value={zoom}
            disabled={!picture}
            onChange={(event) => zoomTo(Number(event.target.value))}
          />
        </label>
        <div className="picture-dialog-actions">
          <Button label="Cancel" variant="ghost" disabled={encoding} onClick={cancel} />
          <Button
            label="Use picture"
            variant="primary"
            disabled={!picture}
            loading={encoding}
            onClick={() => void confirm()}
          />
        </div>
      </div>
    </div>
  );
}

/** A picture filling its box through a framing (centred and covering without one). */
export function CroppedPicture({
  src,
  crop,
  alt = "",
  className = "",
}: {
  src: string;
  crop: PictureCrop | null;
  alt?: string;
  className?: string;
}) {
  const style: CSSProperties = crop
    ? {
        position: "absolute",
        maxWidth: "none",
        width: `${100 / crop.width}%`,
        height: `${100 / crop.height}%`,
        left: `${(-100 * crop.x) / crop.width}%`,
        top: `${(-100 * crop.y) / crop.height}%`,
      }
    : { width: "100%", height: "100%", objectFit: "cover", objectPosition: "center" };
  return (
    <span className={`cropped-picture ${className}`.trim()}>
      <img src={src} alt={alt} style={style} draggable={false} />
    </span>
  );
}
