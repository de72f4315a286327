/**
 * What a player waits for in the real window, measured against a bare WebKitGTK window
 * (MiniBrowser, the engine's own shell) in the same run, on the same private X server:
 *
 * - first paint: from asking WebDriver for the window to the first frame drawn with content;
 * - page switches: from the click on a sidebar entry to the end of the frame that shows the page
 *   (its style, layout and paint included: a task queued from the frame's animation callback runs
 *   once that frame is drawn), each page's first visit (after Home has settled) and the median of
 *   five later ones;
 *   the bare window switches between static sections of its own page;
 * - a filter keystroke on 400 AddOns (the filter typed three times): from the keystroke to the end
 *   of the frame with the filtered
 *   list; the bare window filters 400 plain rows. Its parts are reported too: the page's script
 *   (the keystroke's task and its microtasks), the wait for the frame to begin (its animation
 *   callbacks) and the frame itself (style, layout and paint, until the task queued from it runs);
 * - the steps of the Move to another PC wizard and of the UI editor (a new UI, then once a
 *   character is chosen): from the click on the footer's button to the end of the frame that shows
 *   the next step (the current step of the stepper changed), on the same installation; the bare
 *   window has no such steps, so these rows stand alone (the goal is a drawn step within 100 ms).
 *
 * - the memory of each window's web process once it has done all of the above (resident and
 *   proportional set, and its anonymous part: what the page itself allocated rather than the
 *   engine's shared libraries), and Ondri's again once it is back on Home after a full garbage
 *   collection: what the wizards leave behind.
 *
 * Run with bench/page_switch.sh BUILD_DIR; it prints one table and writes nothing else.
 */
import {
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, it } from "vitest";
import {
  App,
  Display,
  makeFixture,
  sleep,
  waitFor,
} from "../../web/e2e/harness";
import { Driver, type Session } from "../../web/e2e/harness/webdriver";
import { characters, chooseCharacter } from "../../web/e2e/flows/import";

const MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";
const VISITS = [
  "AddOns & Settings",
  "My UIs",
  "Backups",
  "History",
  "Explore",
  "Settings",
  "Home",
];
const KEYS = "auctionator";
const KEY_ROUNDS = 3;
/** Later visits are the median of this many rounds through every page. */
const LATER_ROUNDS = 5;

const median = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2
    ? sorted[mid]!
    : (sorted[mid - 1]! + sorted[mid]!) / 2;
};
const ms = (value: number) => `${value.toFixed(1)} ms`;

/** In the page: records when the first frame with content under `selector` was drawn. */
const firstFrameScript = (selector: string) => `
(() => {
  const mark = () => requestAnimationFrame(() => requestAnimationFrame(() => {
    window.__firstFrame = performance.timeOrigin + performance.now();
  }));
  const check = () => {
    const el = document.querySelector(${JSON.stringify(selector)});
    if (el && el.children.length > 0) { observer.disconnect(); mark(); }
  };
  const observer = new MutationObserver(check);
  document.addEventListener("DOMContentLoaded", () => {
    observer.observe(document.documentElement, { childList: true, subtree: true });
    check();
  });
})();`;

/** In the page: clicks the element whose text is `label` and times it until `ready` holds and that frame is drawn. */
function timedClick(label: string, readyTitle: string) {
  return new Promise<number>((resolve, reject) => {
    const target = [...document.querySelectorAll("button")].find(
      (el) => el.textContent?.trim() === label,
    ) as HTMLElement | undefined;
    if (!target) return reject(new Error(`no ${label}`));
    const start = performance.now();
    target.click();
    const deadline = start + 10_000;
    const poll = () => {
      const main =
        document.getElementById("ondri-main-content") ?? document.body;
      const shown =
        document.title === readyTitle &&
        main.querySelector(".page-loading") === null;
      // Called from a frame's animation callback: the task runs once that frame is drawn.
      if (shown) setTimeout(() => resolve(performance.now() - start), 0);
      else if (performance.now() > deadline)
        reject(
          new Error(
            `${label} did not show: ${document.title}, ${String(main.querySelector(".page-loading"))}`,
          ),
        );
      else requestAnimationFrame(poll);
    };
    requestAnimationFrame(poll);
  });
}

/**
 * In the page: clicks the footer button labelled `label` (the last such button on the page) and
 * times it until the stepper's current step is another one, the page shows no loading state and
 * that frame is drawn.
 */
function timedStep(label: string) {
  return new Promise<number>((resolve, reject) => {
    const current = () => {
      const steps = [...document.querySelectorAll(".stepper > li")];
      return steps.findIndex(
        (li) => li.getAttribute("aria-current") === "step",
      );
    };
    const target = [...document.querySelectorAll<HTMLButtonElement>("button")]
      .filter((el) => el.textContent?.trim() === label && !el.disabled)
      .pop();
    if (!target) return reject(new Error(`no enabled ${label}`));
    const before = current();
    const start = performance.now();
    target.click();
    const deadline = start + 10_000;
    const poll = () => {
      const main =
        document.getElementById("ondri-main-content") ?? document.body;
      const now = current();
      if (
        now !== before &&
        now !== -1 &&
        main.querySelector(".page-loading") === null
      )
        setTimeout(() => resolve(performance.now() - start), 0);
      else if (performance.now() > deadline)
        reject(new Error(`${label} did not change the step (still ${now})`));
      else requestAnimationFrame(poll);
    };
    requestAnimationFrame(poll);
  });
}

/** A keystroke's time, and when its script ended and the frame that drew it began (ms). */
type KeyTimes = { took: number; script: number; frame: number };

/**
 * In the page: sets the filter to `text` as a keystroke does and times it until the list or its
 * count has changed and the next frame is drawn, with the times at which its script ended and that
 * frame began; null when the keystroke changed nothing on screen.
 */
function timedKey(inputSelector: string, text: string, watched: string[]) {
  return new Promise<KeyTimes | null>((resolve, reject) => {
    const input = document.querySelector<HTMLInputElement>(inputSelector);
    const targets = watched.map((selector) => document.querySelector(selector));
    if (!input || targets.some((t) => t === null))
      return reject(new Error("no filter"));
    let changed = false;
    const observer = new MutationObserver(() => {
      changed = true;
    });
    for (const target of targets)
      observer.observe(target!, {
        subtree: true,
        childList: true,
        characterData: true,
        attributes: true,
      });
    const setter = Object.getOwnPropertyDescriptor(
      HTMLInputElement.prototype,
      "value",
    )!.set!;
    const start = performance.now();
    setter.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
    let script = performance.now() - start;
    queueMicrotask(() => {
      script = performance.now() - start;
    });
    const poll = () => {
      if (changed) {
        observer.disconnect();
        const frame = performance.now() - start;
        setTimeout(
          () => resolve({ took: performance.now() - start, script, frame }),
          0,
        );
      } else if (performance.now() - start > 2000) {
        observer.disconnect();
        resolve(null);
      } else requestAnimationFrame(poll);
    };
    requestAnimationFrame(poll);
  });
}

/** The bare window's page: seven sections to switch between, one a list of 400 rows to filter. */
function barePage(): string {
  const rows = Array.from(
    { length: 400 },
    (_, i) =>
      `<li class="row"><span class="name">AddOn ${i} ${["Auctionator", "Details", "ElvUI", "WeakAuras"][i % 4]}</span><span>by Someone</span><span>1.${i}</span></li>`,
  ).join("");
  const sections = VISITS.map(
    (name, i) =>
      `<section data-page="${name}" ${i === VISITS.length - 1 ? "" : "hidden"}><h1>${name}</h1>${
        i === 0
          ? `<input id="filter"><p id="count">400 rows</p><ul id="rows">${rows}</ul>`
          : "<p>".repeat(20)
      }</section>`,
  ).join("");
  const nav = VISITS.map(
    (name) => `<button data-to="${name}">${name}</button>`,
  ).join("");
  return `<!doctype html><html><head><meta charset="utf-8"><title>Home | Bare</title>
<style>body{font:14px sans-serif;background:#111;color:#eee} .row{display:flex;gap:12px;height:56px}</style>
<script>${firstFrameScript("main")}</script></head>
<body><nav>${nav}</nav><main id="ondri-main-content">${sections}</main>
<script>
for (const b of document.querySelectorAll("nav button")) b.addEventListener("click", () => {
  for (const s of document.querySelectorAll("section")) s.hidden = s.dataset.page !== b.dataset.to;
  document.title = b.dataset.to + " | Bare";
});
document.getElementById("filter").addEventListener("input", (e) => {
  const q = e.target.value.toLowerCase(); let n = 0;
  for (const r of document.querySelectorAll(".row")) { const on = r.textContent.toLowerCase().includes(q); r.hidden = !on; if (on) n++; }
  document.getElementById("count").textContent = n + " rows";
});
</script></body></html>`;
}

/** Resident, proportional and anonymous memory (MiB) of one process. */
type Memory = { rss: number; pss: number; anon: number };

/**
 * The web process of the windows on X display `display`, measured now: the largest, should the
 * engine keep a spare one beside it.
 */
function webProcessMemory(display: string): Memory {
  let largest: Memory | null = null;
  for (const pid of readdirSync("/proc").filter((p) => /^\d+$/.test(p))) {
    try {
      if (
        !readFileSync(`/proc/${pid}/comm`, "utf8").startsWith("WebKitWebProces")
      )
        continue;
      const env = readFileSync(`/proc/${pid}/environ`, "utf8").split("\0");
      if (!env.includes(`DISPLAY=${display}`)) continue;
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
      const mib = (key: string) =>
        Number(new RegExp(`^${key}:\\s+(\\d+)`, "m").exec(rollup)?.[1] ?? 0) /
        1024;
      const memory = {
        rss: mib("Rss"),
        pss: mib("Pss"),
        anon: mib("Anonymous"),
      };
      if (largest === null || memory.rss > largest.rss) largest = memory;
    } catch {
      // Ended meanwhile, or not ours to read.
    }
  }
  if (largest === null) throw new Error(`no web process on ${display}`);
  return largest;
}

type Figures = {
  firstPaint: number;
  first: Record<string, number>;
  later: Record<string, number>;
  keystroke: number;
  /** The keystroke's parts (medians): its script, the wait for the frame, the frame. */
  keyParts: [number, number, number];
  keys: number;
};

async function measure(
  session: Session,
  requested: number,
  titleOf: (label: string) => string,
  filter: { input: string; watched: string[]; open: () => Promise<void> },
): Promise<Figures> {
  const firstFrame = await waitFor(
    "the first frame",
    () =>
      session
        .execute<number | null>(
          () => (window as { __firstFrame?: number }).__firstFrame ?? null,
        )
        .then((v) => v ?? undefined),
    60_000,
  );
  // Home settles and the other pages' code arrives, as a player who looks at Home first.
  await sleep(3000);
  const first: Record<string, number> = {};
  const laterRounds: Record<string, number[]> = {};
  for (let round = 0; round <= LATER_ROUNDS; round++)
    for (const label of VISITS) {
      const took = await session.executeAsync<number>(
        timedClick,
        label,
        titleOf(label),
      );
      if (round === 0) first[label] = took;
      else (laterRounds[label] ??= []).push(took);
      await sleep(200);
    }
  const later = Object.fromEntries(
    Object.entries(laterRounds).map(([label, took]) => [label, median(took)]),
  );
  await filter.open();
  const keys: number[] = [];
  const parts: [number[], number[], number[]] = [[], [], []];
  // Typed KEY_ROUNDS times, the filter cleared between (that keystroke not counted): only the
  // first few letters change the list, and a median of three says little on a busy machine.
  for (let round = 0; round < KEY_ROUNDS; round++) {
    for (let n = 1; n <= KEYS.length; n++) {
      const took = await session.executeAsync<KeyTimes | null>(
        timedKey,
        filter.input,
        KEYS.slice(0, n),
        filter.watched,
      );
      if (took !== null) {
        keys.push(took.took);
        parts[0].push(took.script);
        parts[1].push(took.frame - took.script);
        parts[2].push(took.took - took.frame);
      }
      await sleep(150);
    }
    await session.executeAsync<KeyTimes | null>(
      timedKey,
      filter.input,
      "",
      filter.watched,
    );
    await sleep(300);
  }
  if (keys.length === 0)
    throw new Error(`typing "${KEYS}" changed nothing on screen`);
  return {
    firstPaint: firstFrame - requested,
    first,
    later,
    keystroke: median(keys),
    keyParts: [median(parts[0]), median(parts[1]), median(parts[2])],
    keys: keys.length,
  };
}

/** Rounds through each wizard's steps, forward and back; the first round is reported apart. */
const STEP_ROUNDS = 4;

/** Each step's time on the first pass and the median of the later ones. */
type StepFigures = { label: string; first: number; later: number }[];

/** Goes forward through `forward` and back through `back` (footer labels) STEP_ROUNDS times. */
async function walkSteps(
  session: Session,
  name: string,
  forward: string[],
  back: string[],
  from = 1,
): Promise<StepFigures> {
  const steps = [
    ...forward.map((label, i) => ({
      label,
      what: `${name}, step ${from + i} → ${from + i + 1}`,
    })),
    ...back.map((label, i) => ({
      label,
      what: `${name}, step ${from + forward.length - i} → ${from + forward.length - i - 1}`,
    })),
  ];
  const took: number[][] = steps.map(() => []);
  for (let round = 0; round < STEP_ROUNDS; round++)
    for (const [i, step] of steps.entries()) {
      took[i]!.push(await session.executeAsync<number>(timedStep, step.label));
      await sleep(200);
    }
  return steps.map((step, i) => ({
    label: step.what,
    first: took[i]![0]!,
    later: median(took[i]!.slice(1)),
  }));
}

/** The Move to another PC wizard and a new UI in the editor, each opened from My UIs. */
async function measureWizards(
  app: App,
  gamePath: string,
): Promise<StepFigures> {
  const s = app.session;
  const out: StepFigures = [];
  await s.executeAsync<number>(timedClick, "My UIs", "My UIs | Ondri");
  await sleep(500);
  const opened = await s.executeAsync<number>(
    timedClick,
    "Move to another PC",
    "Move to another PC | Ondri",
  );
  out.push({ label: "Move to another PC, opened", first: opened, later: NaN });
  await waitFor(
    "the installation read in the wizard",
    () =>
      s.execute<boolean>(() =>
        [
          ...document.querySelectorAll<HTMLButtonElement>(
            ".wizard-footer button",
          ),
        ].some((b) => b.textContent?.trim() === "Continue" && !b.disabled),
      ),
    120_000,
  );
  await sleep(500);
  out.push(
    ...(await walkSteps(
      s,
      "Move to another PC",
      ["Continue", "Continue"],
      ["Back", "Back"],
    )),
  );

  await s.executeAsync<number>(timedClick, "My UIs", "My UIs | Ondri");
  await sleep(500);
  const editor = await s.executeAsync<number>(
    timedClick,
    "New UI",
    "New UI | Ondri",
  );
  out.push({ label: "UI editor (new UI), opened", first: editor, later: NaN });
  await s.waitFor('input[aria-label="Name"]');
  await s.execute(() => {
    const input = document.querySelector<HTMLInputElement>(
      'input[aria-label="Name"]',
    )!;
    Object.getOwnPropertyDescriptor(
      HTMLInputElement.prototype,
      "value",
    )!.set!.call(input, "Bench UI");
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
  await sleep(500);
  out.push(
    ...(await walkSteps(
      s,
      "UI editor",
      ["Next", "Next", "Next"],
      ["Back", "Back", "Back"],
    )),
  );

  // The same steps once a character is chosen: the settings step says what that character has
  // switched off and the review what changed since, both from the character's AddOn list.
  await s.executeAsync<number>(timedStep, "Next");
  await chooseCharacter(app, "Character", characters(gamePath)[0]!);
  await waitFor(
    "the character's AddOn list read",
    async () =>
      !(await s.execute<string>(() => document.body.innerText)).includes(
        "AddOn list…",
      ),
    60_000,
  );
  await sleep(500);
  out.push(
    ...(await walkSteps(
      s,
      "UI editor, a character",
      ["Next", "Next"],
      ["Back", "Back"],
      2,
    )),
  );
  return out;
}

const rows: string[] = [];
afterAll(() => {
  console.log(["", ...rows].join("\n"));
});

it("times first paint, page switches and a filter keystroke against a bare WebKitGTK window", async () => {
  // The bare window first, on its own X server.
  const root = mkdtempSync(join(tmpdir(), "ondri-bench-"));
  const page = join(root, "bare.html");
  writeFileSync(page, barePage());
  mkdirSync(join(root, "home"), { recursive: true });
  const bareRequested = Date.now();
  const display = await Display.start(root);
  const driver = await Driver.start(
    { ...display.env(), HOME: join(root, "home"), NO_AT_BRIDGE: "1" },
    join(root, "driver.log"),
  );
  let bare: Figures;
  let bareMemory: Memory;
  try {
    const session = await driver.session(MINIBROWSER, []);
    await session.navigate(`file://${page}`);
    bare = await measure(session, bareRequested, (label) => `${label} | Bare`, {
      input: "#filter",
      watched: ["#rows", "#count"],
      open: async () => {
        await session.executeAsync<number>(
          timedClick,
          VISITS[0]!,
          `${VISITS[0]} | Bare`,
        );
      },
    });
    bareMemory = webProcessMemory(display.name);
    await session.end();
  } finally {
    await driver.stop();
    await display.stop();
    rmSync(root, { recursive: true, force: true });
  }

  // Ondri, on an installation of 160 characters (2 accounts of 2 realms of 40) and 400 AddOns,
  // built before the clock starts.
  const ondriRoot = mkdtempSync(join(tmpdir(), "ondri-bench-"));
  const home = join(ondriRoot, "home");
  const prefix = join(
    home,
    ".local/share/wineprefixes/battle.net/drive_c/Program Files (x86)",
  );
  makeFixture(prefix, [
    "--accounts",
    "2",
    "--characters",
    "40",
    "--addons",
    "400",
  ]);
  const gamePath = join(prefix, "World of Warcraft/_retail_");
  const data = join(home, ".local/share/app.ondri.desktop");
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
  const requested = Date.now();
  const app = await App.launch({
    name: "bench",
    root: ondriRoot,
    initScript: firstFrameScript("#root"),
  });
  let ondri: Figures;
  let wizard: StepFigures;
  let ondriMemory: Memory;
  let ondriHomeMemory: Memory;
  try {
    await app.session.waitForText("Welcome to Ondri!", 60_000);
    await waitFor(
      "the start-up refresh to end",
      async () =>
        !(
          await app.session.execute<string>(() => document.body.innerText)
        ).includes("Refreshing"),
      120_000,
    );
    ondri = await measure(
      app.session,
      requested,
      (label) => `${label} | Ondri`,
      {
        input: 'input[aria-label="Filter AddOns"]',
        watched: [".addons-count", ".addon-list"],
        open: async () => {
          await app.session.executeAsync<number>(
            timedClick,
            "AddOns & Settings",
            "AddOns & Settings | Ondri",
          );
          await app.session.waitFor('input[aria-label="Filter AddOns"]');
        },
      },
    );
    wizard = await measureWizards(app, gamePath);
    ondriMemory = webProcessMemory(app.display.name);
    // What stays once the wizards are left: back on Home, after a full collection.
    await app.session.executeAsync<number>(timedClick, "Home", "Home | Ondri");
    await sleep(2000);
    await app.collectGarbage();
    await sleep(1000);
    ondriHomeMemory = webProcessMemory(app.display.name);
    const shown = /main page was shown.*?(\d+) ms/.exec(app.log());
    if (shown)
      rows.push(
        `(the program's own log: main page shown ${shown[1]} ms after its start)`,
      );
  } finally {
    await app.stop();
  }

  const line = (what: string, o: number, b: number) =>
    rows.push(`${what.padEnd(34)} ${ms(o).padStart(10)} ${ms(b).padStart(10)}`);
  rows.unshift(
    `${"".padEnd(34)} ${"Ondri".padStart(10)} ${"bare".padStart(10)}`,
  );
  rows.unshift(
    `load: ${(await import("node:fs")).readFileSync("/proc/loadavg", "utf8").trim()}`,
  );
  rows.push(
    "(first paint counts from starting the X server, WebDriver and the window to the first frame with content)",
  );
  line("first paint", ondri.firstPaint, bare.firstPaint);
  for (const label of VISITS)
    line(`${label}, first visit`, ondri.first[label]!, bare.first[label]!);
  for (const label of VISITS)
    line(`${label}, later visits`, ondri.later[label]!, bare.later[label]!);
  line(
    "filter keystroke, 400 AddOns (median)",
    ondri.keystroke,
    bare.keystroke,
  );
  const partNames = ["script", "wait for the frame", "frame"];
  partNames.forEach((name, i) =>
    line(`  its ${name} (median)`, ondri.keyParts[i]!, bare.keyParts[i]!),
  );
  rows.push(
    `(keystrokes of "${KEYS}" that changed the list: Ondri ${ondri.keys}, bare ${bare.keys})`,
  );
  rows.push(
    `${"wizard steps (Ondri alone)".padEnd(34)} ${"first".padStart(10)} ${"later".padStart(10)}`,
  );
  for (const step of wizard)
    rows.push(
      `${step.label.padEnd(34)} ${ms(step.first).padStart(10)} ${(Number.isNaN(step.later) ? "" : ms(step.later)).padStart(10)}`,
    );
  rows.push(
    `(later: the median of ${STEP_ROUNDS - 1} more rounds forward and back)`,
  );
  const mib = (value: number) => `${value.toFixed(1)} MiB`;
  rows.push(
    `${"web process at the end".padEnd(34)} ${"Ondri".padStart(10)} ${"bare".padStart(10)}`,
  );
  for (const [label, key] of [
    ["resident", "rss"],
    ["proportional", "pss"],
    ["anonymous", "anon"],
  ] as const)
    rows.push(
      `${`  ${label}`.padEnd(34)} ${mib(ondriMemory[key]).padStart(10)} ${mib(bareMemory[key]).padStart(10)}`,
    );
  rows.push("back on Home, after a full collection");
  for (const [label, key] of [
    ["resident", "rss"],
    ["proportional", "pss"],
    ["anonymous", "anon"],
  ] as const)
    rows.push(
      `${`  ${label}`.padEnd(34)} ${mib(ondriHomeMemory[key]).padStart(10)} ${mib(bareMemory[key]).padStart(10)}`,
    );
});
