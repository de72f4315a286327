import { describe, expect, it } from "vitest";
import type { UserProfile } from "../../app/account/profiles";
import { publishedListing } from "../../app/testing/listings";
import {
  backLabelFor,
  coverOf,
  creatorFigures,
  creatorIdentityOf,
  creatorPageReducer,
  filterChoicesOf,
  initialCreatorPage,
  isFiltering,
  newestIdOf,
  shownListings,
  type CreatorFilters,
  type FigureInput,
} from "./creatorModel";

const alpha = publishedListing({
  id: "a",
  name: "Alpha",
  summary: "Frames for healers",
  tags: ["Healing", "made-up"],
  gameVersion: "_retail_",
  downloadCount: 5,
  likeCount: 1,
  publishedAt: "2026-01-01T00:00:00Z",
  coverImageUrl: "alpha.png",
  authorName: "Bob",
  authorLinks: { twitch: "https://www.twitch.tv/bob" },
  authorFollowerCount: 7,
});
const beta = publishedListing({
  id: "b",
  name: "beta",
  tags: ["Raiding"],
  gameVersion: "_classic_",
  downloadCount: 50,
  likeCount: 2,
  publishedAt: "2026-01-03T00:00:00Z",
});
const gamma = publishedListing({
  id: "c",
  name: "Gamma",
  tags: ["Raiding"],
  gameVersion: "",
  downloadCount: 20,
  publishedAt: null,
  coverImageUrl: "gamma.png",
});
const list = [alpha, beta, gamma];

const profile = (more: Partial<UserProfile> = {}): UserProfile => ({
  user_id: "me",
  display_name: "  ",
  avatar_url: "me.png",
  banner_url: null,
  bio: "Hello",
  handle: "me",
  link_twitch: null,
  link_youtube: "https://www.youtube.com/@me",
  link_twitter: null,
  link_discord: null,
  link_website: null,
  created_at: "",
  updated_at: "",
  ...more,
});

describe("whose identity a creator's page shows", () => {
  it("on the own page: the profile as it stands, followers as the listings count them", () => {
    expect(creatorIdentityOf(true, profile(), alpha)).toMatchObject({
      name: "You",
      avatarUrl: "me.png",
      links: { link_youtube: "https://www.youtube.com/@me", link_twitch: null },
      followers: 7,
    });
    expect(creatorIdentityOf(true, profile({ display_name: "Me" }), undefined)).toMatchObject({
      name: "Me",
      followers: 0,
    });
  });

  it("elsewhere, or before the own profile is read: the author of the first listing", () => {
    for (const own of [false, true])
      expect(creatorIdentityOf(own, null, alpha)).toMatchObject({
        name: "Bob",
        links: { link_twitch: "https://www.twitch.tv/bob", link_website: null },
        followers: 7,
      });
    expect(creatorIdentityOf(false, profile(), undefined)).toBeNull();
  });
});

describe("a creator's listings", () => {
  const filters = (more: Partial<CreatorFilters>): CreatorFilters => ({
    search: "",
    category: "",
    game: "",
    sort: "newest",
    ...more,
  });
  it.each<[string, Partial<CreatorFilters>, string[]]>([
    ["newest first, unpublished last", {}, ["b", "a", "c"]],
    ["most downloaded first", { sort: "downloads" }, ["b", "c", "a"]],
    ["by name without case", { sort: "name" }, ["a", "b", "c"]],
    ["searched in the name, trimmed and without case", { search: " BETA " }, ["b"]],
    ["searched in the summary", { search: "healers" }, ["a"]],
    ["of one tag", { category: "Raiding" }, ["b", "c"]],
    ["of one game version", { game: "_classic_" }, ["b"]],
    ["matching nothing", { category: "Raiding", game: "_retail_" }, []],
  ])("%s", (_, more, ids) => {
    expect(shownListings(list, filters(more)).map((l) => l.id)).toEqual(ids);
  });

  it("counts only a typed search, a tag or a version as filtering", () => {
    expect(isFiltering(filters({ search: "  ", sort: "name" }))).toBe(false);
    expect(isFiltering(filters({ game: "_retail_" }))).toBe(true);
  });

  it("offers the known tags in vocabulary order and the versions named", () => {
    expect(filterChoicesOf(list)).toEqual({
      categories: ["Raiding", "Healing"],
      games: ["_retail_", "_classic_"],
    });
  });

  it("marks the last published as new, and takes the most downloaded cover behind the banner", () => {
    expect(newestIdOf(list)).toBe("b");
    expect(coverOf(list)).toBe("gamma.png");
    expect(coverOf([beta])).toBeUndefined();
  });
});

describe("a creator's figures", () => {
  const input = (more: Partial<FigureInput>): FigureInput => ({
    list,
    own: false,
    name: "Bob",
    followers: 7,
    followersRead: null,
    followingRead: null,
    followersReadable: false,
    followingReadable: true,
    ...more,
  });
  const byLabel = (more: Partial<FigureInput>) =>
    Object.fromEntries(creatorFigures(input(more)).map((f) => [f.label, f]));

  it("sums downloads and likes and counts the UIs", () => {
    const figures = byLabel({});
    expect([figures.Downloads?.value, figures.Likes?.value]).toEqual(["75", "3"]);
    expect(figures["Published UIs"]?.value).toBe("3");
    expect(byLabel({ list: [alpha] })["Published UI"]?.value).toBe("1");
  });

  it.each([
    ["another's, as the listings count them", { followersRead: 3 }, "7"],
    ["the own, as read", { own: true, followersRead: 3 }, "3"],
    ["the own, as the listings count them until read", { own: true }, "7"],
  ])("counts followers: %s", (_, more, value) => {
    expect(byLabel(more).Followers?.value).toBe(value);
  });

  it("opens only the lists that can be read, with whose they are", () => {
    const other = byLabel({});
    expect(other.Followers?.opens).toBeUndefined();
    expect(other.Following).toMatchObject({
      value: "—",
      opens: "following",
      hint: "Show the creators Bob follows",
    });
    const own = byLabel({ own: true, followersReadable: true, followingRead: 2 });
    expect(own.Followers).toMatchObject({ opens: "followers" });
    expect(own.Following).toMatchObject({ value: "2", hint: "Show the creators you follow" });
    expect(byLabel({ followingReadable: false }).Following?.opens).toBeUndefined();
  });
});

describe("a creator page's state", () => {
  it("changes one thing at a time", () => {
    const searched = creatorPageReducer(initialCreatorPage, { type: "search", search: "x" });
    const listed = creatorPageReducer(searched, { type: "layout", layout: "list" });
    const open = creatorPageReducer(listed, { type: "dialog", dialog: "following" });
    expect(open).toEqual({
      ...initialCreatorPage,
      search: "x",
      layout: "list",
      dialog: "following",
    });
    expect(creatorPageReducer(open, { type: "dialog", dialog: null }).dialog).toBeNull();
  });

  it("names the page a back button returns to, where it knows one", () => {
    expect(backLabelFor("exploreProfile")).toBe("Back to the UI");
    expect(backLabelFor("settings")).toBe("Back");
    expect(backLabelFor(null)).toBe("Back");
  });
});
