/**
 * Reading CurseForge answers a record at a time: the records equal those of the whole answer
 * parsed at once, text that is not JSON is refused wherever it is, and the catalog reads a large
 * answer a slice at a time, the window given turns meanwhile.
 */
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { resetCurseForgeApiKey } from "../commands/index";
import { installFakeShell } from "../testing/fakeShell";
import { project } from "./catalogTestData";
import { NOT_JSON, projectRecord, readAnswer, type AnswerCommand } from "./curseForgeAnswer";
import {
  fetchProjects,
  matchFingerprints,
  projectForFolder,
  resetCurseForgeCatalog,
} from "./curseForgeClient";

const matchOf = (id: number, modules: [string, number?][], fileDate?: string) => {
  const p = project(id, modules, fileDate ? { fileDate } : {});
  return { id, file: p.latestFiles[0] };
};

describe("an answer read a record at a time", () => {
  const read = <C extends AnswerCommand>(
    command: C,
    text: string,
    batch: number[] = [],
    slice?: number,
  ) => readAnswer(command, text, 50, batch, slice ? () => Promise.resolve() : undefined, slice);

  it.each([1, 7, 256 * 1024])(
    "gives the projects of the whole answer, in slices of %i characters",
    async (slice) => {
      const projects = [project(1, [["One"], ["One_Options"]]), project(2, [['Q"uoted\\']])];
      const text = JSON.stringify({ data: [...projects, { id: "not a project" }], page: [1, 2] });
      await expect(read("fetch_curseforge_mods", text, [], slice)).resolves.toEqual(
        projects.map(projectRecord),
      );
    },
  );

  it("keeps the exact matches before the partial ones, wherever they stand in the text", async () => {
    const text = `{ "data" : { "partialMatches" : [ ${JSON.stringify(matchOf(2, [["B", 2]]))} ],
      "exactMatches" : [ ${JSON.stringify(matchOf(1, [["A", 1]]))} , ${JSON.stringify(matchOf(3, [["C", 9]]))} ] } }`;
    const records = await read("match_curseforge_fingerprints", text, [1, 2]);
    expect(records.map((r) => [r.projectId, r.hits, r.folders])).toEqual([
      [1, [1], ["a"]],
      [2, [2], ["b"]],
    ]);
  });

  it.each<[string, AnswerCommand, string, string]>([
    ["an empty list", "fetch_curseforge_mods", '{"data":[ ]}', "[]"],
    ["no partial matches", "match_curseforge_fingerprints", '{"data":{"exactMatches":[]}}', "[]"],
    [
      "null partial matches",
      "match_curseforge_fingerprints",
      '{"data":{"exactMatches":[],"partialMatches":null}}',
      "[]",
    ],
  ])("reads %s", async (_name, command, text, expected) => {
    await expect(read(command, text)).resolves.toEqual(JSON.parse(expected));
  });

  it.each<[string, AnswerCommand, string, string]>([
    ["a broken element", "fetch_curseforge_mods", '{"data":[{"id":1,}]}', NOT_JSON],
    ["an element of another list", "fetch_curseforge_mods", '{"data":[],"x":[{]}', NOT_JSON],
    ["a missing element", "fetch_curseforge_mods", '{"data":[{},,{}]}', NOT_JSON],
    ["an unclosed list", "fetch_curseforge_mods", '{"data":[{}', NOT_JSON],
    ["a broken outline", "fetch_curseforge_mods", '{"data":[{}] "x"}', NOT_JSON],
    ["two values in one element", "fetch_curseforge_mods", '{"data":[{} {}]}', NOT_JSON],
    ["not JSON before a wrong shape", "fetch_curseforge_mods", '{"items":[{]}', NOT_JSON],
    [
      "a wrong shape",
      "fetch_curseforge_mods",
      '{"data":{}}',
      "CurseForge returned an unexpected batch response.",
    ],
    [
      "only invalid projects",
      "fetch_curseforge_mods",
      '{"data":[{"id":"x"}]}',
      "CurseForge batch response did not contain valid AddOn data.",
    ],
    [
      "a search of the wrong shape",
      "search_curseforge_mods",
      '{"data":"x"}',
      "CurseForge returned an unexpected search response.",
    ],
    [
      "one invalid match",
      "match_curseforge_fingerprints",
      `{"data":{"exactMatches":[${JSON.stringify(matchOf(1, [["A", 1]]))},{"id":2}]}}`,
      "CurseForge returned an unexpected fingerprint response.",
    ],
  ])("refuses %s", async (_name, command, text, message) => {
    await expect(read(command, text, [1])).rejects.toThrow(message);
  });
});

describe("the catalog's reader", () => {
  let shell: ReturnType<typeof installFakeShell> | null = null;
  beforeEach(() => {
    resetCurseForgeCatalog();
    resetCurseForgeApiKey();
    shell = installFakeShell({
      "app.curseforge_api_key": () => "cf-key",
      fetch_curseforge_mods: () => JSON.stringify({ data: [project(5, [["Five"]])] }),
      match_curseforge_fingerprints: () =>
        JSON.stringify({ data: { exactMatches: [matchOf(6, [["Six", 66]])] } }),
    });
  });
  afterEach(() => {
    shell?.remove();
    shell = null;
    resetCurseForgeCatalog();
  });

  // A batch of 30 admits an answer of about 2 MB.
  const prints = [
    { directoryName: "Six", fingerprint: 66 },
    ...Array.from({ length: 29 }, (_, i) => ({
      directoryName: `Folder${i}`,
      fingerprint: 100 + i,
    })),
  ];

  /** How many turns the window had while the fingerprints were matched. */
  async function turnsWhileMatching(): Promise<number> {
    let turns = 0;
    let reading = true;
    const tick = () => {
      if (!reading) return;
      turns++;
      setTimeout(tick, 0);
    };
    setTimeout(tick, 0);
    await matchFingerprints(prints);
    reading = false;
    return turns;
  }

  it("reads a large answer a slice at a time, the window given turns meanwhile", async () => {
    const small = await turnsWhileMatching();
    expect(projectForFolder("Six")).toBe(6);
    resetCurseForgeCatalog();
    // About 1.6 MB of matches of none of the batch before the one of the folder: several slices.
    const filler = Array.from({ length: 1500 }, (_, i) => ({
      ...matchOf(1000 + i, [["Other", 1]]),
      pad: "p".repeat(1000),
    }));
    shell!.remove();
    resetCurseForgeApiKey();
    shell = installFakeShell({
      "app.curseforge_api_key": () => "cf-key",
      match_curseforge_fingerprints: () =>
        JSON.stringify({ data: { exactMatches: [...filler, matchOf(6, [["Six", 66]])] } }),
    });
    const large = await turnsWhileMatching();
    expect(projectForFolder("Six")).toBe(6);
    expect(large).toBeGreaterThanOrEqual(small + 6);
  });

  it("keeps the reader's refusal as the answer's error", async () => {
    shell!.remove();
    resetCurseForgeApiKey();
    shell = installFakeShell({
      "app.curseforge_api_key": () => "cf-key",
      fetch_curseforge_mods: () => "[".repeat(65) + "]".repeat(65),
    });
    await expect(fetchProjects([1])).rejects.toThrow("nested too deeply");
  });
});
