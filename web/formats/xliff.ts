// XLIFF translation (1.2 and 2.x): every segment that is not locked gets its translation in a
// target element and is marked translated. Inline codes travel as ⟦n⟧ placeholders.

import { lineEnding, translateStrings } from "./core";
import type { StringTranslator } from "./core";
import { decodeXmlEntities, escapeXmlText, findElements } from "./xml";
import type { XmlElement } from "./xml";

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

// One inline code per match. In 1.2 the paired-code elements carry their original markup as
// content, which belongs to the code; any tag left over (markers and the like) is a code too,
// so it reaches the target as markup rather than as escaped text.
const CODE_PATTERNS: Record<Version, RegExp> = {
  "1.2": new RegExp(
    [
      `<(bpt|ept|ph|it)(?=[\\s/>])${ATTRS}/>`,
      `<(bpt|ept|ph|it)(?=[\\s/>])${ATTRS}>[\\s\\S]*?</\\2\\s*>`,
      `</?(?:x|bx|ex|g)(?=[\\s/>])${ATTRS}>`,
      `</?[A-Za-z_][^\\s/>]*${ATTRS}>`,
    ].join("|"),
    "g",
  ),
  "2": new RegExp(
    [`</?(?:pc|ph|sc|ec)(?=[\\s/>])${ATTRS}>`, `</?[A-Za-z_][^\\s/>]*${ATTRS}>`].join("|"),
    "g",
  ),
};

const PLACEHOLDER = /⟦(\d+)⟧/g;

const HEADER_RESTYPE = "x-gettext-domain-header";

interface Segment {
  source: XmlElement;
  /** Offset just after "</source>", where a missing target goes. */
  insertAt: number;
  /** Indentation of the source's line, or null when it is not only spaces and tabs. */
  indent: string | null;
  target: (XmlElement & { openTag: string }) | null;
  /** 2.x: the segment element's opening tag. */
  segmentTag: { start: number; end: number; text: string } | null;
  /** The source split into decoded text pieces and the codes between them. */
  pieces: string[];
  codes: string[];
}

/** The value of an attribute (either quote style), or null. */
function attribute(attrs: string, name: string): string | null {
  const m = new RegExp(`(?:^|\\s)${name}\\s*=\\s*("([^"]*)"|'([^']*)')`).exec(attrs);
  return m ? (m[2] ?? m[3] ?? "") : null;
}

/** The tag with state="translated": the value replaced, or the attribute appended last. */
function withTranslatedState(tag: string): string {
  const existing = /(\s)state\s*=\s*(?:"[^"]*"|'[^']*')/;
  if (existing.test(tag)) return tag.replace(existing, '$1state="translated"');
  return tag.replace(/\s*(\/?>)$/, ' state="translated"$1');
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

function indentationBefore(text: string, lines: LineStarts, at: number): string | null {
  const lineStart = lines.before(at);
  if (lineStart < 0) return null;
  const indent = text.slice(lineStart, at);
  return /^[ \t]*$/.test(indent) ? indent : null;
}

function splitCodes(inner: string, version: Version): { pieces: string[]; codes: string[] } {
  const pieces: string[] = [];
  const codes: string[] = [];
  let at = 0;
  for (const m of inner.matchAll(CODE_PATTERNS[version])) {
    pieces.push(decodeXmlEntities(inner.slice(at, m.index)));
    codes.push(m[0]);
    at = m.index + m[0].length;
  }
  pieces.push(decodeXmlEntities(inner.slice(at)));
  return { pieces, codes };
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
  const target = found && {
    ...found,
    openTag: found.selfClosing
      ? text.slice(found.start, found.openEnd).replace(/\s*\/>$/, ">")
      : text.slice(found.start, found.openEnd),
  };
  return {
    source,
    insertAt: source.end,
    indent: indentationBefore(text, lines, source.start),
    target,
    segmentTag,
    ...splitCodes(text.slice(source.openEnd, source.closeStart), version),
  };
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
      const segment = readSegment(text, lines, unit.openEnd, to, version, null);
      if (!segment) continue;
      const state = segment.target ? attribute(segment.target.attrs, "state") : null;
      if (attribute(unit.attrs, "translate") === "no") continue;
      // The header of a file made from a PO catalogue: its fields (the project's version, the
      // plural rule) are data that converting back reads, not text.
      if (attribute(unit.attrs, "restype") === HEADER_RESTYPE) continue;
      if (state === "final" || state === "signed-off") continue;
      out.push(segment);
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
  const used = new Set<number>();
  let out = "";
  let at = 0;
  for (const m of translation.matchAll(PLACEHOLDER)) {
    out += escapeXmlText(translation.slice(at, m.index));
    const n = Number(m[1]);
    if (n < codes.length && !used.has(n)) {
      out += codes[n];
      used.add(n);
    }
    at = m.index + m[0].length;
  }
  out += escapeXmlText(translation.slice(at));
  return used.size === codes.length ? out : null;
}

interface Edit {
  start: number;
  end: number;
  text: string;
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

  const segments = readSegments(text, version).filter(
    (s) => s.codes.length > 0 || s.pieces.join("").trim() !== "",
  );
  if (segments.length === 0) return bytes;

  const sources = segments.map((s) =>
    s.pieces.map((piece, k) => (k === 0 ? piece : `⟦${k - 1}⟧${piece}`)).join(""),
  );
  const answers = await translateStrings(sources, translator);
  const contents = segments.map((s, k) => placeCodes(answers[k] ?? sources[k]!, s.codes));

  // Segments whose codes could not all be placed are translated again without them, and get
  // their codes after the text.
  const retry = segments.flatMap((_, k) => (contents[k] === null ? [k] : []));
  if (retry.length > 0) {
    const plain = await translateStrings(
      retry.map((k) => segments[k]!.pieces.join("")),
      translator,
    );
    retry.forEach((k, r) => {
      const s = segments[k]!;
      contents[k] = escapeXmlText(plain[r] ?? s.pieces.join("")) + s.codes.join("");
    });
  }

  // An inserted target goes on a line of its own, ended the way the file ends its lines.
  const newline = lineEnding(text);
  const edits: Edit[] = [];
  segments.forEach((s, k) => {
    const content = contents[k]!;
    if (s.segmentTag) {
      const { start, end, text: tag } = s.segmentTag;
      edits.push({ start, end, text: withTranslatedState(tag) });
    }
    if (s.target) {
      const open = version === "1.2" ? withTranslatedState(s.target.openTag) : s.target.openTag;
      edits.push({ start: s.target.start, end: s.target.end, text: `${open}${content}</target>` });
    } else {
      const open = version === "1.2" ? '<target state="translated">' : "<target>";
      const lead = s.indent === null ? "" : newline + s.indent;
      edits.push({ start: s.insertAt, end: s.insertAt, text: `${lead}${open}${content}</target>` });
    }
  });
  edits.sort((a, b) => a.start - b.start);

  let out = "";
  let at = 0;
  for (const edit of edits) {
    out += text.slice(at, edit.start) + edit.text;
    at = edit.end;
  }
  return new TextEncoder().encode(out + text.slice(at));
}
