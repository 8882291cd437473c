// Bundles one of the pages' own modules into a script that WebDriver can run inside the real
// application, so a store can be tested in WebKit itself rather than in a stand-in.
import { build } from "vite";

export async function bundleModule(entry: string, globalName: string): Promise<string> {
  const out = await build({
    configFile: false,
    logLevel: "silent",
    build: {
      write: false,
      minify: false,
      lib: { entry, formats: ["iife"], name: globalName },
    },
  });
  const result = Array.isArray(out) ? out[0] : out;
  if (!result || !("output" in result)) throw new Error("bundling produced no output");
  const chunk = result.output.find((o) => o.type === "chunk");
  if (!chunk || chunk.type !== "chunk") throw new Error("bundling produced no script");
  return chunk.code;
}
