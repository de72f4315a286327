/** Identifying installed AddOns: progress, what is fingerprinted and searched, jobs and the cache. */
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetCurseForgeApiKey, type InstalledAddon } from "../commands/index";
import { installFakeShell, type Handler } from "../testing/fakeShell";
import {
  buildIdentities,
  cancelIdentification,
  identificationState,
  identifyAddons,
  isIdentificationRunning,
  readIdentityCache,
  resetIdentificationJobs,
  startIdentification,
  subscribeIdentification,
  writeIdentityCache,
  type IdentifyProgress,
} from "./addonIdentity";
import { project } from "./catalogTestData";
import { resetCurseForgeCatalog, rememberProject } from "./curseForgeClient";
import { installationKey } from "../queryKeys";

const GAME = "/games/wow/_retail_";
const OTHER = "/games/wow/_classic_era_";

const addon = (directoryName: string, curseProjectId: number | null = null): InstalledAddon => ({
  name: directoryName,
  version: "1.0",
  author: null,
  dependencies: [],
  directoryName,
  tocPath: `${GAME}/Interface/AddOns/${directoryName}/${directoryName}.toc`,
  wagoId: null,
  curseProjectId,
});

/** The folder's fingerprint in these tests: its position among the letters it starts with. */
const printOf = (folder: string) => 1000 + folder.length * 31 + folder.charCodeAt(0);

type Script = {
  /** Folders the fingerprint match claims, with their project. */
  claims?: Record<string, number>;
  /** Called before each fingerprint progress message; may stop the run. */
  beforeFolder?: (folder: string, index: number) => void;
  key?: string | null;
  more?: Record<string, Handler>;
};

let shell: ReturnType<typeof installFakeShell> | null = null;
let stopped = false;
function open({ claims = {}, beforeFolder, key = "cf-key", more = {} }: Script = {}) {
  stopped = false;
  shell = installFakeShell({
    "app.curseforge_api_key": () => key,
    fingerprint_wow_addons: (args) => {
      const names = args.directoryNames as string[];
      const done: { directoryName: string; fingerprint: number }[] = [];
      for (const [i, folder] of names.entries()) {
        beforeFolder?.(folder, i);
        if (stopped) break;
        shell!.send(args.onProgress as string, {
          completed: i,
          total: names.length,
          currentDirectory: folder,
        });
        done.push({ directoryName: folder, fingerprint: printOf(folder) });
      }
      return done;
    },
    cancel_addon_fingerprint: () => {
      stopped = true;
      return null;
    },
    match_curseforge_fingerprints: () => {
      const byProject = new Map<number, string[]>();
      for (const [folder, id] of Object.entries(claims))
        byProject.set(id, [...(byProject.get(id) ?? []), folder]);
      const exactMatches = [...byProject].map(([id, folders]) => ({
        id,
        file: project(
          id,
          folders.map((f) => [f, printOf(f)]),
        ).latestFiles[0],
      }));
      return JSON.stringify({ data: { exactMatches, partialMatches: [] } });
    },
    search_curseforge_mods: () => JSON.stringify({ data: [] }),
    fetch_curseforge_mods: (args) =>
      JSON.stringify({ data: (args.modIds as number[]).map((id) => project(id, [])) }),
    ...more,
  });
  return shell;
}
const sent = (cmd: string) => shell!.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
const fingerprinted = () =>
  sent("fingerprint_wow_addons").flatMap((a) => a.directoryNames as string[]);
const searchedFolders = () =>
  sent("search_curseforge_mods")
    .map((a) => a.searchFilter as string | null)
    .filter((t): t is string => t !== null);

beforeEach(() => {
  resetCurseForgeCatalog();
  resetCurseForgeApiKey();
  resetIdentificationJobs();
});
afterEach(() => {
  shell?.remove();
  shell = null;
});

describe("identifying an installation's AddOns", () => {
  it("counts ten folders to read and three to look up: 11, then 14, ending at 14 of 14", async () => {
    const folders = [
      "Alpha",
      "Bravo",
      "Charlie",
      "Delta",
      "Echo",
      "Foxtrot",
      "Golf",
      "Hotel",
      "India",
      "Juliett",
    ];
    const claims = Object.fromEntries(folders.slice(0, 7).map((f, i) => [f, 100 + i]));
    open({ claims });
    const progress: IdentifyProgress[] = [];
    await identifyAddons(
      GAME,
      folders.map((f) => addon(f)),
      "job",
      {
        onProgress: (p) => progress.push(p),
      },
    );
    expect(progress[0]).toEqual({
      completed: 0,
      total: 11,
      currentAddon: "Reading installed AddOns",
    });
    expect(
      progress.slice(1, 11).every((p) => p.total === 11 && p.currentAddon.startsWith("Reading ")),
    ).toBe(true);
    expect(progress[1]).toEqual({ completed: 0, total: 11, currentAddon: "Reading Alpha" });
    // The three left over are searched shortest name first, equal lengths in their order.
    expect(progress.slice(11)).toEqual([
      { completed: 10, total: 14, currentAddon: "Looking up Hotel" },
      { completed: 11, total: 14, currentAddon: "Looking up India" },
      { completed: 12, total: 14, currentAddon: "Looking up Juliett" },
      { completed: 13, total: 14, currentAddon: "Looking up AddOn names" },
      { completed: 14, total: 14, currentAddon: "Done" },
    ]);
  });

  it("never reads or searches a folder whose .toc names its project, even when forced", async () => {
    open();
    await identifyAddons(GAME, [addon("Details", 61284), addon("Loose")], "job", { force: true });
    expect(fingerprinted()).toEqual(["Loose"]);
    expect(searchedFolders()).not.toContain("Details");
    expect(sent("fetch_curseforge_mods")[0]!.modIds).toEqual([61284]);
  });

  it("reads a built-in AddOn only when forced, and never searches it", async () => {
    open();
    const identities = await identifyAddons(GAME, [addon("ElvUI"), addon("ElvUI_Options")], "job");
    expect(fingerprinted()).toEqual([]);
    expect(identities.elvuioptions).toMatchObject({ name: "ElvUI", categories: ["Unit Frames"] });
    await identifyAddons(GAME, [addon("ElvUI")], "job", { force: true });
    expect(fingerprinted()).toEqual(["ElvUI"]);
    expect(sent("search_curseforge_mods")).toEqual([]);
  });

  it("keeps a cached folder's name without reading or searching it when CurseForge is down", async () => {
    writeIdentityCache(GAME, {
      bagnon: {
        directoryName: "Bagnon",
        projectId: 1592,
        name: "Bagnon",
        websiteUrl: "https://www.curseforge.com/wow/addons/bagnon",
        iconUrl: null,
        categories: ["Bags & Inventory"],
      },
    });
    open({
      more: {
        fetch_curseforge_mods: () => ({
          ok: false,
          error: { code: "requestFailed", message: "offline" },
        }),
      },
    });
    const identities = await identifyAddons(GAME, [addon("Bagnon")], "job");
    expect(fingerprinted()).toEqual([]);
    expect(sent("search_curseforge_mods")).toEqual([]);
    expect(identities.bagnon).toMatchObject({
      projectId: 1592,
      name: "Bagnon",
      categories: ["Bags & Inventory"],
    });
    expect(readIdentityCache(GAME)).toEqual(identities);
  });

  it("without a key reads nothing and names folders from the .toc ids and the built-in tables", async () => {
    open({ key: null });
    const identities = await identifyAddons(
      GAME,
      [addon("HealBot"), addon("ElvUI"), addon("Loose")],
      "job",
    );
    expect(shell!.calls.map((c) => c.cmd)).toEqual(["app.curseforge_api_key"]);
    expect(identities.healbot).toMatchObject({ projectId: 2743, name: null });
    expect(identities.elvui).toMatchObject({ projectId: null, name: "ElvUI" });
    expect(identities.loose).toMatchObject({ projectId: null, name: null, categories: [] });
  });

  it("answers the cache unchanged when nothing is installed", async () => {
    open();
    writeIdentityCache(GAME, {});
    await expect(identifyAddons(GAME, [], "job")).resolves.toEqual({});
    expect(shell!.calls).toEqual([]);
  });
});

describe("building identities", () => {
  it.each(["Project-1234", "project-77", "  PROJECT-1  ", " "])(
    "a project named %j does not count as a name",
    (name) => {
      rememberProject({ ...project(5, [["Thing"]]), name });
      const cache = {
        thing: {
          directoryName: "Thing",
          projectId: 5,
          name: "Thing Cached",
          websiteUrl: null,
          iconUrl: null,
        },
      };
      const identities = buildIdentities([addon("Thing")], new Map(), cache);
      expect(identities.thing!.name).toBe("Thing Cached");
      expect(identities.thing!.websiteUrl).toBe("https://www.curseforge.com/wow/addons/project-5");
    },
  );

  it("ignores a cached entry of another project", () => {
    const cache = {
      thing: { directoryName: "Thing", projectId: 9, name: "Old", websiteUrl: null, iconUrl: null },
    };
    expect(buildIdentities([addon("Thing")], new Map([["thing", 5]]), cache).thing).toEqual({
      directoryName: "Thing",
      projectId: 5,
      name: null,
      websiteUrl: null,
      iconUrl: null,
      categories: [],
    });
  });
});

describe("the stored identities", () => {
  it.each<[string, string | null, string[]]>([
    ["nothing stored", null, []],
    ["text that is not JSON", "{", []],
    ["a list", "[]", []],
    [
      "entries of the wrong shape dropped, the others kept",
      JSON.stringify({
        good: { directoryName: "Good", projectId: 1, name: null, websiteUrl: null, iconUrl: null },
        old: {
          directoryName: "Old",
          projectId: null,
          name: "Old",
          websiteUrl: null,
          iconUrl: null,
          categories: ["Combat"],
        },
        nameless: { projectId: 1, name: null, websiteUrl: null, iconUrl: null },
        badId: { directoryName: "X", projectId: "1", name: null, websiteUrl: null, iconUrl: null },
        badCategories: {
          directoryName: "Y",
          projectId: null,
          name: null,
          websiteUrl: null,
          iconUrl: null,
          categories: [1],
        },
      }),
      ["good", "old"],
    ],
  ])("%s", (_name, text, keys) => {
    if (text !== null)
      window.localStorage.setItem(`ondri.addon-identity.v1:${installationKey(GAME)}`, text);
    expect(Object.keys(readIdentityCache(GAME))).toEqual(keys);
  });
});

describe("identification jobs", () => {
  it("runs one at a time: a second start of the same installation shares the first", async () => {
    open();
    const changes: string[] = [];
    const stop = subscribeIdentification(() =>
      changes.push(identificationState(installationKey(GAME)).status),
    );
    const first = startIdentification(GAME, [addon("Alpha")]);
    const again = startIdentification(GAME, [addon("Other")]);
    expect(again).toBe(first);
    expect(isIdentificationRunning(GAME)).toBe(true);
    expect(identificationState(installationKey(GAME)).progress).toEqual({
      completed: 0,
      total: 2,
      currentAddon: "Reading installed AddOns",
    });
    await first;
    stop();
    expect(fingerprinted()).toEqual(["Alpha"]);
    expect(changes[0]).toBe("running");
    expect(changes.at(-1)).toBe("completed");
    expect(isIdentificationRunning(GAME)).toBe(false);
  });

  it("tells its listeners of a burst of progress a few times, and of its end at once", async () => {
    open();
    const key = installationKey(GAME);
    const seen: (string | undefined)[] = [];
    const stop = subscribeIdentification(() => {
      const state = identificationState(key);
      seen.push(state.status === "running" ? state.progress?.currentAddon : state.status);
    });
    const folders = Array.from({ length: 300 }, (_, i) => addon(`Folder${i}`));
    await startIdentification(GAME, folders);
    stop();
    // Every one of 300 folders read and 300 looked up reports its progress; each report used to
    // redraw what shows the job.
    expect(seen.length).toBeLessThan(60);
    expect(seen[0]).toBe("Reading installed AddOns");
    expect(seen.at(-1)).toBe("completed");
  });

  it("makes a second installation wait for the first", async () => {
    const order: string[] = [];
    open({ beforeFolder: (folder) => order.push(folder) });
    const first = startIdentification(GAME, [addon("Alpha"), addon("Bravo")]);
    const second = startIdentification(OTHER, [addon("Classic")]);
    await Promise.all([first, second]);
    expect(order).toEqual(["Alpha", "Bravo", "Classic"]);
    expect(sent("fingerprint_wow_addons").map((a) => a.jobKey)).toEqual([
      installationKey(GAME),
      installationKey(OTHER),
    ]);
  });

  it("stops a running job in its reading phase and leaves the name searches for a later run", async () => {
    const key = installationKey(GAME);
    open({
      beforeFolder: (_folder, i) => {
        if (i === 1) cancelIdentification(GAME);
      },
    });
    const job = startIdentification(
      GAME,
      ["Alpha", "Bravo", "Charlie"].map((f) => addon(f)),
    );
    let sawStopping = false;
    // What the state said after "Stopping" and before the end: nothing else.
    const stoppingAfter: string[] = [];
    const stop = subscribeIdentification(() => {
      const text = identificationState(key).progress?.currentAddon;
      if (text === "Stopping") sawStopping = true;
      else if (sawStopping && text !== undefined) stoppingAfter.push(text);
    });
    await job;
    stop();
    expect(sawStopping).toBe(true);
    expect(stoppingAfter).toEqual([]);
    expect(sent("cancel_addon_fingerprint")).toEqual([{ jobKey: key }]);
    expect(identificationState(key).status).toBe("completed");
    // The searches wait for the next run; what was learnt so far is still stored.
    expect(searchedFolders()).toEqual([]);
    expect(Object.keys(readIdentityCache(GAME)).sort()).toEqual(["alpha", "bravo", "charlie"]);
  });

  it("stops a running job between name searches", async () => {
    const key = installationKey(GAME);
    let searches = 0;
    open({
      more: {
        search_curseforge_mods: () => {
          searches += 1;
          if (searches === 2) cancelIdentification(GAME);
          return JSON.stringify({ data: [] });
        },
      },
    });
    await startIdentification(
      GAME,
      ["Alpha", "Bravo", "Charlie", "Delta"].map((f) => addon(f)),
    );
    const firstFolder = sent("search_curseforge_mods").map((a) => a.slug ?? a.searchFilter);
    expect(identificationState(key).status).toBe("completed");
    // The folder being searched when Stop came finishes its tries; no other folder is searched.
    expect(new Set(firstFolder.map((t) => String(t).toLowerCase().slice(0, 4)))).toEqual(
      new Set(["alph"]),
    );
  });

  it("completes a stopped job still in the queue at once with the cached identities", async () => {
    open();
    writeIdentityCache(OTHER, {
      classic: {
        directoryName: "Classic",
        projectId: null,
        name: "Classic",
        websiteUrl: null,
        iconUrl: null,
      },
    });
    const first = startIdentification(GAME, [addon("Alpha")]);
    const second = startIdentification(OTHER, [addon("Classic")]);
    cancelIdentification(OTHER);
    await first;
    await expect(second).resolves.toEqual(readIdentityCache(OTHER));
    expect(fingerprinted()).toEqual(["Alpha"]);
    expect(identificationState(installationKey(OTHER))).toMatchObject({
      status: "completed",
      progress: null,
    });
  });

  it("fails when the result cannot be stored, and the next job still runs", async () => {
    open();
    const full = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("The quota has been exceeded.");
    });
    try {
      await expect(startIdentification(GAME, [addon("Alpha")])).rejects.toThrow(
        "The quota has been exceeded.",
      );
    } finally {
      full.mockRestore();
    }
    expect(identificationState(installationKey(GAME))).toMatchObject({
      status: "failed",
      progress: null,
    });
    await expect(startIdentification(GAME, [addon("Alpha")])).resolves.toHaveProperty("alpha");
  });
});
