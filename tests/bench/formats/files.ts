// What both sides of the formats benchmark share: the generated files, the translator that
// answers at once, the linear reference, and how a series of per-round ratios is shown. Node runs
// it from main.ts; the application's web view from page.ts.
import { strToU8, zipSync } from "fflate";
import { translateDocument, type DocExtension } from "../../../web/formats/index";

export const SMALL = 4000;
export const LARGE = 16000;
export const EXPECTED = LARGE / SMALL;
// For 4x the units, at most 4.5x the time.
export const TARGET = EXPECTED * 1.125;

export const sentence = (k: number) => `Sentence number ${k} tells the reader about item ${k}.`;
export const repeat = (n: number, make: (k: number) => string) =>
  Array.from({ length: n }, (_, k) => make(k)).join("");
export const zip = (files: Record<string, string>) =>
  zipSync(Object.fromEntries(Object.entries(files).map(([name, text]) => [name, strToU8(text)])));

export const W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"';
export const A = 'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"';
export const CONTAINER =
  '<container xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles><rootfile full-path="OEBPS/content.opf"/></rootfiles></container>';

// One generated file of n units per kind, each built as real writers lay them out (or, where a
// fault was found, as the file that showed it: XLIFF on one line, one long subtitle cue).
export const FILES: Record<DocExtension, (n: number) => Uint8Array> = {
  docx: (n) =>
    zip({
      "[Content_Types].xml": "<Types/>",
      "word/document.xml": `<w:document ${W}><w:body>${repeat(n, (k) => `<w:p><w:pPr><w:pStyle w:val="Normal"/></w:pPr><w:r><w:t xml:space="preserve">${sentence(k)} </w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>Bold</w:t></w:r><w:r><w:br/><w:t>end.</w:t></w:r></w:p>`)}</w:body></w:document>`,
    }),
  pptx: (n) =>
    zip({
      "ppt/presentation.xml": `<p:presentation ${A}/>`,
      "ppt/slides/slide1.xml": `<p:sld ${A}><p:txBody>${repeat(n, (k) => `<a:p><a:r><a:t>${sentence(k)}</a:t></a:r><a:br/><a:r><a:t>More</a:t></a:r></a:p>`)}</p:txBody></p:sld>`,
    }),
  xlsx: (n) =>
    zip({
      "xl/workbook.xml": "<workbook/>",
      "xl/sharedStrings.xml": `<sst count="${n}">${repeat(n, (k) => `<si><t>${sentence(k)}</t></si>`)}</sst>`,
      "xl/worksheets/sheet1.xml": `<worksheet><sheetData>${repeat(n >> 3, (k) => `<row><c r="A${k}" t="inlineStr"><is><t>Cell ${k} text</t></is></c></row>`)}</sheetData></worksheet>`,
    }),
  epub: (n) =>
    zip({
      mimetype: "application/epub+zip",
      "META-INF/container.xml": CONTAINER,
      // Half the blocks are paragraphs, half a list nested as deep as it is long; last, one
      // paragraph of n / 4 links within the book that are never closed, as malformed markup has
      // them (a scan for each link's end once ran on to the end of the chapter).
      "OEBPS/ch1.xhtml": `<html><body>${repeat(n >> 1, (k) => `<p>${sentence(k)} <a epub:type="noteref" href="#n${k}">${k}</a></p>\n`)}<ul>${repeat(n >> 1, (k) => `<li>${sentence(k)}<ul>`)}${"</ul></li>".repeat(n >> 1)}</ul><p>${repeat(n >> 2, (k) => `<a href="#n${k}">see note ${k} `)}</p></body></html>`,
      "OEBPS/content.opf": "<package><dc:title>Book</dc:title></package>",
    }),
  // Last, one unit whose source holds n / 4 codes that are never closed and as many tags that
  // never end, as malformed markup has them (a search for each one's end once ran on to the end
  // of the source).
  xlf: (n) =>
    strToU8(
      `<?xml version="1.0"?><xliff version="1.2"><file><body>${repeat(n, (k) => `<trans-unit id="${k}"><source>${sentence(k)} <g id="1">here</g></source></trans-unit>`)}<trans-unit id="long"><source>${repeat(n >> 2, (k) => `<ph id="${k}">step ${k} `)}${repeat(n >> 2, (k) => `<x id="${k}" step ${k} `)}</source></trans-unit></body></file></xliff>`,
    ),
  xliff: (n) =>
    strToU8(
      `<?xml version="1.0"?>\n<xliff version="2.0">\n<file id="f">\n${repeat(n, (k) => `  <unit id="u${k}">\n    <segment>\n      <source>${sentence(k)}</source>\n    </segment>\n  </unit>\n`)}</file>\n</xliff>\n`,
    ),
  // Every eighth paragraph holds 8-bit text: Windows-1252 escapes, and a Cyrillic font's.
  rtf: (n) =>
    strToU8(
      `{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset204 Arial;}}\\f0 ${repeat(n, (k) => (k % 8 === 7 ? `Caf\\'e9 \\'93${k}\\'94 {\\f1 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2}\\par\n` : `{\\b ${sentence(k)}}\\par\n`))}}`,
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

// Units per kind, as a multiple of SMALL and LARGE. The light kinds take more units, so that
// their small file too is well above the fixed costs of a run.
export const SCALE: Partial<Record<DocExtension, number>> = {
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

/** One translation of `input` through the entry the application uses. */
export const translate = (kind: DocExtension, input: Uint8Array) => () =>
  translateDocument(kind, input, translator, { fileName: `bench.${kind}`, target: "fra_Latn" });

// Linear by construction and shaped like a translator: reads lines into records that all stay
// alive, changes each and joins them again. Its ratio shows how much more each unit costs the
// engine and the machine, at that moment, when the live data is four times as large.
export const reference = (text: string) => async () => {
  const records = text.split("\n").map((line, index) => ({ index, line }));
  const answers = records.map((r) => r.line.toUpperCase());
  return new TextEncoder().encode(answers.join("\n"));
};

/** The reference's input of n units: the TXT file of 4n lines. */
export const referenceText = (n: number) => new TextDecoder().decode(FILES.txt(n * 4));

export const median = (values: readonly number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 === 1 ? sorted[mid]! : (sorted[mid - 1]! + sorted[mid]!) / 2;
};

/** "median [lowest-highest]x" of a series of ratios. */
export const spread = (ratios: readonly number[]) =>
  `${median(ratios).toFixed(2)} [${Math.min(...ratios).toFixed(2)}-${Math.max(...ratios).toFixed(2)}]x`;

/** Both sizes' samples of each round. */
export interface Round<S> {
  small: S;
  large: S;
}

/**
 * Warms up, then times both sizes in each round, back to back, in turns (small first, then large
 * first), so that load which comes and goes hits both alike.
 */
export async function alternate<S>(
  rounds: number,
  warmUp: number,
  sample: (size: "small" | "large") => Promise<S>,
): Promise<Round<S>[]> {
  for (let k = 0; k < warmUp; k++) (await sample("small"), await sample("large"));
  const out: Round<S>[] = [];
  for (let round = 0; round < rounds; round++) {
    if (round % 2 === 0) {
      const small = await sample("small");
      out.push({ small, large: await sample("large") });
    } else {
      const large = await sample("large");
      out.push({ small: await sample("small"), large });
    }
  }
  return out;
}

/** One printed line: median times of both sizes, the judged ratio and one beside it. */
export function resultLine(
  label: string,
  smallMs: readonly number[],
  largeMs: readonly number[],
  judged: readonly number[],
  beside: readonly number[],
  target = TARGET,
): string {
  const ms = (values: readonly number[]) => median(values).toFixed(1).padStart(8);
  const over = median(judged) > target ? "  over" : "";
  return `  ${label.padEnd(9)} ${ms(smallMs)} ${ms(largeMs)}   ${spread(judged).padEnd(20)} ${spread(beside)}${over}`;
}
