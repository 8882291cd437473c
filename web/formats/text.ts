// Translators of the plain-text kinds: TXT and Markdown line by line, CSV cell by cell.

import { DATA_URI_PATTERN, lineEnding, stripBom, translateStrings } from "./core";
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
const LIST_PREFIX = /^\s*(?:[-•*‣◦·]|\d+[.)])\s+/;
const LEADING_SPACE = /^\s*/;
const INLINE_DATA_URI = /data:[A-Za-z0-9.+-]+\/[A-Za-z0-9.+-]+;base64,[A-Za-z0-9+/=]+/g;
const PLACEHOLDER = /\u0001(\d+)\u0001/g;
// A translated body must stay on its line, or every later line of the file would shift.
const LINE_BREAK = /\r?\n/g;

interface LineBody {
  line: number;
  prefix: string;
  body: string;
  /** Data URIs taken out of the body, by placeholder index. */
  uris: readonly string[];
}

const NO_URIS: readonly string[] = [];

async function translateLines(
  source: string,
  markdown: boolean,
  translator: StringTranslator,
): Promise<string> {
  const { text, bom } = stripBom(source);
  const ending = lineEnding(text);
  const lines = text.split(/\r?\n/);

  const bodies: LineBody[] = [];
  let inFence = false;
  const frontMatterEnd = markdown ? frontMatterLength(lines) : 0;
  lines.forEach((line, index) => {
    if (index < frontMatterEnd || BLANK_LINE.test(line)) return;
    if (markdown && FENCE_LINE.test(line)) {
      inFence = !inFence;
      return;
    }
    if (markdown && inFence) return;
    const prefix = (LIST_PREFIX.exec(line) ?? LEADING_SPACE.exec(line))![0];
    const body = line.slice(prefix.length);
    // Most lines hold no data URI; they share one empty list rather than keep one each alive.
    let uris = NO_URIS;
    let shielded = body;
    if (body.includes("data:") && body.trim() !== "") {
      const found: string[] = [];
      shielded = body.replace(INLINE_DATA_URI, (uri) => `\u0001${found.push(uri) - 1}\u0001`);
      uris = found;
    }
    bodies.push({ line: index, prefix, body: shielded, uris });
  });

  const answers = await translateStrings(
    bodies.map((b) => b.body),
    translator,
  );

  bodies.forEach((b, k) => {
    const restored = restoreDataUris(answers[k], b.uris);
    if (restored !== null) lines[b.line] = b.prefix + restored.replace(LINE_BREAK, " ");
  });

  const joined = lines.join("\n");
  const out = ending === "\n" ? joined : joined.replace(/\n/g, ending);
  return bom ? "\uFEFF" + out : out;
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

/**
 * Splits delimited text into rows of cells. Quoted fields may hold delimiters, line breaks and
 * doubled quotes; CR LF, LF or a lone CR ends a row; an unclosed quote runs to the end as one
 * cell. A trailing line break leaves no empty last row.
 */
export function parseDelimited(text: string, delimiter = ","): string[][] {
  const rows: string[][] = [];
  let row: string[] = [];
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
      row.push(field);
      field = "";
      fieldStart = true;
    } else if (c === "\r" || c === "\n") {
      if (c === "\r" && text[i + 1] === "\n") i++;
      row.push(field);
      rows.push(row);
      row = [];
      field = "";
      fieldStart = true;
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
  row.push(field);
  rows.push(row);
  const last = rows[rows.length - 1]!;
  if (rows.length > 1 && last.length === 1 && last[0] === "") rows.pop();
  return rows;
}

/** One CSV cell as written: quoted (quotes doubled) only when it must be. */
export function formatCell(cell: string): string {
  return /["\r\n,]/.test(cell) ? '"' + cell.replace(/"/g, '""') + '"' : cell;
}

const HAS_LETTER = /\p{L}/u;

async function translateCsv(source: string, translator: StringTranslator): Promise<string> {
  const { text, bom } = stripBom(source);
  const ending = lineEnding(text);
  const endsWithBreak = text.endsWith("\n");
  const rows = parseDelimited(text, ",");

  // Row and column of each cell to translate, side by side in two lists of numbers: a pair
  // object per cell would be one more thing per cell for the collector to keep.
  const placeRows: number[] = [];
  const placeColumns: number[] = [];
  const strings: string[] = [];
  rows.forEach((row, r) =>
    row.forEach((cell, c) => {
      if (HAS_LETTER.test(cell) && !DATA_URI_PATTERN.test(cell)) {
        placeRows.push(r);
        placeColumns.push(c);
        strings.push(cell);
      }
    }),
  );
  const answers = await translateStrings(strings, translator);
  answers.forEach((answer, k) => {
    if (typeof answer === "string") rows[placeRows[k]!]![placeColumns[k]!] = answer;
  });

  const out =
    rows.map((row) => row.map(formatCell).join(",")).join(ending) + (endsWithBreak ? ending : "");
  return bom ? "\uFEFF" + out : out;
}
