// Word documents: every paragraph of the body, headers, footers and notes is one unit; its
// translation is poured back into the paragraph's own text runs. Line breaks, tabs and note
// references inside a paragraph are sent with its text and stay where the translation has them.

import { entryText, packContainer, setEntryText, unpackContainer } from "./container";
import { translateStrings, type StringTranslator } from "./core";
import { inlineSource, pourInline, type InlinePiece } from "./inline";
import {
  childElements,
  decodeXmlEntities,
  escapeXmlText,
  findElements,
  findNested,
  findParagraphs,
  hasElement,
  isRtlText,
  type Paragraph,
  type XmlElement,
} from "./xml";

const DOCX_TEXT_PARTS = /^word\/(?:document|(?:header|footer)\d*|footnotes|endnotes)\.xml$/;

// Stands in for a nested paragraph while the enclosing one is rewritten, so that
// nothing inside a text box is taken for the outer paragraph's runs and the box
// goes back at exactly its place. NUL never occurs in XML text.
const HOLE = /\u0000(\d+)\u0000/g;
const holeMark = (index: number): string => `\u0000${index}\u0000`;

/** The paragraph's markup with each nested paragraph replaced by a mark. */
function outerXml(xml: string, p: Paragraph): string {
  let out = "";
  let pos = p.start;
  p.holes.forEach((hole, i) => {
    out += xml.slice(pos, hole.start) + holeMark(i);
    pos = hole.end;
  });
  return out + xml.slice(pos, p.end);
}

// Inside a paragraph: its text elements, what stands between them, and its properties, whose
// tab stops (w:tabs/w:tab) are no tabs in the text.
const INLINE_TAGS =
  /<(\/?)(w:t|w:br|w:cr|w:tab|w:footnoteReference|w:endnoteReference|w:pPr)(?=[\s/>])((?:[^>"']|"[^"]*"|'[^']*')*)>/g;

/** A text element of a paragraph, by its offsets in the paragraph's outer markup. */
interface TextRun {
  element: XmlElement;
  /** Index of its piece in the unit. */
  piece: number;
}

/** The pieces of a paragraph's text and the text elements they come from, in one pass. */
function readInline(outer: string): { pieces: InlinePiece[]; runs: TextRun[] } {
  const pieces: InlinePiece[] = [];
  const runs: TextRun[] = [];
  let inProperties = false;
  let open: { start: number; openEnd: number; attrs: string } | null = null;
  INLINE_TAGS.lastIndex = 0;
  for (let m = INLINE_TAGS.exec(outer); m; m = INLINE_TAGS.exec(outer)) {
    const closing = m[1] === "/";
    const name = m[2]!;
    const raw = m[3] ?? "";
    const selfClosing = !closing && raw.endsWith("/");
    if (name === "w:pPr") {
      if (!selfClosing) inProperties = !closing;
      continue;
    }
    if (inProperties) continue;
    if (name === "w:t") {
      if (closing && open) {
        const element: XmlElement = {
          start: open.start,
          openEnd: open.openEnd,
          closeStart: m.index,
          end: m.index + m[0].length,
          attrs: open.attrs,
          selfClosing: false,
        };
        runs.push({ element, piece: pieces.length });
        pieces.push({ kind: "run", text: decodeXmlEntities(outer.slice(open.openEnd, m.index)) });
        open = null;
      } else if (!closing && !selfClosing) {
        open = { start: m.index, openEnd: m.index + m[0].length, attrs: raw };
      }
      continue;
    }
    if (closing) continue;
    if (name === "w:tab") pieces.push({ kind: "fixed", token: "\t" });
    else if (name === "w:br" || name === "w:cr") pieces.push({ kind: "fixed", token: "\n" });
    else pieces.push({ kind: "fixed", token: "code" });
  }
  return { pieces, runs };
}

/** True when an on/off property is explicitly switched off (w:val "0", "false" or "off"). */
function isSwitchedOff(attrs: string): boolean {
  return /(?:^|\s)w:val\s*=\s*(["'])(?:0|false|off)\1/.test(attrs);
}

function insertAt(text: string, at: number, insert: string): string {
  return text.slice(0, at) + insert + text.slice(at);
}

// Children that the schema puts after w:bidi in paragraph properties and after w:rtl in run
// properties; a strict reader refuses the mark anywhere else. Elements of other namespaces
// (later extensions) come after all of ours.
const AFTER_BIDI = new Set(
  "w:adjustRightInd w:snapToGrid w:spacing w:ind w:contextualSpacing w:mirrorIndents w:suppressOverlap w:jc w:textDirection w:textAlignment w:textboxTightWrap w:outlineLvl w:divId w:cnfStyle w:rPr w:sectPr w:pPrChange".split(
    " ",
  ),
);
const AFTER_RTL = new Set(
  "w:cs w:em w:lang w:eastAsianLayout w:specVanish w:oMath w:rPrChange".split(" "),
);

/** Inserts a child element into properties at the place the schema gives it. */
function insertChild(
  xml: string,
  properties: XmlElement,
  child: string,
  after: ReadonlySet<string>,
): string {
  const next = childElements(xml, properties.openEnd, properties.closeStart).find(
    (c) => after.has(c.name) || !c.name.startsWith("w:"),
  );
  return insertAt(xml, next ? next.start : properties.closeStart, child);
}

/** The direct child of this name inside properties, or null. */
function childOf(xml: string, properties: XmlElement, name: string): XmlElement | null {
  const child = childElements(xml, properties.openEnd, properties.closeStart).find(
    (c) => c.name === name,
  );
  return child ? findNested(xml, name, child.start, properties.closeStart) : null;
}

/** Switches an existing on/off mark on, or inserts it into the properties (made when missing). */
function setMark(
  xml: string,
  properties: XmlElement | null,
  mark: string,
  after: ReadonlySet<string>,
  propertiesName: string,
  createAt: number,
): string {
  if (!properties)
    return insertAt(xml, createAt, `<${propertiesName}><${mark}/></${propertiesName}>`);
  if (properties.selfClosing) {
    return (
      xml.slice(0, properties.start) +
      `<${propertiesName}${properties.attrs}><${mark}/></${propertiesName}>` +
      xml.slice(properties.end)
    );
  }
  const existing = childOf(xml, properties, mark);
  if (existing) {
    // Writers such as office suites put an explicit left-to-right <w:bidi w:val="0"/> on every
    // paragraph; leaving it would keep the translated paragraph left-to-right.
    if (!isSwitchedOff(existing.attrs)) return xml;
    return xml.slice(0, existing.start) + `<${mark}/>` + xml.slice(existing.end);
  }
  return insertChild(xml, properties, `<${mark}/>`, after);
}

/**
 * Marks a paragraph (its own markup, nested paragraphs hidden) as right-to-left:
 * `w:bidi` in its properties and `w:rtl` in every run that holds text, each at the place the
 * schema gives it.
 */
export function markParagraphRtl(paragraph: string): string {
  const open = findElements(paragraph, "w:p", 0, paragraph.length, true)[0];
  const openEnd = open ? open.openEnd : 0;
  const first = childElements(paragraph, openEnd, paragraph.length)[0];
  const pPr = first?.name === "w:pPr" ? findNested(paragraph, "w:pPr", first.start) : null;
  let xml = setMark(paragraph, pPr, "w:bidi", AFTER_BIDI, "w:pPr", openEnd);

  const runs = findElements(xml, "w:r").filter((r) => !r.selfClosing);
  // Back to front, so earlier offsets stay valid.
  for (const run of runs.reverse()) {
    if (!hasElement(xml, "w:t", run.openEnd, run.closeStart)) continue;
    const head = childElements(xml, run.openEnd, run.closeStart)[0];
    const rPr =
      head?.name === "w:rPr" ? findNested(xml, "w:rPr", head.start, run.closeStart) : null;
    xml = setMark(xml, rPr, "w:rtl", AFTER_RTL, "w:rPr", run.openEnd);
  }
  return xml;
}

function preserveSpace(attrs: string): string {
  return attrs.includes("xml:space") ? attrs : `${attrs} xml:space="preserve"`;
}

/** A paragraph read once: its markup with holes marked, and its text when it is a unit. */
interface DocxParagraph {
  paragraph: Paragraph;
  outer: string;
  pieces: InlinePiece[];
  runs: TextRun[];
  /** Index of its translation, or -1 when it is no unit. */
  unit: number;
}

/** Every paragraph of a part, outer ones before the ones nested in them, without recursion. */
function preOrder(paragraphs: readonly Paragraph[]): Paragraph[] {
  const out: Paragraph[] = [];
  const stack = [...paragraphs].reverse();
  for (let p = stack.pop(); p; p = stack.pop()) {
    out.push(p);
    for (let k = p.holes.length - 1; k >= 0; k--) stack.push(p.holes[k]!);
  }
  return out;
}

/** The paragraph's new markup, its holes already rebuilt. */
function rebuild(p: DocxParagraph, translation: string | undefined): string {
  const outer = p.outer;
  if (translation === undefined) return outer;
  const poured = pourInline(p.pieces, translation);
  let out = "";
  let pos = 0;
  for (const run of p.runs) {
    const text = poured.get(run.piece);
    if (text === null || text === undefined) continue;
    out +=
      outer.slice(pos, run.element.start) +
      `<w:t${preserveSpace(run.element.attrs)}>` +
      escapeXmlText(text) +
      "</w:t>";
    pos = run.element.end;
  }
  if (pos === 0) return outer;
  out += outer.slice(pos);
  return isRtlText(translation) ? markParagraphRtl(out) : out;
}

/**
 * The markup of paragraphs with their holes filled in, written in one pass: filling each hole
 * into its enclosing paragraph's string would copy the deepest text once per level.
 */
function emit(
  top: readonly Paragraph[],
  built: ReadonlyMap<Paragraph, string>,
  text: string,
): string {
  const out: string[] = [];
  let pos = 0;
  for (const first of top) {
    out.push(text.slice(pos, first.start));
    pos = first.end;
    const stack: (string | Paragraph)[] = [first];
    for (let item = stack.pop(); item !== undefined; item = stack.pop()) {
      if (typeof item === "string") {
        out.push(item);
        continue;
      }
      const markup = built.get(item)!;
      // Most paragraphs hold none, and a mark without its hole stays as it is anyway.
      if (item.holes.length === 0) {
        out.push(markup);
        continue;
      }
      const parts: (string | Paragraph)[] = [];
      let at = 0;
      for (const m of markup.matchAll(HOLE)) {
        // A mark that names no hole was in the document itself (NUL is no XML; keep it).
        parts.push(markup.slice(at, m.index), item.holes[Number(m[1])] ?? m[0]);
        at = m.index + m[0].length;
      }
      parts.push(markup.slice(at));
      for (let k = parts.length - 1; k >= 0; k--) stack.push(parts[k]!);
    }
  }
  out.push(text.slice(pos));
  return out.join("");
}

/** Translates a Word document (bytes of a .docx) into a new one. */
export async function translateDocx(
  bytes: Uint8Array,
  translator: StringTranslator,
): Promise<Uint8Array> {
  const entries = await unpackContainer(bytes, { read: (name) => DOCX_TEXT_PARTS.test(name) });
  const parts: { index: number; text: string; top: Paragraph[]; all: DocxParagraph[] }[] = [];
  const sources: string[] = [];

  entries.forEach((entry, index) => {
    if (!DOCX_TEXT_PARTS.test(entry.name)) return;
    const text = entryText(entry);
    const top = findParagraphs(text, "w:p");
    const all = preOrder(top).map((paragraph): DocxParagraph => {
      const outer = outerXml(text, paragraph);
      const { pieces, runs } = readInline(outer);
      const source = inlineSource(pieces);
      const isUnit = runs.some((r) => (pieces[r.piece] as { text: string }).text.trim() !== "");
      if (isUnit) sources.push(source);
      return { paragraph, outer, pieces, runs, unit: isUnit ? sources.length - 1 : -1 };
    });
    parts.push({ index, text, top, all });
  });

  const translations = await translateStrings(sources, translator);

  for (const part of parts) {
    const built = new Map<Paragraph, string>();
    let changed = false;
    for (const p of part.all) {
      let translation = p.unit < 0 ? undefined : (translations[p.unit] ?? sources[p.unit]);
      if (translation?.includes("\u0000")) translation = translation.replace(/\u0000/g, "");
      // An answer that repeats its source leaves the paragraph's markup as it was: pouring it
      // back would find every run unchanged, after a pass over all of them.
      if (translation === sources[p.unit]) translation = undefined;
      changed ||= translation !== undefined;
      built.set(p.paragraph, rebuild(p, translation));
    }
    // A part in which no paragraph changed keeps its bytes, and so its compressed form.
    if (changed) setEntryText(entries[part.index]!, part.text, emit(part.top, built, part.text));
  }
  return packContainer(entries);
}
