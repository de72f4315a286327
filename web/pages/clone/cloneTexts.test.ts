import { describe, expect, it } from "vitest";
import { clonePlan, hero, twink } from "../../app/testing/pages";
import {
  changedFilesLine,
  clonePercent,
  confirmQuestion,
  planTiles,
  progressLine,
  reviewHint,
  runHint,
  sourceHint,
} from "./cloneTexts";

describe("clone page texts", () => {
  it.each<[string, typeof hero | null, typeof hero | null, boolean, string]>([
    [
      "neither",
      null,
      null,
      false,
      "Pick the character whose UI you want, then the one that should get it.",
    ],
    ["no source", null, twink, false, "Pick the character whose UI you want."],
    ["no target", hero, null, false, "Pick the character that should get this UI."],
    ["two characters", hero, twink, true, "Hero (Silvermoon) → Twink (Silvermoon)"],
    ["the same one", hero, hero, false, "Both sides are the same character."],
  ])("the first step's hint with %s", (_name, source, target, distinct, hint) => {
    expect(sourceHint(source, target, distinct)).toBe(hint);
  });

  it.each([
    [
      "no plan yet",
      null,
      "Hero has no settings to copy. Log into that character once so WoW writes them.",
    ],
    [
      "no files",
      clonePlan({ characterFiles: 0, profileKeyFiles: 4 }),
      "Hero has no settings to copy. Log into that character once so WoW writes them.",
    ],
    ["account files only", clonePlan({ characterFiles: 0, accountFiles: 2 }), "Hero → Twink"],
  ])("the review hint with %s", (_name, plan, hint) => {
    expect(reviewHint(plan, "Hero", "Twink")).toBe(hint);
  });

  it("figures: files and bytes of both kinds, switched AddOns, replaced files as a warning", () => {
    const tiles = planTiles(
      clonePlan({
        characterFiles: 3,
        characterBytes: 1024,
        accountFiles: 2,
        accountBytes: 1024,
        profileKeyFiles: 0,
        overwrittenFiles: 0,
      }),
      "Hero",
      "Twink",
    );
    expect(tiles).toEqual([
      {
        value: 5,
        label: "settings files copied",
        detail: "2.0 KB · incl. account-wide",
        warn: false,
      },
      { value: 0, label: "AddOns get Hero's look", detail: "nothing to switch", warn: false },
      {
        value: 0,
        label: "of Twink's files replaced",
        detail: "the backup gets them back",
        warn: false,
      },
    ]);
    const second = planTiles(clonePlan(), "Hero", "Twink");
    expect(second.map((t) => [t.detail, t.warn])).toEqual([
      ["2.7 KB", false],
      ["switched over", false],
      ["the backup gets them back", true],
    ]);
  });

  it.each([
    [
      "one account: the switch changes files it does not copy",
      0,
      26,
      "In all 39 files change: 13 settings files copied, and 26 AddOn settings files of Twink's account switched over to the copied look.",
    ],
    ["account-wide: the switched files are among the copied", 4, 26, null],
    ["nothing to switch", 0, 0, null],
  ])("counts every file the clone changes: %s", (_name, accountFiles, profileKeyFiles, line) => {
    const plan = clonePlan({ characterFiles: 13 - accountFiles, accountFiles, profileKeyFiles });
    expect(changedFilesLine(plan, "Twink")).toBe(line);
  });

  it("counts the Edit Mode files the layout sets among the files that change", () => {
    const plan = clonePlan({ characterFiles: 10, profileKeyFiles: 10, layoutFiles: 1 });
    expect(changedFilesLine(plan, "Twink")).toBe(
      "In all 21 files change: 10 settings files copied, 10 AddOn settings files of Twink's account switched over to the copied look, and 1 Edit Mode file set to the copied layout.",
    );
    const layoutOnly = clonePlan({ characterFiles: 4, profileKeyFiles: 0, layoutFiles: 2 });
    expect(changedFilesLine(layoutOnly, "Twink")).toBe(
      "In all 6 files change: 4 settings files copied, and 2 Edit Mode files set to the copied layout.",
    );
  });

  it.each([
    [
      clonePlan({ overwrittenFiles: 7 }),
      { question: "Overwrite 7 of Twink's files?", tone: "danger" },
    ],
    [clonePlan({ overwrittenFiles: 0 }), { question: "Copy this UI onto Twink?", tone: "primary" }],
  ])("asks before starting: %#", (plan, expected) => {
    expect(confirmQuestion(plan, "Twink")).toEqual(expected);
  });

  it.each([
    [true, true, "You can leave this screen — the clone keeps running."],
    [
      false,
      true,
      "WoW is open. It will write its own copy over this when it closes — close it and clone again.",
    ],
    [false, false, "Log in as Twink whenever you like."],
  ])("the last step's hint, clone running %s, game running %s", (clone, game, hint) => {
    expect(runHint(clone, game, "Twink")).toBe(hint);
  });

  it.each([
    [Number.NaN, 0],
    [-3, 0],
    [42.5, 43],
    [100.4, 100],
    [250, 100],
  ])("percent %d shows as %d", (value, shown) => {
    expect(clonePercent(value)).toBe(shown);
  });

  it.each([
    [12, 0, 0, "12%"],
    [50, 1536, 3072, "50% · 1.5 KB of 3.0 KB"],
  ])("progress %d%% of %d/%d bytes", (percent, processed, total, line) => {
    expect(progressLine(percent, processed, total)).toBe(line);
  });
});
