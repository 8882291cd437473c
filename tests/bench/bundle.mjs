// Bundles a benchmark's TypeScript entry into one script that Node runs directly, with every
// dependency inside it (lazy imports as chunks beside it). Usage:
// node tests/bench/bundle.mjs <entry.ts> <out.mjs|out.cjs> [--single]
// An out.cjs is CommonJS, which Node loads without the module loader's extra start-up work.
// --single inlines the lazy imports too, into one CommonJS file, as the entry of a V8 startup
// snapshot must be (node --build-snapshot takes one script, which can require built-ins only).
import { basename, dirname, resolve } from "node:path";
import { build } from "vite";

const [entry, outFile, flag] = process.argv.slice(2);
if (!entry || !outFile || (flag !== undefined && flag !== "--single")) {
  console.error("usage: bundle.mjs <entry.ts> <out.mjs|out.cjs> [--single]");
  process.exit(2);
}
const single = flag === "--single";
const format = single || outFile.endsWith(".cjs") ? "cjs" : "es";
await build({
  configFile: false,
  logLevel: "warn",
  ssr: { noExternal: true },
  // fflate's Node build reaches for node:module to start workers, which a snapshot cannot hold;
  // its browser build is the one the pages use anyway.
  resolve: single ? { alias: { fflate: "fflate/browser" } } : {},
  build: {
    ssr: resolve(entry),
    outDir: dirname(resolve(outFile)),
    emptyOutDir: false,
    minify: false,
    rollupOptions: {
      output: {
        format,
        entryFileNames: basename(outFile),
        chunkFileNames: `assets/[name]-[hash].${format === "cjs" ? "cjs" : "js"}`,
        ...(single ? { codeSplitting: false } : {}),
      },
    },
  },
});
