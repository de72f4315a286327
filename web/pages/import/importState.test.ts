import { describe, expect, it } from "vitest";
import { analysis } from "./fixtures";
import { defaultSelection } from "./importModel";
import {
  importReducer,
  initialImportState,
  type ImportAction,
  type ImportState,
} from "./importState";

const PACKAGE = "/home/ana/Downloads/Raid UI.ondri";
const OTHER = "/home/ana/Downloads/Other.ondri";
const hero = { accountName: "ANA#1", realmName: "Silvermoon", characterName: "Hero" };
const mapping = {
  source: { accountName: "BOB#2", realmName: null, characterName: null },
  target: { accountName: "ANA#1", realmName: null, characterName: null },
};
const listing = {
  libraryId: "l-1",
  slug: "raid-ui",
  name: "Raid UI",
  version: "2",
  versionId: null,
};
const analysed = analysis({ packagePath: PACKAGE });

/** A package on the second step, read, with a character and a mapping chosen. */
const chosen: ImportState = {
  ...initialImportState(PACKAGE, listing),
  analysis: analysed,
  analysedTarget: hero,
  selection: { ...defaultSelection(), targetCharacter: hero, profileMapping: mapping },
  resolution: "skip",
};

describe("the import wizard's state", () => {
  it("opens on the first step, or on the second with a handed-over package and its listing", () => {
    expect(initialImportState(null, null)).toMatchObject({ step: "source", packagePath: null });
    expect(initialImportState(PACKAGE, listing)).toMatchObject({
      step: "contents",
      packagePath: PACKAGE,
      listing,
      selection: defaultSelection(),
      resolution: "overwrite",
    });
  });

  it.each<[string, ImportAction, Partial<ImportState>]>([
    [
      "another package is read afresh: no analysis, listing or mapping, the character kept",
      { type: "take", packagePath: OTHER },
      {
        packagePath: OTHER,
        analysis: null,
        listing: null,
        step: "contents",
        selection: { ...chosen.selection, profileMapping: null },
      },
    ],
    [
      "another installation forgets the analysis, the character and the mapping",
      { type: "installation" },
      {
        analysis: null,
        selection: { ...chosen.selection, targetCharacter: null, profileMapping: null },
      },
    ],
    [
      "a running import is followed on the last step",
      { type: "running", jobId: "import-2" },
      { step: "run", jobId: "import-2" },
    ],
    [
      "a start keeps the analysis it was made with and follows no job yet",
      { type: "start", plan: analysed },
      { step: "run", jobId: null, startedPlan: analysed },
    ],
    [
      "another UI starts empty, keeping what no step shows",
      { type: "reset" },
      {
        step: "source",
        packagePath: null,
        analysis: null,
        listing: null,
        jobId: null,
        resolution: "overwrite",
        selection: defaultSelection(),
        startedPlan: null,
      },
    ],
  ])("%s", (_, action, change) => {
    expect(importReducer(chosen, action)).toEqual({ ...chosen, ...change });
  });

  it("takes an analysis of the package on screen, and drops one of a package no longer there", () => {
    const fresh = analysis({ packagePath: PACKAGE, newFiles: 3 });
    const answer = { type: "analysed", analysis: fresh, target: null } as const;
    expect(importReducer(chosen, { ...answer, packagePath: PACKAGE })).toMatchObject({
      analysis: fresh,
      analysedTarget: null,
    });
    expect(importReducer(chosen, { ...answer, packagePath: OTHER })).toBe(chosen);
  });

  it("keeps following the job it follows when the running one is listed", () => {
    const following = { ...chosen, jobId: "import-1" };
    expect(importReducer(following, { type: "running", jobId: "import-2" }).jobId).toBe("import-1");
  });
});
