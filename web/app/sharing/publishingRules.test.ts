import { describe, expect, it } from "vitest";
import { linkNameCandidates, linkNameOf, RESERVED_LINK_NAMES } from "./linkNames";
import { publishingProblems, type PublishingFacts } from "./publishingRules";
import {
  cleanVersionInput,
  isReleaseVersion,
  nextVersion,
  versionParts,
  type VersionLevel,
} from "./releaseVersions";

const ready: PublishingFacts = {
  name: "Clean Frames",
  version: "1.0.0",
  summary: "",
  description: "",
  changelog: "",
  tags: [],
  screenshotCount: 0,
  hasContent: true,
  hasShareCharacter: true,
  signedIn: true,
};

describe("publishing problems", () => {
  it.each<[string, Partial<PublishingFacts>, string[]]>([
    ["a ready UI", {}, []],
    ["a blank name", { name: "   " }, ["Give the UI a name before publishing it."]],
    [
      "81 characters",
      { name: "n".repeat(81) },
      ["The name is 81 characters. Explore shows up to 80."],
    ],
    ["80 characters after trimming", { name: ` ${"n".repeat(80)} ` }, []],
    ["no version", { version: " " }, ["Give the release a version number, for example 1.0.0."]],
    [
      "two-part version",
      { version: " 1.0 " },
      ["Write the version as three numbers, like 1.0.0. \u201c1.0\u201d is not."],
    ],
    [
      "a long summary",
      { summary: "s".repeat(141) },
      ["The summary is 141 characters. A listing card shows up to 140."],
    ],
    ["140 summary characters and spaces", { summary: `  ${"s".repeat(140)}  ` }, []],
    [
      "a long description",
      { description: "d".repeat(4001) },
      ["The description is 4001 characters. A listing takes up to 4000."],
    ],
    [
      "a long changelog",
      { changelog: "c".repeat(4001) },
      ["The changelog is 4001 characters. A release takes up to 4000."],
    ],
    [
      "seven tags",
      { tags: ["a", "b", "c", "d", "e", "f", "g"] },
      ["You picked 7 tags. A listing carries up to 6."],
    ],
    ["a tag of 40", { tags: ["t".repeat(40)] }, []],
    [
      "a tag of 41",
      { tags: ["t".repeat(41)] },
      ["Every tag needs text and stays under 40 characters."],
    ],
    ["a blank tag", { tags: ["  "] }, ["Every tag needs text and stays under 40 characters."]],
    ["nine pictures", { screenshotCount: 9 }, ["A listing shows up to 6 pictures. Remove 3."]],
    [
      "no content",
      { hasContent: false },
      ["Pick the AddOns and settings this UI is made of before publishing it."],
    ],
    [
      "no share character",
      { hasShareCharacter: false },
      ["Say which character's setup this UI is, on the Settings step. That is what gets packaged."],
    ],
    ["signed out", { signedIn: false }, ["Sign in to publish a UI."]],
    [
      "everything at once, in order",
      {
        name: "",
        version: "x",
        tags: ["", "a", "b", "c", "d", "e", "f"],
        screenshotCount: 7,
        hasContent: false,
        hasShareCharacter: false,
        signedIn: false,
      },
      [
        "Give the UI a name before publishing it.",
        "Write the version as three numbers, like 1.0.0. \u201cx\u201d is not.",
        "You picked 7 tags. A listing carries up to 6.",
        "Every tag needs text and stays under 40 characters.",
        "A listing shows up to 6 pictures. Remove 1.",
        "Pick the AddOns and settings this UI is made of before publishing it.",
        "Say which character's setup this UI is, on the Settings step. That is what gets packaged.",
        "Sign in to publish a UI.",
      ],
    ],
  ])("%s", (_case, facts, expected) => {
    expect(publishingProblems({ ...ready, ...facts })).toEqual(expected);
  });

  it("counts UTF-16 code units", () => {
    expect(publishingProblems({ ...ready, name: "\u{1F600}".repeat(41) })).toEqual([
      "The name is 82 characters. Explore shows up to 80.",
    ]);
  });
});

describe("versions", () => {
  it.each<[string, boolean]>([
    ["1.0.0", true],
    [" 10.20.30 ", true],
    ["1.0", false],
    ["v1.0.0", false],
    ["1.0.0.0", false],
    ["1.0.x", false],
    ["\u0661.0.0", false],
  ])("%j is a release version: %s", (text, expected) => {
    expect(isReleaseVersion(text)).toBe(expected);
  });

  it.each<[string, [string, string, string]]>([
    ["1.2.3", ["1", "2", "3"]],
    ["1", ["1", "", ""]],
    ["v12345.6b.7.8", ["1234", "6", "7"]],
    ["", ["", "", ""]],
  ])("parts of %j", (text, parts) => {
    expect(versionParts(text)).toEqual(parts);
  });

  it.each<[string, string]>([
    ["v1.2.3", "1.2.3"],
    ["1..2", "1..2"],
    ["12345.678901.3.4", "1234.6789.3"],
    ["a b", ""],
  ])("typed %j keeps %j", (typed, kept) => {
    expect(cleanVersionInput(typed)).toBe(kept);
  });

  it.each<[string, VersionLevel, string | null]>([
    ["1.2", "patch", "1.2.1"],
    ["v1.2.3", "minor", "v1.3.0"],
    ["1.2.3.4", "patch", "1.2.4.0"],
    ["v2.9", "major", "v3.0"],
    ["V1", "minor", "V1.1"],
    [" 1.0.9 ", "patch", "1.0.10"],
    ["9".repeat(20), "patch", null],
    ["9".repeat(20), "major", null],
    ["99999999999999999.9", "major", "100000000000000000.0"],
    ["1.0.0-beta", "patch", null],
    ["", "patch", null],
    ["1..2", "patch", null],
  ])("%j stepped at %s", (text, level, expected) => {
    expect(nextVersion(text, level)).toBe(expected);
  });
});

describe("link names", () => {
  it.each<[string, string]>([
    ["Clean Frames", "clean-frames"],
    ["  Élan — Vital!  ", "elan-vital"],
    ["Ｆｕｌｌｗｉｄｔｈ ＵＩ", "fullwidth-ui"],
    ["Straße", "stra-e"],
    ["***", ""],
  ])("%j", (text, name) => {
    expect(linkNameOf(text)).toBe(name);
  });

  const library = "A1b2-C3d4-e5f6";
  it.each<[string, string, string[]]>([
    [
      "Clean Frames",
      library,
      ["clean-frames", "clean-frames-a1b2c3", "clean-frames-a1b2c3-2", "clean-frames-a1b2c3-3"],
    ],
    ["!!!", library, ["ui-a1b2c3", "ui-a1b2c3-a1b2c3", "ui-a1b2c3-a1b2c3-2", "ui-a1b2c3-a1b2c3-3"]],
    [
      "Explore",
      library,
      ["ui-a1b2c3", "ui-a1b2c3-a1b2c3", "ui-a1b2c3-a1b2c3-2", "ui-a1b2c3-a1b2c3-3"],
    ],
    ["ab", "", ["ui-ab", "ui-ab-2", "ui-ab-3"]],
    ["!!", "--", ["on-dri", "on-dri-2", "on-dri-3"]],
    [
      "x".repeat(70),
      library,
      [
        "x".repeat(64),
        `${"x".repeat(55)}-a1b2c3`,
        `${"x".repeat(55)}-a1b2c3-2`,
        `${"x".repeat(55)}-a1b2c3-3`,
      ],
    ],
    [
      `${"a".repeat(54)} b`,
      library,
      [
        `${"a".repeat(54)}-b`,
        `${"a".repeat(54)}-a1b2c3`,
        `${"a".repeat(54)}-a1b2c3-2`,
        `${"a".repeat(54)}-a1b2c3-3`,
      ],
    ],
  ])("candidates of %j", (name, id, expected) => {
    const candidates = linkNameCandidates(name, id);
    expect(candidates).toEqual(expected);
    for (const candidate of candidates) {
      expect(candidate).toMatch(/^[a-z0-9][a-z0-9-]{2,63}$/);
      expect(RESERVED_LINK_NAMES.has(candidate)).toBe(false);
    }
  });

  it("holds the 28 reserved words", () => {
    expect(RESERVED_LINK_NAMES.size).toBe(28);
  });
});
