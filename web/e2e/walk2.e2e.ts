import { afterAll, beforeAll, it } from "vitest";
import { App, sleep } from "./harness";
let app: App;
beforeAll(async () => { app = await App.launch({ name: "walk2", root: process.env.WALK_ROOT }); }, 120_000);
afterAll(() => app?.stop({ keepFolders: true }));
it("finds", async () => {
  const s = app.session;
  await sleep(4000);
  await s.click(await s.findByText("AddOns & Settings", "button"));
  await sleep(1500);
  await s.setWindowSize(1024, 640);
  await sleep(800);
  const wide = await s.execute<string[]>(() => {
    const main = document.getElementById("ondri-main-content")!;
    const out = [`main ${main.scrollWidth}/${main.clientWidth}`];
    const walk = (el: HTMLElement, depth: number) => {
      for (const child of Array.from(el.children) as HTMLElement[]) {
        const before = main.scrollWidth;
        const old = child.style.display;
        child.style.display = "none";
        const after = main.scrollWidth;
        child.style.display = old;
        if (after < before) {
          out.push(`${"  ".repeat(depth)}${child.tagName}.${String(child.className)} ${before}->${after}`);
          if (depth < 8) walk(child, depth + 1);
        }
      }
    };
    walk(main, 0);
    return out;
  });
  console.log(JSON.stringify(wide, null, 1));
}, 120_000);
