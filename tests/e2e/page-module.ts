// Bundles one of the pages' own modules into a script that WebDriver can run inside the real
// application, so a store or a library can be tested in WebKit itself rather than in a stand-in.
import { build } from "vite";
import type { AppHandle } from "./harness";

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

/**
 * Loads a bundled module into the main page (as a blob: script, which the policy allows) and
 * runs `body`, an async function body that sees the module as `m`. Resolves to {ok: value} or
 * {err: text}.
 */
export function runWithModule<T>(
  app: AppHandle,
  code: string,
  globalName: string,
  body: string,
): Promise<{ ok?: T; err?: string }> {
  return app.executeAsync(
    `const done = arguments[arguments.length - 1];
     const script = document.createElement("script");
     script.src = URL.createObjectURL(new Blob([arguments[0]], { type: "text/javascript" }));
     script.onerror = () => done({ err: "the module did not load" });
     script.onload = () => {
       const m = window[${JSON.stringify(globalName)}];
       (async () => { ${body} })().then((ok) => done({ ok }), (e) => done({ err: String(e) }));
     };
     document.head.append(script);`,
    code,
  );
}

/**
 * Runs scripts with a bundled ES module in the application's page: the module is imported once
 * (as `m` in each body, with the extra arguments as `args`), and each body's outcome is polled
 * for, since loading a model can outlast WebDriver's script time-out.
 */
export function modulePage(app: AppHandle, code: string, globalName: string) {
  return async <T>(body: string, ...args: unknown[]): Promise<{ ok?: T; err?: string }> => {
    const started = await app.executeAsync<{ err?: string }>(
      `const done = arguments[arguments.length - 1];
       const args = Array.from(arguments).slice(1, -1);
       const job = (window.__moduleJob = { done: false });
       const run = () => {
         (async (m) => { ${body} })(window[${JSON.stringify(globalName)}]).then(
           (ok) => Object.assign(job, { done: true, ok }),
           (e) => Object.assign(job, { done: true, err: String(e) + " | " + (e && e.stack) }));
         done({});
       };
       if (window[${JSON.stringify(globalName)}]) return run();
       import(URL.createObjectURL(new Blob([arguments[0]], { type: "text/javascript" }))).then(
         (m) => { window[${JSON.stringify(globalName)}] = m; run(); },
         (e) => done({ err: "the module did not load: " + e }));`,
      code,
      ...args,
    );
    if (started.err) return started;
    return app.waitFor<{ ok?: T; err?: string }>(
      "const j = window.__moduleJob; return j && j.done ? { ok: j.ok, err: j.err } : null;",
      90_000,
    );
  };
}
