import { defineConfig } from "vitest/config";

// The documents benchmark runs on its own, never as part of the test suites.
export default defineConfig({
  test: {
    include: ["tests/bench/documents/*.bench-run.ts"],
    environment: "node",
    testTimeout: 7_200_000,
  },
});
