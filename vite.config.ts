import { readFileSync, readdirSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join, resolve } from "node:path";
import { defineConfig, type Plugin } from "vite";

// Files of installed packages served from our own pages, so that nothing is fetched from
// elsewhere at run time: each is copied from the package into the build under `to`.
function packageFiles(name: string, files: readonly { from: string; to: string }[]): Plugin {
  return {
    name,
    generateBundle() {
      for (const { from, to } of files)
        this.emitFile({ type: "asset", fileName: to, source: readFileSync(from) });
    },
  };
}

const require = createRequire(import.meta.url);

// ONNX Runtime's WebAssembly files, served under /ort/ so that speech runs offline (the speech
// library would fetch them from a public CDN). They come from the copy of the runtime that the
// speech library imports, so the two always match.
const speechRuntimeFiles = () =>
  packageFiles(
    "speech-runtime-files",
    ["ort-wasm-simd-threaded.asyncify.wasm", "ort-wasm-simd-threaded.asyncify.mjs"].map((file) => ({
      from: require.resolve(`onnxruntime-web/${file}`),
      to: `ort/${file}`,
    })),
  );

// The PDF library's character maps (text in fonts without their own) and standard fonts, served
// under /pdfjs/ where the PDF tab points the library.
function pdfReaderFiles(): Plugin {
  const root = dirname(require.resolve("pdfjs-dist/package.json"));
  const folder = (sub: string) =>
    readdirSync(join(root, sub)).map((file) => ({
      from: join(root, sub, file),
      to: `pdfjs/${sub}/${file}`,
    }));
  return packageFiles("pdf-reader-files", [...folder("cmaps"), ...folder("standard_fonts")]);
}

// The three pages are built into dist/, which the native build embeds.
export default defineConfig({
  root: "web",
  base: "/",
  plugins: [speechRuntimeFiles(), pdfReaderFiles()],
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
  // Workers load the speech library on demand, which needs module workers that can split.
  worker: { format: "es" },
  server: { host: "127.0.0.1", port: 5173, strictPort: true },
});
