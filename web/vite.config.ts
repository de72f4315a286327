import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import type { Plugin } from "vite";

// The Latin face of the interface font is asked for in the page's head, so it
// arrives with the scripts instead of after the first render has found text
// that needs it (which would draw that text twice).
function preloadInterfaceFont(): Plugin {
  return {
    name: "ondri-preload-interface-font",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(_html, ctx) {
        const font = Object.keys(ctx.bundle ?? {}).find((name) =>
          /inter-latin-wght-normal-[^/]*\.woff2$/.test(name),
        );
        if (!font) return [];
        return [
          {
            tag: "link",
            attrs: {
              rel: "preload",
              href: `./${font}`,
              as: "font",
              type: "font/woff2",
              crossorigin: "",
            },
            injectTo: "head",
          },
        ];
      },
    },
  };
}

// The shell serves dist/ from its own scheme, so every asset path stays relative
// and nothing is fetched from outside the bundle.
export default defineConfig({
  plugins: [react(), preloadInterfaceFont()],
  base: "./",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 1024,
  },
  test: {
    environment: "jsdom",
    include: [
      "app/**/*.test.{ts,tsx}",
      "components/**/*.test.{ts,tsx}",
      "hooks/**/*.test.{ts,tsx}",
      "pages/**/*.test.{ts,tsx}",
      "shell/**/*.test.{ts,tsx}",
      "scripts/**/*.test.mjs",
    ],
    setupFiles: ["./vitest.setup.ts"],
    // The files of a worker share their modules and window (vitest.setup.ts
    // puts the interface's state back at the start of each): a fifth of the
    // work of a fresh environment per file.
    isolate: false,
    // Room for a loaded machine; no test here is about speed.
    testTimeout: 60_000,
    restoreMocks: true,
  },
});
