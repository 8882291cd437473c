import { defineConfig } from "vitest/config";

// Page unit tests sit beside their modules; the end-to-end suite has its own config.
export default defineConfig({
  test: {
    include: ["web/**/*.test.ts", "tools/**/*.test.ts"],
    environment: "node",
    // Several suites import the whole page or run a model; on a shared, busy machine that alone
    // can pass the default five seconds. A hung test still fails, a minute later.
    testTimeout: 60_000,
    setupFiles: ["tests/support/web/wait-bounds.ts", "tests/support/web/windows-1252.ts"],
  },
});
