import { describe, expect, it } from "vitest";
import { publishedListing } from "../../app/testing/listings";
import type { PublishedListing } from "../../app/sharing/profilePublishing";
import {
  categorySection,
  creatorFigures,
  exploreSections,
  keepClassFor,
  topCreators,
} from "./exploreSections";

const listings = (prefix: string, n: number) =>
  Array.from({ length: n }, (_, i) => publishedListing({ id: `${prefix}${i + 1}` }));
const ids = (list: readonly { id: string }[]) => list.map((l) => l.id);

describe("the sections of the Explore page", () => {
  const trending = listings("t", 10);
  const base = { trending, newest: [], mostLiked: [], followed: [] };

  it("ranks the first 3 trending large and the next 4 small", () => {
    const sections = exploreSections({ ...base, filtering: false });
    if (sections.kind !== "sections") throw new Error(sections.kind);
    expect(sections.trendingLarge.map((e) => [e.listing.id, e.rank])).toEqual([
      ["t1", 1],
      ["t2", 2],
      ["t3", 3],
    ]);
    expect(sections.trendingSmall.map((e) => e.rank)).toEqual([4, 5, 6, 7]);
  });

  it("never shows one of the first 7 trending again under Newest or Most liked", () => {
    const newest = [...trending.slice(0, 7), ...listings("n", 8)];
    const mostLiked = [trending[6]!, trending[7]!, ...listings("l", 2), trending[0]!];
    const sections = exploreSections({ ...base, newest, mostLiked, filtering: false });
    if (sections.kind !== "sections") throw new Error(sections.kind);
    expect(ids(sections.newest)).toEqual(["n1", "n2", "n3", "n4", "n5", "n6"]);
    expect(ids(sections.mostLiked)).toEqual(["t8", "l1", "l2"]);
  });

  it("keeps up to 6 of the followed creators' listings", () => {
    const sections = exploreSections({ ...base, followed: listings("f", 9), filtering: false });
    if (sections.kind !== "sections") throw new Error(sections.kind);
    expect(ids(sections.followed)).toEqual(["f1", "f2", "f3", "f4", "f5", "f6"]);
  });

  it.each<[number, boolean]>([
    [7, false],
    [8, true],
    [24, true],
  ])("asks for category sections with %i trending: %s", (n, asked) => {
    const sections = exploreSections({ ...base, trending: listings("t", n), filtering: false });
    expect(sections.kind === "sections" && sections.categories).toBe(asked);
  });

  it.each<[number, number | null]>([
    [3, null],
    [4, 4],
    [9, 6],
  ])("a category with %i listings shows %s", (n, shown) => {
    expect(categorySection(listings("c", n))?.length ?? null).toBe(shown);
  });

  it.each<[string, Parameters<typeof exploreSections>[0], string]>([
    ["filtering with results", { ...base, filtering: true }, "results"],
    ["filtering without results", { ...base, trending: [], filtering: true }, "empty"],
    ["nothing published", { ...base, trending: [], filtering: false }, "empty"],
    [
      "only newest answered",
      { ...base, trending: [], newest: listings("n", 1), filtering: false },
      "sections",
    ],
  ])("%s → %s", (_, input, kind) => {
    expect(exploreSections(input).kind).toBe(kind);
  });

  it("shows every trending result when filtering", () => {
    const sections = exploreSections({ ...base, filtering: true });
    expect(sections.kind === "results" && sections.listings.length).toBe(10);
  });
});

describe("top creators", () => {
  const by = (authorId: string, downloads: number, extra: Partial<PublishedListing> = {}) =>
    publishedListing({
      id: `${authorId}-${downloads}`,
      authorId,
      downloadCount: downloads,
      ...extra,
    });

  it("sums downloads per author and keeps the first listing's name, picture and followers", () => {
    const rows = topCreators([
      by("a", 5, { authorName: "Ann", authorFollowerCount: 3, authorAvatarUrl: "https://x/a" }),
      by("b", 12, { authorName: "Bo" }),
      by("a", 9, { authorName: "Ann later", authorFollowerCount: 99 }),
    ]);
    expect(rows).toEqual([
      {
        authorId: "a",
        name: "Ann",
        avatarUrl: "https://x/a",
        followerCount: 3,
        listingCount: 2,
        downloads: 14,
      },
      {
        authorId: "b",
        name: "Bo",
        avatarUrl: null,
        followerCount: 0,
        listingCount: 1,
        downloads: 12,
      },
    ]);
  });

  it("keeps the 10 with the most downloads", () => {
    const rows = topCreators(Array.from({ length: 12 }, (_, i) => by(`c${i}`, i)));
    expect(rows.map((r) => r.authorId)).toEqual([
      "c11",
      "c10",
      "c9",
      "c8",
      "c7",
      "c6",
      "c5",
      "c4",
      "c3",
      "c2",
    ]);
  });

  it.each<[number, number, string]>([
    [1, 1, "1 follower · 1 UI"],
    [0, 2, "0 followers · 2 UIs"],
    [12, 3, "12 followers · 3 UIs"],
  ])("%i followers, %i UIs → %s", (followerCount, listingCount, text) => {
    expect(
      creatorFigures({
        authorId: "a",
        name: "",
        avatarUrl: null,
        followerCount,
        listingCount,
        downloads: 0,
      }),
    ).toBe(text);
  });
});

describe("the class filter across game versions", () => {
  it.each<[string, string[], string]>([
    ["Monk", ["Warrior", "Mage"], ""],
    ["Mage", ["Warrior", "Mage"], "Mage"],
    ["__no-class__", [], "__no-class__"],
    ["", [], ""],
  ])("%s with %j offered → %j", (chosen, offered, kept) => {
    expect(keepClassFor(chosen, offered)).toBe(kept);
  });
});
