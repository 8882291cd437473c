import { defineConfig } from "vitest/config";

// The benchmark runs alone, outside every test suite.
export default defineConfig({
  test: {
    include: ["tests/bench/sync-pull/measure.ts"],
    environment: "node",
    testTimeout: 120_000,
    hookTimeout: 60_000,
  },
});
