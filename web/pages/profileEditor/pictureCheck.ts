/**
 * Whether a picture file holds the whole picture it begins: its header read for the size it
 * says, its parts walked to their end (a PNG to its IEND chunk, a JPEG to its end-of-image
 * marker, a WEBP as long as its RIFF header says), and then the picture decoded by the web view
 * at that size. A file cut short keeps a perfect header and would go online as a blank picture.
 */
export type PictureKind = "png" | "jpeg" | "webp";
export type PictureSize = { width: number; height: number };

/** What the bytes say of themselves: the size they declare, and whether they run to their end. */
export type PictureStructure = { size: PictureSize | null; whole: boolean };

const u32be = (b: Uint8Array, at: number) =>
  ((b[at]! << 24) | (b[at + 1]! << 16) | (b[at + 2]! << 8) | b[at + 3]!) >>> 0;
const u16be = (b: Uint8Array, at: number) => (b[at]! << 8) | b[at + 1]!;
const u32le = (b: Uint8Array, at: number) =>
  (b[at]! | (b[at + 1]! << 8) | (b[at + 2]! << 16) | (b[at + 3]! << 24)) >>> 0;
const u24le = (b: Uint8Array, at: number) => b[at]! | (b[at + 1]! << 8) | (b[at + 2]! << 16);
const text = (b: Uint8Array, at: number, n: number) =>
  String.fromCharCode(...b.subarray(at, at + n));

function pngStructure(b: Uint8Array): PictureStructure {
  let size: PictureSize | null = null;
  let at = 8;
  while (at + 8 <= b.length) {
    const length = u32be(b, at);
    const type = text(b, at + 4, 4);
    const end = at + 12 + length;
    if (end > b.length) return { size, whole: false };
    if (at === 8) {
      if (type !== "IHDR" || length < 8) return { size: null, whole: false };
      size = { width: u32be(b, at + 8), height: u32be(b, at + 12) };
    }
    if (type === "IEND") return { size, whole: true };
    at = end;
  }
  return { size, whole: false };
}

// start-of-frame markers: C0-CF but C4 (tables), C8 (reserved) and CC (arithmetic tables)
const isFrame = (m: number) => m >= 0xc0 && m <= 0xcf && m !== 0xc4 && m !== 0xc8 && m !== 0xcc;

function jpegStructure(b: Uint8Array): PictureStructure {
  let size: PictureSize | null = null;
  let at = 2;
  while (at + 2 <= b.length) {
    if (b[at] !== 0xff) return { size, whole: false };
    const marker = b[at + 1]!;
    if (marker === 0xff) {
      at += 1; // fill byte
      continue;
    }
    if (marker === 0xd9) return { size, whole: true };
    if (marker === 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
      at += 2;
      continue;
    }
    if (at + 4 > b.length) return { size, whole: false };
    const length = u16be(b, at + 2);
    if (length < 2 || at + 2 + length > b.length) return { size, whole: false };
    if (isFrame(marker) && length >= 7)
      size = { width: u16be(b, at + 7), height: u16be(b, at + 5) };
    at += 2 + length;
    if (marker === 0xda) {
      // the coded picture runs to the next marker that is neither a stuffed byte nor a restart
      while (at + 1 < b.length) {
        if (b[at] === 0xff) {
          const next = b[at + 1]!;
          if (next !== 0x00 && !(next >= 0xd0 && next <= 0xd7)) break;
        }
        at += 1;
      }
      if (at + 1 >= b.length) return { size, whole: false };
    }
  }
  return { size, whole: false };
}

function webpStructure(b: Uint8Array): PictureStructure {
  if (b.length < 30) return { size: null, whole: false };
  const whole = u32le(b, 4) + 8 <= b.length;
  const chunk = text(b, 12, 4);
  let size: PictureSize | null = null;
  if (chunk === "VP8X") size = { width: u24le(b, 24) + 1, height: u24le(b, 27) + 1 };
  else if (chunk === "VP8 ")
    size = { width: (b[26]! | (b[27]! << 8)) & 0x3fff, height: (b[28]! | (b[29]! << 8)) & 0x3fff };
  else if (chunk === "VP8L" && b[20] === 0x2f) {
    const bits = u32le(b, 21);
    size = { width: (bits & 0x3fff) + 1, height: ((bits >>> 14) & 0x3fff) + 1 };
  }
  return { size, whole };
}

export function pictureStructure(bytes: Uint8Array, kind: PictureKind): PictureStructure {
  if (kind === "png") return pngStructure(bytes);
  if (kind === "jpeg") return jpegStructure(bytes);
  return webpStructure(bytes);
}

/** Decodes a picture; its size, null when it does not decode, "unknown" without a decoder here. */
export type PictureDecoder = (
  bytes: Uint8Array,
  contentType: string,
) => Promise<PictureSize | null | "unknown">;

/** The web view's own decoder: the one that will draw the picture. */
export const decodeInWebView: PictureDecoder = async (bytes, contentType) => {
  const blob = new Blob([bytes as BlobPart], { type: contentType });
  if (typeof createImageBitmap === "function") {
    try {
      const bitmap = await createImageBitmap(blob);
      const size = { width: bitmap.width, height: bitmap.height };
      bitmap.close();
      return size;
    } catch {
      return null;
    }
  }
  if (typeof Image !== "function" || typeof URL.createObjectURL !== "function") return "unknown";
  const image = new Image();
  if (typeof image.decode !== "function") return "unknown";
  const address = URL.createObjectURL(blob);
  try {
    image.src = address;
    await image.decode();
    return { width: image.naturalWidth, height: image.naturalHeight };
  } catch {
    return null;
  } finally {
    URL.revokeObjectURL(address);
  }
};

export type PictureFault =
  | { kind: "cutShort" }
  | { kind: "undecodable" }
  | { kind: "wrongSize"; declared: PictureSize; decoded: PictureSize };

/** What is wrong with a picture of a known kind, or null when it is whole and decodes as it says. */
export async function pictureFault(
  bytes: Uint8Array,
  kind: PictureKind,
  decode: PictureDecoder = decodeInWebView,
): Promise<PictureFault | null> {
  const structure = pictureStructure(bytes, kind);
  if (!structure.whole) return { kind: "cutShort" };
  const declared = structure.size;
  if (declared === null || declared.width <= 0 || declared.height <= 0)
    return { kind: "undecodable" };
  const decoded = await decode(bytes, `image/${kind}`);
  if (decoded === "unknown") return null;
  if (decoded === null || decoded.width <= 0 || decoded.height <= 0) return { kind: "undecodable" };
  if (decoded.width !== declared.width || decoded.height !== declared.height)
    return { kind: "wrongSize", declared, decoded };
  return null;
}
