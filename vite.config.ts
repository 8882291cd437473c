import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { resolve } from "node:path";
import { defineConfig, type Plugin } from "vite";

// ONNX Runtime's WebAssembly files, served from our own pages under /ort/ so that speech runs
// offline (the speech library would fetch them from a public CDN). They come from the copy of the
// runtime that the speech library imports, so the two always match.
function speechRuntimeFiles(): Plugin {
  const require = createRequire(import.meta.url);
  const files = ["ort-wasm-simd-threaded.asyncify.wasm", "ort-wasm-simd-threaded.asyncify.mjs"];
  return {
    name: "speech-runtime-files",
    generateBundle() {
      for (const file of files) {
        const source = readFileSync(require.resolve(`onnxruntime-web/${file}`));
        this.emitFile({ type: "asset", fileName: `ort/${file}`, source });
      }
    },
  };
}

// The three pages are built into dist/, which the native build embeds.
export default defineConfig({
  root: "web",
  base: "/",
  plugins: [speechRuntimeFiles()],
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
