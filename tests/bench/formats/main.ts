// How each document format's time grows with its size: every format translates generated files
// of SMALL and of LARGE units (times a factor per kind) through the entry the application uses
// (read, gather the units, translate, write), and prints the ratio of the times; a linear
// translator gives LARGE / SMALL.
//
// Sound on a busy machine: each round times both sizes back to back, in turns (small first, then
// large first), so load that comes and goes hits both alike; the ratio is taken per round and its
// median and range over the rounds are printed. The judged time is the process's CPU time: this
// work never waits (the translator answers at once), so wall-clock time differs from it by the
// time other programs held the core, which grows with a sample's length, not with its work. The
// wall-clock ratio is printed beside it.
// The light kinds take more units, so that their small file too is well above the fixed costs of
// a run and makes more garbage than the young generation holds: a file whose garbage all dies
// before the first collection costs less per unit than any longer one.
// Before every sample the young generation is collected (node --expose-gc), so no sample pays
// for the short-lived garbage of the one before. Not a full collection: that also drops the
// optimized code, and every sample would compile the translator again (a fixed cost that made
// a small TXT run three times as slow and pulled every ratio down).
import { strToU8, zipSync } from "fflate";
import { translateDocument, type DocExtension } from "../../../web/formats/index";

const SMALL = Number(process.env.SMALL ?? 4000);
const LARGE = Number(process.env.LARGE ?? 16000);
const ROUNDS = Number(process.env.ROUNDS ?? 9);
const WARM_UP = 3;
const EXPECTED = LARGE / SMALL;
// For 4x the units, at most 4.5x the time.
const TARGET = EXPECTED * 1.125;

const sentence = (k: number) => `Sentence number ${k} tells the reader about item ${k}.`;
const repeat = (n: number, make: (k: number) => string) =>
  Array.from({ length: n }, (_, k) => make(k)).join("");
const zip = (files: Record<string, string>) =>
  zipSync(Object.fromEntries(Object.entries(files).map(([name, text]) => [name, strToU8(text)])));

const W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"';
const A = 'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"';

// One generated file of n units per kind, each built as real writers lay them out (or, where a
// fault was found, as the file that showed it: XLIFF on one line, one long subtitle cue).
const FILES: Record<DocExtension, (n: number) => Uint8Array> = {
  docx: (n) =>
    zip({
      "[Content_Types].xml": "<Types/>",
      "word/document.xml": `<w:document ${W}><w:body>${repeat(n, (k) => `<w:p><w:pPr><w:pStyle w:val="Normal"/></w:pPr><w:r><w:t xml:space="preserve">${sentence(k)} </w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>Bold</w:t></w:r><w:r><w:br/><w:t>end.</w:t></w:r></w:p>`)}</w:body></w:document>`,
    }),
  pptx: (n) =>
    zip({
      "ppt/slides/slide1.xml": `<p:sld ${A}><p:txBody>${repeat(n, (k) => `<a:p><a:r><a:t>${sentence(k)}</a:t></a:r><a:br/><a:r><a:t>More</a:t></a:r></a:p>`)}</p:txBody></p:sld>`,
    }),
  xlsx: (n) =>
    zip({
      "xl/sharedStrings.xml": `<sst count="${n}">${repeat(n, (k) => `<si><t>${sentence(k)}</t></si>`)}</sst>`,
      "xl/worksheets/sheet1.xml": `<worksheet><sheetData>${repeat(n >> 3, (k) => `<row><c r="A${k}" t="inlineStr"><is><t>Cell ${k} text</t></is></c></row>`)}</sheetData></worksheet>`,
    }),
  epub: (n) =>
    zip({
      mimetype: "application/epub+zip",
      // Half the blocks are paragraphs, half a list nested as deep as it is long.
      "OEBPS/ch1.xhtml": `<html><body>${repeat(n >> 1, (k) => `<p>${sentence(k)} <a epub:type="noteref" href="#n${k}">${k}</a></p>\n`)}<ul>${repeat(n >> 1, (k) => `<li>${sentence(k)}<ul>`)}${"</ul></li>".repeat(n >> 1)}</ul></body></html>`,
      "OEBPS/content.opf": "<package><dc:title>Book</dc:title></package>",
    }),
  xlf: (n) =>
    strToU8(
      `<?xml version="1.0"?><xliff version="1.2"><file><body>${repeat(n, (k) => `<trans-unit id="${k}"><source>${sentence(k)} <g id="1">here</g></source></trans-unit>`)}</body></file></xliff>`,
    ),
  xliff: (n) =>
    strToU8(
      `<?xml version="1.0"?>\n<xliff version="2.0">\n<file id="f">\n${repeat(n, (k) => `  <unit id="u${k}">\n    <segment>\n      <source>${sentence(k)}</source>\n    </segment>\n  </unit>\n`)}</file>\n</xliff>\n`,
    ),
  rtf: (n) =>
    strToU8(
      `{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 ${repeat(n, (k) => `{\\b ${sentence(k)}}\\par\n`)}}`,
    ),
  srt: (n) =>
    strToU8(repeat(n, (k) => `${k + 1}\n00:00:01,000 --> 00:00:02,000\n${sentence(k)}\n\n`)),
  // Half the units are cues of two lines with a speaker's tag, half the lines of one long cue.
  vtt: (n) =>
    strToU8(
      `WEBVTT\n\nSTYLE\n::cue { color: yellow }\n\n${repeat(n >> 2, (k) => `c${k}\n00:00:01.000 --> 00:00:02.000\n<v Reader>${sentence(k)}\nand the line after it</v>\n\n`)}NOTE the last cue is long\n\n00:00:03.000 --> 00:00:04.000\n${repeat(n >> 1, (k) => `line ${k} of the cue\n`)}`,
    ),
  txt: (n) => strToU8(repeat(n, (k) => `${sentence(k)}\n`)),
  md: (n) => strToU8(`---\ntitle: Bench\n---\n${repeat(n, (k) => `- ${sentence(k)}\n`)}`),
  csv: (n) => strToU8(repeat(n, (k) => `${k},"${sentence(k)}",done\n`)),
};

// Units per kind, as a multiple of SMALL and LARGE.
const SCALE: Partial<Record<DocExtension, number>> = {
  rtf: 2,
  srt: 2,
  vtt: 4,
  txt: 4,
  md: 4,
  csv: 4,
};

// Answers at once; changes every string, so the writing side runs too (a translator that
// answers a string unchanged lets some kinds keep their source lines).
const translator = {
  translate: async (strings: string[]) => strings.map((s) => s.toUpperCase()),
  onProgress: () => {},
};

const gc = (globalThis as { gc?: (options: { type: "minor" }) => void }).gc;
const collect = () => gc?.({ type: "minor" });

interface Sample {
  cpu: number;
  wall: number;
}

async function sample(work: () => Promise<unknown>): Promise<Sample> {
  collect();
  const cpu = process.cpuUsage();
  const start = performance.now();
  await work();
  const wall = performance.now() - start;
  const used = process.cpuUsage(cpu);
  return { cpu: (used.user + used.system) / 1000, wall };
}

const translate = (kind: DocExtension, input: Uint8Array) => () =>
  translateDocument(kind, input, translator, { fileName: `bench.${kind}`, target: "fra_Latn" });

// Linear by construction and shaped like a translator: reads lines into records that all stay
// alive, changes each and joins them again. Its ratio shows how much more each unit costs the
// engine and the machine, at that moment, when the live data is four times as large.
const reference = (text: string) => async () => {
  const records = text.split("\n").map((line, index) => ({ index, line }));
  const answers = records.map((r) => r.line.toUpperCase());
  return new TextEncoder().encode(answers.join("\n"));
};

const median = (values: readonly number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 === 1 ? sorted[mid]! : (sorted[mid - 1]! + sorted[mid]!) / 2;
};
const spread = (ratios: readonly number[]) =>
  `${median(ratios).toFixed(2)} [${Math.min(...ratios).toFixed(2)}-${Math.max(...ratios).toFixed(2)}]x`;

async function measure(
  label: string,
  small: () => Promise<unknown>,
  large: () => Promise<unknown>,
) {
  for (let k = 0; k < WARM_UP; k++) (await sample(small), await sample(large));
  const rounds: { small: Sample; large: Sample }[] = [];
  for (let round = 0; round < ROUNDS; round++) {
    if (round % 2 === 0) {
      const s = await sample(small);
      rounds.push({ small: s, large: await sample(large) });
    } else {
      const l = await sample(large);
      rounds.push({ small: await sample(small), large: l });
    }
  }
  const cpu = rounds.map((r) => r.large.cpu / r.small.cpu);
  const wall = rounds.map((r) => r.large.wall / r.small.wall);
  const ms = (size: "small" | "large") =>
    median(rounds.map((r) => r[size].cpu))
      .toFixed(1)
      .padStart(8);
  const over = median(cpu) > TARGET ? "  over" : "";
  console.log(
    `  ${label.padEnd(9)} ${ms("small")} ${ms("large")}   ${spread(cpu).padEnd(20)} ${spread(wall)}${over}`,
  );
  return median(cpu);
}

console.log(
  `time for ${LARGE} units against ${SMALL} (times the factor in brackets) per format (linear is ${EXPECTED.toFixed(1)}x), ` +
    `${ROUNDS} rounds: median [range] of the per-round ratio, CPU time judged, wall clock beside it`,
);
console.log(
  `  ${"kind".padEnd(9)} ${"small ms".padStart(8)} ${"large ms".padStart(8)}   ${"CPU ratio".padEnd(20)} wall ratio`,
);
const text = (bytes: Uint8Array) => new TextDecoder().decode(bytes);
await measure(
  "reference",
  reference(text(FILES.txt(SMALL * 4))),
  reference(text(FILES.txt(LARGE * 4))),
);
let worst = 0;
for (const kind of (process.env.KINDS?.split(",") ?? Object.keys(FILES)) as DocExtension[]) {
  const scale = SCALE[kind] ?? 1;
  const ratio = await measure(
    `${kind} (${scale})`,
    translate(kind, FILES[kind](SMALL * scale)),
    translate(kind, FILES[kind](LARGE * scale)),
  );
  worst = Math.max(worst, ratio);
}
console.log(`  worst CPU ratio ${worst.toFixed(2)}x; target: at most ${TARGET.toFixed(2)}x`);
