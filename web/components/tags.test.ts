import { describe, expect, it } from "vitest";
import { classTags, sortTagsByVocabulary, tagColours, tagsForGame } from "./tags";

describe("which tags a game offers", () => {
  it.each<[string, string | null, boolean]>([
    ["Monk", "_classic_era_", false],
    ["Death Knight", "_anniversary_", false],
    ["Demon Hunter", "_CLASSIC_ERA_", false],
    ["Evoker", " _anniversary_ ", false],
    ["Mythic+", "_classic_era_", false],
    ["Monk", "_classic_", true],
    ["Mythic+", "_retail_", true],
    ["Warrior", "_classic_era_", true],
    ["Raiding", "_anniversary_", true],
    ["Custom", "_classic_era_", true],
    ["Monk", null, true],
  ])("%s on %s → %s", (tag, game, offered) => {
    expect(tagsForGame(tag, game)).toBe(offered);
  });

  it("the original game's class filter lacks the four later classes", () => {
    expect(classTags.filter((tag) => !tagsForGame(tag, "_classic_era_"))).toEqual([
      "Death Knight",
      "Demon Hunter",
      "Evoker",
      "Monk",
    ]);
  });
});

describe("ordering tags by the vocabulary", () => {
  it.each<[string[], string[]]>([
    [
      ["Warrior", "Raiding", "Custom"],
      ["Raiding", "Warrior", "Custom"],
    ],
    [
      ["Zeta", "DPS", "Alpha", "Mythic+"],
      ["Mythic+", "DPS", "Zeta", "Alpha"],
    ],
    [
      ["Minimal", "Healing", "Roleplay", "Death Knight"],
      ["Roleplay", "Healing", "Minimal", "Death Knight"],
    ],
    [[], []],
  ])("%j → %j", (given, ordered) => {
    expect(sortTagsByVocabulary(given)).toEqual(ordered);
  });
});

describe("tag colours", () => {
  it.each<[string, ReturnType<typeof tagColours>]>([
    [
      "Paladin",
      {
        tone: "class",
        border: "rgba(244, 140, 186, 0.45)",
        background: "rgba(244, 140, 186, 0.14)",
        text: "rgb(248, 180, 210)",
      },
    ],
    ["Raiding", { tone: "content" }],
    ["Healing", { tone: "role" }],
    ["Minimal", { tone: "neutral" }],
    ["Custom", { tone: "neutral" }],
  ])("%s", (tag, colours) => {
    expect(tagColours(tag)).toEqual(colours);
  });
});
