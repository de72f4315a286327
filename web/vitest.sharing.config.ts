import { defineConfig } from "vitest/config";
import { fileURLToPath } from "node:url";

// The sharing modules' backend cases (app/testing/sharingCases.ts) on a throwaway PostgreSQL
// with the schema and its row rules, started by the backend contract's own setup: through the
// REST layer's translation, and through supabase-js on the service's loopback front.
const repo = fileURLToPath(new URL("..", import.meta.url));
const web = fileURLToPath(new URL(".", import.meta.url));

export default defineConfig({
  root: repo,
  cacheDir: `${web}node_modules/.vite-sharing`,
  resolve: { alias: { pg: `${web}node_modules/pg` } },
  test: {
    environment: "node",
    include: ["web/tests/sharing/**/*.test.mjs"],
    globalSetup: ["backend/contract/global-setup.ts"],
    testTimeout: 20_000,
    // a database stood up by the migrations, on a loaded machine
    hookTimeout: 180_000,
  },
});
