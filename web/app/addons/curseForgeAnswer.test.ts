/**
 * Reading CurseForge answers a record at a time, in the worker and, without one, in the window:
 * the records equal those of the whole answer parsed at once, text that is not JSON is refused
 * wherever it is, and the catalog reads through a worker when one loads and without it otherwise.
 */
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetCurseForgeApiKey } from "../commands/index";
import { installFakeShell } from "../testing/fakeShell";
import { project } from "./catalogTestData";
import { NOT_JSON, projectRecord, readAnswer, type AnswerCommand } from "./curseForgeAnswer";
import {
  WORKER_FAILED,
  WORKER_READY,
  fetchProjects,
  matchFingerprints,
  projectById,
  projectForFolder,
  resetCurseForgeCatalog,
} from "./curseForgeClient";
import { replyTo, type ParseRequest } from "./curseForgeParseProtocol";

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

  it("answers the worker's request with the records or the reason", async () => {
    const request = (text: string): ParseRequest => ({
      id: 7,
      command: "fetch_curseforge_mods",
      text,
      results: 1,
      batch: [],
    });
    await expect(replyTo(request(JSON.stringify({ data: [project(1, [])] })))).resolves.toEqual({
      id: 7,
      ok: true,
      records: [projectRecord(project(1, []))],
    });
    await expect(replyTo(request("["))).resolves.toEqual({ id: 7, ok: false, message: NOT_JSON });
  });
});

/** A stand-in for the browser's Worker: it answers with the worker's own reply, or fails as told. */
function fakeWorkers(behaviour: "works" | "fails to load" | "cannot be made") {
  const made: { url: string; options: WorkerOptions | undefined; requests: number }[] = [];
  class FakeWorker {
    onmessage: ((event: { data: unknown }) => void) | null = null;
    onerror: ((event: { message: string; preventDefault(): void }) => void) | null = null;
    onmessageerror: (() => void) | null = null;
    private readonly entry: (typeof made)[number];
    constructor(url: URL | string, options?: WorkerOptions) {
      if (behaviour === "cannot be made") throw new Error("SecurityError");
      this.entry = { url: String(url), options, requests: 0 };
      made.push(this.entry);
      setTimeout(() => {
        if (behaviour === "fails to load")
          this.onerror?.({ message: "the script could not be loaded", preventDefault() {} });
        else this.onmessage?.({ data: { ready: true } });
      }, 0);
    }
    postMessage(request: ParseRequest): void {
      this.entry.requests++;
      if (behaviour === "works")
        void replyTo(request).then((reply) => setTimeout(() => this.onmessage?.({ data: reply })));
    }
    terminate(): void {}
  }
  vi.stubGlobal("Worker", FakeWorker);
  return made;
}

describe("the catalog's reader", () => {
  let shell: ReturnType<typeof installFakeShell> | null = null;
  const marks = () => performance.getEntriesByType("mark").map((m) => m.name);
  beforeEach(() => {
    resetCurseForgeCatalog();
    resetCurseForgeApiKey();
    performance.clearMarks();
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
    vi.unstubAllGlobals();
    resetCurseForgeCatalog();
  });

  it("reads through one worker of its own when one loads", async () => {
    const made = fakeWorkers("works");
    await fetchProjects([5]);
    await matchFingerprints([{ directoryName: "Six", fingerprint: 66 }]);
    expect(projectById(5)?.name).toBe("Project 5");
    expect(projectForFolder("Six")).toBe(6);
    expect(made).toHaveLength(1);
    expect(made[0]!.url).toMatch(/curseForgeParse\.worker\.ts/);
    expect(made[0]!.options).toEqual({ type: "module" });
    expect(made[0]!.requests).toBe(2);
    expect(marks()).toEqual([WORKER_READY]);
  });

  it.each(["fails to load", "cannot be made"] as const)(
    "reads in the window when the worker %s, then and afterwards",
    async (behaviour) => {
      const made = fakeWorkers(behaviour);
      await fetchProjects([5]);
      await matchFingerprints([{ directoryName: "Six", fingerprint: 66 }]);
      expect(projectById(5)?.name).toBe("Project 5");
      expect(projectForFolder("Six")).toBe(6);
      // One try, not one per answer.
      expect(made.length).toBeLessThanOrEqual(1);
      expect(marks()).toEqual([WORKER_FAILED]);
    },
  );

  it("keeps the worker's refusal as the answer's error", async () => {
    fakeWorkers("works");
    shell!.remove();
    resetCurseForgeApiKey();
    shell = installFakeShell({
      "app.curseforge_api_key": () => "cf-key",
      fetch_curseforge_mods: () => "[".repeat(65) + "]".repeat(65),
    });
    await expect(fetchProjects([1])).rejects.toThrow("nested too deeply");
  });
});
