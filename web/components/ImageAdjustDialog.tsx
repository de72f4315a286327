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
  framingCrop,
  framingSource,
  type FramingUse,
  type PictureCrop,
  type PicturePainter,
} from "../app/sharing/cropPicture";
import { Button } from "./Button";
import { useImageFraming } from "./useImageFraming";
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

type Framing = ReturnType<typeof useImageFraming>;

const release = (element: HTMLImageElement) => {
  if (element.src.startsWith("blob:")) URL.revokeObjectURL(element.src);
};

/** The picture as it loads into the viewport, or the sentence that it could not be read. */
function FramedImage({ framing }: { framing: Framing }) {
  const { loaded, setLoaded, image, imageStyle } = framing;
  if (loaded && "failed" in loaded)
    return <p className="picture-dialog-failed">{PICTURE_DIALOG_UNREADABLE}</p>;
  return (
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
  );
}

const arrowSteps: Record<string, [number, number]> = {
  ArrowLeft: [-FRAMING_ARROW_STEP, 0],
  ArrowRight: [FRAMING_ARROW_STEP, 0],
  ArrowUp: [0, -FRAMING_ARROW_STEP],
  ArrowDown: [0, FRAMING_ARROW_STEP],
};

/** The window onto the picture: dragged or moved with the arrow keys. */
function FramingViewport({
  framing,
  width,
  height,
  circle,
}: {
  framing: Framing;
  width: number;
  height: number;
  circle?: boolean;
}) {
  const { picture, move, viewport } = framing;
  const drag = useRef<{ x: number; y: number } | null>(null);
  const onViewportKey = (event: KeyboardEvent<HTMLDivElement>) => {
    const step = arrowSteps[event.key];
    if (!step) return;
    event.preventDefault();
    move(step[0], step[1]);
  };
  return (
    <div
      ref={viewport}
      className={`picture-dialog-viewport${circle ? " is-circle" : ""}`}
      style={{ width, height }}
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
      <FramedImage framing={framing} />
      {circle ? <span className="picture-dialog-mask" aria-hidden /> : null}
    </div>
  );
}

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
  const [encoding, setEncoding] = useState(false);
  const dialog = useRef<HTMLDivElement>(null);
  const framing = useImageFraming(file, viewportWidth, viewportHeight);
  const { picture, current, zoom, zoomTo } = framing;

  useEffect(() => dialog.current?.focus(), []);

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
        <FramingViewport
          framing={framing}
          width={viewportWidth}
          height={viewportHeight}
          circle={circle}
        />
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
