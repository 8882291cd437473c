// Drives the benchmark: the real application with the stand-in engine, page.ts in its main page.
// Prints the first Translate run after a glossary change with 50,000 terms, and with a topic
// dictionary of up to 60,000 terms beside them, as ratios of the same run with neither.
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, it } from "vitest";
import { startApp, type AppHandle } from "../../e2e/harness";
import { bundleModule, modulePage } from "../../e2e/page-module";
import { standInEngine } from "../../e2e/stand-in";

const TERMS = 50_000;
const PACK_TERMS = 60_000;
const ROUNDS = 3;
// Texts from every Debian system: a part of a long licence to translate, and the words of all of
// them (single words, then runs of two to four) as a dictionary's terms, which stand in such a
// text as a real dictionary's do.
const LICENSES = "/usr/share/common-licenses";
const TEXT = readFileSync(join(LICENSES, "GPL-3"), "utf8").slice(0, 3000);

function dictionaryTerms(count: number): string[] {
  const words = readdirSync(LICENSES)
    .flatMap((name) => {
      try {
        return [readFileSync(join(LICENSES, name), "utf8")];
      } catch {
        return [];
      }
    })
    .join("\n")
    .toLowerCase()
    .split(/[^a-z]+/)
    .filter((w) => w.length >= 2);
  const terms = new Set(words);
  for (let n = 2; n <= 4; n++) {
    for (let i = 0; i + n <= words.length && terms.size < count; i++) {
      terms.add(words.slice(i, i + n).join(" "));
    }
  }
  return [...terms].slice(0, count);
}

const engine = standInEngine();
let app: AppHandle;
beforeAll(async () => {
  app = await startApp({ env: engine.env });
  await app.waitFor(`return document.getElementById("main-ui").classList.contains("visible")`);
  await app.click('#from option[value="eng_Latn"]');
  await app.click('#to option[value="deu_Latn"]');
});
afterAll(async () => {
  await app?.dispose();
  engine.remove();
});

const median = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid]! : (sorted[mid - 1]! + sorted[mid]!) / 2;
};
const ms = (v: number) => `${v.toFixed(0)} ms`;
const say = (line: string) => process.stdout.write(`large glossary: ${line}\n`);

it("translates on the tab right after a change to a large glossary", async () => {
  const run = modulePage(
    app,
    await bundleModule("tests/bench/large-glossary/page.ts", "PelLargeGlossaryBench", "es"),
    "PelLargeGlossaryBench",
  );
  const must = async <T>(body: string, ...args: unknown[]): Promise<T> => {
    const r = await run<T>(body, ...args);
    if (r.err) throw new Error(r.err);
    return r.ok as T;
  };
  const pack = dictionaryTerms(PACK_TERMS);
  const arms = [
    { name: "no glossary, no dictionary", terms: 0, pack: [] as string[], ms: [] as number[] },
    { name: `${TERMS} glossary terms`, terms: TERMS, pack: [], ms: [] },
    { name: `${TERMS} terms and a ${pack.length}-term dictionary`, terms: TERMS, pack, ms: [] },
  ];
  for (let r = 0; r < ROUNDS; r++) {
    for (const arm of arms) {
      say(`round ${r + 1}, ${arm.name}: writing`);
      await must(
        `await m.writeTerms(${arm.terms}); await m.choosePack(args[0]); return null;`,
        arm.pack,
      );
      say(`round ${r + 1}, ${arm.name}: warm-up`);
      // Once untimed: the engine starts, and the page first reads what was written here.
      await must(`return await m.firstRunAfterChange(args[0]);`, TEXT);
      const t = await must<{ changeMs: number; runMs: number }>(
        `return await m.firstRunAfterChange(args[0]);`,
        TEXT,
      );
      arm.ms.push(t.runMs);
      say(
        `round ${r + 1}, ${arm.name}: ${ms(t.runMs)} (the change on the Glossary tab: ${ms(t.changeMs)})`,
      );
    }
  }
  await must(`await m.writeTerms(0); await m.choosePack([]); return null;`);
  const reference = arms[0]!.ms;
  const lines = [
    `the first Translate run after a term was added on the Glossary tab, ${TEXT.length} characters, median of ${ROUNDS}:`,
    ...arms.map((arm, i) => {
      const ratios = arm.ms.map((v, r) => v / reference[r]!);
      return i === 0
        ? `reference: ${arm.name}: ${ms(median(arm.ms))}`
        : `${arm.name}: ${ms(median(arm.ms))}, ratio ${median(ratios).toFixed(2)} (${Math.min(...ratios).toFixed(2)}-${Math.max(...ratios).toFixed(2)})`;
    }),
  ];
  process.stdout.write(lines.map((l) => `large glossary: ${l}\n`).join(""));
});
