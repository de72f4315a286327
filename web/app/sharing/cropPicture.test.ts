import { describe, expect, it } from "vitest";
import { fakePainter, pictureAddress } from "../testing/pictures";
import {
  centeredCrop,
  clampFramingOffset,
  cropPictureToJpeg,
  fitInside,
  framingCrop,
  framingSource,
  readPictureCrop,
  scalePictureToJpeg,
  shrinkPictureFile,
  zoomByWheel,
  type FramingView,
} from "./cropPicture";

const round = (crop: Record<string, number>) =>
  Object.fromEntries(Object.entries(crop).map(([k, v]) => [k, Math.round(v * 10_000) / 10_000]));

describe("stored framings", () => {
  it.each<[string, unknown, boolean]>([
    ["a framing inside the picture", { x: 0.1, y: 0.2, width: 0.5, height: 0.8 }, true],
    ["the whole picture", { x: 0, y: 0, width: 1, height: 1 }, true],
    ["no width", { x: 0, y: 0, width: 0, height: 1 }, false],
    ["a value above 1", { x: 0, y: 0, width: 1.01, height: 1 }, false],
    ["a negative value", { x: -0.1, y: 0, width: 1, height: 1 }, false],
    ["a value that is not finite", { x: Number.NaN, y: 0, width: 1, height: 1 }, false],
    ["a number written as text", { x: "0", y: 0, width: 1, height: 1 }, false],
    ["a missing member", { x: 0, y: 0, width: 1 }, false],
    ["a list", [0, 0, 1, 1], false],
    ["null", null, false],
  ])("%s", (_name, value, valid) => {
    expect(readPictureCrop(value) !== null).toBe(valid);
  });
});

describe("the centred crop", () => {
  it.each<[string, [number, number, number, number], Record<string, number>]>([
    [
      "a wide picture on a card",
      [4000, 1000, 1280, 720],
      { x: 0.2778, y: 0, width: 0.4444, height: 1 },
    ],
    [
      "a tall picture on a card",
      [1000, 2000, 1280, 720],
      { x: 0, y: 0.3594, width: 1, height: 0.2813 },
    ],
    ["the output's own shape", [1920, 1080, 1280, 720], { x: 0, y: 0, width: 1, height: 1 }],
    ["a picture without a size", [0, 1000, 1280, 720], { x: 0, y: 0, width: 1, height: 1 }],
    ["an output without a size", [1000, 1000, 0, 720], { x: 0, y: 0, width: 1, height: 1 }],
  ])("%s", (_name, [w, h, ow, oh], expected) => {
    expect(round(centeredCrop(w, h, ow, oh))).toEqual(expected);
  });
});

describe("scaling to fit a box", () => {
  it.each<[string, [number, number], { width: number; height: number }]>([
    ["a larger picture shrinks to the box", [3840, 2160], { width: 1920, height: 1080 }],
    ["a smaller one is never enlarged", [800, 600], { width: 800, height: 600 }],
    ["a tall one fits the height", [1000, 4000], { width: 270, height: 1080 }],
    ["a sliver keeps a pixel", [100_000, 10], { width: 1920, height: 1 }],
  ])("%s", (_name, [w, h], expected) => {
    expect(fitInside(w, h, 1920, 1080)).toEqual(expected);
  });

  it("refuses a picture without a size", () => {
    expect(() => fitInside(0, 100, 1920, 1080)).toThrow("This picture has no readable size.");
  });
});

describe("the framing dialog's geometry", () => {
  const view = (more: Partial<FramingView> = {}): FramingView => ({
    naturalWidth: 2000,
    naturalHeight: 1000,
    viewportWidth: 480,
    viewportHeight: 270,
    zoom: 1,
    offsetX: 0,
    offsetY: 0,
    ...more,
  });

  it("zooms between 1 and 4, one wheel step at a time", () => {
    expect(zoomByWheel(1, -100)).toBeCloseTo(1.08);
    expect(zoomByWheel(1.08, 100)).toBeCloseTo(1);
    expect(zoomByWheel(1, 100)).toBe(1);
    expect(zoomByWheel(3.9, -1)).toBe(4);
    expect(zoomByWheel(2, 0)).toBe(2);
  });

  it("at zoom 1 cannot move along the side that exactly fits, and stops at the edge along the other", () => {
    // 2000 × 1000 covering 480 × 270: scale 0.27, shown 540 × 270.
    expect(clampFramingOffset(view({ offsetX: 500, offsetY: 40 }))).toEqual({ x: 30, y: 0 });
    expect(clampFramingOffset(view({ offsetX: -500, offsetY: -40 }))).toEqual({ x: -30, y: 0 });
    expect(Object.is(clampFramingOffset(view({ offsetY: -40 })).y, 0)).toBe(true);
  });

  it.each<[string, Partial<FramingView>, Record<string, number>]>([
    ["centred at zoom 1", {}, { x: 0.0556, y: 0, width: 0.8889, height: 1 }],
    ["pushed to the left edge", { offsetX: 1000 }, { x: 0, y: 0, width: 0.8889, height: 1 }],
    ["zoomed in twice", { zoom: 2 }, { x: 0.2778, y: 0.25, width: 0.4444, height: 0.5 }],
    [
      "zoomed in and moved up",
      { zoom: 2, offsetY: -1000 },
      { x: 0.2778, y: 0.5, width: 0.4444, height: 0.5 },
    ],
  ])("answers the shown part: %s", (_name, more, expected) => {
    expect(round(framingCrop(view(more)))).toEqual(expected);
  });

  it("shows the viewport's size of the picture, centred when nothing moved", () => {
    const source = framingSource(view({ zoom: 2 }));
    expect(source.width).toBeCloseTo(480 / 0.54);
    expect(source.x + source.width / 2).toBeCloseTo(1000);
  });
});

describe("making JPEGs", () => {
  it("crops to exactly the output size at 0.92, centred without a framing", async () => {
    const painter = fakePainter();
    await cropPictureToJpeg(pictureAddress("wide", 4000, 1000), null, 1280, 720, painter);
    await cropPictureToJpeg(
      pictureAddress("framed", 1000, 1000),
      { x: 0.5, y: 0.25, width: 0.5, height: 0.5 },
      480,
      270,
      painter,
    );
    const [wide, framed] = painter.painted;
    expect(wide!.source.x).toBeCloseTo(1111.11, 1);
    expect(wide!.source.width).toBeCloseTo(1777.78, 1);
    expect([wide!.width, wide!.height, wide!.quality]).toEqual([1280, 720, 0.92]);
    expect(framed!.source).toEqual({ x: 500, y: 250, width: 500, height: 500 });
  });

  it("scales the whole picture down to fit, never up", async () => {
    const painter = fakePainter();
    await scalePictureToJpeg(pictureAddress("big", 4000, 3000), 1920, 1080, 0.85, painter);
    await scalePictureToJpeg(pictureAddress("small", 300, 200), 1920, 1080, 0.85, painter);
    expect(painter.painted.map((p) => [p.source.width, p.width, p.height, p.quality])).toEqual([
      [4000, 1440, 1080, 0.85],
      [300, 300, 200, 0.85],
    ]);
  });

  it("shrinks a picture file into a named JPEG file, and says when it cannot be read", async () => {
    const painter = fakePainter();
    const file = new File([atob(pictureAddress("shot", 3840, 2160).split(",")[1]!)], "shot.png", {
      type: "image/png",
    });
    const shrunk = await shrinkPictureFile(file, "shot.jpg", painter);
    expect([shrunk.name, shrunk.type]).toEqual(["shot.jpg", "image/jpeg"]);
    expect(painter.painted[0]).toMatchObject({ width: 1920, height: 1080, quality: 0.85 });
    await expect(
      scalePictureToJpeg(pictureAddress("broken"), 1920, 1080, 0.85, painter),
    ).rejects.toThrow("The picture could not be read.");
  });
});
