/** The CurseForge catalog: keys, slugs, batches and the claim rules, against a fake shell. */
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { resetCurseForgeApiKey } from "../commands/index";
import { installFakeShell, type Handler } from "../testing/fakeShell";
import {
  fetchProjects,
  folderQueries,
  matchFingerprints,
  normalizeFolderKey,
  projectById,
  projectForFolder,
  rememberProject,
  resetCurseForgeCatalog,
  searchProjectForFolder,
  slugCandidate,
  splitCamelCase,
  type CurseForgeProject,
} from "./curseForgeClient";
import { project } from "./catalogTestData";

let shell: ReturnType<typeof installFakeShell> | null = null;
const open = (handlers: Record<string, Handler>, key: unknown = "cf-key") => {
  shell = installFakeShell({ "app.curseforge_api_key": () => key, ...handlers });
  return shell;
};
const calls = (cmd: string) => shell!.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
beforeEach(() => {
  resetCurseForgeCatalog();
  resetCurseForgeApiKey();
});
afterEach(() => {
  shell?.remove();
  shell = null;
});

describe("folder keys", () => {
  it.each([
    ["ElvUI_Options", "elvuioptions"],
    ["elvui options", "elvuioptions"],
    ["|cffffaeaeDetails!|r Damage Meter", "detailsdamagemeter"],
    ["DBM-Core", "dbmcore"],
    ["|cFFabcdefX|r", "x"],
    ["|cff00ff00Green|r Thing", "greenthing"],
    ["|cffabcX", "cffabcx"], // not a colour code: seven digits
    ["Ølbrygg", "lbrygg"],
    ["", ""],
    ["---", ""],
  ])("%j → %j", (text, key) => expect(normalizeFolderKey(text)).toBe(key));
});

describe("slug candidates and the camel-case split", () => {
  it.each<[string | null, string | null]>([
    ["Details!", "details"],
    ["Deadly Boss Mods", "deadly-boss-mods"],
    ["DBM-Core", "dbm-core"],
    ["|cff1784d1ElvUI|r", "elvui"],
    ["  --Weak__Auras--  ", "weak-auras"],
    ["!!!", null],
    [null, null],
  ])("slug of %j is %j", (text, slug) => expect(slugCandidate(text)).toBe(slug));

  it.each([
    ["WeakAuras", "Weak Auras"],
    ["HTMLParser", "HTML Parser"],
    ["Bartender4", "Bartender4"],
    ["Plater2Go", "Plater2 Go"],
    ["DBM-Core", "DBM-Core"],
    ["already split", "already split"],
  ])("%s → %s", (text, split) => expect(splitCamelCase(text)).toBe(split));

  it("tries the slugs, then the title, then the folder as search terms", () => {
    expect(folderQueries("DBM-Core", "Deadly Boss Mods")).toEqual([
      { slug: "dbm-core" },
      { slug: "deadly-boss-mods" },
      { searchFilter: "Deadly Boss Mods" },
      { searchFilter: "DBM-Core" },
    ]);
    expect(folderQueries("WeakAuras", "WeakAuras")).toEqual([
      { slug: "weakauras" },
      { slug: "weak-auras" },
      { searchFilter: "WeakAuras" },
    ]);
  });
});

describe("fetching projects", () => {
  it("sends whole positive ids once and answers how many were asked for", async () => {
    open({ fetch_curseforge_mods: () => JSON.stringify({ data: [project(5, [["A"]])] }) });
    await expect(fetchProjects([5, 5, -1, 0, 2.5, 7])).resolves.toEqual({
      requested: 2,
      received: 1,
      skipped: false,
    });
    expect(calls("fetch_curseforge_mods")).toEqual([{ apiKey: "cf-key", modIds: [5, 7] }]);
    expect(projectById(5)?.name).toBe("Project 5");
  });

  it.each([
    [120, [50, 50, 20]],
    [50, [50]],
    [51, [50, 1]],
    [1, [1]],
  ])("%i ids go in batches of %j", async (count, sizes) => {
    open({ fetch_curseforge_mods: () => JSON.stringify({ data: [] }) });
    await fetchProjects(Array.from({ length: count }, (_, i) => i + 1));
    expect(calls("fetch_curseforge_mods").map((a) => (a.modIds as number[]).length)).toEqual(sizes);
  });

  it.each([
    ["no data list", { items: [] }, "CurseForge returned an unexpected batch response."],
    [
      "only invalid projects",
      { data: [{ id: "x" }] },
      "CurseForge batch response did not contain valid AddOn data.",
    ],
  ])("fails on %s", async (_name, answer, message) => {
    open({ fetch_curseforge_mods: () => JSON.stringify(answer) });
    await expect(fetchProjects([1])).rejects.toThrow(message);
  });

  it.each([
    ["nested past 64", "[".repeat(65) + "]".repeat(65), "nested too deeply"],
    ["nested sixteen million deep", "[".repeat(16_000_000), "too large to read"],
    [
      "longer than one project may be",
      JSON.stringify({ data: [{ s: "x".repeat(140_000) }] }),
      "too large",
    ],
    ["wide with tiny values", "[" + "0,".repeat(20_000) + "0]", "too large to read"],
  ])("refuses an answer %s before parsing it", async (_name, answer, message) => {
    open({ fetch_curseforge_mods: () => answer });
    await expect(fetchProjects([1])).rejects.toThrow(message);
  });

  it("lets the window draw while it looks through a large answer", async () => {
    // A wide but admitted answer for 200 fingerprints: other work runs before it is parsed.
    const matches = Array.from({ length: 200 }, (_, i) => ({ id: i + 1, n: "m".repeat(20_000) }));
    const answer = JSON.stringify({ data: { exactMatches: matches, partialMatches: [] } });
    open({ match_curseforge_fingerprints: () => answer });
    let turns = 0;
    const ticking = setInterval(() => turns++, 0);
    // Its matches name no files: the batch is refused once it is parsed.
    await matchFingerprints(
      Array.from({ length: 200 }, (_, i) => ({ directoryName: `A${i}`, fingerprint: i + 1 })),
    ).catch(() => 0);
    clearInterval(ticking);
    expect(turns).toBeGreaterThan(0);
  });

  it("fails on text that is not JSON, and keeps the command's own error", async () => {
    open({ fetch_curseforge_mods: () => "<html>" });
    await expect(fetchProjects([1])).rejects.toThrow(
      "CurseForge returned a response that is not valid JSON.",
    );
    shell!.remove();
    resetCurseForgeApiKey();
    open({
      fetch_curseforge_mods: () => ({
        ok: false,
        error: { code: "rateLimited", message: "The CurseForge API rate limit was reached." },
      }),
    });
    await expect(fetchProjects([1])).rejects.toThrow("The CurseForge API rate limit was reached.");
  });

  it("keeps the projects of earlier batches when a later one fails", async () => {
    let call = 0;
    open({
      fetch_curseforge_mods: () =>
        ++call === 1 ? JSON.stringify({ data: [project(1, [["One"]])] }) : "oops",
    });
    await expect(fetchProjects(Array.from({ length: 60 }, (_, i) => i + 1))).rejects.toThrow();
    expect(projectById(1)).not.toBeNull();
    expect(projectForFolder("One")).toBe(1);
  });

  it("is skipped without a key and outside the desktop application", async () => {
    open({}, null);
    await expect(fetchProjects([1])).resolves.toEqual({ requested: 0, received: 0, skipped: true });
    shell!.remove();
    shell = null;
    await expect(fetchProjects([1])).resolves.toEqual({ requested: 0, received: 0, skipped: true });
    await expect(searchProjectForFolder("Details", null)).resolves.toBeNull();
    await expect(matchFingerprints([{ directoryName: "A", fingerprint: 1 }])).resolves.toBe(0);
  });
});

describe("remembered projects", () => {
  it("takes the page from the slug and the icon from the logo when those are missing", () => {
    rememberProject(
      project(3, [["Three"]], {
        links: {},
        logo: { url: "https://media.forgecdn.net/logo.png" },
        categories: [{ name: "Tooltip" }, { name: "  " }, { id: 4 }],
      }),
    );
    expect(projectById(3)).toEqual({
      projectId: 3,
      name: "Project 3",
      websiteUrl: "https://www.curseforge.com/wow/addons/project-3",
      iconUrl: "https://media.forgecdn.net/logo.png",
      categories: ["Tooltip"],
    });
  });

  it("keeps the first claim of a folder", () => {
    rememberProject(project(1, [["Shared"]]));
    rememberProject(project(2, [["Shared"], ["Own"]]));
    expect(projectForFolder("shared")).toBe(1);
    expect(projectForFolder("Own")).toBe(2);
  });
});

describe("searching for a folder", () => {
  it("tries the queries in order and stops at a project shipping the folder", async () => {
    open({
      search_curseforge_mods: (args) =>
        JSON.stringify({
          data:
            args.searchFilter === "Deadly Boss Mods"
              ? [project(9, [["DBM-GUI"]]), project(3358, [["DBM-Core"], ["DBM-GUI"]])]
              : [],
        }),
    });
    await expect(searchProjectForFolder("DBM-Core", "Deadly Boss Mods")).resolves.toBe(3358);
    expect(
      calls("search_curseforge_mods").map(({ slug, searchFilter }) => ({ slug, searchFilter })),
    ).toEqual([
      { slug: "dbm-core", searchFilter: null },
      { slug: "deadly-boss-mods", searchFilter: null },
      { slug: null, searchFilter: "Deadly Boss Mods" },
    ]);
    expect(projectForFolder("DBM-Core")).toBe(3358);
  });

  it("goes on after a failed search and stops once the folder is claimed meanwhile", async () => {
    let call = 0;
    open({
      search_curseforge_mods: () => {
        call += 1;
        if (call === 1) return { ok: false, error: { code: "requestFailed", message: "down" } };
        rememberProject(project(77, [["BagBrother"]]));
        return JSON.stringify({ data: [] });
      },
    });
    await expect(searchProjectForFolder("BagBrother", null)).resolves.toBe(77);
    expect(call).toBe(2);
  });
});

describe("matching fingerprints", () => {
  const answer = (exact: unknown[], partial: unknown[] | null = []) =>
    JSON.stringify({ data: { exactMatches: exact, partialMatches: partial } });
  const match = (p: CurseForgeProject) => ({ id: p.id, file: p.latestFiles[0] });

  it.each([
    [450, [200, 200, 50]],
    [200, [200]],
    [201, [200, 1]],
  ])("%i distinct prints go in batches of %j", async (count, sizes) => {
    open({ match_curseforge_fingerprints: () => answer([]) });
    const prints = Array.from({ length: count }, (_, i) => ({
      directoryName: `F${i}`,
      fingerprint: i + 1,
    }));
    await matchFingerprints([...prints, ...prints.slice(0, 5)]);
    expect(
      calls("match_curseforge_fingerprints").map((a) => (a.fingerprints as number[]).length),
    ).toEqual(sizes);
  });

  type Case = {
    name: string;
    prints: [string, number][];
    exact: CurseForgeProject[];
    partial?: CurseForgeProject[];
    known?: [string, number][];
    claimed: number;
    table: [string, number | null][];
  };
  const cases: Case[] = [
    {
      name: "an exact match claims the folders it ships",
      prints: [
        ["DBM-Core", 11],
        ["DBM-StatusBarTimers", 12],
      ],
      exact: [
        project(3358, [
          ["DBM-Core", 11],
          ["DBM-StatusBarTimers", 12],
        ]),
      ],
      claimed: 2,
      table: [
        ["DBM-Core", 3358],
        ["DBM-StatusBarTimers", 3358],
      ],
    },
    {
      name: "two prints with one fingerprint are sent once and both claimed",
      prints: [
        ["Twin", 5],
        ["twin", 5],
      ],
      exact: [project(1, [["Twin", 5]])],
      claimed: 2,
      table: [["Twin", 1]],
    },
    {
      name: "a print whose match does not ship the folder stays unclaimed, whatever else matched",
      prints: [
        ["Lonely", 21],
        ["Other", 22],
      ],
      exact: [
        project(1, [["Elsewhere", 21]]),
        project(2, [
          ["Lonely", 99],
          ["Other", 22],
        ]),
      ],
      claimed: 1,
      table: [
        ["Lonely", null],
        ["Other", 2],
      ],
    },
    {
      name: "known ids veto another project, even on an exact match",
      prints: [["Details", 31]],
      exact: [project(400, [["Details", 31]])],
      known: [["details", 61284]],
      claimed: 0,
      table: [["Details", null]],
    },
    {
      name: "known ids let the same project through",
      prints: [["Details", 31]],
      exact: [project(61284, [["Details", 31]])],
      known: [["details", 61284]],
      claimed: 1,
      table: [["Details", 61284]],
    },
    {
      name: "a folder without a matched print takes its project's latest file",
      prints: [
        ["Core", 41],
        ["Extra", 42],
      ],
      exact: [project(8, [["Core", 41]], { fileDate: "2025-03-01T00:00:00Z" })],
      partial: [
        project(
          8,
          [
            ["Core", 41],
            ["Extra", 0],
          ],
          { fileDate: "2025-04-01T00:00:00Z" },
        ),
      ],
      claimed: 2,
      table: [
        ["Core", 8],
        ["Extra", 8],
      ],
    },
    {
      name: "an older file does not replace the newer one",
      prints: [
        ["Core", 41],
        ["Another", 43],
      ],
      exact: [
        project(
          8,
          [
            ["Core", 41],
            ["Extra", 0],
          ],
          { fileDate: "2025-04-01T00:00:00Z" },
        ),
      ],
      partial: [
        project(
          8,
          [
            ["Core", 41],
            ["Another", 0],
          ],
          { fileDate: "2025-03-01T00:00:00Z" },
        ),
      ],
      claimed: 1,
      table: [
        ["Core", 8],
        ["Another", null],
      ],
    },
  ];
  it.each(cases)("$name", async ({ prints, exact, partial = [], known = [], claimed, table }) => {
    open({
      match_curseforge_fingerprints: () => answer(exact.map(match), partial.map(match)),
    });
    const list = prints.map(([directoryName, fingerprint]) => ({ directoryName, fingerprint }));
    await expect(matchFingerprints(list, new Map(known))).resolves.toBe(claimed);
    for (const [folder, id] of table) expect(projectForFolder(folder), folder).toBe(id);
    expect(calls("match_curseforge_fingerprints")[0]!.fingerprints).toEqual([
      ...new Set(list.map((p) => p.fingerprint)),
    ]);
  });

  it("moves a folder another project claimed earlier", async () => {
    rememberProject(project(1, [["Moved"]]));
    open({ match_curseforge_fingerprints: () => answer([match(project(2, [["Moved", 7]]))]) });
    await matchFingerprints([{ directoryName: "Moved", fingerprint: 7 }]);
    expect(projectForFolder("Moved")).toBe(2);
  });

  it("fails as a whole on an answer of the wrong shape and claims nothing", async () => {
    let call = 0;
    open({
      match_curseforge_fingerprints: () =>
        ++call === 1
          ? answer([match(project(1, [["A", 1]]))])
          : JSON.stringify({ data: { exactMatches: "none" } }),
    });
    const prints = Array.from({ length: 201 }, (_, i) => ({
      directoryName: i === 0 ? "A" : `F${i}`,
      fingerprint: i + 1,
    }));
    await expect(matchFingerprints(prints)).rejects.toThrow(
      "CurseForge returned an unexpected fingerprint response.",
    );
    expect(projectForFolder("A")).toBeNull();
  });
});
