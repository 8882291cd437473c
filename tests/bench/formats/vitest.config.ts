import { defineConfig } from "vitest/config";

// The web view's half of the benchmark runs alone, outside every test suite.
export default defineConfig({
  test: {
    include: ["tests/bench/formats/measure.ts"],
    environment: "node",
    testTimeout: 1_200_000,
    hookTimeout: 60_000,
  },
});
