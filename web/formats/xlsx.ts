// Spreadsheets: each shared string and each inline string cell is one unit.
// Numbers, dates, formulas and formula-looking text are left alone.

import { entryText, rewriteEntries, rootName, unpackOfficePackage } from "./container";
import { translateStrings, type StringTranslator } from "./core";
import { inlineSource, pourInline, type InlinePiece } from "./inline";
import {
  decodeXmlEntities,
  escapeXmlText,
  elementNameAt,
  findElements,
  hasLetter,
  partVocabulary,
  SPREADSHEET_ML,
  type Splice,
  type Vocabulary,
  type XmlElement,
} from "./xml";

const SHARED_STRINGS = "xl/sharedStrings.xml";
const WORKSHEET = /^xl\/worksheets\/sheet[^/]*\.xml$/;
const INLINE_STRING = /(?:^|\s)t\s*=\s*(["'])inlineStr\1/;

/** Amounts such as ‹1 250,00 EUR›, ‹$ 1,200›, ‹-12.5%› or ‹100 USD›. */
export const NUMBER_PATTERN = /^[\s+-]*[$€£¥₹]?\s*\d[\d., \u00A0']*%?(?:[A-Z]{3})?\s*$/;

/** Dates such as ‹2024-03-01›, ‹1/3/24› or ‹2024-03-01T10:30›, with an optional time. */
export const DATE_PATTERN =
  /^\s*\d{1,4}([-/.])\d{1,2}\1\d{1,4}(?:[ T]\d{1,2}:\d{2}(?::\d{2})?)?\s*$/;

/** True when a cell's text is prose worth translating. */
export function isTranslatableCell(text: string): boolean {
  const trimmed = text.trim();
  return (
    trimmed !== "" &&
    !trimmed.startsWith("=") &&
    hasLetter(trimmed) &&
    !NUMBER_PATTERN.test(trimmed) &&
    !DATE_PATTERN.test(trimmed)
  );
}

interface CellUnit {
  entry: number;
  candidate: XmlElement;
  runs: XmlElement[];
  texts: string[];
  /** The cell's text as the engine reads it: its runs' lines, each line break a fixed piece. */
  pieces: InlinePiece[];
}

/**
 * The pieces of a cell's runs: a line break inside a cell is kept where it stands, as the breaks
 * of a paragraph are, so its lines are translated and the cell keeps its lines.
 */
function cellPieces(texts: readonly string[]): InlinePiece[] {
  return texts.flatMap((text) =>
    text.split("\n").flatMap((line, k): InlinePiece[] => {
      const run: InlinePiece = { kind: "run", text: line };
      return k === 0 ? [run] : [{ kind: "fixed", token: "\n" }, run];
    }),
  );
}

function preserveSpace(attrs: string): string {
  return attrs.includes("xml:space") ? attrs : `${attrs} xml:space="preserve"`;
}

/** Text elements of a candidate, leaving out those of phonetic runs. */
function cellRuns(xml: string, candidate: XmlElement, names: Vocabulary): XmlElement[] {
  const phonetic = findElements(xml, names.name("rPh"), candidate.openEnd, candidate.closeStart);
  return findElements(xml, names.name("t"), candidate.openEnd, candidate.closeStart).filter(
    (t) => !t.selfClosing && !phonetic.some((p) => t.start >= p.start && t.start < p.end),
  );
}

/** Translates a workbook (bytes of a .xlsx) into a new one. */
export async function translateXlsx(
  bytes: Uint8Array,
  translator: StringTranslator,
): Promise<Uint8Array> {
  const { entries, read } = await unpackOfficePackage(bytes, "xlsx", {
    mainIsRead: false,
    fromMain: ["worksheet", "sharedStrings"],
    usual: (name) => name === SHARED_STRINGS || WORKSHEET.test(name),
  });
  const textParts = new Set(read);
  // The shared strings are told from the sheets by their root element, wherever they are.
  const texts = new Map<number, string>();
  const units: CellUnit[] = [];
  entries.forEach((entry, index) => {
    if (!textParts.has(entry.name)) return;
    const xml = entryText(entry);
    const shared = rootName(xml) === "sst";
    texts.set(index, xml);
    // Most writers make SpreadsheetML the default namespace; some bind it to a prefix ("x:").
    const names = partVocabulary(xml, SPREADSHEET_ML, "");
    const candidates = findElements(xml, names.name(shared ? "si" : "c")).filter(
      (e) => !e.selfClosing && (shared || INLINE_STRING.test(e.attrs)),
    );
    for (const candidate of candidates) {
      const runs = cellRuns(xml, candidate, names);
      const runTexts = runs.map((t) => decodeXmlEntities(xml.slice(t.openEnd, t.closeStart)));
      if (runs.length > 0 && isTranslatableCell(runTexts.join(""))) {
        units.push({
          entry: index,
          candidate,
          runs,
          texts: runTexts,
          pieces: cellPieces(runTexts),
        });
      }
    }
  });

  const sources = units.map((u) => inlineSource(u.pieces));
  const translations = await translateStrings(sources, translator);

  const splices = new Map<number, Splice[]>();
  units.forEach((unit, i) => {
    const poured = pourInline(unit.pieces, translations[i] ?? sources[i]!);
    const list = splices.get(unit.entry) ?? [];
    // Each run's lines in order, with the breaks between them; a run none of whose lines
    // changed keeps its bytes.
    let piece = 0;
    unit.runs.forEach((run, k) => {
      const lines: string[] = [];
      let changed = false;
      for (const line of unit.texts[k]!.split("\n")) {
        if (lines.length > 0) piece++;
        const text = poured.get(piece++);
        changed ||= typeof text === "string";
        lines.push(typeof text === "string" ? text : line);
      }
      if (!changed) return;
      const name = elementNameAt(texts.get(unit.entry)!, run.start);
      list.push({
        start: run.start,
        end: run.end,
        text: `<${name}${preserveSpace(run.attrs)}>${escapeXmlText(lines.join("\n"))}</${name}>`,
      });
    });
    splices.set(unit.entry, list);
  });

  return rewriteEntries(entries, texts, splices);
}
