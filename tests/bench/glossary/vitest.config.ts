import { defineConfig } from "vitest/config";

// The benchmark runs alone, outside every test suite.
export default defineConfig({
  test: {
    include: ["tests/bench/glossary/measure.ts"],
    environment: "node",
    testTimeout: 600_000,
    hookTimeout: 60_000,
  },
});
