// Drives the benchmark: starts the real application, runs page.ts in its main page and prints
// each redraw's time as a ratio of drawing the whole display anew in the same run.
import { afterAll, beforeAll, it } from "vitest";
import { startApp, type AppHandle } from "../../e2e/harness";
import { bundleModule } from "../../e2e/page-module";
import type { Timings } from "./page";

const SLOTS = 2000;
const ROUNDS = 15;

let app: AppHandle;
beforeAll(async () => {
  app = await startApp();
});
afterAll(async () => {
  await app?.dispose();
});

it(`one redraw of ${SLOTS} slots`, async () => {
  const code = await bundleModule("tests/bench/run-status/page.ts", "PelRunBench");
  const t = await app.executeAsync<Timings | string>(
    `const done = arguments[arguments.length - 1];
     const script = document.createElement("script");
     script.src = URL.createObjectURL(new Blob([arguments[0]], { type: "text/javascript" }));
     script.onerror = () => done("the benchmark did not load");
     script.onload = () => {
       try { done(window.PelRunBench.measure(document.getElementById("app"), arguments[1], arguments[2])); }
       catch (e) { done(String(e)); }
     };
     document.head.append(script);`,
    code,
    SLOTS,
    ROUNDS,
  );
  if (typeof t === "string") throw new Error(t);
  const ms = (v: number) => `${v.toFixed(2)} ms`;
  const ratio = (v: number) => (v / t.rebuildMs).toFixed(3);
  const lines = [
    `reference: the display of ${t.slots} slots drawn anew: ${ms(t.rebuildMs)}`,
    `redraw, nothing changed (the one-second tick): ${ms(t.unchangedMs)}, ratio ${ratio(t.unchangedMs)}`,
    `redraw after a streamed token: ${ms(t.tokenMs)}, ratio ${ratio(t.tokenMs)}`,
    `  of which the renderers' script: ${ms(t.tokenScriptMs)}, ratio ${ratio(t.tokenScriptMs)}`,
    `redraw after a finished sentence: ${ms(t.finishedMs)}, ratio ${ratio(t.finishedMs)}`,
  ];
  process.stdout.write(lines.map((l) => `run-status: ${l}\n`).join(""));
});
