import { resolve } from "node:path";
import { defineConfig } from "vite";

// The three pages are built into dist/, which the native build embeds.
export default defineConfig({
  root: "web",
  base: "/",
  build: {
    outDir: resolve(import.meta.dirname, "dist"),
    emptyOutDir: true,
    manifest: true,
    target: "safari16",
    // The styles only ever run in WebKitGTK 2.50, which has light-dark(), :dir() and nesting.
    // Lowering them for an older Safari would rewrite :dir(rtl) as a list of languages, which
    // misses every element whose direction comes from a dir attribute.
    cssTarget: "safari18",
    rollupOptions: {
      input: {
        main: resolve(import.meta.dirname, "web/index.html"),
        quick: resolve(import.meta.dirname, "web/quick.html"),
        ocr: resolve(import.meta.dirname, "web/ocr.html"),
      },
    },
  },
  server: { host: "127.0.0.1", port: 5173, strictPort: true },
});
