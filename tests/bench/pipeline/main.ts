// Measures the pipeline against the bare loop in the same process, alternating the runs so that
// load on the machine hits all alike, and prints medians with their ranges. Two texts: a long
// one (about 2,000 sentences), where the cost per sentence dominates, and a short one (10
// sentences), as the document views run it once per paragraph, where whatever a run pays once
// shows.
import "fake-indexeddb/auto";
import { translateText, type TranslationEngine } from "../../../web/pipeline/index";
import { segmentText, splitParagraphs } from "../../../web/pipeline/segment";
import { IdbTmStore } from "../../../web/stores/index";
import { benchmarkText } from "../../support/web/bench-text";

const ROUNDS = 7;
// The long run's ratio as it stood before the short runs' fixed costs were cut (quiet machine):
// the aim is that it does not grow.
const LONG_BEFORE = "8.8-11.8x";
// Short runs are timed this many in a row per round: one takes about a millisecond.
const SHORT_RUNS = 100;

// Answers at once with the text it was given.
const noOpEngine: TranslationEngine = {
  id: "no-op",
  where: "device",
  translate: (text) => Promise.resolve(text),
};

const long = benchmarkText();
const short = benchmarkText(10);
// The pipeline reports duplicate sentences on the console; not part of what is measured.
console.info = () => {};

// Split, one engine call per unit, join: what any translation of the text has to do.
async function bareLoop(text: string): Promise<string> {
  const trimmed = text.trim();
  const units = segmentText(trimmed, "eng_Latn");
  const paragraphs = splitParagraphs(trimmed).map((): string[] => []);
  for (const unit of units) {
    paragraphs[unit.para]!.push(await noOpEngine.translate(unit.sentence, "deu_Latn", "eng_Latn"));
  }
  return paragraphs.map((p) => p.join(" ")).join("\n\n");
}

const idbMemory = new IdbTmStore();
const pageMemory = (text: string) =>
  translateText(text, { source: "eng_Latn", target: "deu_Latn", engine: noOpEngine });
// As the document views run a paragraph: the source left on automatic.
const automatic = (text: string) =>
  translateText(text, { source: "auto", target: "deu_Latn", engine: noOpEngine });
const storedMemory = (text: string) =>
  translateText(text, {
    source: "eng_Latn",
    target: "deu_Latn",
    engine: noOpEngine,
    tm: idbMemory,
  });

// Milliseconds per sentence of `repeat` runs in a row.
async function msPerSentence(
  run: (text: string) => Promise<unknown>,
  text: { text: string; sentences: number },
  repeat = 1,
): Promise<number> {
  const start = performance.now();
  for (let i = 0; i < repeat; i++) await run(text.text);
  return (performance.now() - start) / (text.sentences * repeat);
}

// The first short run of the process, before anything is warm: for information only, since a
// page pays it once and every later run is warm.
const coldShort = await msPerSentence(pageMemory, short);

const cases = {
  bare: () => msPerSentence(bareLoop, long),
  page: () => msPerSentence(pageMemory, long),
  stored: () => msPerSentence(storedMemory, long),
  shortBare: () => msPerSentence(bareLoop, short, SHORT_RUNS),
  shortPage: () => msPerSentence(pageMemory, short, SHORT_RUNS),
  shortStored: () => msPerSentence(storedMemory, short, SHORT_RUNS),
  shortAuto: () => msPerSentence(automatic, short, SHORT_RUNS),
};
type Case = keyof typeof cases;
const times = Object.fromEntries(
  Object.keys(cases).map((name) => [name, [] as number[]]),
) as Record<Case, number[]>;
// One warm-up round, then alternate.
for (const measure of Object.values(cases)) await measure();
for (let round = 0; round < ROUNDS; round++) {
  for (const [name, measure] of Object.entries(cases) as [Case, () => Promise<number>][]) {
    times[name].push(await measure());
  }
}

const median = (values: readonly number[]) =>
  [...values].sort((a, b) => a - b)[values.length >> 1]!;
// A ratio is taken within each round, so both sides ran under the same load.
const ratios = (top: Case, bottom: Case) => times[top].map((t, i) => t / times[bottom][i]!);
const spread = (values: readonly number[], digits: number, unit = "") =>
  `${median(values).toFixed(digits)}${unit} (${Math.min(...values).toFixed(digits)}-` +
  `${Math.max(...values).toFixed(digits)}${unit})`;
const ms = (name: Case) => `${spread(times[name], 4)} ms/sentence`;
const row = (label: string, text: string) => `  ${label.padEnd(34)} ${text}`;

console.log(
  `pipeline over a no-op engine: median (range) of ${ROUNDS} alternating rounds after a warm-up round`,
);
console.log(`${long.sentences} sentences`);
console.log(row("bare loop", ms("bare")));
for (const [label, name] of [
  ["pipeline, page memory", "page"],
  ["pipeline, IndexedDB memory", "stored"],
] as const) {
  console.log(row(label, `${ms(name)}   ${spread(ratios(name, "bare"), 1, "x")} the bare loop`));
}
console.log(`  aim: no more than before (${LONG_BEFORE} when quiet)`);
console.log(`${short.sentences} sentences, ${SHORT_RUNS} runs in a row per round`);
console.log(row("bare loop", ms("shortBare")));
for (const [label, name, longName] of [
  ["pipeline, page memory", "shortPage", "page"],
  ["pipeline, IndexedDB memory", "shortStored", "stored"],
  ["pipeline, source on automatic", "shortAuto", "page"],
] as const) {
  console.log(
    row(
      label,
      `${ms(name)}   ${spread(ratios(name, longName), 2, "x")} the ${long.sentences}-sentence cost`,
    ),
  );
}
console.log(row("first run of the process, page", `${coldShort.toFixed(4)} ms/sentence (once)`));
