/**
 * Every picture that leaves this PC is first made a JPEG of a fixed or bounded size: framed
 * (`cropPictureToJpeg`) or shrunk to fit (`scalePictureToJpeg`). The geometry is plain
 * arithmetic; the decoding and drawing sit behind `PicturePainter`, so that the geometry can be
 * tested without a canvas and the canvas in a real browser.
 *
 * This module imports nothing at run time: the browser tests load it on its own.
 */

/** The part of a picture to show, as fractions of its natural size. */
export type PictureCrop = { x: number; y: number; width: number; height: number };

/** A rectangle in the picture's own pixels. */
export type PictureRect = { x: number; y: number; width: number; height: number };

/** Transparent parts of a PNG or WEBP come out in this colour. */
export const PICTURE_BACKGROUND = "#0b1020";
export const CROP_QUALITY = 0.92;
export const SHRINK_BOX = { width: 1920, height: 1080, quality: 0.85 } as const;

export const PICTURE_UNREADABLE = "The picture could not be read.";
export const PICTURE_FILE_UNREADABLE = "This picture could not be read.";
export const PICTURE_WITHOUT_SIZE = "This picture has no readable size.";
export const PICTURE_CONTEXT_MISSING = "This system could not prepare the picture.";
export const PICTURE_NOT_ENCODED = "This system could not encode the picture.";

const WHOLE: PictureCrop = { x: 0, y: 0, width: 1, height: 1 };

const isFraction = (value: unknown): value is number =>
  typeof value === "number" && Number.isFinite(value) && value >= 0 && value <= 1;

/** A stored framing, or null (centred) for anything that is not a valid one. */
export function readPictureCrop(value: unknown): PictureCrop | null {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const { x, y, width, height } = value as Record<string, unknown>;
  if (!isFraction(x) || !isFraction(y) || !isFraction(width) || !isFraction(height)) return null;
  if (width <= 0 || height <= 0) return null;
  return { x, y, width, height };
}

const hasSize = (width: number, height: number) =>
  Number.isFinite(width) && Number.isFinite(height) && width > 0 && height > 0;

/** The middle part of a picture with the aspect ratio of the output; the whole picture without sizes. */
export function centeredCrop(
  naturalWidth: number,
  naturalHeight: number,
  outputWidth: number,
  outputHeight: number,
): PictureCrop {
  if (!hasSize(naturalWidth, naturalHeight) || !hasSize(outputWidth, outputHeight))
    return { ...WHOLE };
  const output = outputWidth / outputHeight;
  const picture = naturalWidth / naturalHeight;
  if (picture > output) {
    const width = output / picture;
    return { x: (1 - width) / 2, y: 0, width, height: 1 };
  }
  const height = picture / output;
  return { x: 0, y: (1 - height) / 2, width: 1, height };
}

/** The size of a picture scaled down to fit a box, never up; at least one pixel each way. */
export function fitInside(
  naturalWidth: number,
  naturalHeight: number,
  maxWidth: number,
  maxHeight: number,
): { width: number; height: number } {
  if (!hasSize(naturalWidth, naturalHeight)) throw new Error(PICTURE_WITHOUT_SIZE);
  const factor = Math.min(1, maxWidth / naturalWidth, maxHeight / naturalHeight);
  return {
    width: Math.max(1, Math.round(naturalWidth * factor)),
    height: Math.max(1, Math.round(naturalHeight * factor)),
  };
}

/** A framing as a rectangle of the picture's pixels. */
export function cropRect(crop: PictureCrop, naturalWidth: number, naturalHeight: number) {
  return {
    x: crop.x * naturalWidth,
    y: crop.y * naturalHeight,
    width: crop.width * naturalWidth,
    height: crop.height * naturalHeight,
  };
}

// ---------------------------------------------------------------------------
// The framing dialog: the picture always covers the viewport, the zoom multiplies the scale
// that does so, and the offset (screen pixels) can never show an empty edge.

export const FRAMING_ZOOM = { min: 1, max: 4, step: 0.01, wheelFactor: 1.08 } as const;
export const FRAMING_ARROW_STEP = 10;

export type FramingView = {
  naturalWidth: number;
  naturalHeight: number;
  viewportWidth: number;
  viewportHeight: number;
  zoom: number;
  offsetX: number;
  offsetY: number;
};

export function clampZoom(zoom: number): number {
  if (!Number.isFinite(zoom)) return FRAMING_ZOOM.min;
  return Math.min(FRAMING_ZOOM.max, Math.max(FRAMING_ZOOM.min, zoom));
}

/** One wheel step: up (negative delta) zooms in by the factor, down zooms out by it. */
export function zoomByWheel(zoom: number, deltaY: number): number {
  if (deltaY === 0 || !Number.isFinite(deltaY)) return clampZoom(zoom);
  const factor = deltaY < 0 ? FRAMING_ZOOM.wheelFactor : 1 / FRAMING_ZOOM.wheelFactor;
  return clampZoom(zoom * factor);
}

/** The shown scale: the one that covers the viewport, times the zoom. */
export function framingScale(view: FramingView): number {
  const cover = Math.max(
    view.viewportWidth / view.naturalWidth,
    view.viewportHeight / view.naturalHeight,
  );
  return cover * clampZoom(view.zoom);
}

const plain = (value: number) => (value === 0 ? 0 : value);
const clampTo = (value: number, limit: number) =>
  plain(Math.min(limit, Math.max(-limit, Number.isFinite(value) ? value : 0)));

/** The offset in use: within half of what the shown picture is larger than the viewport. */
export function clampFramingOffset(view: FramingView): { x: number; y: number } {
  const scale = framingScale(view);
  const spareX = Math.max(0, (view.naturalWidth * scale - view.viewportWidth) / 2);
  const spareY = Math.max(0, (view.naturalHeight * scale - view.viewportHeight) / 2);
  return { x: clampTo(view.offsetX, spareX), y: clampTo(view.offsetY, spareY) };
}

/** The part of the picture the viewport shows, in the picture's pixels. */
export function framingSource(view: FramingView): PictureRect {
  const scale = framingScale(view);
  const offset = clampFramingOffset(view);
  const width = view.viewportWidth / scale;
  const height = view.viewportHeight / scale;
  const centreX = view.naturalWidth / 2 - offset.x / scale;
  const centreY = view.naturalHeight / 2 - offset.y / scale;
  return { x: centreX - width / 2, y: centreY - height / 2, width, height };
}

const unit = (value: number) => Math.min(1, Math.max(0, value));

/** The framing the dialog answers: the shown part as fractions, each within 0..1. */
export function framingCrop(view: FramingView): PictureCrop {
  const source = framingSource(view);
  const width = unit(source.width / view.naturalWidth);
  const height = unit(source.height / view.naturalHeight);
  return {
    x: unit(source.x / view.naturalWidth),
    y: unit(source.y / view.naturalHeight),
    width: width === 0 ? 1 : width,
    height: height === 0 ? 1 : height,
  };
}

/** Where each picture is framed: the dialog's viewport, the encoded size and the file's name. */
export type FramingUse = {
  viewportWidth: number;
  viewportHeight: number;
  outputWidth: number;
  outputHeight: number;
  fileName: string;
  circle: boolean;
};

export const framingUses = {
  cardPicture: {
    viewportWidth: 480,
    viewportHeight: 270,
    outputWidth: 1280,
    outputHeight: 720,
    fileName: "cover.jpg",
    circle: false,
  },
  uiBanner: {
    viewportWidth: 560,
    viewportHeight: 140,
    outputWidth: 2000,
    outputHeight: 500,
    fileName: "banner.jpg",
    circle: false,
  },
  profilePicture: {
    viewportWidth: 320,
    viewportHeight: 320,
    outputWidth: 512,
    outputHeight: 512,
    fileName: "avatar.jpg",
    circle: true,
  },
  creatorBanner: {
    viewportWidth: 560,
    viewportHeight: 112,
    outputWidth: 2000,
    outputHeight: 400,
    fileName: "banner.jpg",
    circle: false,
  },
} as const satisfies Record<string, FramingUse>;

// ---------------------------------------------------------------------------
// Decoding and encoding.

/** A decoded picture: its natural size and whatever the painter draws it from. */
export type LoadedPicture = { width: number; height: number; source: unknown };

export interface PicturePainter {
  /** Decodes a data address or a file; fails with `PICTURE_UNREADABLE`. */
  load(picture: string | Blob): Promise<LoadedPicture>;
  /** Draws `source` of the picture onto width × height over the background, as a JPEG. */
  paint(
    picture: LoadedPicture,
    source: PictureRect,
    width: number,
    height: number,
    quality: number,
  ): Promise<Blob>;
}

/** The web view's own canvas. */
export const canvasPainter: PicturePainter = {
  load(picture) {
    return new Promise((resolve, reject) => {
      const image = new Image();
      const address = typeof picture === "string" ? picture : URL.createObjectURL(picture);
      const release = () => {
        if (typeof picture !== "string") URL.revokeObjectURL(address);
      };
      image.onload = () => {
        release();
        if (image.naturalWidth > 0 && image.naturalHeight > 0)
          resolve({ width: image.naturalWidth, height: image.naturalHeight, source: image });
        else reject(new Error(PICTURE_UNREADABLE));
      };
      image.onerror = () => {
        release();
        reject(new Error(PICTURE_UNREADABLE));
      };
      image.src = address;
    });
  },
  paint(picture, source, width, height, quality) {
    const canvas = document.createElement("canvas");
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext("2d");
    if (!context) return Promise.reject(new Error(PICTURE_CONTEXT_MISSING));
    context.fillStyle = PICTURE_BACKGROUND;
    context.fillRect(0, 0, width, height);
    context.imageSmoothingEnabled = true;
    context.imageSmoothingQuality = "high";
    context.drawImage(
      picture.source as CanvasImageSource,
      source.x,
      source.y,
      source.width,
      source.height,
      0,
      0,
      width,
      height,
    );
    return new Promise((resolve, reject) => {
      canvas.toBlob(
        // A canvas that cannot write JPEG quietly answers PNG; that is no JPEG either.
        (blob) =>
          blob && blob.type === "image/jpeg"
            ? resolve(blob)
            : reject(new Error(PICTURE_NOT_ENCODED)),
        "image/jpeg",
        quality,
      );
    });
  },
};

/** A JPEG of exactly the output size showing the framing (centred for none) stretched onto it. */
export async function cropPictureToJpeg(
  picture: string | Blob,
  crop: PictureCrop | null,
  outputWidth: number,
  outputHeight: number,
  painter: PicturePainter = canvasPainter,
): Promise<Blob> {
  const loaded = await painter.load(picture);
  const framing = crop ?? centeredCrop(loaded.width, loaded.height, outputWidth, outputHeight);
  return painter.paint(
    loaded,
    cropRect(framing, loaded.width, loaded.height),
    outputWidth,
    outputHeight,
    CROP_QUALITY,
  );
}

/** A JPEG of the whole picture scaled down to fit the box, never up. */
export async function scalePictureToJpeg(
  picture: string | Blob,
  maxWidth: number,
  maxHeight: number,
  quality: number,
  painter: PicturePainter = canvasPainter,
): Promise<Blob> {
  const loaded = await painter.load(picture);
  const size = fitInside(loaded.width, loaded.height, maxWidth, maxHeight);
  return painter.paint(
    loaded,
    { x: 0, y: 0, width: loaded.width, height: loaded.height },
    size.width,
    size.height,
    quality,
  );
}

/** A file's bytes as a data address. */
export function readFileAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () =>
      typeof reader.result === "string"
        ? resolve(reader.result)
        : reject(new Error(PICTURE_FILE_UNREADABLE));
    reader.onerror = () => reject(new Error(PICTURE_FILE_UNREADABLE));
    reader.readAsDataURL(file);
  });
}

/** A picture file made small enough to send: at most 1920 × 1080, JPEG at 0.85. */
export async function shrinkPictureFile(
  file: Blob,
  fileName: string,
  painter: PicturePainter = canvasPainter,
): Promise<File> {
  const address = await readFileAsDataUrl(file);
  const blob = await scalePictureToJpeg(
    address,
    SHRINK_BOX.width,
    SHRINK_BOX.height,
    SHRINK_BOX.quality,
    painter,
  );
  return new File([blob], fileName, { type: "image/jpeg" });
}
