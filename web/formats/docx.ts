// Word documents: every paragraph of the body, headers, footers and notes is one unit; its
// translation is poured back into the paragraph's own text runs. Line breaks, tabs and note
// references inside a paragraph are sent with its text and stay where the translation has them.

import { entryText, packContainer, unpackOfficePackage } from "./container";
import { translateStrings, type StringTranslator } from "./core";
import { isBindingPart, partControls, writeBoundValues, type Control } from "./docx-bindings";
import { inlineSource, pourInline, type InlinePiece } from "./inline";
import {
  childElements,
  decodeXmlEntities,
  elementNameAt,
  escapeXmlText,
  findElements,
  findNested,
  hasElement,
  isRtlText,
  nextTag,
  partVocabulary,
  TagEnds,
  vocabulary,
  WORDPROCESSING_ML,
  type Vocabulary,
  type XmlElement,
} from "./xml";

const DOCX_TEXT_PARTS = /^word\/(?:document|(?:header|footer)\d*|footnotes|endnotes)\.xml$/;

// Stands in for a nested paragraph while the enclosing one is rewritten, so that
// nothing inside a text box is taken for the outer paragraph's runs and the box
// goes back at exactly its place. NUL never occurs in XML text.
const HOLE = /\u0000(\d+)\u0000/g;
const holeMark = (index: number): string => `\u0000${index}\u0000`;

/**
 * A part's paragraphs in document order, which puts each before the ones nested in it (text
 * boxes carry whole paragraphs inside a run), as numbers: a long document has tens of thousands.
 * A content control inside a paragraph (a date picker, a title) is nested in it the same way:
 * its content is a unit of its own, and the paragraph around it sends an inline code in its
 * place, so that the control's text is never poured into the runs around it, nor theirs into it.
 */
interface Paragraphs {
  count: number;
  start: Int32Array;
  end: Int32Array;
  /** The index just past each paragraph's nested ones; its own holes start at index + 1. */
  next: Int32Array;
  /** 1 where the entry is the content of a control inside a paragraph, not a paragraph. */
  control: Uint8Array;
}

// What stands open while paragraphs are found: a paragraph, a control's content inside one
// (both recorded), a text box's content, or a control's content around whole paragraphs.
const OPEN_PARAGRAPH = 0;
const OPEN_CONTROL = 1;
const OPEN_BOX = 2;
const OPEN_BLOCK_CONTROL = 3;

/** The names of the elements that open and close what paragraphs are found in. */
function paragraphNames(names: Vocabulary): string[] {
  return ["p", "sdtContent", "txbxContent"].flatMap((local) => names.name(local));
}

/**
 * Finds the paragraphs with nesting. Self-closing paragraphs hold no text and are never opened;
 * a closing tag with nothing of its kind open is ignored (one closes what was opened after its
 * own opening tag with it); paragraphs still open at the end run to the end of the text.
 */
function scanParagraphs(xml: string, names: Vocabulary): Paragraphs {
  let start = new Int32Array(256);
  let end = new Int32Array(256);
  let next = new Int32Array(256);
  let control = new Uint8Array(256);
  let count = 0;
  const openKind: number[] = [];
  const openIndex: number[] = [];
  const to = xml.length;
  const tags = paragraphNames(names);
  const ends = new TagEnds(xml, to);
  const close = (k: number, at: number) => {
    if (k < 0) return;
    end[k] = at;
    next[k] = count;
  };
  for (
    let tag = nextTag(xml, tags, 0, to, ends);
    tag;
    tag = nextTag(xml, tags, tag.end, to, ends)
  ) {
    if (tag.selfClosing) continue;
    const local = names.local(elementNameAt(xml, tag.start));
    const top = openKind.length > 0 ? openKind[openKind.length - 1]! : -1;
    const kind =
      local === "p"
        ? OPEN_PARAGRAPH
        : local === "txbxContent"
          ? OPEN_BOX
          : tag.closing
            ? -1
            : top === OPEN_PARAGRAPH || top === OPEN_CONTROL
              ? OPEN_CONTROL
              : OPEN_BLOCK_CONTROL;
    if (tag.closing) {
      let i = openKind.length - 1;
      const matches = (k: number) =>
        kind < 0 ? k === OPEN_CONTROL || k === OPEN_BLOCK_CONTROL : k === kind;
      while (i >= 0 && !matches(openKind[i]!)) i--;
      if (i < 0) continue;
      // What this tag's element holds that was never closed ends where it ends.
      while (openKind.length > i + 1) {
        openKind.pop();
        close(openIndex.pop()!, tag.start);
      }
      openKind.pop();
      close(openIndex.pop()!, tag.end);
      continue;
    }
    openKind.push(kind);
    if (kind === OPEN_BOX || kind === OPEN_BLOCK_CONTROL) {
      openIndex.push(-1);
      continue;
    }
    if (count === start.length) {
      const grow = <T extends Int32Array | Uint8Array>(a: T): T => {
        const b = new (a.constructor as new (n: number) => T)(a.length * 2);
        b.set(a);
        return b;
      };
      start = grow(start);
      end = grow(end);
      next = grow(next);
      control = grow(control);
    }
    start[count] = tag.start;
    control[count] = kind === OPEN_CONTROL ? 1 : 0;
    openIndex.push(count++);
  }
  for (const k of openIndex) close(k, to);
  return { count, start, end, next, control };
}

/** The indexes of a paragraph's holes, the paragraphs directly inside it. */
function holesOf(ps: Paragraphs, k: number): number[] {
  const out: number[] = [];
  for (let j = k + 1; j < ps.next[k]!; j = ps.next[j]!) out.push(j);
  return out;
}

/** The paragraph's markup with each nested paragraph replaced by a mark. */
function outerXml(xml: string, ps: Paragraphs, k: number): string {
  let out = "";
  let pos = ps.start[k]!;
  holesOf(ps, k).forEach((j, i) => {
    out += xml.slice(pos, ps.start[j]!) + holeMark(i);
    pos = ps.end[j]!;
  });
  return out + xml.slice(pos, ps.end[k]!);
}

// Inside a paragraph: its text elements, what stands between them, and its properties, whose
// tab stops (w:tabs/w:tab) are no tabs in the text. A pattern finds each tag's name and its
// attributes are read by hand: this runs over every tag of every paragraph, and the matches of
// one pattern for the whole tag would each be an array and three strings.
const TAG_T = 1;
const TAG_TAB = 2;
const TAG_BREAK = 3;
const TAG_NOTE = 4;
const TAG_PPR = 5;

const INLINE_NAMES = "(?:t|br|cr|tab|footnoteReference|endnoteReference|pPr)(?=[\\s/>])";
const inlineHeads = new Map<Vocabulary, RegExp>();

/** The start of every inline tag, up to the end of its name, in a part's prefixes. */
function inlineHead(names: Vocabulary): RegExp {
  let head = inlineHeads.get(names);
  if (!head) {
    const quoted = names.prefixes.map((p) => p.replace(/[.]/g, "\\."));
    const prefix = quoted.length === 1 ? quoted[0]! : `(?:${quoted.join("|")})`;
    head = new RegExp(`<\\/?${prefix}${INLINE_NAMES}`, "g");
    inlineHeads.set(names, head);
  }
  return head;
}

/** Where the local name of the tag at `lt` starts, its name ending at `nameEnd`. */
function localStart(xml: string, names: Vocabulary, lt: number, nameEnd: number): number {
  const from = lt + (xml.charCodeAt(lt + 1) === 0x2f ? 2 : 1);
  if (names.prefixes.length === 1) return from + names.prefixes[0]!.length;
  for (let i = from; i < nameEnd; i++) if (xml.charCodeAt(i) === 0x3a) return i + 1;
  return from;
}

/** Which inline tag's local name starts at `at`, as a TAG_ value. */
function inlineTag(xml: string, at: number): number {
  switch (xml.charCodeAt(at)) {
    case 0x74: // t
      return xml.charCodeAt(at + 1) === 0x61 ? TAG_TAB : TAG_T;
    case 0x62: // b
    case 0x63: // c
      return TAG_BREAK;
    case 0x70: // p
      return TAG_PPR;
    default:
      return TAG_NOTE;
  }
}

/** Where reading a paragraph's inline tags stands, kept from one stretch of it to the next. */
interface InlineReading {
  names: Vocabulary;
  pieces: InlinePiece[];
  inProperties: boolean;
  /** The open text element, -1 when none; `openIn` is the stretch it opened in. */
  openStart: number;
  openEnd: number;
  openIn: number;
  /** Set when a text element closes in another stretch than it opened in. */
  spansHole: boolean;
}

const startReading = (names: Vocabulary): InlineReading => ({
  names,
  pieces: [],
  inProperties: false,
  openStart: -1,
  openEnd: -1,
  openIn: -1,
  spansHole: false,
});

/**
 * Reads the inline tags `xml` holds in [from, to), one stretch of a paragraph, recording each
 * piece (see RECORD) with its offsets less `base`.
 */
function readStretch(
  xml: string,
  from: number,
  to: number,
  base: number,
  stretch: number,
  records: Numbers,
  r: InlineReading,
): void {
  const pieces = r.pieces;
  // Only up to the stretch's end, so that a paragraph without such tags does not search on
  // through the rest of the document. Tested rather than matched: a test makes no array.
  const hay = to < xml.length ? xml.slice(0, to) : xml;
  const head = inlineHead(r.names);
  const ends = new TagEnds(xml, to);
  head.lastIndex = from;
  while (head.test(hay)) {
    const nameEnd = head.lastIndex;
    const lt = hay.lastIndexOf("<", nameEnd);
    const closing = hay.charCodeAt(lt + 1) === 0x2f;
    const tag = inlineTag(hay, localStart(hay, r.names, lt, nameEnd));
    const end = ends.at(nameEnd);
    if (end < 0) continue;
    head.lastIndex = end;
    const selfClosing = !closing && end - 2 >= nameEnd && xml.charCodeAt(end - 2) === 0x2f;
    if (tag === TAG_PPR) {
      if (!selfClosing) r.inProperties = !closing;
      continue;
    }
    if (r.inProperties) continue;
    if (tag === TAG_T) {
      if (closing && r.openStart >= 0) {
        if (r.openIn !== stretch) r.spansHole = true;
        const openStart = r.openStart - base;
        records.push5(KIND_RUN, openStart, r.openEnd - base, lt - base, end - base);
        pieces.push({ kind: "run", text: decodeXmlEntities(xml.slice(r.openEnd, lt)) });
        r.openStart = -1;
      } else if (!closing && !selfClosing) {
        r.openStart = lt;
        r.openEnd = end;
        r.openIn = stretch;
      }
      continue;
    }
    if (closing) continue;
    const kind = tag === TAG_TAB ? KIND_TAB : tag === TAG_BREAK ? KIND_BREAK : KIND_CODE;
    records.push5(kind, 0, 0, 0, 0);
    pieces.push({ kind: "fixed", token: FIXED_TOKENS[kind] as "\t" | "\n" | "code" });
  }
}

/**
 * The pieces of paragraph k in one pass, each recorded with its offsets in the paragraph's outer
 * markup (see outerXml). A paragraph with holes is read stretch by stretch from the part's own
 * text, so that its pieces' text, kept as long as the document's sources, is part of the text
 * the part holds anyway rather than of a copy of the paragraph made to read it.
 */
function readInline(
  text: string,
  names: Vocabulary,
  ps: Paragraphs,
  k: number,
  records: Numbers,
): InlinePiece[] {
  const r = startReading(names);
  const start = ps.start[k]!;
  if (ps.next[k] === k + 1) {
    readStretch(text, start, ps.end[k]!, start, 0, records, r);
    return r.pieces;
  }
  const first = records.length;
  let from = start;
  // How far the outer markup's offsets stand before the text's at `from`.
  let shift = start;
  holesOf(ps, k).forEach((j, i) => {
    readStretch(text, from, ps.start[j]!, shift, i, records, r);
    // A control's place among the runs, which its own unit fills.
    if (ps.control[j]) {
      records.push5(KIND_CODE, 0, 0, 0, 0);
      r.pieces.push({ kind: "fixed", token: "code" });
    }
    shift += ps.end[j]! - ps.start[j]! - holeMark(i).length;
    from = ps.end[j]!;
  });
  readStretch(text, from, ps.end[k]!, shift, -1, records, r);
  if (!r.spansHole) return r.pieces;
  // Only markup that is no XML puts a paragraph inside a text element: read it as one string.
  records.length = first;
  const outer = outerXml(text, ps, k);
  const whole = startReading(names);
  readStretch(outer, 0, outer.length, 0, 0, records, whole);
  return whole.pieces;
}

/** True when an on/off property is explicitly switched off (w:val "0", "false" or "off"). */
function isSwitchedOff(attrs: string): boolean {
  return /(?:^|\s)(?:[A-Za-z_][\w.-]*:)?val\s*=\s*(["'])(?:0|false|off)\1/.test(attrs);
}

function insertAt(text: string, at: number, insert: string): string {
  return text.slice(0, at) + insert + text.slice(at);
}

// Children that the schema puts after bidi in paragraph properties and after rtl in run
// properties, by local name; a strict reader refuses the mark anywhere else. Elements of other
// namespaces (later extensions) come after all of ours.
const AFTER_BIDI = new Set(
  "adjustRightInd snapToGrid spacing ind contextualSpacing mirrorIndents suppressOverlap jc textDirection textAlignment textboxTightWrap outlineLvl divId cnfStyle rPr sectPr pPrChange".split(
    " ",
  ),
);
const AFTER_RTL = new Set("cs em lang eastAsianLayout specVanish oMath rPrChange".split(" "));

/** How a paragraph's marks are written: its namespace's names, and the prefix of new ones. */
interface Marking {
  names: Vocabulary;
  prefix: string;
}

/** Inserts a child element into properties at the place the schema gives it. */
function insertChild(
  xml: string,
  properties: XmlElement,
  child: string,
  after: ReadonlySet<string>,
  names: Vocabulary,
): string {
  const next = childElements(xml, properties.openEnd, properties.closeStart).find((c) => {
    const local = names.local(c.name);
    return local === null || after.has(local);
  });
  return insertAt(xml, next ? next.start : properties.closeStart, child);
}

/** The direct child of this local name inside properties, or null. */
function childOf(
  xml: string,
  properties: XmlElement,
  local: string,
  names: Vocabulary,
): XmlElement | null {
  const child = childElements(xml, properties.openEnd, properties.closeStart).find(
    (c) => names.local(c.name) === local,
  );
  return child ? findNested(xml, child.name, child.start, properties.closeStart) : null;
}

/** The properties element when it is the first child of [from, to), or null. */
function firstChildNamed(
  xml: string,
  from: number,
  to: number,
  local: string,
  names: Vocabulary,
): XmlElement | null {
  const first = childElements(xml, from, to)[0];
  return first && names.local(first.name) === local
    ? findNested(xml, first.name, first.start, to)
    : null;
}

/** Switches an existing on/off mark on, or inserts it into the properties (made when missing). */
function setMark(
  xml: string,
  properties: XmlElement | null,
  local: string,
  after: ReadonlySet<string>,
  propertiesLocal: string,
  createAt: number,
  { names, prefix }: Marking,
): string {
  const mark = prefix + local;
  if (!properties) {
    const made = prefix + propertiesLocal;
    return insertAt(xml, createAt, `<${made}><${mark}/></${made}>`);
  }
  if (properties.selfClosing) {
    const made = elementNameAt(xml, properties.start);
    return (
      xml.slice(0, properties.start) +
      `<${made}${properties.attrs}><${mark}/></${made}>` +
      xml.slice(properties.end)
    );
  }
  const existing = childOf(xml, properties, local, names);
  if (existing) {
    // Writers such as office suites put an explicit left-to-right <w:bidi w:val="0"/> on every
    // paragraph; leaving it would keep the translated paragraph left-to-right.
    if (!isSwitchedOff(existing.attrs)) return xml;
    return xml.slice(0, existing.start) + `<${mark}/>` + xml.slice(existing.end);
  }
  return insertChild(xml, properties, `<${mark}/>`, after, names);
}

const USUAL = vocabulary(["w:"]);

/**
 * Marks a paragraph (its own markup, nested paragraphs hidden) as right-to-left:
 * `w:bidi` in its properties and `w:rtl` in every run that holds text, each at the place the
 * schema gives it, in the prefix of the paragraph's own tag.
 */
export function markParagraphRtl(paragraph: string, names: Vocabulary = USUAL): string {
  const open = findElements(paragraph, names.name("p"), 0, paragraph.length, true)[0];
  const openEnd = open ? open.openEnd : 0;
  const prefix = open ? elementNameAt(paragraph, open.start).slice(0, -1) : names.prefixes[0]!;
  const marking: Marking = { names, prefix };
  const pPr = firstChildNamed(paragraph, openEnd, paragraph.length, "pPr", names);
  return markRuns(setMark(paragraph, pPr, "bidi", AFTER_BIDI, "pPr", openEnd, marking), marking);
}

/**
 * Marks the runs that hold text in a control's content (its markup, nested paragraphs hidden)
 * as right-to-left; the paragraph around the control takes its own mark.
 */
function markRunsRtl(content: string, names: Vocabulary): string {
  const prefix = elementNameAt(content, 0).slice(0, -"sdtContent".length);
  return markRuns(content, { names, prefix });
}

/** `w:rtl` in every run that holds text, at the place the schema gives it. */
function markRuns(paragraph: string, marking: Marking): string {
  const { names } = marking;
  let xml = paragraph;
  const runs = findElements(xml, names.name("r")).filter((r) => !r.selfClosing);
  // Back to front, so earlier offsets stay valid.
  for (const run of runs.reverse()) {
    if (!hasElement(xml, names.name("t"), run.openEnd, run.closeStart)) continue;
    const rPr = firstChildNamed(xml, run.openEnd, run.closeStart, "rPr", names);
    xml = setMark(xml, rPr, "rtl", AFTER_RTL, "rPr", run.openEnd, marking);
  }
  return xml;
}

function preserveSpace(attrs: string): string {
  return attrs.includes("xml:space") ? attrs : `${attrs} xml:space="preserve"`;
}

// What a part keeps of its paragraphs between reading them and writing them back: a long
// document has tens of thousands, and parsed pieces held that long are copied by every minor
// garbage collection until the document is written. So each paragraph's text elements are kept
// as numbers only (RECORD numbers a piece) and its pieces made again when its answer is poured.
const RECORD = 5;
const KIND_RUN = 0;
const KIND_TAB = 1;
const KIND_BREAK = 2;
const KIND_CODE = 3;

/** A growing list of 32-bit numbers. */
class Numbers {
  data = new Int32Array(1024);
  length = 0;
  push5(a: number, b: number, c: number, d: number, e: number): void {
    if (this.length + 5 > this.data.length) {
      const grown = new Int32Array(this.data.length * 2);
      grown.set(this.data);
      this.data = grown;
    }
    const d32 = this.data;
    const at = this.length;
    d32[at] = a;
    d32[at + 1] = b;
    d32[at + 2] = c;
    d32[at + 3] = d;
    d32[at + 4] = e;
    this.length = at + 5;
  }
}

const FIXED_TOKENS = ["", "\t", "\n", "code"] as const;

/** The pieces of a paragraph made again from its records, one piece per record. */
function replay(outer: string, records: Int32Array, from: number, to: number): InlinePiece[] {
  const pieces: InlinePiece[] = [];
  for (let at = from; at < to; at += RECORD) {
    const kind = records[at]!;
    if (kind !== KIND_RUN) {
      pieces.push({ kind: "fixed", token: FIXED_TOKENS[kind] as "\t" | "\n" | "code" });
      continue;
    }
    const text = decodeXmlEntities(outer.slice(records[at + 2]!, records[at + 3]!));
    pieces.push({ kind: "run", text });
  }
  return pieces;
}

/** How a text element of one qualified name is written back. */
interface TextTags {
  name: string;
  /** The length of its opening tag without attributes ("<w:t>"). */
  plain: number;
  /** That tag with the space kept, which most text elements become. */
  preserved: string;
  close: string;
}

const textTags = new Map<string, TextTags>();

function tagsOfText(name: string): TextTags {
  let tags = textTags.get(name);
  if (!tags) {
    tags = {
      name,
      plain: name.length + 2,
      preserved: `<${name} xml:space="preserve">`,
      close: `</${name}>`,
    };
    textTags.set(name, tags);
  }
  return tags;
}

/**
 * Writes the paragraph's new markup (its holes still marked) to `out`; false, writing nothing,
 * when no run takes new text. Its text elements are read from the records that made `pieces`.
 */
function rebuildInto(
  out: { push(...texts: string[]): unknown },
  outer: string,
  records: Int32Array,
  from: number,
  pieces: readonly InlinePiece[],
  translation: string,
  names: Vocabulary,
): boolean {
  const poured = pourInline(pieces, translation);
  // One name for every text element when the part binds one prefix, as nearly every part does.
  const only = names.prefixes.length === 1 ? tagsOfText(names.name("t") as string) : null;
  let pos = 0;
  let wrote = false;
  for (let i = 0; i < pieces.length; i++) {
    const text = poured.get(i);
    if (text === null || text === undefined) continue;
    const at = from + i * RECORD;
    const start = records[at + 1]!;
    const openEnd = records[at + 2]!;
    const tags = only ?? tagsOfText(elementNameAt(outer, start));
    // Between the name and ">"; most text elements have no attributes.
    const open =
      openEnd - start === tags.plain
        ? tags.preserved
        : `<${tags.name}${preserveSpace(outer.slice(start + tags.plain - 1, openEnd - 1))}>`;
    out.push(outer.slice(pos, start), open, escapeXmlText(text), tags.close);
    wrote = true;
    pos = records[at + 4]!;
  }
  if (!wrote) return false;
  out.push(outer.slice(pos));
  return true;
}

/**
 * UTF-8 written as it comes: strings are gathered a stretch at a time and encoded into one
 * growing buffer, so that a part is never held as one long new string besides its bytes.
 */
class Utf8Writer {
  private buffer: Uint8Array;
  private length = 0;
  private readonly pending: string[] = [];
  private pendingLength = 0;
  constructor(expected: number) {
    this.buffer = new Uint8Array(Math.max(expected, 1024));
  }
  push(...texts: string[]): void {
    for (const text of texts) {
      this.pending.push(text);
      this.pendingLength += text.length;
    }
  }
  /** Encodes what was written once enough has gathered (or always, when `all`). */
  flush(all = false): void {
    if (this.pendingLength < 1 << 13 && !all) return;
    let text = this.pending.join("");
    this.pending.length = 0;
    this.pendingLength = 0;
    for (;;) {
      const done = encoder.encodeInto(text, this.buffer.subarray(this.length));
      this.length += done.written;
      if (done.read === text.length) return;
      text = text.slice(done.read);
      const grown = new Uint8Array(Math.max(this.buffer.length * 2, this.length + text.length * 3));
      grown.set(this.buffer.subarray(0, this.length));
      this.buffer = grown;
    }
  }
  bytes(): Uint8Array {
    this.flush(true);
    return this.buffer.subarray(0, this.length);
  }
}

const encoder = new TextEncoder();

/** A part read once: its paragraphs and their records. */
interface DocxPart {
  index: number;
  text: string;
  names: Vocabulary;
  paragraphs: Paragraphs;
  /** Where each paragraph's records start, by index; one more at the end. */
  recordsFrom: Int32Array;
  records: Int32Array;
  /** Index of each paragraph's translation, or -1 when it is no unit. */
  unit: Int32Array;
}

function readPart(index: number, text: string, sources: string[]): DocxPart {
  const names = partVocabulary(text, WORDPROCESSING_ML, "w:");
  const paragraphs = scanParagraphs(text, names);
  const count = paragraphs.count;
  const records = new Numbers();
  const recordsFrom = new Int32Array(count + 1);
  const unit = new Int32Array(count);
  for (let k = 0; k < count; k++) {
    recordsFrom[k] = records.length;
    const pieces = readInline(text, names, paragraphs, k, records);
    let isUnit = false;
    for (const piece of pieces) {
      if (piece.kind === "run" && piece.text.trim() !== "") {
        isUnit = true;
        break;
      }
    }
    if (isUnit) sources.push(inlineSource(pieces));
    unit[k] = isUnit ? sources.length - 1 : -1;
  }
  recordsFrom[count] = records.length;
  return { index, text, names, paragraphs, recordsFrom, records: records.data, unit };
}

/**
 * Writes a part anew with its translations, each paragraph rebuilt as it is reached and its
 * holes filled in one pass (filling each hole into its enclosing paragraph's string would copy
 * the deepest text once per level). Null when no paragraph changed.
 */
function writePart(
  part: DocxPart,
  translations: readonly string[],
  sources: readonly string[],
  expectedBytes: number,
): Uint8Array | null {
  const { text, names, paragraphs, records, recordsFrom } = part;
  const { count, start, end, next } = paragraphs;
  /** The paragraph's answer when it changes the paragraph, else undefined. */
  const answer = (k: number): string | undefined => {
    const u = part.unit[k]!;
    if (u < 0) return undefined;
    let translation = translations[u] ?? sources[u]!;
    if (translation.includes("\u0000")) translation = translation.replace(/\u0000/g, "");
    // An answer that repeats its source leaves the paragraph's markup as it was: pouring it
    // back would find every run unchanged, after a pass over all of them.
    return translation === sources[u] ? undefined : translation;
  };
  /** What paragraph k says now, its controls' places marked only. */
  const says = (k: number): string => {
    const u = part.unit[k]!;
    return u < 0 ? "" : (answer(k) ?? sources[u]!);
  };
  /**
   * Whether paragraph k changed and now reads right-to-left, with the controls in it, which say
   * part of what it says; a control by its own text.
   */
  const isRtl = (k: number, translation: string | undefined): boolean => {
    let changed = translation !== undefined;
    let said = translation ?? says(k);
    if (!paragraphs.control[k] && next[k] !== k + 1) {
      for (const j of holesOf(paragraphs, k)) {
        if (!paragraphs.control[j]) continue;
        changed ||= answer(j) !== undefined;
        said += says(j);
      }
    }
    return changed && isRtlText(said);
  };
  let changed = false;
  for (let k = 0; k < count && !changed; k++) changed = answer(k) !== undefined;
  if (!changed) return null;

  const writer = new Utf8Writer(expectedBytes + (expectedBytes >> 3));
  let rewritten = false;
  /**
   * Writes paragraph k's markup, or answers it as a string when it has holes to fill or
   * right-to-left marks to take.
   */
  const build = (k: number, direct: boolean): string | null => {
    const translation = answer(k);
    const outer =
      next[k] === k + 1 ? text.slice(start[k]!, end[k]!) : outerXml(text, paragraphs, k);
    const rtl = isRtl(k, translation);
    if (translation === undefined) {
      // A paragraph whose controls alone were translated into a right-to-left language.
      const markup = rtl ? markParagraphRtl(outer, names) : outer;
      if (!direct) return markup;
      writer.push(markup);
      return null;
    }
    const from = recordsFrom[k]!;
    const pieces = replay(outer, records, from, recordsFrom[k + 1]!);
    if (direct && !rtl) {
      if (rebuildInto(writer, outer, records, from, pieces, translation, names)) rewritten = true;
      else writer.push(outer);
      return null;
    }
    const own: string[] = [];
    const rebuilt = rebuildInto(own, outer, records, from, pieces, translation, names);
    rewritten ||= rebuilt;
    const markup = rebuilt ? own.join("") : outer;
    const mark = paragraphs.control[k] ? markRunsRtl : markParagraphRtl;
    const marked = rtl && markup !== outer ? mark(markup, names) : markup;
    if (!direct) return marked;
    writer.push(marked);
    return null;
  };

  let pos = 0;
  for (let first = 0; first < count; first = next[first]!) {
    writer.push(text.slice(pos, start[first]!));
    pos = end[first]!;
    if (next[first] === first + 1) {
      build(first, true);
      writer.flush();
      continue;
    }
    // Paragraphs as numbers, the markup between them as strings.
    const stack: (string | number)[] = [first];
    for (let item = stack.pop(); item !== undefined; item = stack.pop()) {
      if (typeof item === "string") {
        writer.push(item);
        continue;
      }
      // Most paragraphs hold none, and a mark without its hole stays as it is anyway.
      if (next[item] === item + 1) {
        build(item, true);
        continue;
      }
      const holes = holesOf(paragraphs, item);
      const markup = build(item, false)!;
      const parts: (string | number)[] = [];
      let at = 0;
      for (const m of markup.matchAll(HOLE)) {
        // A mark that names no hole was in the document itself (NUL is no XML; keep it).
        parts.push(markup.slice(at, m.index), holes[Number(m[1])] ?? m[0]);
        at = m.index + m[0].length;
      }
      parts.push(markup.slice(at));
      for (let j = parts.length - 1; j >= 0; j--) stack.push(parts[j]!);
    }
    writer.flush();
  }
  writer.push(text.slice(pos));
  const written = writer.bytes();
  return rewritten ? written : null;
}

/** Translates a Word document (bytes of a .docx) into a new one. */
export async function translateDocx(
  bytes: Uint8Array,
  translator: StringTranslator,
): Promise<Uint8Array> {
  const { entries, read } = await unpackOfficePackage(bytes, "docx", {
    mainIsRead: true,
    fromMain: ["header", "footer", "footnotes", "endnotes"],
    usual: (name) => DOCX_TEXT_PARTS.test(name),
    also: isBindingPart,
  });
  const textParts = new Set(read);
  const parts: DocxPart[] = [];
  const sources: string[] = [];
  entries.forEach((entry, index) => {
    if (textParts.has(entry.name)) parts.push(readPart(index, entryText(entry), sources));
  });

  const translations = await translateStrings(sources, translator);

  const bound: { before: Control; after: Control }[] = [];
  for (const part of parts) {
    const entry = entries[part.index]!;
    // A part in which no paragraph changed keeps its bytes, and so its compressed form.
    const written = writePart(part, translations, sources, entry.data!.length);
    if (!written) continue;
    entry.data = written;
    // Bound controls say in the body what their data says elsewhere: it follows their text.
    if (part.text.includes("dataBinding")) {
      const after = partControls(entryText(entry), part.names);
      partControls(part.text, part.names).forEach((before, k) => {
        if (before.binding && after[k]) bound.push({ before, after: after[k] });
      });
    }
  }
  writeBoundValues(entries, bound);
  return packContainer(entries);
}
