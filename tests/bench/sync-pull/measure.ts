// Drives the benchmark: starts the real application, runs page.ts in its main page and prints
// how many records a first pull writes per second, as a ratio of one bare transaction.
import { afterAll, beforeAll, it } from "vitest";
import { startApp, type AppHandle } from "../../e2e/harness";
import { bundleModule, runWithModule } from "../../e2e/page-module";
import type { Rates } from "./page";

const RECORDS = 15_000;
const ROUNDS = 3;

let app: AppHandle;
beforeAll(async () => {
  app = await startApp();
});
afterAll(async () => {
  await app?.dispose();
});

it("writes a first pull of many history records", async () => {
  const code = await bundleModule("tests/bench/sync-pull/page.ts", "PelSyncPullBench");
  const run = await runWithModule<Rates>(
    app,
    code,
    "PelSyncPullBench",
    `return await m.measure(${RECORDS}, ${ROUNDS});`,
  );
  if (!run.ok) throw new Error(run.err ?? "the benchmark gave nothing");
  const t = run.ok;
  const perSecond = (ms: number) => Math.round((t.records / ms) * 1000);
  const lines = [
    `reference: ${t.records} records put in one bare transaction: ${perSecond(t.bareMs)} records/s`,
    `the sync applying a first pull of them: ${perSecond(t.appliedMs)} records/s, ratio ${(t.bareMs / t.appliedMs).toFixed(2)} of the reference`,
  ];
  process.stdout.write(lines.map((l) => `sync-pull: ${l}\n`).join(""));
});
