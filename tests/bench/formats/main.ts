// How each document format's time grows with its size, in Node: every format translates
// generated files of SMALL and of LARGE units (times a factor per kind, files.ts) through the
// entry the application uses (read, gather the units, translate, write), and prints the ratio of
// the times; a linear translator gives LARGE / SMALL. page.ts measures the same in the
// application's web view.
//
// Sound on a busy machine: each round times both sizes back to back, in turns (small first, then
// large first), so load that comes and goes hits both alike; the ratio is taken per round and its
// median and range over the rounds are printed. The judged time is the process's CPU time: this
// work never waits (the translator answers at once), so wall-clock time differs from it by the
// time other programs held the core, which grows with a sample's length, not with its work. The
// wall-clock ratio is printed beside it.
// Before every sample the young generation is collected (node --expose-gc), so no sample pays
// for the short-lived garbage of the one before. Not a full collection: that also drops the
// optimized code, and every sample would compile the translator again (a fixed cost that made
// a small TXT run three times as slow and pulled every ratio down).
// What a ratio above the linear one means here: a small light file's whole run fits in the
// young generation (16 MB to allocate in, once grown), so nothing it keeps is copied while it
// runs, while a four times larger run is collected during its run and copies (and promotes) what
// it keeps, and the promoted data brings full collections, which fall in large samples only.
// Beyond that step the collectors' time per unit stays flat as files grow. Each sample's
// collection time on the main thread is printed beside the ratios (their helper threads' time is
// in the CPU time too).
import { GCProfiler } from "node:v8";
import type { DocExtension } from "../../../web/formats/index";
import { BROKEN, SCAN_SCALE, brokenProperties } from "./broken";
import {
  FILES,
  SCALE,
  SMALL as SMALL_UNITS,
  LARGE as LARGE_UNITS,
  alternate,
  median,
  reference,
  referenceText,
  resultLine,
  translate,
} from "./files";
import { DECODING_KINDS, DECODING_TARGET, decodingRuns } from "./decoding";

const SMALL = Number(process.env.SMALL ?? SMALL_UNITS);
const LARGE = Number(process.env.LARGE ?? LARGE_UNITS);
const ROUNDS = Number(process.env.ROUNDS ?? 9);
const WARM_UP = 3;
const EXPECTED = LARGE / SMALL;
// For 4x the units, at most 4.5x the time.
const TARGET = EXPECTED * 1.125;

const gc = (globalThis as { gc?: (options: { type: "minor" }) => void }).gc;
const collect = () => gc?.({ type: "minor" });

interface Sample {
  cpu: number;
  wall: number;
  gc: number;
}

async function sample(work: () => Promise<unknown>): Promise<Sample> {
  collect();
  const collections = new GCProfiler();
  collections.start();
  const cpu = process.cpuUsage();
  const start = performance.now();
  await work();
  const wall = performance.now() - start;
  const used = process.cpuUsage(cpu);
  const gc = collections.stop()?.statistics.reduce((sum, s) => sum + s.cost, 0) ?? 0;
  return { cpu: (used.user + used.system) / 1000, wall, gc: gc / 1000 };
}

async function measure(
  label: string,
  small: () => Promise<unknown>,
  large: () => Promise<unknown>,
  target = TARGET,
) {
  const rounds = await alternate(ROUNDS, WARM_UP, (size) =>
    sample(size === "small" ? small : large),
  );
  const of = (size: "small" | "large", key: keyof Sample) => rounds.map((r) => r[size][key]);
  const cpu = rounds.map((r) => r.large.cpu / r.small.cpu);
  const wall = rounds.map((r) => r.large.wall / r.small.wall);
  const gcShare = (size: "small" | "large") => `${median(of(size, "gc")).toFixed(1).padStart(6)}`;
  console.log(
    `${resultLine(label, of("small", "cpu"), of("large", "cpu"), cpu, wall, target).padEnd(84)} gc ${gcShare("small")} ${gcShare("large")}`,
  );
  return median(cpu);
}

console.log(
  `Node: time for ${LARGE} units against ${SMALL} (times the factor in brackets) per format (linear is ${EXPECTED.toFixed(1)}x), ` +
    `${ROUNDS} rounds: median [range] of the per-round ratio, CPU time judged, wall clock beside it, ` +
    `then the median collection pause (ms) in a small and in a large sample`,
);
console.log(
  `  ${"kind".padEnd(9)} ${"small ms".padStart(8)} ${"large ms".padStart(8)}   ${"CPU ratio".padEnd(20)} wall ratio`,
);
await measure("reference", reference(referenceText(SMALL)), reference(referenceText(LARGE)));
let worst = 0;
const kinds = (process.env.KINDS?.split(",") ?? Object.keys(FILES)) as DocExtension[];
for (const kind of kinds) {
  const scale = SCALE[kind] ?? 1;
  const ratio = await measure(
    `${kind} (${scale})`,
    translate(kind, FILES[kind](SMALL * scale)),
    translate(kind, FILES[kind](LARGE * scale)),
  );
  worst = Math.max(worst, ratio);
}
console.log(`  broken off inside a tag (broken.ts):`);
worst = Math.max(
  worst,
  await measure(`xml (${SCAN_SCALE})`, brokenProperties(SMALL), brokenProperties(LARGE)),
);
for (const kind of kinds) {
  const make = BROKEN[kind];
  if (!make) continue;
  const ratio = await measure(kind, translate(kind, make(SMALL)), translate(kind, make(LARGE)));
  worst = Math.max(worst, ratio);
}
console.log(`  worst CPU ratio ${worst.toFixed(2)}x; target: at most ${TARGET.toFixed(2)}x`);

console.log(
  `Node: the same UTF-8 file read with the encoding reader against the plain UTF-8 decode it replaced ` +
    `(1.0x is no cost), before and after as small and large, ${ROUNDS} rounds`,
);
for (const kind of DECODING_KINDS) {
  const { before, after } = decodingRuns(kind);
  await measure(`${kind} utf-8`, before, after, DECODING_TARGET);
}
console.log(`  target: at most ${DECODING_TARGET.toFixed(2)}x`);
