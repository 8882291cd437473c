// How each document format's time grows with its size: every format translates generated
// files of 4,000 and of 16,000 units, alternating the two sizes so that load on the machine hits
// both alike, and prints the ratio of the median times. A linear translator gives about 4.
import { strToU8, zipSync } from "fflate";
import { translateDocument, type DocExtension } from "../../../web/formats/index";

const SMALL = Number(process.env.SMALL ?? 4000);
const LARGE = Number(process.env.LARGE ?? 16000);
const ROUNDS = 9;
const TARGET = 4.5;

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
  vtt: (n) =>
    strToU8(
      `WEBVTT\n\n00:00:01.000 --> 00:00:02.000\n${repeat(n, (k) => `line ${k} of the cue\n`)}`,
    ),
  txt: (n) => strToU8(repeat(n, (k) => `${sentence(k)}\n`)),
  md: (n) => strToU8(`---\ntitle: Bench\n---\n${repeat(n, (k) => `- ${sentence(k)}\n`)}`),
  csv: (n) => strToU8(repeat(n, (k) => `${k},"${sentence(k)}",done\n`)),
};

// Answers at once; changes every string, so the writing side runs too.
const translator = { translate: async (strings: string[]) => strings.map((s) => s.toUpperCase()) };

// Collected before each run when node exposes it, so one run does not pay for another's garbage.
const collect = (globalThis as { gc?: () => void }).gc ?? (() => {});

async function seconds(kind: DocExtension, input: Uint8Array): Promise<number> {
  collect();
  const start = performance.now();
  await translateDocument(kind, input, translator, {
    fileName: `bench.${kind}`,
    target: "fra_Latn",
  });
  return (performance.now() - start) / 1000;
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[values.length >> 1]!;

console.log(`time for ${LARGE} units against ${SMALL}, median of ${ROUNDS} rounds (linear is 4)`);
let worst = 0;
for (const kind of (process.env.KINDS?.split(",") ?? Object.keys(FILES)) as DocExtension[]) {
  const small = FILES[kind](SMALL);
  const large = FILES[kind](LARGE);
  for (let k = 0; k < 3; k++) (await seconds(kind, small), await seconds(kind, large));
  const times = { small: [] as number[], large: [] as number[] };
  for (let round = 0; round < ROUNDS; round++) {
    times.small.push(await seconds(kind, small));
    times.large.push(await seconds(kind, large));
  }
  const ratio = median(times.large) / median(times.small);
  worst = Math.max(worst, ratio);
  console.log(
    `  ${kind.padEnd(6)} ${(median(times.small) * 1000).toFixed(1).padStart(8)} ms  ${(median(times.large) * 1000).toFixed(1).padStart(8)} ms   ${ratio.toFixed(2)}x`,
  );
}
console.log(`  worst ${worst.toFixed(2)}x; target: at most ${TARGET}x`);
