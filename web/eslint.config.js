// Lint rules of the web interface. Formatting is Prettier's alone, so every
// rule that would argue about layout is switched off at the end.
import js from "@eslint/js";
import prettier from "eslint-config-prettier";
import reactHooks from "eslint-plugin-react-hooks";
import { defineConfig } from "eslint/config";
import globals from "globals";
import tseslint from "typescript-eslint";

export default defineConfig(
  { ignores: ["dist/", "test-results/", "node_modules/"] },
  js.configs.recommended,
  tseslint.configs.recommendedTypeChecked,
  reactHooks.configs.flat["recommended-latest"],
  {
    languageOptions: {
      globals: globals.browser,
      parserOptions: { projectService: true, tsconfigRootDir: import.meta.dirname },
    },
    linterOptions: { reportUnusedDisableDirectives: "error" },
    rules: {
      "@typescript-eslint/no-unused-vars": [
        "error",
        { argsIgnorePattern: "^_", ignoreRestSiblings: true },
      ],
      // Failure values from the shell are rejected as they arrive (strings, records),
      // and the bridge passes them on unchanged.
      "@typescript-eslint/prefer-promise-reject-errors": "off",
    },
  },
  {
    // Commands go out through their typed wrappers only (app/commands).
    files: ["**/*.ts", "**/*.tsx"],
    ignores: ["app/commands/**", "app/bridge.test.ts"],
    rules: {
      "no-restricted-imports": [
        "error",
        {
          patterns: [
            {
              group: ["**/bridge"],
              importNames: ["invokeCommand"],
              message: "Call the command's wrapper in app/commands instead.",
            },
          ],
        },
      ],
    },
  },
  {
    // Test doubles answer like the shell does: async functions that need not wait,
    // and failures that are plain values rather than Error objects. The in-memory
    // backend is one: it answers as the service's client does, asynchronously.
    files: ["**/*.test.ts", "**/*.test.tsx", "app/testing/**", "app/backend/memory/**"],
    rules: {
      "@typescript-eslint/require-await": "off",
      "@typescript-eslint/only-throw-error": "off",
    },
  },
  {
    // A function fits a screen or two: a longer one is split into named components, hooks and
    // pure functions. Tests and their doubles tell their cases at the length the cases take.
    files: ["{app,hooks,components,pages,shell}/**/*.{ts,tsx}"],
    ignores: ["**/*.test.ts", "**/*.test.tsx", "app/testing/**"],
    rules: { "max-lines-per-function": ["error", { max: 150 }] },
  },
  {
    // Scripts that run in Node or are injected into the page as they stand.
    files: ["**/*.js", "**/*.mjs"],
    extends: [tseslint.configs.disableTypeChecked],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
  prettier,
);
