import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { notificationStore } from "../app/notifications";
import { fakePainter } from "../app/testing/pictures";
import { framingUses, type PictureCrop } from "../app/sharing/cropPicture";
import { CroppedPicture, ImageAdjustDialog, PICTURE_DIALOG_UNREADABLE } from "./ImageAdjustDialog";

const revoke = vi.fn<(address: string) => void>();
beforeEach(() => {
  notificationStore.setState({ notifications: [] });
  revoke.mockReset();
  URL.createObjectURL = vi.fn(() => "blob:picture");
  URL.revokeObjectURL = revoke;
});
afterEach(() => vi.restoreAllMocks());

function open(more: { painter?: ReturnType<typeof fakePainter> } = {}) {
  const onCancel = vi.fn();
  const onConfirm = vi.fn<(file: File, crop: PictureCrop) => void>();
  const painter = more.painter ?? fakePainter();
  render(
    <ImageAdjustDialog
      {...framingUses.cardPicture}
      file={new File(["x"], "shot.png", { type: "image/png" })}
      title="Frame the card picture"
      onCancel={onCancel}
      onConfirm={onConfirm}
      painter={painter}
    />,
  );
  const image = document.querySelector<HTMLImageElement>(".picture-dialog-image")!;
  const load = (width: number, height: number) => {
    Object.defineProperty(image, "naturalWidth", { value: width });
    Object.defineProperty(image, "naturalHeight", { value: height });
    fireEvent.load(image);
  };
  return { onCancel, onConfirm, painter, image, load };
}

const use = () => screen.getByRole<HTMLButtonElement>("button", { name: "Use picture" });
const viewport = () => screen.getByRole("group", { name: /^Picture framing/ });

describe("the picture framing dialog", () => {
  it("waits for the picture, then answers the moved and zoomed part as a JPEG of the output size", async () => {
    const { onConfirm, painter, load } = open();
    expect(use().disabled).toBe(true);
    expect(document.activeElement).toBe(screen.getByRole("dialog"));
    load(2000, 1000);
    expect(revoke).toHaveBeenCalledWith("blob:picture");
    expect(use().disabled).toBe(false);

    // 2000 × 1000 covering 480 × 270: 30 pixels to spare each side, none up and down.
    for (let i = 0; i < 5; i += 1) fireEvent.keyDown(viewport(), { key: "ArrowRight" });
    fireEvent.keyDown(viewport(), { key: "ArrowDown" });
    fireEvent.click(use());
    await waitFor(() => expect(onConfirm).toHaveBeenCalledTimes(1));
    const [file, crop] = onConfirm.mock.calls[0]!;
    expect([file.name, file.type]).toEqual(["cover.jpg", "image/jpeg"]);
    expect(crop.x).toBeCloseTo(0, 9);
    expect(crop.y).toBeCloseTo(0, 9);
    expect(crop.width).toBeCloseTo(0.8889, 4);
    expect(painter.painted[0]).toMatchObject({ width: 1280, height: 720, quality: 0.92 });

    fireEvent.wheel(viewport(), { deltaY: -100 });
    expect(screen.getByRole<HTMLInputElement>("slider").value).toBe("1.08");
    fireEvent.change(screen.getByRole("slider"), { target: { value: "2" } });
    await waitFor(() => expect(use().disabled).toBe(false));
    fireEvent.click(use());
    await waitFor(() => expect(onConfirm).toHaveBeenCalledTimes(2));
    expect(onConfirm.mock.calls[1]![1].width).toBeCloseTo(0.4444, 4);
  });

  it("says so in the viewport when the picture cannot be read", () => {
    const { image } = open();
    fireEvent.error(image);
    screen.getByText(PICTURE_DIALOG_UNREADABLE);
    expect(use().disabled).toBe(true);
  });

  it("cancels on Escape, and keeps open with a notice when encoding fails", async () => {
    const painter = fakePainter();
    painter.paint = () => Promise.reject(new Error("This system could not encode the picture."));
    const { onCancel, onConfirm, load } = open({ painter });
    load(800, 800);
    fireEvent.click(use());
    await waitFor(() => expect(notificationStore.getState().notifications).toHaveLength(1));
    expect(onConfirm).not.toHaveBeenCalled();
    expect(notificationStore.getState().notifications.map((n) => [n.title, n.description])).toEqual(
      [["Could not prepare the picture", "This system could not encode the picture."]],
    );
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    expect(onCancel).toHaveBeenCalledTimes(1);
  });
});

describe("a framed picture", () => {
  it("draws exactly the framed part over its box, or covers it centred without a framing", () => {
    const { container } = render(
      <>
        <CroppedPicture src="a.jpg" crop={{ x: 0.25, y: 0.1, width: 0.5, height: 0.8 }} />
        <CroppedPicture src="b.jpg" crop={null} />
      </>,
    );
    const [framed, centred] = [...container.querySelectorAll("img")];
    expect(framed!.style).toMatchObject({
      width: "200%",
      height: "125%",
      left: "-50%",
      top: "-12.5%",
    });
    expect(centred!.style.objectFit).toBe("cover");
  });
});
