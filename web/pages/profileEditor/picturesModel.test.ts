import { describe, expect, it } from "vitest";
import { emptyProfileDetails } from "../../app/sharing/profile";
import {
  NOT_A_PICTURE,
  asPreview,
  bannerRefusal,
  framedPart,
  initialPictures,
  pickedPictures,
  pictureBlocks,
  picturesReducer,
  screenshotsAdded,
  withoutScreenshot,
} from "./picturesModel";

const crop = { x: 0.1, y: 0.2, width: 0.5, height: 0.5 };

describe("the pictures panel's state", () => {
  it("opens a framing and a full-size view and closes them, keeping the status", () => {
    const file = new Blob(["png"]);
    let state = picturesReducer(initialPictures(), {
      type: "status",
      status: "Nothing was added.",
    });
    state = picturesReducer(state, { type: "frame", framing: { kind: "card", file } });
    state = picturesReducer(state, { type: "view", viewing: { pictures: ["a"], index: 0 } });
    expect(state).toEqual({
      status: "Nothing was added.",
      framing: { kind: "card", file },
      viewing: { pictures: ["a"], index: 0 },
    });
    state = picturesReducer(state, { type: "frame", framing: null });
    state = picturesReducer(state, { type: "view", viewing: null });
    expect(state).toEqual({ ...initialPictures(), status: "Nothing was added." });
  });
});

describe("adding pictures", () => {
  it("keeps the picture names and counts the rest", () => {
    expect(pickedPictures(["/p/a.PNG", "/p/b.jpeg", "/p/notes.txt", "/p/c.webp"])).toEqual({
      accepted: ["/p/a.PNG", "/p/b.jpeg", "/p/c.webp"],
      rejected: 1,
    });
  });

  it.each([
    ["all taken, with no line", ["a"], ["b", "c"], 0, [], ["a", "b", "c"], null],
    [
      "one already there",
      ["a"],
      ["a", "b"],
      0,
      [],
      ["a", "b"],
      "One picture was added. One picture was already added.",
    ],
    [
      "nothing new, saying so",
      ["a"],
      ["a"],
      0,
      [],
      null,
      "Nothing was added. One picture was already added.",
    ],
    [
      "a file that was no picture",
      [],
      ["b"],
      1,
      [],
      ["b"],
      "One picture was added. One file was not a PNG, JPG or WEBP picture.",
    ],
    [
      "past six",
      ["1", "2", "3", "4", "5"],
      ["6", "7"],
      0,
      [],
      ["1", "2", "3", "4", "5", "6"],
      "One picture was added. A profile holds up to 6 pictures.",
    ],
  ])("adds screenshots: %s", (_, current, kept, rejected, refused, paths, status) => {
    expect(screenshotsAdded(current, kept, rejected, refused)).toEqual({
      screenshotPaths: paths,
      status,
    });
  });

  it("refuses a screenshot the listing would not take, naming it", () => {
    const added = screenshotsAdded([], [], 0, [{ path: "/p/huge.png", reason: "tooLarge" }]);
    expect(added.screenshotPaths).toBeNull();
    expect(added.status).toContain("huge.png is larger than 8 MB");
  });

  it.each([
    ["no picture at all", undefined, [], NOT_A_PICTURE],
    [
      "one refused",
      "/p/b.png",
      [{ path: "/p/b.png", reason: "notPicture" as const }],
      "b.png is not a PNG, JPG or WEBP picture inside.",
    ],
    ["one taken", "/p/b.png", [], null],
  ])("takes a banner: %s", (_, first, refused, expected) => {
    expect(bannerRefusal(first, refused)).toBe(expected);
  });
});

describe("what the buttons change", () => {
  it.each([
    ["the first, with the card's framing", 0, { screenshotPaths: ["b", "c"], coverCrop: null }],
    ["a later one, keeping the framing", 2, { screenshotPaths: ["a", "b"] }],
  ])("removes %s", (_, index, part) => {
    expect(withoutScreenshot(["a", "b", "c"], index)).toEqual(part);
  });

  it("makes a screenshot the preview, framed anew", () => {
    expect(asPreview(["a", "b", "c"], 2)).toEqual({
      screenshotPaths: ["c", "a", "b"],
      coverCrop: null,
    });
  });

  it("frames the card picture or the banner", () => {
    expect(framedPart("card", crop)).toEqual({ coverCrop: crop });
    expect(framedPart("banner", crop)).toEqual({ bannerCrop: crop });
  });

  const carried = (bannerUrl: string | null, screenshotUrls: string[]) => ({
    bannerUrl,
    screenshotUrls,
  });
  it.each([
    [
      "drop zones for an empty UI",
      [],
      null,
      carried(null, []),
      { bannerZone: true, shotZone: true, carriedShots: false, full: false },
    ],
    [
      "what it carries elsewhere, with nowhere to drop",
      [],
      null,
      carried("u", ["s"]),
      { bannerZone: false, shotZone: false, carriedShots: true, full: false },
    ],
    [
      "its own pictures over the carried ones",
      ["a"],
      "/p/b.png",
      carried("u", ["s"]),
      { bannerZone: false, shotZone: false, carriedShots: false, full: false },
    ],
    [
      "a full list",
      ["1", "2", "3", "4", "5", "6"],
      null,
      carried(null, []),
      { bannerZone: true, shotZone: false, full: true },
    ],
  ])("shows %s", (_, shots, banner, from, blocks) => {
    const details = { ...emptyProfileDetails(), screenshotPaths: shots, bannerPath: banner };
    expect(pictureBlocks(details, from)).toMatchObject(blocks);
  });
});
