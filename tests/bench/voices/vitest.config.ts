import { defineConfig } from "vitest/config";

// The voices benchmark runs on its own, never as part of the test suites.
export default defineConfig({
  test: {
    include: ["tests/bench/voices/*.bench-run.ts"],
    environment: "node",
    testTimeout: 600_000,
  },
});
