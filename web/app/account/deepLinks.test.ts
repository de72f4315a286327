import { describe, expect, it } from "vitest";
import { parseDeepLink, slugFromShareInput, slugFromWebLink } from "./deepLinks";

const hosts = ["ondri.app", "www.ondri.app"];

describe("deep links", () => {
  const slug81 = `a${"b".repeat(80)}`;
  it.each([
    ["ondri://blizzard?status=connected", { kind: "blizzardConnected" }],
    ["ondri://battlenet?status=connected", { kind: "blizzardConnected" }],
    ["ondri://battlenet?status=failed", { kind: "blizzardFailed", message: null }],
    [
      "ondri://blizzard?status=failed&message=%20%20Denied%20%20",
      { kind: "blizzardFailed", message: "Denied" },
    ],
    [
      `ondri://blizzard?status=failed&message=${encodeURIComponent(`  ${"x".repeat(300)}  `)}`,
      { kind: "blizzardFailed", message: "x".repeat(160) },
    ],
    ["ondri://blizzard?status=signed-in&claim=a_b-c", { kind: "blizzardSignedIn", claim: "a_b-c" }],
    ["ondri://blizzard?status=signed-in", null],
    ["ondri://blizzard", null],
    ["ondri://blizzard?status=maybe", null],
    ["ondri://p/Clean-Frames", { kind: "openUi", slug: "clean-frames" }],
    ["ondri:p/Clean-Frames", { kind: "openUi", slug: "clean-frames" }],
    ["ondri://ui/clean-frames", { kind: "openUi", slug: "clean-frames" }],
    ["ondri://ui/clean/frames", null],
    [`ondri://p/${slug81}`, { kind: "openUi", slug: slug81 }],
    [`ondri://p/${slug81}c`, null],
    ["ondri://p/-frames", null],
    ["ONDRI://P/x1", { kind: "openUi", slug: "x1" }],
    ["https://ondri.app/p/clean-frames", null],
    ["ondri://elsewhere/x", null],
    ["not a link", null],
  ])("%s", (text, expected) => {
    expect(parseDeepLink(text)).toEqual(expected);
  });
});

describe("link names from what a user pastes", () => {
  it.each([
    ["Clean-Frames", "clean-frames"],
    ["  clean-frames  ", "clean-frames"],
    ["", null],
    ["ondri://p/clean-frames", "clean-frames"],
    ["ondri://blizzard?status=connected", null],
    ["ondri.app/p/Clean-Frames", "clean-frames"],
    ["https://www.ondri.app/p/clean-frames", "clean-frames"],
    ["https://ondri.app/p/clean-frames/extra", null],
    ["https://elsewhere.app/p/clean-frames", null],
    ["http://ondri.app/P/clean-frames", "clean-frames"],
    ["not a slug!", null],
  ])("%s", (text, expected) => {
    expect(slugFromShareInput(text, hosts)).toBe(expected);
  });

  it("takes web links of the site's two host names only", () => {
    expect(slugFromWebLink("ondri.app/p/x1", hosts)).toBe("x1");
    expect(slugFromWebLink("evil.app/p/x1", hosts)).toBeNull();
  });
});
