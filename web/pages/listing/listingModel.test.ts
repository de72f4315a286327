import { describe, expect, it } from "vitest";
import type { ExportEntry } from "../../app/commands";
import { listingRelease, publishedListing } from "../../app/testing/listings";
import type { ReferencedAddonState } from "../../hooks/useReferencedAddons";
import {
  currentReleaseOf,
  iconOf,
  iconReferencesOf,
  initialListingView,
  installPlanOf,
  listingViewReducer,
  picturesOf,
  releaseFacts,
  viewerPictures,
  type ListingViewAction,
  type ListingViewState,
} from "./listingModel";

const older = listingRelease({ id: "r-1", version: "1.0.0" });
const newer = listingRelease({ id: "r-2", version: "2.0.0", screenshotUrls: ["a.png", "b.png"] });
const listing = publishedListing({ currentVersionId: "r-1", coverImageUrl: "cover.png" });

describe("a listing page's state", () => {
  const viewing: ListingViewState = { tab: "addons", viewer: { kind: "screenshots", index: 2 } };
  it.each<[string, ListingViewState, ListingViewAction, ListingViewState]>([
    [
      "opens a screenshot on the tab it was on",
      { tab: "releases", viewer: null },
      { type: "openScreenshot", index: 3 },
      { tab: "releases", viewer: { kind: "screenshots", index: 3 } },
    ],
    [
      "opens the banner at its only picture",
      initialListingView,
      { type: "openBanner" },
      { tab: "overview", viewer: { kind: "banner", index: 0 } },
    ],
    ["closes the viewer", viewing, { type: "closeViewer" }, { tab: "addons", viewer: null }],
    [
      "changes tab with the viewer left as it was",
      viewing,
      { type: "tab", tab: "overview" },
      { ...viewing, tab: "overview" },
    ],
  ])("%s", (_, state, action, next) => {
    expect(listingViewReducer(state, action)).toEqual(next);
  });
});

describe("the release on show and its pictures", () => {
  it.each([
    ["the listing's current release", [newer, older], listing, "r-1"],
    [
      "the newest when the current one is not listed",
      [newer, older],
      { currentVersionId: "x" },
      "r-2",
    ],
    ["none without releases", [], listing, null],
  ])("%s", (_, releases, owner, id) => {
    expect(currentReleaseOf(releases, owner)?.id ?? null).toBe(id);
  });

  it.each([
    ["the release's screenshots", newer, listing, ["a.png", "b.png"]],
    ["the cover when the release has none", older, listing, ["cover.png"]],
    ["the cover without a release", null, listing, ["cover.png"]],
    ["nothing without either", older, { coverImageUrl: null }, []],
  ])("shows %s", (_, release, owner, pictures) => {
    expect(picturesOf(release, owner)).toEqual(pictures);
  });

  it("pages the viewer through the banner alone, or through the pictures", () => {
    const withBanner = { bannerImageUrl: "banner.png" };
    expect(viewerPictures({ kind: "banner", index: 0 }, withBanner, ["a.png"])).toEqual([
      "banner.png",
    ]);
    expect(viewerPictures({ kind: "screenshots", index: 0 }, withBanner, ["a.png"])).toEqual([
      "a.png",
    ]);
  });

  it("names a release's size and game build only when known", () => {
    expect(releaseFacts(older)).not.toContain("·");
    const full = releaseFacts(
      listingRelease({ packageSizeBytes: 2048, gameBuild: "11.0.2.56421" }),
    );
    expect(full).toMatch(/ · 2(\.0)? KB · Game 11\.0\.2$/);
  });
});

describe("what Install does", () => {
  const entry = { exportPath: "/wow/Ondri/Exports/UI.ondri" } as ExportEntry;
  it("asks for an installation first, even with the package on this PC", () => {
    expect(installPlanOf(null, entry, listing, older)).toEqual({ kind: "noInstallation" });
  });
  it("hands over the package already on this PC", () => {
    expect(installPlanOf("/wow", entry, listing, older)).toEqual({ kind: "local", entry });
  });
  it("downloads the release on show, or the listing's current one without a release", () => {
    expect(installPlanOf("/wow", null, listing, newer)).toEqual({
      kind: "download",
      request: {
        profileId: listing.id,
        versionId: "r-2",
        slug: listing.slug,
        profileName: listing.name,
        version: "2.0.0",
        gamePath: "/wow",
      },
    });
    expect(installPlanOf("/wow", null, listing, null)).toMatchObject({
      request: { versionId: null, version: "" },
    });
  });
});

describe("a release's AddOn icons", () => {
  const reference = (folder: string, iconUrl: string) => ({
    folder,
    name: folder,
    provider: "curseforge",
    projectId: "",
    version: "1.0",
    websiteUrl: "",
    iconUrl,
  });
  const entry = (installedFolder: string | null): ReferencedAddonState => ({
    reference: reference("Details", ""),
    state: installedFolder ? "installed" : "missing",
    installedVersion: null,
    installedFolder,
  });
  it.each([
    ["the installed folder's", entry("details_v2"), { details_v2: "a", details: "b" }, "a"],
    ["the named folder's when installed", entry(null), { details: "b" }, "b"],
    ["the catalog's otherwise", entry(null), {}, "c"],
  ])("takes %s", (_, state, installed, icon) => {
    expect(iconOf(state, installed, { details: "c" })).toBe(icon);
  });

  it("asks the catalog's icon address before the package's", () => {
    const addons = [reference("Details", "package.png"), reference("Bagnon", "bags.png")];
    const identities = { details: { iconUrl: "catalog.png" } } as never;
    expect(iconReferencesOf(addons, identities).map((r) => r.iconUrl)).toEqual([
      "catalog.png",
      "bags.png",
    ]);
  });
});
