import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { afterEach, describe, expect, it } from "vitest";
import { describeUpward, importsOf, upwardImports } from "./check-floors.mjs";

const script = path.join(path.dirname(fileURLToPath(import.meta.url)), "check-floors.mjs");
const trees = [];
afterEach(() => {
  for (const tree of trees.splice(0)) rmSync(tree, { recursive: true, force: true });
});

/** A web tree of the given files (path → text) in a folder of its own. */
function tree(files) {
  const root = mkdtempSync(path.join(tmpdir(), "ondri-floors-"));
  trees.push(root);
  for (const [name, text] of Object.entries(files)) {
    mkdirSync(path.dirname(path.join(root, name)), { recursive: true });
    writeFileSync(path.join(root, name), text);
  }
  return root;
}

const ground = { "app/bridge.ts": "export const bridge = 1;\n" };

describe("the floors of the web tree", () => {
  it.each([
    ["a page on a hook, a component and the ground", "pages/Home.tsx", 'import "../hooks/useX";'],
    ["the shell on a page, lazily", "shell/pageMap.tsx", 'const p = import("../pages/Home");'],
    ["a module on its own floor", "hooks/useY.ts", 'export { x } from "./useX";'],
    ["a package", "app/errors.ts", 'import { create } from "zustand";'],
    ["a folder outside the floors", "app/memory.test.ts", 'import "../../backend/cases";'],
    ["an import in a comment", "app/errors.ts", '// import { Frame } from "../shell/Frame";'],
  ])("%s passes", (_name, file, text) => {
    expect(upwardImports(tree({ ...ground, [file]: text }))).toEqual([]);
  });

  it.each([
    ["the ground on the shell", "app/commands/call.ts", "../../shell/App", "app", "shell"],
    ["a hook on a component", "hooks/useX.ts", "../components/Button", "hooks", "components"],
    ["a component on a page", "components/Card.tsx", "../pages/Home", "components", "pages"],
    ["a page's test on the shell", "pages/Home.test.tsx", "../shell/frame/Logo", "pages", "shell"],
  ])("%s fails", (_name, file, imported, from, to) => {
    const found = upwardImports(tree({ ...ground, [file]: `import { x } from "${imported}";` }));
    expect(found).toEqual([{ file, imported, from, to }]);
  });

  it("reads re-exports, type imports, side effects and dynamic imports", () => {
    const text = [
      'export { a } from "./a";',
      'import type { B } from "./b";',
      'import "./c.css";',
      'const d = () => import("./d");',
    ].join("\n");
    expect(importsOf(text)).toEqual(["./a", "./b", "./c.css", "./d"]);
  });

  it("fails from the command line, naming the file, the import and both floors", () => {
    const root = tree({ ...ground, "hooks/useX.ts": 'import { App } from "../shell/App";\n' });
    let failure = null;
    try {
      execFileSync(process.execPath, [script, root], { encoding: "utf8", stdio: "pipe" });
    } catch (error) {
      failure = error;
    }
    expect(failure?.status).toBe(1);
    expect(failure?.stderr).toContain(
      describeUpward({
        file: "hooks/useX.ts",
        imported: "../shell/App",
        from: "hooks",
        to: "shell",
      }),
    );
    expect(failure?.stderr).toContain("app < hooks < components < pages < shell");
    expect(() => execFileSync(process.execPath, [script, tree(ground)])).not.toThrow();
  });
});
