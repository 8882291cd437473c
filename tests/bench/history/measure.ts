// Drives the benchmark: starts the real application, runs page.ts in its main page and prints
// each history operation's time as a ratio of reading every record bare in the same run.
import { afterAll, beforeAll, it } from "vitest";
import { startApp, type AppHandle } from "../../e2e/harness";
import { bundleModule, runWithModule } from "../../e2e/page-module";
import type { Timings } from "./page";

const ROUNDS = 9;

let app: AppHandle;
beforeAll(async () => {
  app = await startApp();
});
afterAll(async () => {
  await app?.dispose();
});

it("lists and searches a full history", async () => {
  const code = await bundleModule("tests/bench/history/page.ts", "PelHistoryBench");
  const run = await runWithModule<Timings>(
    app,
    code,
    "PelHistoryBench",
    `return await m.measure(document.getElementById("app"), ${ROUNDS});`,
  );
  if (!run.ok) throw new Error(run.err ?? "the benchmark gave nothing");
  const t = run.ok;
  const ms = (v: number) => `${v.toFixed(2)} ms`;
  const ratio = (v: number) => (v / t.readAllMs).toFixed(2);
  const lines = [
    `reference: every one of ${t.entries} records read bare: ${ms(t.readAllMs)}`,
    `the list of 200 (pinned first, newest first): ${ms(t.listMs)}, ratio ${ratio(t.listMs)}`,
    `the sync's read of all ${t.entries}: ${ms(t.listAllMs)}, ratio ${ratio(t.listAllMs)}`,
    `opening the History tab (load and draw 200 rows): ${ms(t.openViewMs)}, ratio ${ratio(t.openViewMs)}`,
    `one search keystroke (filter and redraw): ${ms(t.searchMs)}, ratio ${ratio(t.searchMs)}`,
  ];
  process.stdout.write(lines.map((l) => `history: ${l}\n`).join(""));
});
