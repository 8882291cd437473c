// XLIFF translation (1.2 and 2.x): every segment that is not locked gets its translation in a
// target element and is marked translated. Inline codes travel as ⟦n⟧ placeholders.

import { lineEnding, translateStrings } from "./core";
import type { StringTranslator } from "./core";
import { TextWriter } from "./output";
import { decodeXmlEntities, escapeXmlText, findElements, tagEnd } from "./xml";

export class XliffUnreadableError extends Error {
  constructor() {
    super(
      "That file could not be read as XLIFF — no translatable segments were found. Check it opens in your CAT tool, and that the extension matches the format.",
    );
    this.name = "XliffUnreadableError";
  }
}

type Version = "1.2" | "2";

const ATTRS = `(?:[^>"']|"[^"]*"|'[^']*')*`;

// In 1.2 the paired-code elements carry their original markup as content, which belongs to the
// code; so does the text of a protected marker, which is never to be translated.
const CODES_WITH_CONTENT = new Set(["bpt", "ept", "ph", "it"]);
const TAG_NAME = /<(\/?)([A-Za-z_][^\s/>]*)/y;

const PLACEHOLDER = /⟦(\d+)⟧/g;

const HEADER_RESTYPE = "x-gettext-domain-header";

/** One text of a source to translate, with its codes. */
interface SourceText {
  /** The text as sent: decoded, with each code as a ⟦n⟧ placeholder. */
  sent: string;
  /** The text without its codes (the same string when it has none). */
  plain: string;
  codes: readonly string[];
  /** Its markup as the source has it, written back when it is not sent; only for segments. */
  markup?: string;
}

// What is kept of a segment while the file is translated: offsets, the few tags that are
// rewritten, and the source's texts and codes, not the elements it was found in.
interface Segment {
  /** Offset just after "</source>" (or "</seg-source>"), where a missing target goes. */
  insertAt: number;
  /** Indentation of that element's line, or null when it is not only spaces and tabs. */
  indent: string | null;
  target: { start: number; end: number; openTag: string } | null;
  /** 2.x: the segment element's opening tag. */
  segmentTag: { start: number; end: number; text: string } | null;
  /** The source as one text, or the segments of a segmented source, each translated alone. */
  texts: readonly SourceText[];
  /**
   * For a segmented source, its markup around the segments' contents: `frame[k]` stands before
   * the k-th segment's content (its marker's tag with what precedes it), the last after them all.
   * The target is written in the same frame, so it keeps the segments and their ids.
   */
  frame: readonly string[] | null;
}

const NO_CODES: readonly string[] = [];

/** True when a text goes to the engine: it has codes to place or text that is not blank. */
const isSent = (t: SourceText): boolean => t.codes.length > 0 || t.plain.trim() !== "";

// Each attribute's pattern made once, not once for every unit read.
const ATTRIBUTE_PATTERNS = new Map<string, RegExp>();

/** The value of an attribute (either quote style), or null. */
function attribute(attrs: string, name: string): string | null {
  let pattern = ATTRIBUTE_PATTERNS.get(name);
  if (!pattern) {
    pattern = new RegExp(`(?:^|\\s)${name}\\s*=\\s*("([^"]*)"|'([^']*)')`);
    ATTRIBUTE_PATTERNS.set(name, pattern);
  }
  const m = pattern.exec(attrs);
  return m ? (m[2] ?? m[3] ?? "") : null;
}

const STATE_ATTRIBUTE = /(\s)state\s*=\s*(?:"[^"]*"|'[^']*')/;
const TAG_END = /\s*(\/?>)$/;

/** The tag with state="translated": the value replaced, or the attribute appended last. */
function withTranslatedState(tag: string): string {
  if (STATE_ATTRIBUTE.test(tag)) return tag.replace(STATE_ATTRIBUTE, '$1state="translated"');
  return tag.replace(TAG_END, ' state="translated"$1');
}

function detectVersion(text: string): Version | null {
  const tag = new RegExp(`<xliff(?=[\\s/>])(${ATTRS})>`).exec(text);
  const version = tag ? attribute(tag[1]!, "version") : null;
  if (version?.startsWith("2")) return "2";
  if (version?.startsWith("1")) return "1.2";
  if (text.includes("<trans-unit")) return "1.2";
  if (text.includes("<unit")) return "2";
  return null;
}

/** Where each line starts, for finding the line of an offset without scanning back to it. */
class LineStarts {
  private readonly starts: number[] = [];
  constructor(text: string) {
    for (let at = text.indexOf("\n"); at >= 0; at = text.indexOf("\n", at + 1)) {
      this.starts.push(at + 1);
    }
  }

  /** Start of the line holding `at`, or -1 when no line break comes before it. */
  before(at: number): number {
    let lo = 0;
    let hi = this.starts.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (this.starts[mid]! <= at) lo = mid + 1;
      else hi = mid;
    }
    return lo === 0 ? -1 : this.starts[lo - 1]!;
  }
}

const ONLY_SPACES = /^[ \t]*$/;

function indentationBefore(text: string, lines: LineStarts, at: number): string | null {
  const lineStart = lines.before(at);
  if (lineStart < 0) return null;
  const indent = text.slice(lineStart, at);
  return ONLY_SPACES.test(indent) ? indent : null;
}

/** The offset of the closing tag of `name` at or after `from`, or -1. */
type ClosingTags = (name: string, from: number) => number;

/**
 * Finds closing tags by name; each name's next closing tag is remembered, so the search for one
 * never runs again over markup it has passed (a source full of codes that are never closed is
 * read once, not once per code).
 */
function closingTags(inner: string): ClosingTags {
  const found = new Map<string, number>();
  return (name, from) => {
    const known = found.get(name);
    if (known !== undefined && (known < 0 || known >= from)) return known;
    let at = inner.indexOf(`</${name}`, from);
    for (; at >= 0; at = inner.indexOf(`</${name}`, at + 1)) {
      let k = at + name.length + 2;
      while (k < inner.length && /\s/.test(inner[k]!)) k++;
      if (inner[k] === ">") break;
    }
    found.set(name, at);
    return at;
  };
}

/** What a piece of markup in a source's content is: an inline code, a CDATA section or a comment. */
type MarkupKind = "code" | "cdata" | "comment";

const CDATA_OPEN = "<![CDATA[";
const CDATA_CLOSE = "]]>";
const COMMENT_OPEN = "<!--";
const COMMENT_CLOSE = "-->";

/**
 * The markup of a source's content as [start, end, kind] ranges, in order: every tag, and in
 * 1.2 the paired-code elements and protected markers with their content up to their closing
 * tag, as inline codes; CDATA sections, whose content is text; comments, which are no text. A
 * tag that never ends ends the codes: what follows it is text, as far as a reader of the file
 * can tell; an unclosed section or comment runs to the end.
 */
function codeRanges(inner: string, version: Version): Array<[number, number, MarkupKind]> {
  const out: Array<[number, number, MarkupKind]> = [];
  let closing: ClosingTags | undefined;
  let at = 0;
  for (let lt = inner.indexOf("<"); lt >= 0; lt = inner.indexOf("<", at)) {
    const section = inner.startsWith(CDATA_OPEN, lt)
      ? ([CDATA_CLOSE, "cdata"] as const)
      : inner.startsWith(COMMENT_OPEN, lt)
        ? ([COMMENT_CLOSE, "comment"] as const)
        : null;
    if (section) {
      const close = inner.indexOf(section[0], lt + 4);
      at = close < 0 ? inner.length : close + section[0].length;
      out.push([lt, at, section[1]]);
      continue;
    }
    TAG_NAME.lastIndex = lt;
    const m = TAG_NAME.exec(inner);
    if (!m) {
      at = lt + 1;
      continue;
    }
    const end = tagEnd(inner, TAG_NAME.lastIndex, inner.length);
    if (end < 0) break;
    at = end;
    const name = m[2]!;
    const opening = m[1] === "" && inner.charCodeAt(end - 2) !== 0x2f;
    if (
      version === "1.2" &&
      opening &&
      (CODES_WITH_CONTENT.has(name) ||
        (name === "mrk" &&
          attribute(inner.slice(TAG_NAME.lastIndex, end - 1), "mtype") === "protected"))
    ) {
      closing ??= closingTags(inner);
      const close = closing(name, end);
      if (close >= 0) at = inner.indexOf(">", close) + 1;
    }
    out.push([lt, at, "code"]);
  }
  return out;
}

/** The text of a CDATA section as written from `start` to `end`, its close included if any. */
function cdataText(inner: string, start: number, end: number): string {
  const close = inner.endsWith(CDATA_CLOSE, end) && end - start >= 12 ? end - 3 : end;
  return inner.slice(start + CDATA_OPEN.length, close);
}

/** A content's text as sent (codes as placeholders), as plain text, and its codes. */
function splitCodes(inner: string, version: Version): SourceText {
  const ranges = codeRanges(inner, version);
  if (ranges.length === 0) {
    const whole = decodeXmlEntities(inner);
    return { sent: whole, plain: whole, codes: NO_CODES };
  }
  const sent: string[] = [];
  const plain: string[] = [];
  const codes: string[] = [];
  let at = 0;
  const text = (piece: string) => {
    sent.push(piece);
    plain.push(piece);
  };
  for (const [start, end, kind] of ranges) {
    text(decodeXmlEntities(inner.slice(at, start)));
    if (kind === "code") {
      sent.push(`⟦${codes.length}⟧`);
      codes.push(inner.slice(start, end));
    } else if (kind === "cdata") text(cdataText(inner, start, end));
    at = end;
  }
  text(decodeXmlEntities(inner.slice(at)));
  return { sent: sent.join(""), plain: plain.join(""), codes: codes.length ? codes : NO_CODES };
}

const MARKER_TAG = /<(\/?)mrk(?=[\s/>])/g;

/**
 * The contents of the segment markers (`mrk` with mtype="seg") of a segmented source's content
 * [from, to), as [start, end) ranges in order, markers nested in them counted. Read once from
 * start to end; a tag that never ends ends the segments found.
 */
function segmentContents(text: string, from: number, to: number): Array<[number, number]> {
  const out: Array<[number, number]> = [];
  // For each open marker: where its content starts when it is a segment, else -1.
  const open: number[] = [];
  let inSegment = 0;
  // Searched only up to `to`, so a search that finds no marker stops at the end of this source.
  const hay = text.slice(0, to);
  MARKER_TAG.lastIndex = from;
  for (let m = MARKER_TAG.exec(hay); m; m = MARKER_TAG.exec(hay)) {
    const end = tagEnd(text, MARKER_TAG.lastIndex, to);
    if (end < 0) break;
    MARKER_TAG.lastIndex = end;
    if (m[1] === "/") {
      const start = open.pop();
      if (start !== undefined && start >= 0 && --inSegment === 0) out.push([start, m.index]);
    } else if (text.charCodeAt(end - 2) !== 0x2f) {
      const segment = attribute(text.slice(m.index + 4, end - 1), "mtype") === "seg";
      open.push(segment ? end : -1);
      if (segment) inSegment++;
    }
  }
  return out;
}

/** Source, target and segment tag of one source/target pair within [from, to). */
function readSegment(
  text: string,
  lines: LineStarts,
  from: number,
  to: number,
  version: Version,
  segmentTag: Segment["segmentTag"],
): Segment | null {
  const source = findElements(text, "source", from, to)[0];
  if (!source) return null;
  const found = findElements(text, "target", source.end, to)[0] ?? null;
  // 1.2 leaves a segment whose target is final alone: its state is read here, while the
  // target's attributes are at hand.
  if (version === "1.2" && found) {
    const state = attribute(found.attrs, "state");
    if (state === "final" || state === "signed-off") return null;
  }
  const target = found && {
    start: found.start,
    end: found.end,
    openTag: found.selfClosing
      ? text.slice(found.start, found.openEnd).replace(/\s*\/>$/, ">")
      : text.slice(found.start, found.openEnd),
  };
  // A 1.2 source may come segmented as well (seg-source, after the source): its segments are
  // translated one by one, and a new target goes after it, where the schema puts a target.
  const segmented =
    version === "1.2" ? findElements(text, "seg-source", source.end, to)[0] : undefined;
  const after = segmented ?? source;
  const insertAt = after.end;
  const indent = indentationBefore(text, lines, after.start);
  const contents = segmented ? segmentContents(text, segmented.openEnd, segmented.closeStart) : [];
  if (contents.length === 0) {
    const texts = [splitCodes(text.slice(source.openEnd, source.closeStart), version)];
    return { insertAt, indent, target, segmentTag, texts, frame: null };
  }
  const frame: string[] = [];
  let at = segmented!.openEnd;
  const texts = contents.map(([start, end]) => {
    frame.push(text.slice(at, start));
    at = end;
    const markup = text.slice(start, end);
    return { ...splitCodes(markup, version), markup };
  });
  frame.push(text.slice(at, segmented!.closeStart));
  return { insertAt, indent, target, segmentTag, texts, frame };
}

function readSegments(text: string, version: Version): Segment[] {
  const out: Segment[] = [];
  const lines = new LineStarts(text);
  if (version === "1.2") {
    for (const unit of findElements(text, "trans-unit")) {
      if (unit.selfClosing) continue;
      // Alternative translations are never read.
      const alt = text.slice(unit.openEnd, unit.closeStart).indexOf("<alt-trans");
      const to = alt >= 0 ? unit.openEnd + alt : unit.closeStart;
      if (attribute(unit.attrs, "translate") === "no") continue;
      // The header of a file made from a PO catalogue: its fields (the project's version, the
      // plural rule) are data that converting back reads, not text.
      if (attribute(unit.attrs, "restype") === HEADER_RESTYPE) continue;
      const segment = readSegment(text, lines, unit.openEnd, to, version, null);
      if (segment) out.push(segment);
    }
    return out;
  }
  for (const unit of findElements(text, "unit")) {
    if (unit.selfClosing || attribute(unit.attrs, "translate") === "no") continue;
    for (const seg of findElements(text, "segment", unit.openEnd, unit.closeStart)) {
      if (seg.selfClosing || attribute(seg.attrs, "state") === "final") continue;
      const tag = { start: seg.start, end: seg.openEnd, text: text.slice(seg.start, seg.openEnd) };
      const segment = readSegment(text, lines, seg.openEnd, seg.closeStart, version, tag);
      if (segment) out.push(segment);
    }
  }
  return out;
}

/** Puts the codes back into a translation; null when any code had to be appended. */
function placeCodes(translation: string, codes: readonly string[]): string | null {
  if (!translation.includes("⟦")) return codes.length === 0 ? escapeXmlText(translation) : null;
  const used = new Set<number>();
  // Pieces joined once, so the result is one string rather than a chain of them.
  const parts: string[] = [];
  let at = 0;
  for (const m of translation.matchAll(PLACEHOLDER)) {
    parts.push(escapeXmlText(translation.slice(at, m.index)));
    const n = Number(m[1]);
    if (n < codes.length && !used.has(n)) {
      parts.push(codes[n]!);
      used.add(n);
    }
    at = m.index + m[0].length;
  }
  parts.push(escapeXmlText(translation.slice(at)));
  return used.size === codes.length ? parts.join("") : null;
}

const utf8 = new TextDecoder("utf-8", { ignoreBOM: true, fatal: true });

/** Translates the segments of an XLIFF 1.2 or 2.x file. */
export async function translateXliff(
  bytes: Uint8Array,
  translator: StringTranslator,
): Promise<Uint8Array> {
  let text: string;
  try {
    text = utf8.decode(bytes);
  } catch {
    // Not UTF-8 (a UTF-16 file, say): writing it back would corrupt every character.
    throw new XliffUnreadableError();
  }
  const version = detectVersion(text);
  if (version === null) {
    if (text.trim() === "") return bytes;
    throw new XliffUnreadableError();
  }

  const segments = readSegments(text, version).filter((s) => s.texts.some(isSent));
  if (segments.length === 0) return bytes;

  // Every text sent, in the order of the file.
  const sent: SourceText[] = [];
  for (const s of segments) for (const t of s.texts) if (isSent(t)) sent.push(t);
  const sources = sent.map((t) => t.sent);
  const answers = await translateStrings(sources, translator);
  const contents = sent.map((t, k) => placeCodes(answers[k] ?? sources[k]!, t.codes));

  // Texts whose codes could not all be placed are translated again without them, and get their
  // codes after the text.
  const retry = sent.flatMap((_, k) => (contents[k] === null ? [k] : []));
  if (retry.length > 0) {
    const plain = await translateStrings(
      retry.map((k) => sent[k]!.plain),
      translator,
    );
    retry.forEach((k, r) => {
      const t = sent[k]!;
      contents[k] = escapeXmlText(plain[r] ?? t.plain) + t.codes.join("");
    });
  }
  let next = 0;
  /** A segment's new target content: its texts' translations in the source's frame. */
  const targetContent = (s: Segment): string => {
    const frame = s.frame;
    if (!frame) return contents[next++]!;
    const out: string[] = [];
    s.texts.forEach((t, k) => {
      out.push(frame[k]!, isSent(t) ? contents[next++]! : t.markup!);
    });
    out.push(frame[frame.length - 1]!);
    return out.join("");
  };

  // The edits are written as they come: segments are read in the order of the file, units and
  // the segments within one never overlap, and within a segment its tag comes before its source
  // and target.
  const newline = lineEnding(text);
  const out = new TextWriter();
  let at = 0;
  const edit = (start: number, end: number, ...pieces: string[]) => {
    out.add(text.slice(at, start));
    for (const piece of pieces) out.add(piece);
    at = end;
  };
  segments.forEach((s) => {
    const content = targetContent(s);
    if (s.segmentTag) {
      const { start, end, text: tag } = s.segmentTag;
      edit(start, end, withTranslatedState(tag));
    }
    if (s.target) {
      const open = version === "1.2" ? withTranslatedState(s.target.openTag) : s.target.openTag;
      edit(s.target.start, s.target.end, open, content, "</target>");
    } else {
      // An inserted target goes on a line of its own, ended the way the file ends its lines.
      const open = version === "1.2" ? '<target state="translated">' : "<target>";
      const lead = s.indent === null ? "" : newline + s.indent;
      edit(s.insertAt, s.insertAt, lead, open, content, "</target>");
    }
  });
  out.add(text.slice(at));
  return new TextEncoder().encode(out.text());
}
