import { describe, expect, it } from "vitest";
import type { ExportEntry } from "../../app/commands";
import type { OwnListing } from "./ownListings";
import { pickProfilePreview, type PreviewSources } from "./previews";

const ID = "ui-1";
const pkg = (exportPath: string, createdAtUnix: string, screenshotCount: number, profileId = ID) =>
  ({ exportPath, createdAtUnix, screenshotCount, profileId }) as ExportEntry;
const listing = (thumbImageUrl: string | null) => ({ id: "l1", thumbImageUrl }) as OwnListing;

const none: PreviewSources = {
  localPictures: {},
  packages: [],
  packageThumbnails: {},
  accountPictures: {},
  listing: null,
  releaseScreenshots: [],
};
const profile = { id: ID, screenshotPaths: ["/a.png"], coverCrop: null };

describe("the picture that stands for a UI in My UIs", () => {
  it.each<[string, Partial<PreviewSources>, unknown]>([
    ["nothing at all", {}, null],
    [
      "the first local screenshot, when it could be read",
      {
        localPictures: { "/a.png": "local" },
        accountPictures: { [ID]: { screenshotUrls: ["x"] } },
      },
      { kind: "local", src: "local", crop: null },
    ],
    [
      "the newest package of the UI whose thumbnail was read",
      {
        packages: [
          pkg("/old", "10", 2),
          pkg("/new", "30", 4),
          pkg("/none", "40", 0),
          pkg("/unread", "35", 1),
          pkg("/other", "50", 1, "ui-2"),
        ],
        packageThumbnails: { "/old": "old", "/new": "new", "/other": "other", "/unread": null },
      },
      { kind: "package", src: "new", exportPath: "/new", count: 4 },
    ],
    [
      "the account's library pictures",
      { accountPictures: { [ID]: { screenshotUrls: ["c1", "c2"] } }, listing: listing("t") },
      { kind: "account", src: "c1", pictures: ["c1", "c2"] },
    ],
    [
      "the listing's thumbnail, its viewer on the release's screenshots",
      { listing: listing("thumb"), releaseScreenshots: ["s1", "s2"] },
      { kind: "listing", src: "thumb", pictures: ["s1", "s2"] },
    ],
    [
      "the release's first screenshot when the listing has no thumbnail",
      { listing: listing(null), releaseScreenshots: ["s1", "s2"] },
      { kind: "listing", src: "s1", pictures: ["s1", "s2"] },
    ],
  ])("%s", (_, sources, preview) => {
    expect(pickProfilePreview(profile, { ...none, ...sources })).toEqual(preview);
  });
});
