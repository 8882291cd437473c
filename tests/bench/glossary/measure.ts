// Drives the benchmark: starts the real application with the stand-in engine, runs page.ts in
// its main page and prints each timing as a ratio of its reference measured in the same run.
import { readFileSync } from "node:fs";
import { afterAll, beforeAll, it } from "vitest";
import { startApp, type AppHandle } from "../../e2e/harness";
import { bundleModule, modulePage } from "../../e2e/page-module";
import { standInEngine } from "../../e2e/stand-in";
import type { ImportTimings, MatchTimings } from "./page";

const ROUNDS = 5;
// A long document from every Debian system, so that a run lasts far longer than the page clock's
// step; each sample is a few runs in a row, and the arms take turns.
const DOCUMENT = "/usr/share/common-licenses/GPL-3";
const REPEATS = 7;
const RUNS_PER_SAMPLE = 3;

const engine = standInEngine();
let app: AppHandle;
beforeAll(async () => {
  app = await startApp({ env: engine.env });
  await app.waitFor(`return document.getElementById("main-ui").classList.contains("visible")`);
});
afterAll(async () => {
  await app?.dispose();
  engine.remove();
});

const ms = (v: number) => `${v.toFixed(1)} ms`;
const median = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid]! : (sorted[mid - 1]! + sorted[mid]!) / 2;
};
/** The median and the range of the values, as times or, with `digits`, as ratios. */
const spread = (values: number[], digits?: number) => {
  const show = (v: number) => (digits === undefined ? ms(v) : v.toFixed(digits));
  return `${show(median(values))} (${show(Math.min(...values))}-${show(Math.max(...values))})`;
};
const say = (lines: string[]) =>
  process.stdout.write(lines.map((l) => `glossary: ${l}\n`).join(""));

it("imports a large CSV and translates with a large glossary", async () => {
  const run = modulePage(
    app,
    await bundleModule("tests/bench/glossary/page.ts", "PelGlossaryBench", "es"),
    "PelGlossaryBench",
  );
  const imported = await run<ImportTimings>(`return await m.measureImport(${ROUNDS});`);
  if (!imported.ok) throw new Error(imported.err ?? "the import benchmark gave nothing");
  const i = imported.ok;
  say([
    `reference: ${i.rows} records put in one bare transaction: ${ms(i.bareMs)}`,
    `Import CSV of ${i.rows} rows on the Glossary tab, to its report: ${ms(i.importMs)}, ratio ${(i.importMs / i.bareMs).toFixed(2)} (at most 2)`,
    `for comparison, ${i.singleRows} rows in a transaction each: ${ms(i.singleMs)}, ${(i.singleMs / i.singleBareMs).toFixed(1)}x their bare transaction (${ms(i.singleBareMs)})`,
  ]);

  // One call per repeat, each well within the page script's time bound.
  const document = readFileSync(DOCUMENT, "utf8");
  let soFar: MatchTimings | null = null;
  for (let r = 0; r < REPEATS; r++) {
    const matched: { ok?: MatchTimings; err?: string } = await run<MatchTimings>(
      `return await m.measureMatching(args[0], ${RUNS_PER_SAMPLE}, args[1]);`,
      document,
      soFar,
    );
    if (!matched.ok) throw new Error(matched.err ?? "the matching benchmark gave nothing");
    soFar = matched.ok;
  }
  const t = soFar!;
  const per = (samples: number[]) => samples.map((v) => v / t.runs);
  const ratios = t.withMs.map((v, r) => v / t.noneMs[r]!);
  const fewRatios = t.withMs.map((v, r) => v / t.fewMs[r]!);
  say([
    `${t.sentences} sentences of ${DOCUMENT}, ${t.runs} runs per sample, ${REPEATS} repeats of each arm in turn; median (range) of one run:`,
    `reference: no glossary: ${spread(per(t.noneMs))}`,
    `with ${t.terms} glossary terms (${t.masked} of ${t.few} present ones in the result): ${spread(per(t.withMs))}, of which reading the store ${spread(per(t.withReadMs))}`,
    `ratio to no glossary, per repeat: ${spread(ratios, 2)} (at most 1.2)`,
    `for comparison, with only the ${t.few} terms that stand in the text: ${spread(per(t.fewMs))}; the other ${t.terms - t.few} terms cost ${spread(fewRatios, 2)}`,
    `for comparison, the first run after the glossary was written: ${spread(t.changedMs)}, of which reading the store ${spread(t.changedReadMs)}`,
  ]);
});
