// Text routines shared by the XML-based document formats: entity decoding and
// escaping, the right-to-left test, cutting a translation back into runs, and
// finding elements by tag name in raw markup, with the prefixes a part binds to a namespace.

import { graphemeBoundary } from "./graphemes";

const NAMED_XML_ENTITIES: Record<string, string> = {
  lt: "<",
  gt: ">",
  quot: '"',
  apos: "'",
  amp: "&",
};

// The named character entities that XHTML 1.x declares (the HTML 4 set).
// Latin-1 names are listed in code point order from U+00A0.
const LATIN1_ENTITY_NAMES =
  "nbsp iexcl cent pound curren yen brvbar sect uml copy ordf laquo not shy reg macr " +
  "deg plusmn sup2 sup3 acute micro para middot cedil sup1 ordm raquo frac14 frac12 frac34 iquest " +
  "Agrave Aacute Acirc Atilde Auml Aring AElig Ccedil Egrave Eacute Ecirc Euml Igrave Iacute Icirc Iuml " +
  "ETH Ntilde Ograve Oacute Ocirc Otilde Ouml times Oslash Ugrave Uacute Ucirc Uuml Yacute THORN szlig " +
  "agrave aacute acirc atilde auml aring aelig ccedil egrave eacute ecirc euml igrave iacute icirc iuml " +
  "eth ntilde ograve oacute ocirc otilde ouml divide oslash ugrave uacute ucirc uuml yacute thorn yuml";

const GREEK_UPPER =
  "Alpha Beta Gamma Delta Epsilon Zeta Eta Theta Iota Kappa Lambda Mu Nu Xi Omicron Pi Rho";
const GREEK_UPPER_2 = "Sigma Tau Upsilon Phi Chi Psi Omega";
const GREEK_LOWER =
  "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi rho " +
  "sigmaf sigma tau upsilon phi chi psi omega";

// The remaining names with their code points.
const OTHER_HTML_ENTITIES =
  "OElig:338 oelig:339 Scaron:352 scaron:353 Yuml:376 fnof:402 circ:710 tilde:732 " +
  "thetasym:977 upsih:978 piv:982 ensp:8194 emsp:8195 thinsp:8201 zwnj:8204 zwj:8205 " +
  "lrm:8206 rlm:8207 ndash:8211 mdash:8212 lsquo:8216 rsquo:8217 sbquo:8218 ldquo:8220 " +
  "rdquo:8221 bdquo:8222 dagger:8224 Dagger:8225 bull:8226 hellip:8230 permil:8240 " +
  "prime:8242 Prime:8243 lsaquo:8249 rsaquo:8250 oline:8254 frasl:8260 euro:8364 " +
  "image:8465 weierp:8472 real:8476 trade:8482 alefsym:8501 larr:8592 uarr:8593 rarr:8594 " +
  "darr:8595 harr:8596 crarr:8629 lArr:8656 uArr:8657 rArr:8658 dArr:8659 hArr:8660 " +
  "forall:8704 part:8706 exist:8707 empty:8709 nabla:8711 isin:8712 notin:8713 ni:8715 " +
  "prod:8719 sum:8721 minus:8722 lowast:8727 radic:8730 prop:8733 infin:8734 ang:8736 " +
  "and:8743 or:8744 cap:8745 cup:8746 int:8747 there4:8756 sim:8764 cong:8773 asymp:8776 " +
  "ne:8800 equiv:8801 le:8804 ge:8805 sub:8834 sup:8835 nsub:8836 sube:8838 supe:8839 " +
  "oplus:8853 otimes:8855 perp:8869 sdot:8901 lceil:8968 rceil:8969 lfloor:8970 " +
  "rfloor:8971 lang:9001 rang:9002 loz:9674 spades:9824 clubs:9827 hearts:9829 diams:9830";

function buildHtmlEntities(): Map<string, string> {
  const map = new Map<string, string>(Object.entries(NAMED_XML_ENTITIES));
  const addRun = (names: string, first: number): void => {
    names.split(" ").forEach((name, i) => map.set(name, String.fromCodePoint(first + i)));
  };
  addRun(LATIN1_ENTITY_NAMES, 0xa0);
  addRun(GREEK_UPPER, 913);
  addRun(GREEK_UPPER_2, 931);
  addRun(GREEK_LOWER, 945);
  for (const item of OTHER_HTML_ENTITIES.split(" ")) {
    const [name = "", code = ""] = item.split(":");
    map.set(name, String.fromCodePoint(Number(code)));
  }
  return map;
}

// Built when first needed: only the XHTML of e-books uses them.
let htmlEntities: Map<string, string> | undefined;

/** The character of a numeric reference, or null when it names no Unicode scalar value. */
function codePointText(digits: string, radix: number): string | null {
  const code = Number.parseInt(digits, radix);
  if (!Number.isFinite(code) || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return null;
  return String.fromCodePoint(code);
}

// One pass over every reference, so that the text produced by one reference is
// never read again as markup (‹&#38;lt;› is the literal text ‹&lt;›).
const ENTITY_PATTERN = /&(?:#x([0-9a-fA-F]+)|#([0-9]+)|([A-Za-z][A-Za-z0-9]*));/g;

function decodeWith(text: string, named: (name: string) => string | undefined): string {
  if (!text.includes("&")) return text;
  return text.replace(
    ENTITY_PATTERN,
    (whole: string, hex?: string, dec?: string, name?: string) => {
      if (hex !== undefined) return codePointText(hex, 16) ?? whole;
      if (dec !== undefined) return codePointText(dec, 10) ?? whole;
      return (name !== undefined ? named(name) : undefined) ?? whole;
    },
  );
}

const xmlEntity = (name: string): string | undefined =>
  Object.hasOwn(NAMED_XML_ENTITIES, name) ? NAMED_XML_ENTITIES[name] : undefined;

/** Decodes numeric references and the five XML entities; anything invalid stays as it is. */
export function decodeXmlEntities(text: string): string {
  return decodeWith(text, xmlEntity);
}

/** Like decodeXmlEntities, and also the named entities of XHTML (‹&nbsp;›, ‹&mdash;›, …). */
export function decodeHtmlEntities(text: string): string {
  return decodeWith(text, (name) => (htmlEntities ??= buildHtmlEntities()).get(name));
}

// Characters that XML 1.0 allows nowhere, not even as references: C0 controls other than tab,
// line feed and carriage return, U+FFFE, U+FFFF, and surrogates that are not part of a pair.
const NOT_XML =
  /[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]|[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;

const isSurrogate = (code: number): boolean => code >= 0xd800 && code <= 0xdfff;

/**
 * The text without the characters XML 1.0 forbids, so an engine's answer cannot break a part.
 * Controls and the two non-characters are dropped: they stand for nothing a reader sees. Half of
 * a surrogate pair stood for a character that is lost: it becomes U+FFFD, as a UTF-8 encoder
 * writes it, so the loss shows where it happened and the text after it keeps its place.
 */
export function stripNonXml(text: string): string {
  return text.replace(NOT_XML, (c) => (isSurrogate(c.charCodeAt(0)) ? "\uFFFD" : ""));
}

// Anything `escapeXmlText` would change; most text holds none, and one test is cheaper than the
// four passes, which run for every run of every paragraph written.
const NEEDS_ESCAPE = /[&<>\u0000-\u0008\u000B\u000C\u000E-\u001F\uD800-\uDFFF\uFFFE\uFFFF]/;

/**
 * Escapes text for element content; quotes are left as they are, forbidden characters dropped
 * (a lone half of a surrogate pair marked, see stripNonXml).
 */
export function escapeXmlText(text: string): string {
  if (!NEEDS_ESCAPE.test(text)) return text;
  return stripNonXml(text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

/** True when right-to-left letters outnumber Latin, Greek and Cyrillic ones. */
export function isRtlText(text: string): boolean {
  let rtl = 0;
  let ltr = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (
      (c >= 0x0590 && c <= 0x08ff) ||
      (c >= 0xfb1d && c <= 0xfdff) ||
      (c >= 0xfe70 && c <= 0xfeff)
    )
      rtl++;
    else if (
      (c >= 0x41 && c <= 0x5a) ||
      (c >= 0x61 && c <= 0x7a) ||
      (c >= 0xc0 && c <= 0x24f) ||
      (c >= 0x370 && c <= 0x3ff) ||
      (c >= 0x400 && c <= 0x4ff)
    )
      ltr++;
  }
  return rtl > 0 && rtl > ltr;
}

const CUT_SEARCH_DISTANCE = 8;

/**
 * Cuts a translation into one piece per run, in proportion to the source run
 * lengths, moving each cut just after a nearby space so words stay whole, and never inside
 * what a reader sees as one character (a surrogate pair, an emoji sequence, a flag, a letter
 * with its combining marks): each piece must be text on its own, and a run's formatting stays
 * on whole characters.
 */
export function splitAcrossRuns(translation: string, runLengths: readonly number[]): string[] {
  const n = runLengths.length;
  if (n === 0) return [];
  const total = runLengths.reduce((a, b) => a + b, 0);
  if (n === 1 || total === 0) return [translation, ...Array<string>(n - 1).fill("")];
  const length = translation.length;
  const pieces: string[] = [];
  let prev = 0;
  let sum = 0;
  for (let i = 0; i < n - 1; i++) {
    sum += runLengths[i] ?? 0;
    let cut = Math.min(Math.max(Math.round((sum / total) * length), prev), length);
    let space = -1;
    for (let d = 0; d <= CUT_SEARCH_DISTANCE && space < 0; d++) {
      const left = cut - d;
      const right = cut + d;
      if (left > prev && translation[left] === " ") space = left;
      else if (right < length && translation[right] === " ") space = right;
    }
    if (space >= 0) cut = space + 1;
    // The previous cut is a boundary, so the nearest one to this cut is never before it.
    cut = graphemeBoundary(translation, cut);
    pieces.push(translation.slice(prev, cut));
    prev = cut;
  }
  pieces.push(translation.slice(prev));
  return pieces;
}

/** One element found in markup; offsets index the scanned text. */
export interface XmlElement {
  /** Offset of "<" of the opening tag. */
  start: number;
  /** Offset just after the opening tag's ">" (where the content starts). */
  openEnd: number;
  /** Offset of the closing tag (end of the content); equals openEnd when self-closing. */
  closeStart: number;
  /** Offset just after the closing tag (or the self-closing tag). */
  end: number;
  /** The opening tag's attribute text (between the name and ">" or "/>"). */
  attrs: string;
  selfClosing: boolean;
}

/** A tag found in markup. */
export interface Tag {
  start: number;
  end: number;
  closing: boolean;
  selfClosing: boolean;
  attrs: string;
}

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

/**
 * Where a tag ends, just after its ">", reading its attributes from `at` (the end of its name)
 * with quoted values whole, since they may hold ">"; -1 when no ">" before `to` closes it. For
 * one tag, or a scan that stops at the first tag without an end; a scan that reads on past such
 * a tag reads its region with a TagEnds.
 */
export function tagEnd(xml: string, at: number, to: number): number {
  for (let i = at; i < to; i++) {
    const c = xml.charCodeAt(i);
    if (c === 0x3e) return i + 1;
    if (c === 0x22 || c === 0x27) {
      const close = xml.indexOf(c === 0x22 ? '"' : "'", i + 1);
      if (close < 0 || close >= to) return -1;
      i = close;
    }
  }
  return -1;
}

/**
 * Where tags end in one region of markup, the text up to `to`: for a tag whose name ends at `at`,
 * just after its ">", reading its attributes with quoted values whole, since they may hold ">";
 * -1 when no ">" before `to` closes it. A tag is read up to its end, which is short; but in
 * broken markup (a quote never closed, a tag without ">") a tag whose end cannot be found is read
 * to the end of the region, and reading every later tag so again would take time growing with
 * the square of the region. So at the first such tag the ends from every later position are
 * worked out at once, in one pass from the region's end back to it, and later tags of the region
 * are looked up. One reader serves one region, for as many tags as are read from it.
 */
export class TagEnds {
  /** By position less `from`, the end of a tag read from there; null until one had no end. */
  private ends: Int32Array | null = null;
  private from = 0;
  private readonly to: number;

  constructor(
    private readonly xml: string,
    to: number,
  ) {
    this.to = Math.min(to, xml.length);
  }

  /** The end of the tag whose attributes are read from `at`, or -1. */
  at(at: number): number {
    const { xml, to, ends } = this;
    // A name that runs to the region's end leaves no room for a ">".
    if (at >= to) return -1;
    if (ends && at >= this.from) return ends[at - this.from]!;
    // Stops where the worked-out ends start: from there on, reading goes as it went already.
    const stop = ends ? this.from : to;
    let i = at;
    for (; i < stop; i++) {
      const c = xml.charCodeAt(i);
      if (c === 0x3e) return i + 1;
      if (c === 0x22 || c === 0x27) {
        const close = xml.indexOf(c === 0x22 ? '"' : "'", i + 1);
        if (close < 0 || close >= to) break;
        i = close;
      }
    }
    if (ends && i >= this.from && i < to) return ends[i - this.from]!;
    this.workOut(at);
    return -1;
  }

  /** The ends from every position of [at, to), outside quotes, read backwards in one pass. */
  private workOut(at: number): void {
    const ends = new Int32Array(this.to - at);
    // The end when reading from i + 1 outside quotes, inside double ones, inside single ones.
    let outside = -1;
    let inDouble = -1;
    let inSingle = -1;
    for (let i = this.to - 1; i >= at; i--) {
      const c = this.xml.charCodeAt(i);
      if (c === 0x3e) outside = i + 1;
      else if (c === 0x22) {
        const after = outside;
        outside = inDouble;
        inDouble = after;
      } else if (c === 0x27) {
        const after = outside;
        outside = inSingle;
        inSingle = after;
      }
      ends[i - at] = outside;
    }
    this.ends = ends;
    this.from = at;
  }
}

/**
 * An element's qualified name, or the names it may have when a part binds more than one prefix
 * to its namespace ("w:p", or ["w:p", "p"]).
 */
export type ElementName = string | readonly string[];

const tagHeads = new Map<string, RegExp>();

/** The start of a tag of exactly this name (or one of these names), up to the end of the name. */
function tagHead(name: ElementName): RegExp {
  const key = typeof name === "string" ? name : name.join(" ");
  let head = tagHeads.get(key);
  if (!head) {
    const names =
      typeof name === "string" ? escapeRegExp(name) : `(?:${name.map(escapeRegExp).join("|")})`;
    head = new RegExp(`<\\/?${names}(?=[\\s/>])`, "g");
    tagHeads.set(key, head);
  }
  return head;
}

/**
 * The first tag of exactly this name (followed by white space, "/" or ">") that starts at or
 * after `from` and ends by `to`, or null. A pattern finds the name and the attributes are read
 * by hand: a search for paragraphs runs over every tag of a long document, and a test makes no
 * match array. A tag without an end (no ">", or a quote never closed, before `to`) is passed
 * over. A search that goes on from where the last one ended passes the same reader of ends.
 */
export function nextTag(
  xml: string,
  name: ElementName,
  from: number,
  to: number,
  ends: TagEnds = new TagEnds(xml, to),
): Tag | null {
  const head = tagHead(name);
  // Searching only up to `to` keeps a search for an element that a region lacks from running on
  // through the rest of the document, once per region.
  const hay = to < xml.length ? xml.slice(0, to) : xml;
  head.lastIndex = from;
  while (head.test(hay)) {
    const after = head.lastIndex;
    const start =
      typeof name === "string"
        ? after - name.length - (hay.charCodeAt(after - name.length - 1) === 0x2f ? 2 : 1)
        : hay.lastIndexOf("<", after);
    const closing = hay.charCodeAt(start + 1) === 0x2f;
    const end = ends.at(after);
    if (end < 0) continue;
    const selfClosing = !closing && end - 2 >= after && hay.charCodeAt(end - 2) === 0x2f;
    return {
      start,
      end,
      closing,
      selfClosing,
      attrs: hay.slice(after, selfClosing ? end - 2 : end - 1),
    };
  }
  return null;
}

function* tagsOf(xml: string, name: ElementName, from: number, to: number): Generator<Tag> {
  const ends = new TagEnds(xml, to);
  for (
    let tag = nextTag(xml, name, from, to, ends);
    tag;
    tag = nextTag(xml, name, tag.end, to, ends)
  ) {
    yield tag;
  }
}

function selfClosingElement(tag: Tag): XmlElement {
  return {
    start: tag.start,
    openEnd: tag.end,
    closeStart: tag.end,
    end: tag.end,
    attrs: tag.attrs,
    selfClosing: true,
  };
}

/**
 * Elements of one name without nesting: each opening tag runs to the nearest
 * closing tag. Self-closing elements are returned as such (never as open ones).
 * An opening tag without a closing tag is returned ending at `to` when
 * `unclosedToEnd` is set, else left out.
 */
export function findElements(
  xml: string,
  name: ElementName,
  from = 0,
  to = xml.length,
  unclosedToEnd = false,
): XmlElement[] {
  const out: XmlElement[] = [];
  const tags = [...tagsOf(xml, name, from, to)];
  for (let i = 0; i < tags.length; i++) {
    const tag = tags[i]!;
    if (tag.closing) continue;
    if (tag.selfClosing) {
      out.push(selfClosingElement(tag));
      continue;
    }
    let j = i + 1;
    while (j < tags.length && !tags[j]!.closing) j++;
    const close = tags[j];
    if (close && close.end <= to) {
      out.push({
        start: tag.start,
        openEnd: tag.end,
        closeStart: close.start,
        end: close.end,
        attrs: tag.attrs,
        selfClosing: false,
      });
      i = j;
    } else {
      if (unclosedToEnd)
        out.push({
          start: tag.start,
          openEnd: tag.end,
          closeStart: to,
          end: to,
          attrs: tag.attrs,
          selfClosing: false,
        });
      break;
    }
  }
  return out;
}

/**
 * The first element of this name at or after `from`, its end found by counting nested elements
 * of the same name (properties hold a copy of themselves in a change record, for instance).
 * Null when there is none or it is never closed.
 */
export function findNested(
  xml: string,
  name: ElementName,
  from = 0,
  to = xml.length,
): XmlElement | null {
  let open: Tag | null = null;
  let depth = 0;
  for (const tag of tagsOf(xml, name, from, to)) {
    if (!open) {
      if (tag.closing) continue;
      if (tag.selfClosing) return selfClosingElement(tag);
      open = tag;
      depth = 1;
    } else if (tag.closing) {
      if (--depth === 0) {
        return {
          start: open.start,
          openEnd: open.end,
          closeStart: tag.start,
          end: tag.end,
          attrs: open.attrs,
          selfClosing: false,
        };
      }
    } else if (!tag.selfClosing) depth++;
  }
  return null;
}

/** True for a character that may start an element name (ASCII letters and "_"). */
const isNameStart = (c: number): boolean =>
  (c >= 0x41 && c <= 0x5a) || (c >= 0x61 && c <= 0x7a) || c === 0x5f;

/** True for a character of an element name after its first (letters, digits, "_", ".", ":", "-"). */
const isNameChar = (c: number): boolean =>
  isNameStart(c) || (c >= 0x30 && c <= 0x3a) || c === 0x2e || c === 0x2d;

/**
 * The elements directly inside [from, to) (an element's content), by name and start offset.
 * A "<" that starts no name, or a tag without an end, is passed over.
 */
export function childElements(
  xml: string,
  from: number,
  to: number,
): { name: string; start: number }[] {
  const out: { name: string; start: number }[] = [];
  const ends = new TagEnds(xml, to);
  let depth = 0;
  for (let lt = xml.indexOf("<", from); lt >= 0 && lt < to;) {
    const closing = xml.charCodeAt(lt + 1) === 0x2f;
    const nameStart = lt + (closing ? 2 : 1);
    let nameEnd = nameStart;
    while (nameEnd < to && isNameChar(xml.charCodeAt(nameEnd))) nameEnd++;
    const end = nameStart < to && isNameStart(xml.charCodeAt(nameStart)) ? ends.at(nameEnd) : -1;
    if (end < 0) {
      lt = xml.indexOf("<", lt + 1);
      continue;
    }
    if (closing) depth--;
    else {
      if (depth === 0) out.push({ name: xml.slice(nameStart, nameEnd), start: lt });
      if (xml.charCodeAt(end - 2) !== 0x2f) depth++;
    }
    lt = xml.indexOf("<", end);
  }
  return out;
}

/** True when the attribute text holds an attribute of this name (either quote style). */
export function hasAttribute(attrs: string, name: string): boolean {
  return new RegExp(`(?:^|\\s)${escapeRegExp(name)}\\s*=\\s*["']`).test(attrs);
}

/** True when the markup holds an element of exactly this name. */
export function hasElement(xml: string, name: ElementName, from = 0, to = xml.length): boolean {
  for (const tag of tagsOf(xml, name, from, to)) if (!tag.closing) return true;
  return false;
}

/** True when the text holds a letter (Unicode category L). */
export function hasLetter(text: string): boolean {
  return /\p{L}/u.test(text);
}

/** A replacement of one range of a text. */
export interface Splice {
  start: number;
  end: number;
  text: string;
}

/** Applies non-overlapping replacements (in any order) to a text. */
export function spliceRanges(text: string, splices: readonly Splice[]): string {
  const sorted = [...splices].sort((a, b) => a.start - b.start);
  let out = "";
  let pos = 0;
  for (const s of sorted) {
    out += text.slice(pos, s.start) + s.text;
    pos = s.end;
  }
  return out + text.slice(pos);
}

// The namespaces of the office vocabularies, each in its transitional and its strict form.
export const WORDPROCESSING_ML = [
  "http://schemas.openxmlformats.org/wordprocessingml/2006/main",
  "http://purl.oclc.org/ooxml/wordprocessingml/main",
] as const;
export const SPREADSHEET_ML = [
  "http://schemas.openxmlformats.org/spreadsheetml/2006/main",
  "http://purl.oclc.org/ooxml/spreadsheetml/main",
] as const;
export const DRAWING_ML = [
  "http://schemas.openxmlformats.org/drawingml/2006/main",
  "http://purl.oclc.org/ooxml/drawingml/main",
] as const;

/**
 * The element names of one namespace as a part writes them: with each prefix the part binds to
 * it ("w:" for most word processors, "x:" for others, "" where it is the default namespace).
 */
export interface Vocabulary {
  /** Every prefix bound to the namespace, with its colon; "" stands for the default namespace. */
  readonly prefixes: readonly string[];
  /** The element of this local name under each of the prefixes. */
  name(local: string): ElementName;
  /** The local name of a qualified name in this namespace, or null for another namespace's. */
  local(qualified: string): string | null;
}

const vocabularies = new Map<string, Vocabulary>();

/** The vocabulary of these prefixes (made once per set, so its names and patterns are shared). */
export function vocabulary(prefixes: readonly string[]): Vocabulary {
  const key = prefixes.join(" ");
  let found = vocabularies.get(key);
  if (found) return found;
  const names = new Map<string, ElementName>();
  found = {
    prefixes,
    name(local) {
      let name = names.get(local);
      if (name === undefined) {
        name = prefixes.length === 1 ? prefixes[0] + local : prefixes.map((p) => p + local);
        names.set(local, name);
      }
      return name;
    },
    local(qualified) {
      const colon = qualified.indexOf(":");
      const prefix = colon < 0 ? "" : qualified.slice(0, colon + 1);
      return prefixes.includes(prefix) ? qualified.slice(colon + 1) : null;
    },
  };
  vocabularies.set(key, found);
  return found;
}

/**
 * The vocabulary a part uses for a namespace: every prefix its namespace declarations bind to
 * one of `uris`, in the order first declared; the `usual` prefix when it declares none of them
 * (markup cut out of a part, or a writer that leaves the declaration out).
 */
export function partVocabulary(xml: string, uris: readonly string[], usual: string): Vocabulary {
  const prefixes: string[] = [];
  for (let at = xml.indexOf("xmlns"); at >= 0; at = xml.indexOf("xmlns", at + 5)) {
    // An attribute: after white space inside a tag, then "=" or ":prefix=".
    if (!/\s/.test(xml[at - 1] ?? "")) continue;
    const m = /^xmlns(?::([A-Za-z_][\w.-]*))?\s*=\s*(["'])([^"']*)\2/.exec(xml.slice(at, at + 300));
    if (!m || !uris.includes(m[3]!)) continue;
    const prefix = m[1] === undefined ? "" : `${m[1]}:`;
    if (!prefixes.includes(prefix)) prefixes.push(prefix);
  }
  return vocabulary(prefixes.length > 0 ? prefixes : [usual]);
}

/** The qualified name of the element whose tag starts at `at` ("<" or "</"). */
export function elementNameAt(xml: string, at: number): string {
  let i = at + (xml.charCodeAt(at + 1) === 0x2f ? 2 : 1);
  const from = i;
  for (; i < xml.length; i++) {
    const c = xml.charCodeAt(i);
    if (c === 0x20 || c === 0x09 || c === 0x0a || c === 0x0d || c === 0x2f || c === 0x3e) break;
  }
  return xml.slice(from, i);
}
