// Glossary CSV: RFC 4180 rows (quoted cells with delimiters, doubled quotes and line breaks), the
// four-column glossary layout that Export CSV writes and Import CSV reads back. A file from a
// spreadsheet may be separated by commas, semicolons or tabs: it is read with the delimiter the
// document CSV reader finds in it.

import { detectDelimiter, type CsvDelimiter } from "../formats/index";
import { LANGUAGES, bcp47ToFlores, type GlossaryEntry } from "../pipeline/index";

export const GLOSSARY_CSV_HEADER = ["term", "translation", "pair", "caseSensitive"] as const;

/** What an import makes of a row: an entry without `updatedAt` (the store stamps it). */
export type ImportedGlossaryEntry = Omit<GlossaryEntry, "updatedAt">;

/**
 * The rows of a CSV text whose cells `delimiter` separates. A double quote opens or closes a
 * quoted part of a cell anywhere, and two of them inside quotes stand for one; CR LF, LF or a
 * lone CR end a row outside quotes; lines with nothing on them are skipped; a byte-order mark at
 * the start is ignored.
 */
export function parseCsv(text: string, delimiter: CsvDelimiter = ","): string[][] {
  const rows: string[][] = [];
  let row: string[] = [];
  let cell = "";
  let quoted = false;
  let touched = false; // the current row has at least one character
  const endRow = () => {
    if (touched) rows.push([...row, cell]);
    row = [];
    cell = "";
    touched = false;
  };
  const start = text.charCodeAt(0) === 0xfeff ? 1 : 0;
  for (let i = start; i < text.length; i++) {
    const c = text[i]!;
    if (quoted) {
      if (c !== '"') cell += c;
      else if (text[i + 1] === '"') {
        cell += '"';
        i++;
      } else quoted = false;
      continue;
    }
    if (c === "\r" || c === "\n") {
      if (c === "\r" && text[i + 1] === "\n") i++;
      endRow();
      continue;
    }
    touched = true;
    if (c === '"') quoted = true;
    else if (c === delimiter) {
      row.push(cell);
      cell = "";
    } else cell += c;
  }
  endRow();
  return rows;
}

// Words that name the columns of a term list in the spreadsheets and tools it comes from.
const COLUMN_WORDS = new Set([
  ...["term", "terms", "source", "source term", "source text", "source language", "original"],
  ...["original text", "word", "words", "phrase", "expression", "from", "key"],
  ...["translation", "translations", "target", "target term", "target text", "target language"],
  ...["translated", "translated text", "translated term", "to", "meaning", "equivalent"],
]);

let languageNames: Set<string> | undefined;

/**
 * True when a cell names a column: a word for the source or target side ("source", "Original",
 * "Translation"), or a language by its name or code ("English", "Deutsch", "en-GB", "deu_Latn"),
 * with or without a remark in brackets ("Source (en)").
 */
function isColumnName(cell: string | undefined): boolean {
  const name = (cell ?? "")
    .trim()
    .toLowerCase()
    .replace(/\s*\([^()]*\)$/, "")
    .replace(/\s+/g, " ");
  if (name === "") return false;
  if (COLUMN_WORDS.has(name)) return true;
  languageNames ??= new Set(
    LANGUAGES.flatMap((l) => [l.nameEn.toLowerCase(), l.nameNative.toLowerCase()]),
  );
  if (languageNames.has(name)) return true;
  if (!/^[a-z]{2,3}(?:[-_][a-z0-9]{2,8})*$/.test(name)) return false;
  return bcp47ToFlores(name) !== null || LANGUAGES.some((l) => l.flores.toLowerCase() === name);
}

/** A glossary CSV as read: its entries, and the first row when it named the columns. */
export interface GlossaryCsv {
  entries: ImportedGlossaryEntry[];
  /** The first row's first two cells, when they were taken as column names and skipped. */
  header: [string, string] | null;
  /** Rows that made no entry, by why: fewer than two cells, or a blank term. */
  skipped: { fewCells: number; blankTerm: number };
}

/**
 * The glossary entries of a CSV text separated by commas, semicolons or tabs (`detectDelimiter`):
 * term (trimmed), translation (as written), pair (trimmed, when not blank) and a case flag
 * ("true" in any case). A first row whose first two cells name columns (the export's own
 * "term,translation", "source,target", "English,German"…), rows of fewer than two cells and rows
 * with a blank term are skipped, and the last two counted.
 */
export function readGlossaryCsv(text: string): GlossaryCsv {
  const rows = parseCsv(text, detectDelimiter(text));
  const first = rows[0];
  let header: GlossaryCsv["header"] = null;
  if (first && first.length >= 2 && isColumnName(first[0]) && isColumnName(first[1])) {
    header = [first[0]!.trim(), first[1]!.trim()];
    rows.shift();
  }
  const entries: ImportedGlossaryEntry[] = [];
  const skipped = { fewCells: 0, blankTerm: 0 };
  for (const row of rows) {
    if (row.length < 2) {
      skipped.fewCells++;
      continue;
    }
    if (row[0]!.trim() === "") {
      skipped.blankTerm++;
      continue;
    }
    const entry: ImportedGlossaryEntry = { term: row[0]!.trim(), translation: row[1]! };
    const pair = row[2]?.trim();
    if (pair) entry.pair = pair;
    if (row[3]?.trim().toLowerCase() === "true") entry.caseSensitive = true;
    entries.push(entry);
  }
  return { entries, header, skipped };
}

/** The entries of a glossary CSV text, as `readGlossaryCsv` reads them. */
export function parseGlossaryCsv(text: string): ImportedGlossaryEntry[] {
  return readGlossaryCsv(text).entries;
}

const NEEDS_QUOTES = /[",\r\n]/;

function csvCell(value: string): string {
  return NEEDS_QUOTES.test(value) ? `"${value.replaceAll('"', '""')}"` : value;
}

/** The CSV of these entries in their order: the header, then one CR LF-ended row each. */
export function glossaryToCsv(entries: readonly GlossaryEntry[]): string {
  const rows = [
    [...GLOSSARY_CSV_HEADER],
    ...entries.map((e) => [e.term, e.translation, e.pair ?? "", e.caseSensitive ? "true" : ""]),
  ];
  return rows.map((r) => r.map(csvCell).join(",") + "\r\n").join("");
}
