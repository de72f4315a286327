import { describe, expect, it } from "vitest";
import type { FollowPerson } from "../../app/sharing/creatorFollows";
import { followDialogTexts, matchPeople } from "./FollowDialog";

const person = (name: string, handle: string | null): FollowPerson => ({
  userId: name,
  name,
  handle,
  avatarUrl: null,
  followedAt: null,
  hasPage: true,
});

describe("the follow dialog's words and search", () => {
  it.each([
    ["followers", true, "The accounts following you.", /^Nobody follows you yet\./],
    ["followers", false, "The accounts following Bob.", /^Nobody follows Bob yet\.$/],
    [
      "following",
      true,
      "The creators you follow. Their newest UIs appear on Explore.",
      /^You are not following anyone yet\./,
    ],
    ["following", false, "The creators Bob follows.", /^Bob is not following anyone yet\.$/],
  ] as const)("%s on %s own page", (kind, own, description, empty) => {
    const texts = followDialogTexts(kind, own, "Bob");
    expect(texts.title).toBe(kind === "followers" ? "Followers" : "Following");
    expect(texts.description).toBe(description);
    expect(texts.empty).toMatch(empty);
  });

  it("finds people by name or handle, ignoring case", () => {
    const people = [person("Alice", "healz"), person("Bob", null), person("Cara", "bobcat")];
    expect(matchPeople(people, " BOB ").map((p) => p.name)).toEqual(["Bob", "Cara"]);
    expect(matchPeople(people, "").map((p) => p.name)).toEqual(["Alice", "Bob", "Cara"]);
    expect(matchPeople(people, "zzz")).toEqual([]);
  });
});
