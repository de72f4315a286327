/** A row's picture in My UIs and Files, opening the full-size viewer on what it stands for. */
import { useState } from "react";
import { CroppedPicture } from "../../components/ImageAdjustDialog";
import { ScreenshotCarousel } from "../../components/ScreenshotCarousel";
import type { PictureCrop } from "../../app/sharing/cropPicture";
import { usePackageScreenshots } from "./usePreviews";

export type PreviewPictures =
  | { kind: "fixed"; pictures: readonly string[] }
  /** A package's screenshots, read from the file when the viewer opens. */
  | { kind: "package"; gamePath: string | null; exportPath: string };

function Viewer({
  title,
  pictures,
  onClose,
}: {
  title: string;
  pictures: PreviewPictures;
  onClose: () => void;
}) {
  const read = usePackageScreenshots(
    pictures.kind === "package" ? pictures.gamePath : null,
    pictures.kind === "package" ? pictures.exportPath : null,
  );
  const shown = pictures.kind === "fixed" ? pictures.pictures : (read.data ?? []);
  return (
    <ScreenshotCarousel
      title={title}
      screenshots={shown}
      isLoading={pictures.kind === "package" && read.isLoading}
      onClose={onClose}
    />
  );
}

export function PreviewBox({
  src,
  crop = null,
  label,
  title,
  count = 0,
  pictures,
}: {
  src: string | null;
  crop?: PictureCrop | null;
  label: string;
  title: string;
  /** Shown as a badge when the pictures behind the preview are more than one. */
  count?: number;
  pictures: PreviewPictures;
}) {
  const [open, setOpen] = useState(false);
  if (src === null) return <span className="my-ui-preview my-ui-placeholder" aria-hidden />;
  return (
    <>
      <button type="button" className="my-ui-open" aria-label={label} onClick={() => setOpen(true)}>
        <CroppedPicture src={src} crop={crop} className="my-ui-preview" />
        {count > 1 ? <span className="my-ui-count">{count}</span> : null}
      </button>
      {open ? <Viewer title={title} pictures={pictures} onClose={() => setOpen(false)} /> : null}
    </>
  );
}
