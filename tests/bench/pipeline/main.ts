// Measures the pipeline against the bare loop in the same process, alternating the two so that
// load on the machine hits both alike, and prints the medians and their ratio.
import "fake-indexeddb/auto";
import { translateText, type TranslationEngine } from "../../../web/pipeline/index";
import { segmentText, splitParagraphs } from "../../../web/pipeline/segment";
import { IdbTmStore } from "../../../web/stores/index";
import { benchmarkText } from "../../support/web/bench-text";

const ROUNDS = 7;
const TARGET = 8;

// Answers at once with the text it was given.
const noOpEngine: TranslationEngine = {
  id: "no-op",
  where: "device",
  translate: (text) => Promise.resolve(text),
};

const { text, sentences } = benchmarkText();
// The pipeline reports duplicate sentences on the console; not part of what is measured.
console.info = () => {};

// Split, one engine call per unit, join: what any translation of the text has to do.
async function bareLoop(): Promise<string> {
  const trimmed = text.trim();
  const units = segmentText(trimmed, "eng_Latn");
  const paragraphs = splitParagraphs(trimmed).map((): string[] => []);
  for (const unit of units) {
    paragraphs[unit.para]!.push(await noOpEngine.translate(unit.sentence, "deu_Latn", "eng_Latn"));
  }
  return paragraphs.map((p) => p.join(" ")).join("\n\n");
}

const pageMemory = () =>
  translateText(text, { source: "eng_Latn", target: "deu_Latn", engine: noOpEngine });
const idbMemory = new IdbTmStore();
const storedMemory = () =>
  translateText(text, {
    source: "eng_Latn",
    target: "deu_Latn",
    engine: noOpEngine,
    tm: idbMemory,
  });

async function msPerSentence(run: () => Promise<unknown>): Promise<number> {
  const start = performance.now();
  await run();
  return (performance.now() - start) / sentences;
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[values.length >> 1]!;

const runs = { bare: bareLoop, page: pageMemory, stored: storedMemory };
const times: Record<keyof typeof runs, number[]> = { bare: [], page: [], stored: [] };
// One warm-up round each, then alternate.
for (const run of Object.values(runs)) await run();
for (let round = 0; round < ROUNDS; round++) {
  for (const [name, run] of Object.entries(runs) as [keyof typeof runs, () => Promise<unknown>][]) {
    times[name].push(await msPerSentence(run));
  }
}

const bare = median(times.bare);
const line = (label: string, ms: number) =>
  `  ${label.padEnd(34)} ${ms.toFixed(4)} ms/sentence   ${(ms / bare).toFixed(1)}x the bare loop`;
console.log(`pipeline over a no-op engine, ${sentences} sentences, median of ${ROUNDS} rounds`);
console.log(`  ${"bare loop".padEnd(34)} ${bare.toFixed(4)} ms/sentence`);
console.log(line("pipeline, page memory", median(times.page)));
console.log(line("pipeline, IndexedDB memory", median(times.stored)));
console.log(`  target: at most ${TARGET}x`);
