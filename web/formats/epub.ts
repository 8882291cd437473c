// E-books: block elements of the content documents, the book title of the
// package document and the labels of the navigation file are the units.

import { entryText, packContainer, setEntryText, unpackContainer } from "./container";
import { translateStrings, type StringTranslator } from "./core";
import {
  decodeHtmlEntities,
  decodeXmlEntities,
  escapeXmlText,
  findElements,
  hasAttribute,
  hasLetter,
  isRtlText,
  spliceRanges,
  type Splice,
} from "./xml";
import { inlineSource, pourInline, type InlinePiece } from "./inline";

const CONTENT_DOCUMENT = /\.(?:xhtml|html|htm)$/i;

/** Content documents, package documents and navigation files are read; the rest is copied. */
const isReadPart = (name: string): boolean =>
  CONTENT_DOCUMENT.test(name) || name.endsWith(".opf") || name.endsWith(".ncx");
const MIMETYPE = "mimetype";

const VOID_ELEMENTS = new Set([
  "area",
  "base",
  "br",
  "col",
  "embed",
  "hr",
  "img",
  "input",
  "link",
  "meta",
  "source",
  "track",
  "wbr",
]);
const SKIPPED_ELEMENTS = new Set(["script", "style", "pre", "code"]);
const BLOCK_ELEMENTS = new Set([
  "p",
  "h1",
  "h2",
  "h3",
  "h4",
  "h5",
  "h6",
  "li",
  "td",
  "th",
  "blockquote",
  "figcaption",
  "caption",
  "dt",
  "dd",
]);

// Elements that stand inside a line of text. Body text outside every block runs on through
// them; any other element's tag ends it.
const INLINE_ELEMENTS = new Set([
  "a",
  "abbr",
  "acronym",
  "b",
  "bdi",
  "bdo",
  "big",
  "br",
  "cite",
  "code",
  "data",
  "del",
  "dfn",
  "em",
  "font",
  "i",
  "img",
  "ins",
  "kbd",
  "label",
  "mark",
  "nobr",
  "q",
  "rb",
  "rp",
  "rt",
  "rtc",
  "ruby",
  "s",
  "samp",
  "small",
  "span",
  "strike",
  "strong",
  "sub",
  "sup",
  "time",
  "tt",
  "u",
  "var",
  "wbr",
]);

/** A stretch of text between tags: its range in the markup and its decoded text. */
export interface HtmlRun {
  start: number;
  end: number;
  text: string;
  /** Index of its piece in the block. */
  piece: number;
}

/** One block of a content document with the runs of text directly inside it. */
export interface HtmlBlock {
  /** The block element's name; "" for body text that stands in no block element. */
  tag: string;
  runs: HtmlRun[];
  /** The block's text as the engine reads it: its runs, line breaks and note references. */
  pieces: InlinePiece[];
}

/** Offset of the ">" that ends the tag starting at `from`, outside quotes; -1 when none. */
function tagEnd(html: string, from: number): number {
  let quote = "";
  for (let i = from + 1; i < html.length; i++) {
    const c = html[i];
    if (quote) {
      if (c === quote) quote = "";
    } else if (c === '"' || c === "'") quote = c;
    else if (c === ">") return i;
  }
  return -1;
}

// How e-book writers mark a note reference and the link back from the note to it.
const NOTE_TYPE = /(?:^|\s)(?:epub:type|role)\s*=\s*(["'])[^"']*\b(?:noteref|backlink)\b[^"']*\1/;
const LOCAL_HREF = /(?:^|\s)href\s*=\s*(["'])#[^"']*\1/;

// The marks a note is called by, in brackets or not: a letter with or without digits (‹a›,
// ‹12a›, ‹注1›) or a small roman numeral (‹iv›). Marks without letters (‹1›, ‹*›, ‹↩︎›) need no
// pattern.
const BRACKETED = /^[[(](.*)[\])]$/su;
const LETTER_MARK = /^\d*\p{L}\d*$/u;
const ROMAN_MARK = /^x{0,3}(?:ix|iv|v?i{0,3})$/i;

/** True when a note link's text is a mark that calls a note rather than words to read. */
function isNoteMark(text: string): boolean {
  const mark = text.trim();
  if (!hasLetter(mark)) return true;
  const bare = BRACKETED.exec(mark)?.[1]?.trim() ?? mark;
  return LETTER_MARK.test(bare) || ROMAN_MARK.test(bare);
}

/**
 * True when the link whose tag's attributes are `attrs` is a note reference or a note's
 * back-link that stays where it is: one marked as such whose text is a mark, or a link within
 * the book whose text has no letters (‹1›, ‹↩︎›). A back-link in words (‹[return to note
 * reference 1]›, as accessible books write them) is text of the note. The link's text is read
 * only for links that may be one.
 */
function isNoteLink(attrs: string, text: () => string): boolean {
  if (NOTE_TYPE.test(attrs)) return isNoteMark(text());
  return LOCAL_HREF.test(attrs) && !hasLetter(text());
}

/**
 * The text of each link, read up to the link's closing tag or the next link's opening tag (links
 * do not nest), whichever comes first. The next link tag is looked up once for every stretch the
 * scan moves past, so a book of links that are never closed is read once, not once per link.
 */
function linkTexts(html: string): (contentStart: number) => string {
  const linkTag = /<\/?a(?=[\s/>])/gi;
  let next = -1;
  return (from) => {
    if (next < from) {
      linkTag.lastIndex = from;
      next = linkTag.exec(html)?.index ?? html.length;
    }
    return decodeHtmlEntities(html.slice(from, next).replace(/<[^>]*>/g, ""));
  };
}

const isHtmlSpace = (c: string | undefined): boolean =>
  c === " " || c === "\n" || c === "\t" || c === "\r" || c === "\f";

/** True when the markup from `start` to `end` is white space only. */
function isHtmlSpaceOnly(html: string, start: number, end: number): boolean {
  for (let k = start; k < end; k++) if (!isHtmlSpace(html[k])) return false;
  return true;
}

// White space in a content document is collapsible: line breaks of the markup's layout are no
// breaks in the text, and the engine should read them as spaces.
const HTML_SPACE = /[\t\n\r\f ]+/g;

/**
 * Finds the translatable blocks of a content document, ordered by their first
 * run. Text inside script, style, pre and code is not collected; inline
 * elements inside a block cut its text into runs; a line break, a formula and
 * a note reference or back-link stand between runs as fixed pieces, the
 * formula's and the link's own text left out. Body text that stands in no
 * block element (straight in a div, a section or the body itself) is a block
 * of its own, running through inline elements up to the next tag of any other
 * element.
 */
export function scanHtmlBlocks(html: string): HtmlBlock[] {
  const done: HtmlBlock[] = [];
  const open: HtmlBlock[] = [];
  // Where in `open` the blocks of each name stand, so a closing tag finds its block at once
  // however deep the blocks are nested.
  const openByTag = new Map<string, number[]>();
  let skip = 0;
  let inNoteLink = false;
  const linkText = linkTexts(html);
  // Inside a formula (MathML) nothing is read: its tags and text stay as they are, and the
  // formula stands in its sentence as a code.
  let math = 0;
  // Blocks whose text so far ends in a space or a break.
  const spaced = new Set<HtmlBlock>();
  const close = (block: HtmlBlock): void => {
    if (block.runs.length > 0 && hasLetter(block.runs.map((r) => r.text).join(""))) {
      done.push(block);
    }
  };
  // Body text outside every block element, and what decides where it may stand: inside the
  // body, and not in an element's title (an SVG picture's), which is a label like alt text.
  let loose: HtmlBlock | undefined;
  let inBody = false;
  let titles = 0;
  const endLoose = (): void => {
    if (loose) close(loose);
    loose = undefined;
  };
  const collecting = (): boolean => skip === 0 && (open.length > 0 || (inBody && titles === 0));
  /**
   * The block that what stands here belongs to, when it is collected at all. Body text outside
   * blocks starts only where `start` allows: white space or a break alone would start nothing
   * that is ever sent.
   */
  const target = (start: boolean): HtmlBlock | undefined => {
    if (!collecting()) return undefined;
    const block = open[open.length - 1];
    if (block || !start) return block ?? loose;
    loose ??= { tag: "", runs: [], pieces: [] };
    return loose;
  };
  let i = 0;
  while (i < html.length) {
    const lt = html.indexOf("<", i);
    const textEnd = lt < 0 ? html.length : lt;
    if (textEnd > i && !inNoteLink && math === 0) {
      const block = target(!isHtmlSpaceOnly(html, i, textEnd));
      if (block) {
        const text = decodeHtmlEntities(html.slice(i, textEnd));
        block.runs.push({ start: i, end: textEnd, text, piece: block.pieces.length });
        // White space after a space or a break adds nothing to what the engine reads.
        const raw = text.replace(HTML_SPACE, " ");
        const sent = spaced.has(block) ? raw.trimStart() : raw;
        const unsent = raw.slice(0, raw.length - sent.length);
        block.pieces.push(
          unsent ? { kind: "run", text: sent, unsent } : { kind: "run", text: sent },
        );
        if (sent.endsWith(" ")) spaced.add(block);
        else if (sent !== "") spaced.delete(block);
      }
    }
    if (lt < 0) break;
    if (html.startsWith("<!--", lt)) {
      const end = html.indexOf("-->", lt + 4);
      i = end < 0 ? html.length : end + 3;
      continue;
    }
    if (html.startsWith("<![CDATA[", lt)) {
      const end = html.indexOf("]]>", lt + 9);
      i = end < 0 ? html.length : end + 3;
      continue;
    }
    const gt = tagEnd(html, lt);
    if (gt < 0) break;
    i = gt + 1;
    const body = html.slice(lt + 1, gt);
    if (body.startsWith("!") || body.startsWith("?")) continue;
    const m = /^(\/?)([A-Za-z0-9-]+)(?::([A-Za-z0-9-]+))?/.exec(body);
    if (!m) continue;
    const closing = m[1] === "/";
    const name = m[2]!.toLowerCase();
    const selfClosing = body.endsWith("/") || VOID_ELEMENTS.has(name);
    // A formula's element, with or without a namespace prefix.
    if ((m[3] ?? m[2])!.toLowerCase() === "math") {
      if (closing) math = Math.max(0, math - 1);
      else if (!selfClosing && math++ === 0 && collecting() && !inNoteLink) {
        const block = target(true)!;
        block.pieces.push({ kind: "fixed", token: "code" });
        spaced.delete(block);
      }
      continue;
    }
    if (math > 0) continue;
    if (!INLINE_ELEMENTS.has(name)) endLoose();
    if (name === "body") inBody = !closing && !selfClosing;
    if (name === "title" && !selfClosing) titles = Math.max(0, titles + (closing ? -1 : 1));
    if (closing) {
      if (name === "a") inNoteLink = false;
      if (SKIPPED_ELEMENTS.has(name) && skip > 0) skip--;
      const at = BLOCK_ELEMENTS.has(name) ? (openByTag.get(name)?.at(-1) ?? -1) : -1;
      if (at >= 0) {
        for (const block of open.splice(at)) {
          openByTag.get(block.tag)!.pop();
          close(block);
        }
      }
    } else if (name === "br") {
      const block = target(false);
      if (block && !inNoteLink) {
        block.pieces.push({ kind: "fixed", token: "\n" });
        spaced.add(block);
      }
    } else if (name === "a" && !selfClosing && collecting() && !inNoteLink) {
      if (isNoteLink(body.slice(m[0].length), () => linkText(gt + 1))) {
        const block = target(true)!;
        inNoteLink = true;
        block.pieces.push({ kind: "fixed", token: "code" });
        spaced.delete(block);
      }
    } else if (!selfClosing) {
      if (SKIPPED_ELEMENTS.has(name)) skip++;
      if (BLOCK_ELEMENTS.has(name)) {
        const stack = openByTag.get(name) ?? [];
        stack.push(open.length);
        openByTag.set(name, stack);
        open.push({ tag: name, runs: [], pieces: [] });
      }
    }
  }
  endLoose();
  for (const block of open.splice(0)) close(block);
  return done.sort((a, b) => a.runs[0]!.start - b.runs[0]!.start);
}

/**
 * A run's new text with the white space at its two ends written as the markup had it (a line
 * break of the layout stays a line break), where the new text has white space there too.
 */
function withLayout(markup: string, text: string): string {
  let lead = 0;
  while (lead < markup.length && isHtmlSpace(markup[lead])) lead++;
  let trail = markup.length;
  while (trail > lead && isHtmlSpace(markup[trail - 1])) trail--;
  let start = 0;
  while (start < text.length && isHtmlSpace(text[start])) start++;
  let end = text.length;
  while (end > start && isHtmlSpace(text[end - 1])) end--;
  const head = lead > 0 && start > 0 ? markup.slice(0, lead) : text.slice(0, start);
  const tail = trail < markup.length && end < text.length ? markup.slice(trail) : text.slice(end);
  return head + text.slice(start, end) + tail;
}

/** Content of each element of this name as a one-run block, when it holds a letter. */
function elementBlocks(xml: string, name: string): HtmlBlock[] {
  return findElements(xml, name)
    .filter((e) => !e.selfClosing)
    .map((e) => {
      const text = decodeXmlEntities(xml.slice(e.openEnd, e.closeStart));
      return {
        tag: name,
        runs: [{ start: e.openEnd, end: e.closeStart, text, piece: 0 }],
        pieces: [{ kind: "run", text } as const],
      };
    })
    .filter((b) => hasLetter(b.runs[0]!.text));
}

/** Adds dir="rtl" to the first html opening tag unless it already has a direction. */
function markDocumentRtl(html: string): string {
  const tag = /<html(?=[\s/>])((?:[^>"']|"[^"]*"|'[^']*')*)>/i.exec(html);
  if (!tag || hasAttribute(tag[1] ?? "", "dir")) return html;
  const at = tag.index + tag[0].length - 1;
  return html.slice(0, at) + ' dir="rtl"' + html.slice(at);
}

interface EpubPart {
  index: number;
  text: string;
  content: boolean;
  blocks: HtmlBlock[];
}

/** Translates an e-book (bytes of an .epub) into a new one. */
export async function translateEpub(
  bytes: Uint8Array,
  translator: StringTranslator,
): Promise<Uint8Array> {
  const entries = await unpackContainer(bytes, { read: isReadPart, kind: "epub" });
  const parts: EpubPart[] = [];
  entries.forEach((entry, index) => {
    const content = CONTENT_DOCUMENT.test(entry.name);
    const opf = entry.name.endsWith(".opf");
    const ncx = entry.name.endsWith(".ncx");
    if (!isReadPart(entry.name)) return;
    const text = entryText(entry);
    const blocks = content ? scanHtmlBlocks(text) : elementBlocks(text, opf ? "dc:title" : "text");
    parts.push({ index, text, content, blocks });
  });

  const all = parts.flatMap((p) => p.blocks);
  const sources = all.map((b) => inlineSource(b.pieces));
  const translations = await translateStrings(sources, translator);

  let next = 0;
  for (const part of parts) {
    const splices: Splice[] = [];
    let joined = "";
    for (const block of part.blocks) {
      const source = sources[next]!;
      const translation = translations[next++] ?? source;
      joined += translation;
      const poured = pourInline(block.pieces, translation);
      for (const run of block.runs) {
        const text = poured.get(run.piece);
        if (typeof text === "string")
          splices.push({
            start: run.start,
            end: run.end,
            text: escapeXmlText(withLayout(part.text.slice(run.start, run.end), text)),
          });
      }
    }
    if (splices.length === 0) continue;
    let out = spliceRanges(part.text, splices);
    if (part.content && isRtlText(joined)) out = markDocumentRtl(out);
    setEntryText(entries[part.index]!, part.text, out);
  }
  return packContainer(entries, MIMETYPE);
}
