import { describe, expect, it } from "vitest";
import { memoryStorage } from "../testing/memoryStorage";
import {
  forgetKeptListing,
  noteKeptListing,
  noteKeptListings,
  vanishedSentence,
} from "./keptListings";

const a = { id: "a", name: "Raid Frames" };
const b = { id: "b", name: "Arena Setup" };

describe("saved and liked listings that went away", () => {
  it("names one the account no longer answers, never one taken out here, and keeps accounts apart", () => {
    const storage = memoryStorage();
    expect(noteKeptListings("alice", "saved", [a, b], storage)).toEqual([]);
    expect(noteKeptListings("alice", "saved", [a], storage)).toEqual([b]);
    forgetKeptListing("alice", "saved", "a", storage);
    expect(noteKeptListings("alice", "saved", [], storage)).toEqual([]);
    // another account, and the other tab, start from nothing of their own
    expect(noteKeptListings("bob", "saved", [], storage)).toEqual([]);
    noteKeptListings("alice", "liked", [a], storage);
    expect(noteKeptListings("alice", "liked", [], storage)).toEqual([a]);
  });

  it.each<[string, number, { id: string; name: string }[], { id: string; name: string }[]]>([
    ["an answer read after the like, without it", 2_000, [], [a]],
    ["an answer read before the like, without it yet", 500, [], []],
    ["an answer with it", 2_000, [a], []],
  ])("names a listing liked here (at 1000) that no tab showed by %s", (_n, at, now, gone) => {
    const storage = memoryStorage();
    noteKeptListing("alice", "liked", a, storage, 1_000);
    expect(noteKeptListings("alice", "liked", now, storage, at)).toEqual(gone);
  });

  it("keeps a like made after a stale answer noted, to be judged by the next one", () => {
    const storage = memoryStorage();
    noteKeptListing("alice", "liked", a, storage, 1_000);
    expect(noteKeptListings("alice", "liked", [b], storage, 500)).toEqual([]);
    expect(noteKeptListings("alice", "liked", [b], storage, 2_000)).toEqual([a]);
  });

  it.each<[string, "saved" | "liked", { id: string; name: string }[], string]>([
    [
      "one",
      "saved",
      [a],
      "A UI you saved, Raid Frames, is no longer on Ondri: its author took it down, or moderation removed or hid it.",
    ],
    [
      "several",
      "liked",
      [a, b],
      "2 UIs you liked are no longer on Ondri: Raid Frames, Arena Setup. Their authors took them down, or moderation removed or hid them.",
    ],
  ])("says so of %s", (_name, kind, gone, text) => {
    expect(vanishedSentence(kind, gone)).toBe(text);
  });
});
