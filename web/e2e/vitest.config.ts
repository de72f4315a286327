import { defineConfig } from "vitest/config";

// The end-to-end tests: each file drives the built program in real windows of its own. They run
// from CTest (one test per file), not with the unit tests.
export default defineConfig({
  // The backend's loopback front (backend/testing/front) lives beside the schema but uses this
  // folder's modules.
  resolve: { alias: { pg: `${import.meta.dirname}/../node_modules/pg` } },
  test: {
    root: import.meta.dirname,
    include: ["**/*.e2e.ts"],
    environment: "node",
    pool: "forks",
    fileParallelism: false,
    // Room for a step of real work that runs long on a loaded machine (WORK_MS) and those around it.
    testTimeout: 600_000,
    hookTimeout: 420_000,
  },
});
