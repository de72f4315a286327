import { resolve } from "node:path";
import { defineConfig } from "vitest/config";

// The window benchmarks of bench/window: like the end-to-end tests, each drives real windows of
// its own; they run from bench/page_switch.sh, never with the tests.
export default defineConfig({
  // The web folder's cache, so that the benchmarks' folder holds no modules of its own.
  cacheDir: resolve(import.meta.dirname, "../node_modules/.vite"),
  test: {
    root: resolve(import.meta.dirname, "../../bench/window"),
    include: ["*.bench.ts"],
    environment: "node",
    pool: "forks",
    fileParallelism: false,
    testTimeout: 900_000,
    hookTimeout: 120_000,
  },
});
