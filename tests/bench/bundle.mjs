// Bundles a benchmark's TypeScript entry into one script that Node runs directly, with every
// dependency inside it. Usage: node tests/bench/bundle.mjs <entry.ts> <out.mjs>
import { basename, dirname, resolve } from "node:path";
import { build } from "vite";

const [entry, outFile] = process.argv.slice(2);
if (!entry || !outFile) {
  console.error("usage: bundle.mjs <entry.ts> <out.mjs>");
  process.exit(2);
}
await build({
  configFile: false,
  logLevel: "warn",
  ssr: { noExternal: true },
  build: {
    ssr: resolve(entry),
    outDir: dirname(resolve(outFile)),
    emptyOutDir: false,
    minify: false,
    rollupOptions: { output: { format: "es", entryFileNames: basename(outFile) } },
  },
});
