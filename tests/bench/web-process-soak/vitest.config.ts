import { defineConfig } from "vitest/config";

// The soak runs alone, by hand, outside every test suite and outside make bench.
export default defineConfig({
  test: {
    include: ["tests/bench/web-process-soak/loop.ts"],
    environment: "node",
    testTimeout: 6 * 3600_000,
    hookTimeout: 240_000,
  },
});
