import { defineConfig } from "vitest/config";
import { fileURLToPath } from "node:url";

// The backend's contract tests: the cases of backend/contract on a throwaway
// PostgreSQL. They live beside the schema but use this folder's modules.
const repo = fileURLToPath(new URL("..", import.meta.url));
const web = fileURLToPath(new URL(".", import.meta.url));

export default defineConfig({
  root: repo,
  cacheDir: `${web}node_modules/.vite-backend`,
  resolve: { alias: { pg: `${web}node_modules/pg` } },
  test: {
    environment: "node",
    include: [
      "backend/contract/**/*.test.ts",
      "backend/functions/**/*.test.ts",
      "backend/testing/**/*.test.ts",
    ],
    globalSetup: ["backend/contract/global-setup.ts"],
    testTimeout: 20_000,
    // a database stood up by the migrations, on a loaded machine
    hookTimeout: 180_000,
  },
});
