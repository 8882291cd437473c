// Translators of the plain-text kinds: TXT and Markdown line by line, CSV cell by cell (its
// delimiter found from its first rows and kept).

import {
  BOM,
  DATA_URI_PATTERN,
  lineEndingAnyEnd,
  splitLinesAnyEnd,
  stripBom,
  translateStrings,
} from "./core";
import { TextWriter } from "./output";
import type { StringTranslator } from "./core";

/** Translates a TXT, Markdown or CSV file; everything but the translated text stays as it was. */
export async function translateTextFile(
  text: string,
  ext: string,
  translator: StringTranslator,
): Promise<string> {
  switch (ext) {
    case "txt":
    case "md":
      return translateLines(text, ext === "md", translator);
    case "csv":
      return translateCsv(text, translator);
    default:
      throw new Error(`not a text document kind: ${ext}`);
  }
}

// ---------------------------------------------------------------------------------------------
// TXT and Markdown

const BLANK_LINE = /^\s*$/;
const FENCE_LINE = /^\s*(?:```|~~~)/;
// Sticky, and tested rather than matched: the prefix's length is where the test stopped, and no
// match object is made for every line.
const LIST_PREFIX = /\s*(?:[-•*‣◦·]|\d+[.)])\s+/y;
const NOT_SPACE = /\S/;
const INLINE_DATA_URI = /data:[A-Za-z0-9.+-]+\/[A-Za-z0-9.+-]+;base64,[A-Za-z0-9+/=]+/g;
const PLACEHOLDER = /\u0001(\d+)\u0001/g;
// A translated body must stay on its line, or every later line of the file would shift.
const LINE_BREAK = /\r\n|\r|\n/g;

const NO_URIS: readonly string[] = [];

async function translateLines(
  source: string,
  markdown: boolean,
  translator: StringTranslator,
): Promise<string> {
  const { text, bom } = stripBom(source);
  // Lines end with CR LF, LF or, in old Mac files, CR alone; they are written back so.
  const ending = lineEndingAnyEnd(text);
  const lines = splitLinesAnyEnd(text);

  // What is sent, in flat lists beside the lines: the line of each body, the length of the
  // prefix in front of it, and the body. An object per line (or a string for its prefix) would
  // be more for the young-generation collector to copy on every run during a large file.
  const places: number[] = [];
  const prefixLengths: number[] = [];
  const bodies: string[] = [];
  // The data URIs taken out of a body, by its place in `bodies`; most lines hold none.
  const shieldedUris = new Map<number, string[]>();
  let inFence = false;
  for (let index = markdown ? frontMatterLength(lines) : 0; index < lines.length; index++) {
    const line = lines[index]!;
    if (BLANK_LINE.test(line)) continue;
    if (markdown && FENCE_LINE.test(line)) {
      inFence = !inFence;
      continue;
    }
    if (markdown && inFence) continue;
    const prefixLength = prefixLengthOf(line);
    let body = line.slice(prefixLength);
    if (body.includes("data:") && body.trim() !== "") {
      const found: string[] = [];
      body = body.replace(INLINE_DATA_URI, (uri) => `\u0001${found.push(uri) - 1}\u0001`);
      shieldedUris.set(bodies.length, found);
    }
    places.push(index);
    prefixLengths.push(prefixLength);
    bodies.push(body);
  }

  const answers = await translateStrings(bodies, translator);

  const out = new TextWriter();
  if (bom) out.add(BOM);
  let k = 0;
  for (let index = 0; index < lines.length; index++) {
    if (index > 0) out.add(ending);
    const line = lines[index]!;
    if (places[k] !== index) {
      out.add(line);
      continue;
    }
    const restored = restoreDataUris(answers[k], shieldedUris.get(k) ?? NO_URIS);
    const prefixLength = prefixLengths[k++]!;
    if (restored === null) out.add(line);
    else {
      out.add(line.slice(0, prefixLength));
      out.add(restored.replace(LINE_BREAK, " "));
    }
  }
  return out.text();
}

/** The length of a line's list marker or, without one, of its leading space. */
function prefixLengthOf(line: string): number {
  LIST_PREFIX.lastIndex = 0;
  if (LIST_PREFIX.test(line)) return LIST_PREFIX.lastIndex;
  const body = line.search(NOT_SPACE);
  return body < 0 ? line.length : body;
}

const FRONT_MATTER_OPEN = /^---\s*$/;
const FRONT_MATTER_CLOSE = /^(?:---|\.\.\.)\s*$/;

/**
 * Lines of the YAML front matter that opens a Markdown file ("---" on the first line up to the
 * next "---" or "..."), or 0 without one. Its keys and values are data for the tools that read
 * the file, so it is never translated.
 */
function frontMatterLength(lines: readonly string[]): number {
  if (lines.length === 0 || !FRONT_MATTER_OPEN.test(lines[0]!)) return 0;
  for (let k = 1; k < lines.length; k++) if (FRONT_MATTER_CLOSE.test(lines[k]!)) return k + 1;
  return 0;
}

/**
 * Puts the shielded data URIs back. Null when the answer is missing or does not hold every
 * placeholder exactly once, so the caller keeps the source text rather than lose a URI.
 */
function restoreDataUris(answer: string | undefined, uris: readonly string[]): string | null {
  if (typeof answer !== "string") return null;
  if (uris.length === 0) return answer.includes("\u0001") ? null : answer;
  const seen = new Set<number>();
  let duplicate = false;
  const restored = answer.replace(PLACEHOLDER, (whole, digits: string) => {
    const index = Number(digits);
    if (index >= uris.length) return whole;
    if (seen.has(index)) duplicate = true;
    seen.add(index);
    return uris[index]!;
  });
  if (duplicate || seen.size !== uris.length || restored.includes("\u0001")) return null;
  return restored;
}

// ---------------------------------------------------------------------------------------------
// CSV

/** Delimited text's cells in one flat list, and where each row's cells end in it. */
interface Cells {
  cells: string[];
  rowEnds: number[];
}

/**
 * Splits delimited text into rows of cells. Quoted fields may hold delimiters, line breaks and
 * doubled quotes; CR LF, LF or a lone CR ends a row; an unclosed quote runs to the end as one
 * cell. A trailing line break leaves no empty last row.
 */
export function parseDelimited(text: string, delimiter = ","): string[][] {
  const { cells, rowEnds } = splitCells(text, delimiter);
  return rowEnds.map((end, r) => cells.slice(r === 0 ? 0 : rowEnds[r - 1], end));
}

// Flat rather than a list per row: a row's own list holds room for many more cells than a row
// of a few has, and the collector copies all of it for every row while a large file is read.
function splitCells(text: string, delimiter: string, maxRows = Infinity): Cells {
  const cells: string[] = [];
  const rowEnds: number[] = [];
  let field = "";
  let fieldStart = true;
  let quoted = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i]!;
    if (quoted) {
      // Content up to the next quote in one piece: adding it character by character would
      // leave a long chain of tiny strings for the collector.
      const quote = text.indexOf('"', i);
      if (quote < 0) {
        field += text.slice(i);
        break;
      }
      field += text.slice(i, quote);
      i = quote;
      if (text[i + 1] === '"') {
        field += '"';
        i++;
      } else {
        quoted = false;
      }
      continue;
    }
    if (c === '"' && fieldStart) {
      quoted = true;
      fieldStart = false;
    } else if (c === delimiter) {
      cells.push(field);
      field = "";
      fieldStart = true;
    } else if (c === "\r" || c === "\n") {
      if (c === "\r" && text[i + 1] === "\n") i++;
      cells.push(field);
      rowEnds.push(cells.length);
      field = "";
      fieldStart = true;
      if (rowEnds.length >= maxRows) return { cells, rowEnds };
    } else {
      let end = i + 1;
      while (end < text.length) {
        const d = text[end];
        if (d === delimiter || d === "\r" || d === "\n") break;
        end++;
      }
      field += text.slice(i, end);
      i = end - 1;
      fieldStart = false;
    }
  }
  cells.push(field);
  rowEnds.push(cells.length);
  // The last row is one empty cell when the text ends with a line break.
  const lastStart = rowEnds.length > 1 ? rowEnds[rowEnds.length - 2]! : -1;
  if (lastStart === cells.length - 1 && field === "") {
    cells.pop();
    rowEnds.pop();
  }
  return { cells, rowEnds };
}

/** The cell delimiters spreadsheet programs write: comma, semicolon (where the decimal mark is a comma), tab. */
export const CSV_DELIMITERS = [",", ";", "\t"] as const;
export type CsvDelimiter = (typeof CSV_DELIMITERS)[number];

// The first rows are enough to tell the delimiter; at most this much of the file is read for it.
const SNIFF_ROWS = 10;
const SNIFF_CHARS = 64 * 1024;

/**
 * The delimiter of delimited text, found as spreadsheet programs find it: the one of comma,
 * semicolon and tab that splits each of the first rows (outside quotes) into the same number of
 * cells, more than one; the one giving the most cells when several do, the first of that order
 * on a tie. When none does, the one that splits the most of those rows; a comma by default.
 */
export function detectDelimiter(text: string): CsvDelimiter {
  let sample = text.length > SNIFF_CHARS ? text.slice(0, SNIFF_CHARS) : text;
  // A row cut off by the sample's end would count wrong: it is left out.
  const cut = sample.length < text.length;
  let best: CsvDelimiter = ",";
  let bestCells = 1;
  let fallback: CsvDelimiter = ",";
  let fallbackRows = 0;
  for (const delimiter of CSV_DELIMITERS) {
    const { rowEnds } = splitCells(sample, delimiter, SNIFF_ROWS + 1);
    const counts = rowEnds.map((end, r) => end - (r === 0 ? 0 : rowEnds[r - 1]!));
    if (cut && counts.length > 1) counts.pop();
    const rows = counts.slice(0, SNIFF_ROWS);
    if (rows.length > 0 && rows.every((n) => n === rows[0]) && rows[0]! > bestCells) {
      best = delimiter;
      bestCells = rows[0]!;
    }
    const split = rows.filter((n) => n > 1).length;
    if (split > fallbackRows) {
      fallback = delimiter;
      fallbackRows = split;
    }
  }
  return bestCells > 1 ? best : fallback;
}

// Made once: a literal in the function would be a new object for every cell written.
const NEEDS_QUOTES: Readonly<Record<CsvDelimiter, RegExp>> = {
  ",": /["\r\n,]/,
  ";": /["\r\n;]/,
  "\t": /["\r\n\t]/,
};
const QUOTE = /"/g;

/** One CSV cell as written: quoted (quotes doubled) only when it must be. */
export function formatCell(cell: string, delimiter: CsvDelimiter = ","): string {
  return NEEDS_QUOTES[delimiter].test(cell) ? '"' + cell.replace(QUOTE, '""') + '"' : cell;
}

const HAS_LETTER = /\p{L}/u;

async function translateCsv(source: string, translator: StringTranslator): Promise<string> {
  const { text, bom } = stripBom(source);
  const ending = lineEndingAnyEnd(text);
  const endsWithBreak = text.endsWith("\n") || text.endsWith("\r");
  const delimiter = detectDelimiter(text);
  const { cells, rowEnds } = splitCells(text, delimiter);

  // The place of each cell to translate, as a number in one list.
  const places: number[] = [];
  const strings: string[] = [];
  cells.forEach((cell, c) => {
    if (HAS_LETTER.test(cell) && !DATA_URI_PATTERN.test(cell)) {
      places.push(c);
      strings.push(cell);
    }
  });
  const answers = await translateStrings(strings, translator);
  answers.forEach((answer, k) => {
    if (typeof answer === "string") cells[places[k]!] = answer;
  });

  const out = new TextWriter();
  if (bom) out.add(BOM);
  let c = 0;
  rowEnds.forEach((end, r) => {
    if (r > 0) out.add(ending);
    for (const first = c; c < end; c++) {
      if (c > first) out.add(delimiter);
      out.add(formatCell(cells[c]!, delimiter));
    }
  });
  if (endsWithBreak) out.add(ending);
  return out.text();
}
