// Bundles one of the pages' own modules into a script that WebDriver can run inside the real
// application, so a store can be tested in WebKit itself rather than in a stand-in.
import { build } from "vite";

// As "es", one module (dynamic imports inlined) that the page imports from a blob: address; a
// library that starts workers from its own module address needs that, which a script has not.
export async function bundleModule(
  entry: string,
  globalName: string,
  format: "iife" | "es" = "iife",
): Promise<string> {
  const out = await build({
    configFile: false,
    logLevel: "silent",
    build: {
      write: false,
      minify: false,
      lib: { entry, formats: [format], name: globalName, fileName: globalName },
      rollupOptions: format === "es" ? { output: { inlineDynamicImports: true } } : {},
    },
  });
  const result = Array.isArray(out) ? out[0] : out;
  if (!result || !("output" in result)) throw new Error("bundling produced no output");
  const chunk = result.output.find((o) => o.type === "chunk");
  if (!chunk || chunk.type !== "chunk") throw new Error("bundling produced no script");
  return chunk.code;
}
