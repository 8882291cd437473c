import { resolve } from "node:path";
import { defineConfig } from "vite";

// The three pages are built into dist/, which the native build embeds.
export default defineConfig({
  root: "web",
  base: "/",
  build: {
    outDir: resolve(__dirname, "dist"),
    emptyOutDir: true,
    manifest: true,
    target: "safari16",
    rollupOptions: {
      input: {
        main: resolve(__dirname, "web/index.html"),
        quick: resolve(__dirname, "web/quick.html"),
        ocr: resolve(__dirname, "web/ocr.html"),
      },
    },
  },
  server: { host: "127.0.0.1", port: 5173, strictPort: true },
});
