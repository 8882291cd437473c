// Presentations: each paragraph of a slide or its notes is one unit; the
// translation goes back into the paragraph's own text runs, and its line
// breaks stay where the translation has them.

import { entryText, rewriteEntries, unpackOfficePackage } from "./container";
import { translateStrings, type StringTranslator } from "./core";
import { inlineSource, pourInline, type InlinePiece } from "./inline";
import {
  decodeXmlEntities,
  DRAWING_ML,
  elementNameAt,
  escapeXmlText,
  findElements,
  hasAttribute,
  hasLetter,
  isRtlText,
  partVocabulary,
  vocabulary,
  type Splice,
  type Vocabulary,
  type XmlElement,
} from "./xml";

const PPTX_TEXT_PARTS = /^ppt\/(?:slides\/slide|notesSlides\/notesSlide)\d+\.xml$/;

const USUAL = vocabulary(["a:"]);

/**
 * Marks a slide paragraph (its markup from its opening tag to its closing one) as right-to-left,
 * in the prefix its own tag has.
 */
export function markSlideParagraphRtl(paragraph: string, names: Vocabulary = USUAL): string {
  const pPr = findElements(paragraph, names.name("pPr"))[0];
  if (pPr) {
    const nameEnd = pPr.start + 1 + elementNameAt(paragraph, pPr.start).length;
    const off = /(\srtl\s*=\s*)(["'])(?:0|false)\2/.exec(pPr.attrs);
    if (off) {
      // An explicit left-to-right paragraph is switched, not left as it was.
      const at = nameEnd + off.index;
      return (
        paragraph.slice(0, at) +
        `${off[1]}${off[2]}1${off[2]}` +
        paragraph.slice(at + off[0].length)
      );
    }
    if (hasAttribute(pPr.attrs, "rtl")) return paragraph;
    return paragraph.slice(0, nameEnd) + ' rtl="1"' + paragraph.slice(nameEnd);
  }
  const open = findElements(paragraph, names.name("p"), 0, paragraph.length, true)[0];
  const at = open ? open.openEnd : 0;
  const prefix = open ? elementNameAt(paragraph, open.start).slice(0, -1) : "a:";
  return paragraph.slice(0, at) + `<${prefix}pPr rtl="1"/>` + paragraph.slice(at);
}

interface SlideUnit {
  entry: number;
  names: Vocabulary;
  paragraph: XmlElement;
  runs: XmlElement[];
  pieces: InlinePiece[];
  /** Index of each run's piece. */
  places: number[];
}

/** The paragraph's text elements and line breaks in order, as pieces of its text. */
function slidePieces(xml: string, paragraph: XmlElement, names: Vocabulary) {
  const { openEnd, closeStart } = paragraph;
  const runs = findElements(xml, names.name("t"), openEnd, closeStart).filter(
    (t) => !t.selfClosing,
  );
  const breaks = findElements(xml, names.name("br"), openEnd, closeStart);
  const pieces: InlinePiece[] = [];
  const places: number[] = [];
  let b = 0;
  for (const run of runs) {
    for (; b < breaks.length && breaks[b]!.start < run.start; b++) {
      pieces.push({ kind: "fixed", token: "\n" });
    }
    places.push(pieces.length);
    pieces.push({ kind: "run", text: decodeXmlEntities(xml.slice(run.openEnd, run.closeStart)) });
  }
  return { runs, pieces, places };
}

/** Translates a presentation (bytes of a .pptx) into a new one. */
export async function translatePptx(
  bytes: Uint8Array,
  translator: StringTranslator,
): Promise<Uint8Array> {
  const { entries, read } = await unpackOfficePackage(bytes, "pptx", {
    mainIsRead: false,
    fromMain: ["slide"],
    fromThose: ["notesSlide"],
    usual: (name) => PPTX_TEXT_PARTS.test(name),
  });
  const textParts = new Set(read);
  const texts = new Map<number, string>();
  const units: SlideUnit[] = [];
  entries.forEach((entry, index) => {
    if (!textParts.has(entry.name)) return;
    const xml = entryText(entry);
    texts.set(index, xml);
    const names = partVocabulary(xml, DRAWING_ML, "a:");
    for (const paragraph of findElements(xml, names.name("p"), 0, xml.length, true)) {
      if (paragraph.selfClosing) continue;
      const { runs, pieces, places } = slidePieces(xml, paragraph, names);
      const joined = places.map((k) => (pieces[k] as { text: string }).text).join("");
      if (runs.length > 0 && hasLetter(joined)) {
        units.push({ entry: index, names, paragraph, runs, pieces, places });
      }
    }
  });

  const sources = units.map((u) => inlineSource(u.pieces));
  const translations = await translateStrings(sources, translator);

  const splices = new Map<number, Splice[]>();
  units.forEach((unit, i) => {
    const xml = texts.get(unit.entry)!;
    const translation = translations[i] ?? sources[i]!;
    const poured = pourInline(unit.pieces, translation);
    let slice = "";
    let pos = unit.paragraph.start;
    let changed = false;
    unit.runs.forEach((run, k) => {
      const text = poured.get(unit.places[k]!);
      if (typeof text !== "string") return;
      changed = true;
      slice += xml.slice(pos, run.openEnd) + escapeXmlText(text);
      pos = run.closeStart;
    });
    if (!changed) return;
    slice += xml.slice(pos, unit.paragraph.end);
    if (isRtlText(translation)) slice = markSlideParagraphRtl(slice, unit.names);
    const list = splices.get(unit.entry) ?? [];
    list.push({ start: unit.paragraph.start, end: unit.paragraph.end, text: slice });
    splices.set(unit.entry, list);
  });

  return rewriteEntries(entries, texts, splices);
}
