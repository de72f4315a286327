import { describe, expect, it } from "vitest";
import { MemoryBackend } from "../backend/memory/index";
import { fakePainter, pictureAddress } from "../testing/pictures";
import {
  bannerColumns,
  listingPicturePath,
  readPictureDataUrl,
  uploadCoverPictures,
  uploadListingBanner,
  uploadListingScreenshots,
  type PictureTools,
  type PictureUi,
} from "./listingPictures";

const USER = "70000000-0000-4000-8000-000000000001";
const LIB = "70000000-0000-4000-8000-0000000000f1";

describe("listing picture paths", () => {
  it.each<[number, string, string]>([
    [0, "image/jpeg", `${USER}/${LIB}/1700000000000-1.jpg`],
    [5, "image/webp", `${USER}/${LIB}/1700000000000-6.webp`],
    [-1, "image/jpeg", `${USER}/${LIB}/1700000000000-0.jpg`],
    [-2, "image/png", `${USER}/${LIB}/1700000000000--1.png`],
    [-3, "image/gif", `${USER}/${LIB}/1700000000000--2.png`],
  ])("position %s as %s", (position, type, path) => {
    expect(listingPicturePath(USER, LIB, position, type, 1_700_000_000_000)).toBe(path);
  });
});

describe("picture data addresses", () => {
  it.each<[string, string, string | null]>([
    ["a PNG", "data:image/png;base64,iVBORw==", "image/png"],
    ["keywords and type in capitals", "DATA:IMAGE/JPEG;BASE64,/9j/", "image/jpeg"],
    ["a WEBP", "data:image/webp;base64,UklGRg==", "image/webp"],
    ["a GIF", "data:image/gif;base64,R0lGOA==", null],
    ["no base64 marker", "data:image/png,iVBORw==", null],
    ["no data", "data:image/png;base64,", null],
    ["a length that is no multiple of 4", "data:image/png;base64,iVBOR", null],
    ["three padding signs", "data:image/png;base64,iV===", null],
    ["padding inside", "data:image/png;base64,iV=Bw===", null],
    ["a line break", "data:image/png;base64,iVBO\nRw==", null],
    ["not a data address", "https://example.com/a.png", null],
  ])("%s", (_name, text, type) => {
    const read = readPictureDataUrl(text);
    expect(read?.contentType ?? null).toBe(type);
  });

  it("decodes the bytes", () => {
    expect([...readPictureDataUrl("data:image/png;base64,AAEC/w==")!.bytes]).toEqual([
      0, 1, 2, 255,
    ]);
  });
});

function tools(more: Partial<PictureTools> = {}) {
  const backend = new MemoryBackend();
  const painter = fakePainter();
  const given: Partial<PictureTools> = {
    client: backend.clientAs({ role: "authenticated", userId: USER }),
    painter,
    readLocalPicture: async (path) =>
      pictureAddress(path.includes("gone") ? "broken" : path, 3000, 1000),
    now: () => 1000,
    ...more,
  };
  return { backend, painter, given };
}

const ui = (more: Partial<PictureUi> = {}): PictureUi => ({
  id: LIB,
  screenshotPaths: [],
  bannerPath: null,
  coverCrop: null,
  bannerCrop: null,
  ...more,
});

describe("listing pictures from a UI or its package", () => {
  it("scales screenshots to fit 1920 × 1080 at 0.85, from the package when the UI has none", async () => {
    const { painter, given } = tools();
    const made = await uploadListingScreenshots(
      USER,
      ui(),
      { screenshots: [pictureAddress("from-package", 4000, 2000)], banner: null },
      given,
    );
    expect(made).toEqual([`${USER}/${LIB}/1000-1.jpg`]);
    expect(painter.painted[0]).toMatchObject({
      name: "from-package",
      width: 1920,
      height: 960,
      quality: 0.85,
    });
    expect(await uploadListingScreenshots(USER, ui(), null, given)).toEqual([]);
  });

  it("makes a thumbnail with the centred crop but no card picture for a UI without a framing", async () => {
    const { painter, given } = tools();
    const made = await uploadCoverPictures(
      USER,
      ui({ screenshotPaths: ["C:/a.png"] }),
      null,
      given,
    );
    expect(made).toEqual({ cover: null, thumb: `${USER}/${LIB}/1000--2.jpg` });
    expect(painter.painted.map((p) => [p.width, p.height, p.quality])).toEqual([[480, 270, 0.92]]);
  });

  it("makes the card picture and the thumbnail through the UI's framing, and stops quietly on a failure", async () => {
    const crop = { x: 0.25, y: 0, width: 0.5, height: 1 };
    const { painter, given } = tools();
    const made = await uploadCoverPictures(
      USER,
      ui({ screenshotPaths: ["C:/a.png"], coverCrop: crop }),
      null,
      given,
    );
    expect(made).toEqual({
      cover: `${USER}/${LIB}/1000--1.jpg`,
      thumb: `${USER}/${LIB}/1000--2.jpg`,
    });
    expect(painter.painted.map((p) => [p.source.x, p.width])).toEqual([
      [750, 1280],
      [750, 480],
    ]);
    // The thumbnail's object is taken: the card picture stays, the thumbnail is none.
    const again = await uploadCoverPictures(
      USER,
      ui({ screenshotPaths: ["C:/a.png"], coverCrop: crop }),
      null,
      {
        ...given,
        now: () => 1000,
      },
    );
    expect(again.thumb).toBeNull();
  });

  it("keeps the old banner when the banner's file has vanished, and has none without a banner", async () => {
    const { given } = tools();
    expect(await uploadListingBanner(USER, ui({ bannerPath: "C:/gone.png" }), null, given)).toEqual(
      { kind: "kept" },
    );
    expect(await uploadListingBanner(USER, ui(), null, given)).toEqual({ kind: "none" });
    const uploaded = await uploadListingBanner(
      USER,
      ui(),
      { screenshots: [], banner: pictureAddress("banner", 4000, 1000) },
      given,
    );
    expect(uploaded).toEqual({ kind: "uploaded", path: `${USER}/${LIB}/1000-0.jpg` });
    expect(bannerColumns(uploaded)).toEqual({ banner_path: `${USER}/${LIB}/1000-0.jpg` });
    expect(bannerColumns({ kind: "none" })).toEqual({ banner_path: null });
    expect(bannerColumns({ kind: "kept" })).toEqual({});
  });

  it("frames the banner to 2000 × 500 when the UI has a framing, else scales it to fit", async () => {
    const { painter, given } = tools();
    await uploadListingBanner(USER, ui({ bannerPath: "C:/b.png" }), null, given);
    await uploadListingBanner(
      USER,
      ui({ bannerPath: "C:/b.png", bannerCrop: { x: 0, y: 0, width: 1, height: 0.5 } }),
      null,
      { ...given, now: () => 2000 },
    );
    expect(painter.painted.map((p) => [p.width, p.height, p.quality])).toEqual([
      [1500, 500, 0.85],
      [2000, 500, 0.92],
    ]);
  });
});
