import { describe, expect, it } from "vitest";
import { dropTarget, type DropPlace, type DropTarget } from "./usePictureDrop";

describe("where dropped pictures go", () => {
  const place = (more: Partial<DropPlace>): DropPlace => ({
    onBannerZone: false,
    screenshotZoneShown: false,
    onScreenshotZone: false,
    canAddScreenshots: true,
    ...more,
  });
  it.each<[string, Partial<DropPlace>, DropTarget]>([
    [
      "on the banner's zone: the banner's alone",
      { onBannerZone: true, screenshotZoneShown: true },
      "banner",
    ],
    [
      "the banner's zone even with six screenshots",
      { onBannerZone: true, canAddScreenshots: false },
      "banner",
    ],
    [
      "on the screenshots' zone",
      { screenshotZoneShown: true, onScreenshotZone: true },
      "screenshots",
    ],
    ["beside a shown screenshots' zone: nowhere", { screenshotZoneShown: true }, null],
    ["anywhere once there are screenshots", {}, "screenshots"],
    ["anywhere, but six are there already", { canAddScreenshots: false }, null],
  ])("%s", (_case, more, target) => {
    expect(dropTarget(place(more))).toBe(target);
  });
});
