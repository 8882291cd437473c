import { defineConfig } from "vitest/config";

// The benchmark runs alone, outside every test suite.
export default defineConfig({
  test: {
    include: ["tests/bench/large-glossary/measure.ts"],
    environment: "node",
    testTimeout: 1_800_000,
    hookTimeout: 60_000,
  },
});
