// Bundles a benchmark's TypeScript entry into one script that Node runs directly, with every
// dependency inside it (lazy imports as chunks beside it). Usage:
// node tests/bench/bundle.mjs <entry.ts> <out.mjs|out.cjs>; an out.cjs is CommonJS, which Node
// loads without the module loader's extra start-up work.
import { basename, dirname, resolve } from "node:path";
import { build } from "vite";

const [entry, outFile] = process.argv.slice(2);
if (!entry || !outFile) {
  console.error("usage: bundle.mjs <entry.ts> <out.mjs|out.cjs>");
  process.exit(2);
}
const format = outFile.endsWith(".cjs") ? "cjs" : "es";
await build({
  configFile: false,
  logLevel: "warn",
  ssr: { noExternal: true },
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
      },
    },
  },
});
