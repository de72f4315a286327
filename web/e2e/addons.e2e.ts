/**
 * The AddOns & Settings page in the real window, on fixture installations: the AddOns grouped as
 * the scan and the identification say, identified against a loopback CurseForge (names, a shared
 * project's folders together, an icon from the media host), the Settings tab with the accounts
 * and characters of the WTF folder, an installation of 300 AddOns without a CurseForge key, and
 * the widest and the deepest fingerprint answers a batch admits, read a slice at a time without
 * holding the window or taking the web process past its bound.
 */
import { spawn, execFileSync, type ChildProcessWithoutNullStreams } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { readFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { deflateSync } from "node:zlib";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { App, buildDir, makeFixture, sleep, waitFor, WORK_MS } from "./harness";

/** The loopback https stand-in, answering CurseForge's API with what the test scripts. */
class CurseForgeStandin {
  readonly lines: Record<string, unknown>[] = [];
  private constructor(
    private readonly child: ChildProcessWithoutNullStreams,
    readonly folder: string,
    readonly baseUrl: string,
    readonly caFile: string,
  ) {}

  static async start(): Promise<CurseForgeStandin> {
    const folder = mkdtempSync(join(tmpdir(), "ondri-cf-"));
    const child = spawn(join(buildDir(), "ondri-standin"), [join(folder, "objects")], {
      stdio: ["pipe", "pipe", "pipe"],
    });
    const lines: Record<string, unknown>[] = [];
    createInterface({ input: child.stdout }).on("line", (line) => {
      try {
        lines.push(JSON.parse(line) as Record<string, unknown>);
      } catch {
        // Not one of its JSON lines.
      }
    });
    const head = await waitFor("the stand-in's address", () => lines.find((l) => "baseUrl" in l));
    const standin = new CurseForgeStandin(
      child,
      folder,
      head.baseUrl as string,
      head.caFile as string,
    );
    (standin as { lines: Record<string, unknown>[] }).lines = lines;
    return standin;
  }

  /** Answers the next `method path` with `status` and `body` as JSON. */
  async script(method: string, path: string, status: number, body: unknown): Promise<void> {
    const file = join(this.folder, `answer-${this.lines.length}-${Math.random()}.json`);
    writeFileSync(file, JSON.stringify(body));
    const before = this.lines.filter((l) => "scripted" in l).length;
    this.child.stdin.write(`script ${method} ${path} ${status} ${file}\n`);
    await waitFor(
      "the scripted answer",
      () => this.lines.filter((l) => "scripted" in l).length > before,
    );
  }

  async serve(path: string, bytes: Buffer): Promise<void> {
    const file = join(this.folder, `served-${Math.random()}`);
    writeFileSync(file, bytes);
    const before = this.lines.filter((l) => "served" in l).length;
    this.child.stdin.write(`serve ${path} ${file}\n`);
    await waitFor("the served file", () => this.lines.filter((l) => "served" in l).length > before);
  }

  requests(): { method: string; target: string; headers: [string, string][] }[] {
    return this.lines.filter((l) => "method" in l) as never;
  }

  stop(): void {
    this.child.stdin.end("quit\n");
    this.child.kill("SIGTERM");
    rmSync(this.folder, { recursive: true, force: true });
  }
}

/** A 16×16 PNG of one colour. */
function png(rgb: [number, number, number]): Buffer {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf: Buffer) => {
    let c = 0xffffffff;
    for (const b of buf) c = crcTable[(c ^ b) & 0xff]! ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type: string, data: Buffer) => {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
    const sum = Buffer.alloc(4);
    sum.writeUInt32BE(crc(body));
    return Buffer.concat([length, body, sum]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(16, 0);
  header.writeUInt32BE(16, 4);
  header[8] = 8;
  header[9] = 2;
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array(16).fill(rgb).flat())]);
  const pixels = Buffer.concat(Array(16).fill(row) as Buffer[]);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(pixels)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

/** What the core fingerprints for these folders, through the real dispatcher. */
function fingerprints(gamePath: string, folders: string[]): Record<string, number> {
  const out = execFileSync(join(buildDir(), "ondri-invoke"), [
    "fingerprint_wow_addons",
    JSON.stringify({ gamePath, directoryNames: folders, jobKey: "e2e", onProgress: "__channel:1" }),
  ]).toString();
  const answer = JSON.parse(out.slice(0, out.indexOf("\n") + 1 || undefined).trim()) as {
    directoryName: string;
    fingerprint: number;
  }[];
  return Object.fromEntries(answer.map((a) => [a.directoryName, a.fingerprint]));
}

function settingsFile(data: string, gamePath: string): void {
  mkdirSync(data, { recursive: true });
  writeFileSync(
    join(data, "ondri-settings.json"),
    JSON.stringify({
      wowInstallationState: {
        installations: [{ gamePath, version: "11.0.2.56819", type: "retail" }],
        selectedGamePath: gamePath,
        lastDetectedAt: null,
        selectedAccountName: null,
        selectedRealmName: null,
        selectedCharacterName: null,
      },
    }),
  );
}

async function shots(app: App, name: string): Promise<void> {
  await app.session.screenshots(app.folders.artifacts, name);
  await app.session.setWindowSize(1280, 800);
}

/**
 * Every row's name and text, in list order. The list draws only the rows near its view, so it is
 * scrolled to each row not drawn yet, waiting until it is, and then back where it was.
 */
const listRows = (app: App) =>
  app.session.executeAsync<{ name: string; text: string }[]>(async () => {
    const list = document.querySelector<HTMLElement>(".addon-list");
    if (!list) return [];
    let scroller: HTMLElement | null = list.parentElement;
    while (scroller && !/^(auto|scroll)$/.test(getComputedStyle(scroller).overflowY))
      scroller = scroller.parentElement;
    const view = scroller ?? (document.scrollingElement as HTMLElement);
    // A frame, or a moment when the view draws none, so the deadline below always holds.
    const frame = () =>
      new Promise((resolve) => {
        requestAnimationFrame(resolve);
        setTimeout(resolve, 50);
      });
    const names: { name: string; text: string }[] = [];
    const collect = () => {
      for (const row of list.querySelectorAll<HTMLElement>(".addon-row")) {
        const at = Number(row.getAttribute("aria-posinset")) - 1;
        const name = row.querySelector(".addon-name")?.textContent ?? "";
        names[at] = { name, text: row.textContent ?? "" };
      }
    };
    const total = () => Number(list.querySelector(".addon-row")?.getAttribute("aria-setsize") ?? 0);
    const kept = view.scrollTop;
    collect();
    for (let missing = 0; missing < total(); missing++) {
      if (names[missing] !== undefined) continue;
      const row = list.querySelector<HTMLElement>(".addon-row");
      const offset = row
        ? row.getBoundingClientRect().top -
          view.getBoundingClientRect().top +
          view.scrollTop -
          (Number(row.getAttribute("aria-posinset")) - 1) * row.offsetHeight
        : 0;
      view.scrollTop = offset + missing * (row?.offsetHeight ?? 0);
      const deadline = Date.now() + 10_000;
      while (!list.querySelector(`[aria-posinset="${missing + 1}"]`) && Date.now() < deadline)
        await frame();
      collect();
      if (names[missing] === undefined) throw new Error(`row ${missing + 1} was never drawn`);
    }
    view.scrollTop = kept;
    await frame();
    return names.slice(0, total());
  });

const rowNames = async (app: App) => (await listRows(app)).map((row) => row.name);

/**
 * Waits until a row of the whole list, drawn or not, is named `name` (or, with `within`, shows
 * it anywhere: a folder not identified yet is named "<Its Title>"); answers the row's text.
 */
const waitForRow = (app: App, name: string, ms = 30_000, within = false) =>
  waitFor(
    `the row "${name}"`,
    async () =>
      (await listRows(app)).find((row) => (within ? row.text.includes(name) : row.name === name))
        ?.text,
    ms,
  );

async function openAddonsPage(app: App): Promise<void> {
  const s = app.session;
  await s.closeNotices();
  await s.click(await s.findByText("AddOns & Settings", "button"));
  await s.waitForTitle("AddOns & Settings | Ondri");
}

describe("AddOns identified against a loopback CurseForge", () => {
  let app: App;
  let cf: CurseForgeStandin;
  let game = "";
  let folders: string[] = [];

  beforeAll(async () => {
    cf = await CurseForgeStandin.start();
    app = await App.launch({
      name: "addons",
      env: {
        ONDRI_CURSEFORGE_API_KEY: "e2e-curseforge-key",
        ONDRI_CURSEFORGE_API_URL: cf.baseUrl,
        // Icons come only from the media host's own port: the stand-in's.
        ONDRI_CURSEFORGE_MEDIA_HOST: new URL(cf.baseUrl).host,
        ONDRI_TEST_CA_FILE: cf.caFile,
      },
      prepare: async (f) => {
        makeFixture(join(f.root, "wow"), [
          "--accounts",
          "2",
          "--characters",
          "2",
          "--addons",
          "60",
        ]);
        game = join(f.root, "wow/World of Warcraft/_retail_");
        folders = readdirSync(join(game, "Interface/AddOns"));
        const prints = fingerprints(game, ["DBM-Core", "DBM-StatusBarTimers"]);
        const dbmFile = {
          id: 1,
          fileDate: "2025-05-01T00:00:00Z",
          modules: [
            { name: "DBM-Core", fingerprint: prints["DBM-Core"] },
            { name: "DBM-StatusBarTimers", fingerprint: prints["DBM-StatusBarTimers"] },
          ],
        };
        await cf.script("POST", "/v1/fingerprints/1", 200, {
          data: { exactMatches: [{ id: 3358, file: dbmFile }], partialMatches: [] },
        });
        await cf.serve("/icons/dbm.png", png([230, 120, 20]));
        await cf.script("POST", "/v1/mods", 200, {
          data: [
            {
              id: 3358,
              name: "Deadly Boss Mods",
              slug: "deadly-boss-mods",
              links: { websiteUrl: "https://www.curseforge.com/wow/addons/deadly-boss-mods" },
              logo: { thumbnailUrl: `${cf.baseUrl}/icons/dbm.png` },
              categories: [{ name: "Boss Encounters" }],
              latestFiles: [dbmFile],
            },
            {
              id: 61284,
              name: "Details! Damage Meter",
              slug: "details",
              links: { websiteUrl: "https://www.curseforge.com/wow/addons/details" },
              logo: null,
              categories: [{ name: "Damage Meters" }],
              latestFiles: [],
            },
          ],
        });
        settingsFile(f.data, game);
      },
    });
  });
  afterAll(async () => {
    await app?.stop();
    cf?.stop();
  });

  it("lists the AddOns grouped by project, named and iconed from CurseForge", async () => {
    await openAddonsPage(app);
    const s = app.session;
    // Identifying makes a few hundred requests one after another: real work on a loaded machine.
    expect(await waitForRow(app, "Deadly Boss Mods", WORK_MS)).toContain(
      "2 folders: DBM-Core, DBM-StatusBarTimers",
    );
    await waitForRow(app, "Details! Damage Meter");
    // Every folder is listed once: one row per package, the two DBM folders in one.
    const names = await rowNames(app);
    expect(names).toHaveLength(folders.length - 1);
    expect(names.filter((n) => n === "Deadly Boss Mods")).toHaveLength(1);
    // The icon came through the core's cache from the media host, and the page shows it from
    // the cached file.
    await waitFor("the DBM icon", () =>
      s.execute<boolean>(() =>
        [...document.querySelectorAll(".addon-row")].some((row) => {
          const img = row.querySelector("img");
          return (
            !!row.textContent?.includes("Deadly Boss Mods") &&
            (img?.getAttribute("src") ?? "").startsWith("/addon-icons/") &&
            !!img?.complete &&
            img.naturalWidth > 0
          );
        }),
      ),
    );
    expect(readdirSync(join(app.folders.program, "addon-icons"))).toHaveLength(1);
    // The key went to CurseForge with each request, and nowhere else.
    const requests = cf.requests();
    const match = requests.find((r) => r.target === "/v1/fingerprints/1");
    expect(match?.headers).toContainEqual(["x-api-key", "e2e-curseforge-key"]);
    expect(requests.some((r) => r.target.startsWith("/v1/mods/search?"))).toBe(true);
    await s.waitForText("Identify AddOns", WORK_MS);
    await shots(app, "addons-identified");
  });

  it("identifies again with progress, keeping the names it learnt", async () => {
    const s = app.session;
    await s.click(await s.waitForByText("Identify AddOns", "button", WORK_MS));
    const caught = await s
      .waitForText("Looking up", 10_000)
      .then(() => true)
      .catch(() => false);
    if (caught) await shots(app, "addons-identifying");
    await s.waitForText("Identify AddOns", WORK_MS);
    await waitForRow(app, "Deadly Boss Mods");
    expect((await rowNames(app)).filter((n) => n === "Deadly Boss Mods")).toHaveLength(1);
  });

  it("filters the list", async () => {
    const s = app.session;
    await s.type('input[aria-label="Filter AddOns"]', "dbm");
    await waitFor("the filtered list", async () => (await rowNames(app)).length === 1);
    expect(await rowNames(app)).toEqual(["Deadly Boss Mods"]);
    await shots(app, "addons-filtered");
    await s.clear('input[aria-label="Filter AddOns"]');
  });

  it("shows the accounts, realms and characters on the Settings tab, and keeps the tab", async () => {
    const s = app.session;
    await s.click(await s.find('[role="tab"]:nth-child(2)'));
    await s.waitForText("2 accounts");
    const accounts = readdirSync(join(game, "WTF/Account")).filter((a) => a !== "SavedVariables");
    for (const account of accounts) await s.waitForText(account);
    await shots(app, "addons-settings");
    // A character opens onto its files.
    await s.click(await s.find(".settings-character summary"));
    await s.waitForText("Game settings of this character");
    await shots(app, "addons-settings-character");
    // Away and back: the tab is kept.
    await s.click(await s.findByText("Home", "button"));
    await s.waitForTitle("Home | Ondri");
    await s.click(await s.findByText("AddOns & Settings", "button"));
    await s.waitForText("2 accounts");
    expect(
      await s.execute<boolean>(() => document.querySelector(".addons-settings-tab") !== null),
    ).toBe(true);
  });

  it("reads the installation again with Refresh, seeing an AddOn added meanwhile", async () => {
    const s = app.session;
    const added = join(game, "Interface/AddOns/FreshlyAdded");
    mkdirSync(added);
    writeFileSync(
      join(added, "FreshlyAdded.toc"),
      "## Interface: 110002\n## Title: Freshly Added\n",
    );
    await s.click(await s.find('[role="tab"]:nth-child(1)'));
    await s.click(await s.waitForByText("Refresh", "button", WORK_MS));
    await s.waitForText("Installation read again", WORK_MS);
    await waitForRow(app, "Freshly Added", 30_000, true);
    await shots(app, "addons-refreshed");
  });
});

describe("the page without an installation", () => {
  let app: App;
  beforeAll(async () => {
    app = await App.launch({ name: "addons-none" });
  });
  afterAll(async () => {
    await app?.stop();
  });

  it("leads to Settings", async () => {
    await openAddonsPage(app);
    await app.session.waitForText("No installation selected.");
    await shots(app, "addons-no-installation");
    await app.session.click(await app.session.findByText("Open Settings", "button"));
    await app.session.waitForTitle("Settings | Ondri");
  });
});

describe("an installation of 300 AddOns, without a CurseForge key", () => {
  let app: App;
  beforeAll(async () => {
    app = await App.launch({
      name: "addons-300",
      prepare: (f) => {
        makeFixture(join(f.root, "wow"), ["--addons", "300"]);
        settingsFile(f.data, join(f.root, "wow/World of Warcraft/_retail_"));
      },
    });
  });
  afterAll(async () => {
    await app?.stop();
  });

  it("lists them at once and stays responsive while filtering and switching tabs", async () => {
    const s = app.session;
    await openAddonsPage(app);
    await s.waitForText("CurseForge names and icons are off", 30_000);
    await waitFor("the 300 rows", async () => (await rowNames(app)).length === 300, 30_000);
    await shots(app, "addons-300");

    // How long each step takes through WebDriver, keys and clicks included (reported, not judged:
    // speed belongs in benchmarks).
    const timed = async (what: string, step: () => Promise<void>, done: () => Promise<boolean>) => {
      const started = Date.now();
      await step();
      await waitFor(what, done, 30_000, 20);
      return Date.now() - started;
    };
    const filterMs = await timed(
      "the filter",
      () => s.type('input[aria-label="Filter AddOns"]', "FixtureAddon12"),
      async () => (await rowNames(app)).length === 10,
    );
    const tabMs = await timed(
      "the Settings tab",
      async () => s.click(await s.find('[role="tab"]:nth-child(2)')),
      () =>
        s.execute<boolean>(
          () =>
            document.querySelector('[role="tabpanel"][aria-label="Settings"]:not([hidden])') !==
            null,
        ),
    );
    const backMs = await timed(
      "the AddOns tab",
      async () => s.click(await s.find('[role="tab"]:nth-child(1)')),
      () =>
        s.execute<boolean>(
          () =>
            document.querySelector('[role="tabpanel"][aria-label="AddOns"]:not([hidden])') !== null,
        ),
    );
    console.log(
      `300 AddOns: filter ${filterMs} ms, Settings tab ${tabMs} ms, AddOns tab ${backMs} ms`,
    );
  });
});

/** The web processes the program started (WebKit's web process, by its name). */
function webProcesses(programPid: number): string[] {
  const parentOf = (pid: string): number => {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      return Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
    } catch {
      return 0;
    }
  };
  const descends = (pid: string): boolean => {
    for (let at = Number(pid), hops = 0; at > 1 && hops < 16; at = parentOf(String(at)), hops++)
      if (at === programPid) return true;
    return false;
  };
  return readdirSync("/proc")
    .filter((name) => /^\d+$/.test(name))
    .filter((pid) => {
      try {
        return /^Name:\s*WebKitWebProces/m.test(readFileSync(`/proc/${pid}/status`, "utf8"));
      } catch {
        return false;
      }
    })
    .filter(descends);
}

/**
 * The largest proportional set size (Pss, its share of pages it shares with other processes
 * counted by the share) of the program's web processes, and its resident size, in MiB. Read
 * without blocking: the test's own replies from the window are timed meanwhile.
 */
async function webProcessMemory(pids: string[]): Promise<{ pss: number; rss: number }> {
  let largest = { pss: 0, rss: 0 };
  for (const pid of pids) {
    try {
      const rollup = await readFile(`/proc/${pid}/smaps_rollup`, "utf8");
      const pss = Number(/^Pss:\s*(\d+)/m.exec(rollup)?.[1] ?? 0) / 1024;
      const rss = Number(/^Rss:\s*(\d+)/m.exec(rollup)?.[1] ?? 0) / 1024;
      if (pss > largest.pss) largest = { pss, rss };
    } catch {
      // Ended meanwhile.
    }
  }
  return largest;
}

/** Reads the web processes' memory every 50 ms until stopped; answers the peaks. */
function watchWebProcessMemory(programPid: number): () => Promise<{ pss: number; rss: number }> {
  const pids = webProcesses(programPid);
  const peak = { pss: 0, rss: 0 };
  let stopped = false;
  const watching = (async () => {
    while (!stopped) {
      const now = await webProcessMemory(pids);
      peak.pss = Math.max(peak.pss, now.pss);
      peak.rss = Math.max(peak.rss, now.rss);
      await sleep(50);
    }
  })();
  return async () => {
    stopped = true;
    await watching;
    return peak;
  };
}

/**
 * The widest and the deepest answers a batch of 200 fingerprints admits: up to 64 KiB a
 * fingerprint, filled with matches of no folder, as many as the page admits, each either small
 * or nested as deep as the page admits (with the members' text the page asks of each level).
 */
function largestAnswer(shape: "wide" | "deep"): unknown {
  const cap = 64 * 1024 + 200 * 64 * 1024;
  let nest = "0";
  for (let level = 0; level < 58; level++) nest = `["${"q".repeat(40)}",${nest}]`;
  const pad = shape === "wide" ? `"${"p".repeat(56)}"` : nest;
  const match = (i: number) =>
    `{"id":${i},"file":{"id":${i},"fileDate":"2025-01-01T00:00:00Z","modules":[]},"pad":${pad}}`;
  const matches: string[] = [];
  for (let i = 1, size = 64; size + match(i).length + 1 < cap - 64; i++) {
    matches.push(match(i));
    size += match(i).length + 1;
  }
  return JSON.parse(`{"data":{"exactMatches":[${matches.join(",")}],"partialMatches":[]}}`);
}

/**
 * What the web process of a window with 300 AddOns may take, in MiB of Pss, while it reads the
 * largest answer, as this machine holds it: the peaks seen were 151 to 236 (resident 277 to 314),
 * as the share of the pages it shares with other processes varies with what else runs; read in a
 * worker instead, 234 to 253 (resident 299 to 319), and no quicker to answer. A bare WebKitGTK
 * window showing a trivial page takes about 150 (220 resident) by itself, the program's own
 * window with 300 AddOns and no answer about 160 (220 resident).
 */
const WEB_PROCESS_PSS_MIB = 288;

describe.each(["wide", "deep"] as const)(
  "the %s fingerprint answer CurseForge may give for a batch",
  (shape) => {
    let app: App;
    let cf: CurseForgeStandin;

    beforeAll(async () => {
      cf = await CurseForgeStandin.start();
      await cf.script("POST", "/v1/fingerprints/1", 200, largestAnswer(shape));
      app = await App.launch({
        name: `addons-${shape}-answer`,
        env: {
          ONDRI_CURSEFORGE_API_KEY: "e2e-curseforge-key",
          ONDRI_CURSEFORGE_API_URL: cf.baseUrl,
          ONDRI_CURSEFORGE_MEDIA_HOST: new URL(cf.baseUrl).host,
          ONDRI_TEST_CA_FILE: cf.caFile,
        },
        prepare: (f) => {
          makeFixture(join(f.root, "wow"), ["--addons", "300"]);
          settingsFile(f.data, join(f.root, "wow/World of Warcraft/_retail_"));
        },
      });
    });
    afterAll(async () => {
      await app?.stop();
      cf?.stop();
    });

    it("is read a slice at a time, the window answering meanwhile, within the web process's bound", async () => {
      const s = app.session;
      const pid = app.window.pid();
      const stopWatching = watchWebProcessMemory(pid);
      await openAddonsPage(app);
      const matchRequests = () =>
        cf.requests().filter((r) => r.target.startsWith("/v1/fingerprints")).length;
      await waitFor("the first fingerprint batch", () => matchRequests() >= 1, WORK_MS);
      // The window answers while the batch is read, until the next batch shows it was.
      let slowest = 0;
      await waitFor(
        "the first batch read",
        async () => {
          const asked = Date.now();
          await s.execute(() => document.title);
          slowest = Math.max(slowest, Date.now() - asked);
          return matchRequests() >= 2;
        },
        WORK_MS,
      );
      const peak = await stopWatching();
      console.log(
        `${shape} answer: web process peak Pss ${peak.pss.toFixed(0)} MiB, ` +
          `resident ${peak.rss.toFixed(0)} MiB, slowest reply ${slowest} ms`,
      );
      expect(slowest).toBeLessThan(2_000);
      expect(peak.pss).toBeGreaterThan(0);
      expect(peak.pss).toBeLessThan(WEB_PROCESS_PSS_MIB);
      // The page after identification once (the name searches of 300 folders take a while).
      if (shape === "wide")
        await waitFor(
          "the identification's end",
          async () => (await s.text("body")).includes("of 300 AddOns identified"),
          WORK_MS,
        );
      await shots(app, `addons-${shape}-answer`);
    });
  },
);
