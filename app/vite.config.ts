import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import { fileURLToPath } from "node:url";

// Fixed file names: the bundle is embedded in the program as resources,
// and the host serves it by those names.
export default defineConfig(({ mode }) => ({
  plugins: [react()],
  base: "./",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    sourcemap: false,
    rollupOptions: {
      output: {
        entryFileNames: "assets/main.js",
        chunkFileNames: "assets/[name].js",
        assetFileNames: "assets/[name][extname]",
      },
    },
  },
  test: {
    environment: "jsdom",
    // Each file still gets its own context, but the workers and jsdom's own
    // modules are kept: starting a process and loading jsdom per file took
    // more than half of the run's CPU time.
    // Benchmarks run in processes of their own: in a context of vmThreads
    // the page's code meets typed arrays of two realms, and ran at half its
    // speed or less beside the engine's built-ins (JSON.parse).
    pool: mode === "benchmark" ? "forks" : "vmThreads",
    // The byte vectors shared with the native tests.
    env: { QTM_TESTDATA: fileURLToPath(new URL("../testdata", import.meta.url)) },
    include: ["**/tests/**/*.test.{ts,tsx}"],
    setupFiles: ["./tests/setup.ts"],
    exclude: ["node_modules/**", "dist/**"],
    // Whole windows render in the screen tests; beside a parallel native
    // build or ctest -j4 one takes seconds, not milliseconds.
    testTimeout: 30000,
    benchmark: { include: ["**/bench/**/*.bench.{ts,tsx}"] },
  },
}));
