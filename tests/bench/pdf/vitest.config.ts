import { defineConfig } from "vitest/config";

// The PDF benchmark runs on its own, never as part of the test suites.
export default defineConfig({
  test: {
    include: ["tests/bench/pdf/*.bench-run.ts"],
    environment: "node",
    testTimeout: 600_000,
  },
});
