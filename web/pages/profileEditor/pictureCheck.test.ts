import { describe, expect, it } from "vitest";
import { pictureFault, type PictureDecoder, type PictureKind } from "./pictureCheck";
import { pictureRefusalSentences } from "./rules";

const be32 = (n: number) => [(n >>> 24) & 255, (n >>> 16) & 255, (n >>> 8) & 255, n & 255];
const le32 = (n: number) => [n & 255, (n >>> 8) & 255, (n >>> 16) & 255, (n >>> 24) & 255];
const ascii = (t: string) => [...t].map((c) => c.charCodeAt(0));
const chunk = (type: string, data: number[]) => [
  ...be32(data.length),
  ...ascii(type),
  ...data,
  0,
  0,
  0,
  0,
];

/** A PNG of 640 by 480 whose picture data is 3000 bytes: cut after 2 KB, it keeps its header. */
const PNG = new Uint8Array([
  0x89,
  0x50,
  0x4e,
  0x47,
  0x0d,
  0x0a,
  0x1a,
  0x0a,
  ...chunk("IHDR", [...be32(640), ...be32(480), 8, 2, 0, 0, 0]),
  ...chunk(
    "IDAT",
    Array.from({ length: 3000 }, (_, i) => (i * 7) & 255),
  ),
  ...chunk("IEND", []),
]);
/** A JPEG of 3 by 2: start, frame, scan with a stuffed byte and a restart, end. */
const JPEG = new Uint8Array([
  0xff, 0xd8, 0xff, 0xc0, 0, 11, 8, 0, 2, 0, 3, 1, 1, 0x11, 0, 0xff, 0xda, 0, 8, 1, 1, 0, 0, 63, 0,
  0x12, 0xff, 0x00, 0x34, 0xff, 0xd0, 0x56, 0xff, 0xd9,
]);
/** A lossless WEBP of 5 by 4. */
const vp8l = [0x2f, ...le32(4 | (3 << 14)), ...Array.from({ length: 9 }, () => 0)];
const WEBP = new Uint8Array([
  ...ascii("RIFF"),
  ...le32(4 + 8 + vp8l.length),
  ...ascii("WEBP"),
  ...ascii("VP8L"),
  ...le32(vp8l.length),
  ...vp8l,
]);

const decodesAt =
  (width: number, height: number): PictureDecoder =>
  () =>
    Promise.resolve({ width, height });
const neverDecodes: PictureDecoder = () => Promise.resolve(null);

describe("a picture is kept only once it decodes, at the size it says", () => {
  it.each<[string, Uint8Array, PictureKind, PictureDecoder, string | null]>([
    ["a whole PNG", PNG, "png", decodesAt(640, 480), null],
    ["a PNG cut after 2 KB", PNG.subarray(0, 2048), "png", decodesAt(640, 480), "cutShort"],
    [
      "a PNG cut before its end chunk",
      PNG.subarray(0, PNG.length - 12),
      "png",
      decodesAt(640, 480),
      "cutShort",
    ],
    ["a PNG the web view cannot decode", PNG, "png", neverDecodes, "undecodable"],
    ["a PNG that decodes at another size", PNG, "png", decodesAt(640, 1), "wrongSize"],
    ["a whole JPEG", JPEG, "jpeg", decodesAt(3, 2), null],
    [
      "a JPEG cut in its scan",
      JPEG.subarray(0, JPEG.length - 2),
      "jpeg",
      decodesAt(3, 2),
      "cutShort",
    ],
    ["a JPEG cut in its frame", JPEG.subarray(0, 10), "jpeg", decodesAt(3, 2), "cutShort"],
    ["a whole WEBP", WEBP, "webp", decodesAt(5, 4), null],
    ["a WEBP cut short", WEBP.subarray(0, WEBP.length - 3), "webp", decodesAt(5, 4), "cutShort"],
    ["a WEBP that decodes at another size", WEBP, "webp", decodesAt(4, 5), "wrongSize"],
  ])("%s", async (_name, bytes, kind, decode, fault) => {
    expect((await pictureFault(bytes, kind, decode))?.kind ?? null).toBe(fault);
  });

  it("names the file and why", () => {
    expect(
      pictureRefusalSentences([
        { path: "/p/cut.png", reason: "cutShort" },
        { path: "C:\\p\\broken.jpg", reason: "undecodable" },
        {
          path: "/p/liar.webp",
          reason: "wrongSize",
          sizes: { declared: { width: 1920, height: 1080 }, decoded: { width: 16, height: 16 } },
        },
      ]),
    ).toEqual([
      "cut.png is cut short: the file ends before its picture does, so it would show blank.",
      "broken.jpg is damaged: its picture cannot be decoded.",
      "liar.webp is damaged: it says it is 1920 × 1080 pixels but decodes at 16 × 16.",
    ]);
  });
});
