import { defineConfig } from "vitest/config";

// Page unit tests sit beside their modules; the end-to-end suite has its own config.
export default defineConfig({
  test: {
    include: ["web/**/*.test.ts", "tools/**/*.test.ts"],
    environment: "node",
  },
});
