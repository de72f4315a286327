// The web interface is built in floors, each standing on the ones below it (web/README.md):
// a module may import from its own floor and the floors under it, never from one above. This
// check reads every import of every module (tests included) and names each that runs up.
//
//   node scripts/check-floors.mjs [folder]     (the web folder by default)
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import ts from "typescript";

/** The floors from the ground up: a folder of the web tree each. */
export const FLOORS = ["app", "hooks", "components", "pages", "shell"];

const SOURCE = /\.(ts|tsx|js|jsx|mjs)$/;

function sourcesUnder(folder) {
  let entries;
  try {
    entries = readdirSync(folder, { withFileTypes: true, recursive: true });
  } catch (error) {
    if (error.code === "ENOENT") return [];
    throw error;
  }
  return entries
    .filter((entry) => entry.isFile() && SOURCE.test(entry.name))
    .map((entry) => path.join(entry.parentPath, entry.name))
    .sort();
}

/** The floor a path of the web tree stands on, or null outside every floor. */
function floorOf(root, file) {
  const first = path.relative(root, file).split(path.sep)[0];
  return FLOORS.includes(first) ? first : null;
}

/** Every module a file names: static imports and re-exports, side-effect and dynamic imports. */
export function importsOf(text) {
  return ts.preProcessFile(text, true, true).importedFiles.map((ref) => ref.fileName);
}

/**
 * Each import of the tree that runs up a floor, as `{ file, imported, from, to }`: the importing
 * file (relative to the root), the module as written, and the two floors. Packages and paths
 * outside the floors are not the check's business.
 */
export function upwardImports(root) {
  const found = [];
  for (const floor of FLOORS) {
    for (const file of sourcesUnder(path.join(root, floor))) {
      for (const imported of importsOf(readFileSync(file, "utf8"))) {
        if (!imported.startsWith(".")) continue;
        const to = floorOf(root, path.resolve(path.dirname(file), imported));
        if (to === null || FLOORS.indexOf(to) <= FLOORS.indexOf(floor)) continue;
        found.push({ file: path.relative(root, file), imported, from: floor, to });
      }
    }
  }
  return found;
}

export function describeUpward({ file, imported, from, to }) {
  return `${file}: imports "${imported}" from ${to}/, a floor above its own (${from}/)`;
}

function main() {
  const root = path.resolve(process.argv[2] ?? path.join(fileURLToPath(import.meta.url), "../.."));
  const upward = upwardImports(root);
  if (upward.length === 0) return;
  console.error(`Imports that run up the floors of the web tree (${FLOORS.join(" < ")}):`);
  for (const found of upward) console.error(`  ${describeUpward(found)}`);
  console.error(
    "A module may import from its own floor and those below it. Move the piece both need down " +
      "to the lower floor (web/README.md).",
  );
  process.exitCode = 1;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) main();
