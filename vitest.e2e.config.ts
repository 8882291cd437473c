import { defineConfig } from "vitest/config";

// End-to-end tests drive the real application under Xvfb, one file at a time.
export default defineConfig({
  test: {
    include: ["tests/e2e/**/*.test.ts"],
    environment: "node",
    fileParallelism: false,
    // Bounds, not expectations: a test ends as soon as what it waits for happens, and a loaded
    // two-core machine starts the application's web view many times slower than a quiet one.
    testTimeout: 180_000,
    hookTimeout: 240_000,
  },
});
