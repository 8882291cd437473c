// Word documents: every paragraph of the body, headers, footers and notes is
// one unit; its translation is poured back into the paragraph's own text runs.

import { entryText, packContainer, setEntryText, unpackContainer } from "./container";
import { translateStrings, type StringTranslator } from "./core";
import {
  decodeXmlEntities,
  escapeXmlText,
  findElements,
  findParagraphs,
  hasElement,
  isRtlText,
  splitAcrossRuns,
  type Paragraph,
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

/** Text elements with content; empty self-closing ones carry nothing. */
function textRuns(outer: string) {
  return findElements(outer, "w:t").filter((t) => !t.selfClosing);
}

/** True when an on/off property is explicitly switched off (w:val "0", "false" or "off"). */
function isSwitchedOff(attrs: string): boolean {
  return /(?:^|\s)w:val\s*=\s*(["'])(?:0|false|off)\1/.test(attrs);
}

function insertAt(text: string, at: number, insert: string): string {
  return text.slice(0, at) + insert + text.slice(at);
}

/**
 * Marks a paragraph (its own markup, nested paragraphs hidden) as right-to-left:
 * `w:bidi` in its properties and `w:rtl` in every run that holds text.
 */
export function markParagraphRtl(paragraph: string): string {
  let xml = paragraph;
  const bidi = findElements(xml, "w:bidi")[0];
  if (bidi) {
    // Writers such as office suites put an explicit left-to-right <w:bidi w:val="0"/>
    // on every paragraph; leaving it would keep the translated paragraph left-to-right.
    if (isSwitchedOff(bidi.attrs))
      xml = xml.slice(0, bidi.start) + "<w:bidi/>" + xml.slice(bidi.end);
  } else {
    const pPr = findElements(xml, "w:pPr")[0];
    if (pPr?.selfClosing) {
      xml = xml.slice(0, pPr.start) + `<w:pPr${pPr.attrs}><w:bidi/></w:pPr>` + xml.slice(pPr.end);
    } else if (pPr) {
      const pStyle = findElements(xml, "w:pStyle", pPr.openEnd, pPr.closeStart).find(
        (e) => e.selfClosing,
      );
      xml = insertAt(xml, pStyle ? pStyle.end : pPr.openEnd, "<w:bidi/>");
    } else {
      const open = findElements(xml, "w:p", 0, xml.length, true)[0];
      xml = insertAt(xml, open ? open.openEnd : 0, "<w:pPr><w:bidi/></w:pPr>");
    }
  }
  const runs = findElements(xml, "w:r").filter((r) => !r.selfClosing);
  // Back to front, so earlier offsets stay valid.
  for (const run of runs.reverse()) {
    if (!hasElement(xml, "w:t", run.openEnd, run.closeStart)) continue;
    const rtl = findElements(xml, "w:rtl", run.openEnd, run.closeStart)[0];
    if (rtl) {
      if (isSwitchedOff(rtl.attrs)) xml = xml.slice(0, rtl.start) + "<w:rtl/>" + xml.slice(rtl.end);
      continue;
    }
    const rPr = findElements(xml, "w:rPr", run.openEnd, run.closeStart)[0];
    if (rPr?.selfClosing) {
      xml = xml.slice(0, rPr.start) + `<w:rPr${rPr.attrs}><w:rtl/></w:rPr>` + xml.slice(rPr.end);
    } else if (rPr) {
      xml = insertAt(xml, rPr.closeStart, "<w:rtl/>");
    } else {
      xml = insertAt(xml, run.openEnd, "<w:rPr><w:rtl/></w:rPr>");
    }
  }
  return xml;
}

function preserveSpace(attrs: string): string {
  return attrs.includes("xml:space") ? attrs : `${attrs} xml:space="preserve"`;
}

interface DocxUnit {
  runs: string[];
  translation: string;
}

interface DocxPart {
  index: number;
  text: string;
  paragraphs: Paragraph[];
}

/** Translates a Word document (bytes of a .docx) into a new one. */
export async function translateDocx(
  bytes: Uint8Array,
  translator: StringTranslator,
): Promise<Uint8Array> {
  const entries = await unpackContainer(bytes);
  const parts: DocxPart[] = [];
  const units = new Map<Paragraph, DocxUnit>();
  const order: DocxUnit[] = [];

  const collect = (xml: string, p: Paragraph): void => {
    const outer = outerXml(xml, p);
    const runs = textRuns(outer).map((t) =>
      decodeXmlEntities(outer.slice(t.openEnd, t.closeStart)),
    );
    if (runs.join("").trim() !== "") {
      const unit = { runs, translation: "" };
      units.set(p, unit);
      order.push(unit);
    }
    for (const hole of p.holes) collect(xml, hole);
  };

  entries.forEach((entry, index) => {
    if (!DOCX_TEXT_PARTS.test(entry.name)) return;
    const text = entryText(entry);
    const paragraphs = findParagraphs(text, "w:p");
    parts.push({ index, text, paragraphs });
    for (const p of paragraphs) collect(text, p);
  });

  const translations = await translateStrings(
    order.map((u) => u.runs.join("")),
    translator,
  );
  order.forEach((unit, i) => {
    // NUL cannot occur in XML; dropping it also keeps the hole marks unambiguous.
    unit.translation = (translations[i] ?? unit.runs.join("")).replace(/\u0000/g, "");
  });

  const rebuild = (xml: string, p: Paragraph): string => {
    const nested = p.holes.map((hole) => rebuild(xml, hole));
    let outer = outerXml(xml, p);
    const unit = units.get(p);
    if (unit) {
      const pieces = splitAcrossRuns(
        unit.translation,
        unit.runs.map((r) => r.length),
      );
      let out = "";
      let pos = 0;
      textRuns(outer).forEach((t, i) => {
        out +=
          outer.slice(pos, t.start) +
          `<w:t${preserveSpace(t.attrs)}>` +
          escapeXmlText(pieces[i] ?? "") +
          "</w:t>";
        pos = t.end;
      });
      outer = out + outer.slice(pos);
      if (isRtlText(unit.translation)) outer = markParagraphRtl(outer);
    }
    return outer.replace(HOLE, (_, i: string) => nested[Number(i)] ?? "");
  };

  for (const part of parts) {
    let out = "";
    let pos = 0;
    for (const p of part.paragraphs) {
      out += part.text.slice(pos, p.start) + rebuild(part.text, p);
      pos = p.end;
    }
    setEntryText(entries[part.index]!, part.text, out + part.text.slice(pos));
  }
  return packContainer(entries);
}
