/**
 * Pictures for tests without a canvas: a data address that names a picture and its size, and a
 * painter that "decodes" it and records what it was asked to draw.
 */
import { PICTURE_UNREADABLE, type PicturePainter, type PictureRect } from "../sharing/cropPicture";

/** A PNG data address standing for a picture of this name and size; "broken" cannot be read. */
export function pictureAddress(name: string, width = 1600, height = 900): string {
  return `data:image/png;base64,${btoa(JSON.stringify({ name, width, height }))}`;
}

export type Painted = {
  name: string;
  source: PictureRect;
  width: number;
  height: number;
  quality: number;
};

export function fakePainter(): PicturePainter & { painted: Painted[] } {
  const painted: Painted[] = [];
  return {
    painted,
    async load(picture) {
      const text = typeof picture === "string" ? picture : await picture.text();
      try {
        const described = JSON.parse(atob(text.slice(text.indexOf(",") + 1))) as {
          name: string;
          width: number;
          height: number;
        };
        if (described.name === "broken") throw new Error(PICTURE_UNREADABLE);
        return { width: described.width, height: described.height, source: described.name };
      } catch {
        throw new Error(PICTURE_UNREADABLE);
      }
    },
    async paint(picture, source, width, height, quality) {
      // A picture the dialog loaded itself is an image element, not one of these addresses.
      const name = typeof picture.source === "string" ? picture.source : "image";
      const entry = { name, source, width, height, quality };
      painted.push(entry);
      return new Blob([JSON.stringify(entry)], { type: "image/jpeg" });
    },
  };
}
