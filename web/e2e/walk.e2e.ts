// Exploratory walk (not committed): screenshots of every page on a large Wine-style fixture.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, it } from "vitest";
import { App, makeFixture, sleep } from "./harness";

let app: App;
let game = "";
let other = "";
beforeAll(async () => {
  app = await App.launch({
    name: "walk",
    prepare: (f) => {
      const prefix = join(f.home, ".local/share/wineprefixes/battle.net-launcher-prefix/drive_c/Program Files (x86)");
      makeFixture(prefix, ["--accounts", "2", "--characters", "50", "--addons", "400"]);
      game = join(prefix, "World of Warcraft/_retail_");
      const prefix2 = join(f.home, "Games/battlenet/drive_c/Program Files (x86)");
      makeFixture(prefix2, ["--accounts", "1", "--characters", "3", "--addons", "60"]);
      other = join(prefix2, "World of Warcraft/_retail_");
      mkdirSync(f.data, { recursive: true });
      writeFileSync(join(f.data, "ondri-settings.json"), JSON.stringify({
        wowInstallationState: {
          installations: [
            { gamePath: game, version: "11.0.2.56819", type: "retail" },
            { gamePath: other, version: "11.0.2.56819", type: "retail" },
          ],
          selectedGamePath: game, lastDetectedAt: null,
          selectedAccountName: null, selectedRealmName: null, selectedCharacterName: null,
        },
      }));
    },
  });
}, 300_000);
afterAll(() => app?.stop({ keepFolders: true }));

it("walks", async () => {
  const s = app.session;
  await sleep(8000);
  const pages = ["Home", "AddOns & Settings", "My UIs", "Backups", "History", "Explore", "Settings"];
  for (const p of pages) {
    await s.click(await s.findByText(p, "button"));
    await sleep(1500);
    await s.setWindowSize(1024, 640);
    await sleep(500);
    const wide = await s.execute<string[]>(() => {
      const main = document.getElementById("ondri-main-content")!;
      const limit = main.getBoundingClientRect().right - 10;
      const out: string[] = [];
      for (const el of Array.from(main.querySelectorAll<HTMLElement>("*"))) {
        const r = el.getBoundingClientRect();
        if (r.right > limit + 1 && r.width > 0) {
          const parentWide = el.parentElement && el.parentElement.getBoundingClientRect().right > limit + 1;
          if (!parentWide || el.parentElement === main)
            out.push(`${el.tagName}.${el.className} right=${Math.round(r.right)} w=${Math.round(r.width)} sw=${el.scrollWidth}`);
        }
      }
      out.push(`main sw=${main.scrollWidth} cw=${main.clientWidth}`);
      return out.slice(0, 12);
    });
    console.log(p, JSON.stringify(wide, null, 1));
    await s.screenshots(app.folders.artifacts, p.replace(/\W+/g, "-").toLowerCase());
    await s.setWindowSize(1280, 800);
  }
  console.log("ROOT", app.folders.root);
}, 300_000);
