// Drives the benchmark: starts the real application with the stand-in engine, runs page.ts in
// its main page and prints each timing as a ratio of its reference measured in the same run.
import { afterAll, beforeAll, it } from "vitest";
import { startApp, type AppHandle } from "../../e2e/harness";
import { bundleModule, modulePage } from "../../e2e/page-module";
import { standInEngine } from "../../e2e/stand-in";
import type { ImportTimings, MatchTimings } from "./page";

const ROUNDS = 5;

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

  const matched = await run<MatchTimings>(`return await m.measureMatching(${ROUNDS * 8});`);
  if (!matched.ok) throw new Error(matched.err ?? "the matching benchmark gave nothing");
  const t = matched.ok;
  say([
    `reference: ${t.sentences} sentences translated without a glossary: ${ms(t.noneMs)}`,
    `the same with ${t.terms} glossary terms (${t.masked} of them in the text): ${ms(t.withMs)}, ratio ${(t.withMs / t.noneMs).toFixed(2)} (at most 1.2)`,
    `for comparison, with only the ${t.few} terms that stand in the text: ${ms(t.fewMs)}; the other ${t.terms - t.few} terms cost ${(t.withMs / t.fewMs).toFixed(2)}x`,
    `for comparison, the first run after the glossary changed (its index built again): ${ms(t.changedMs)}`,
    `for comparison, reading the ${t.terms} terms from the store once: ${ms(t.readMs)}`,
  ]);
});
