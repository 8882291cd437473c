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
  splitAcrossRuns,
  type Splice,
} from "./xml";

const CONTENT_DOCUMENT = /\.(?:xhtml|html|htm)$/i;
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

/** A stretch of text between tags: its range in the markup and its decoded text. */
export interface HtmlRun {
  start: number;
  end: number;
  text: string;
}

/** One block of a content document with the runs of text directly inside it. */
export interface HtmlBlock {
  tag: string;
  runs: HtmlRun[];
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

/**
 * Finds the translatable blocks of a content document, ordered by their first
 * run. Text outside every block, and inside script, style, pre and code, is
 * not collected; inline elements inside a block cut its text into runs.
 */
export function scanHtmlBlocks(html: string): HtmlBlock[] {
  const done: HtmlBlock[] = [];
  const open: HtmlBlock[] = [];
  let skip = 0;
  const close = (block: HtmlBlock): void => {
    if (block.runs.length > 0 && hasLetter(block.runs.map((r) => r.text).join(""))) {
      done.push(block);
    }
  };
  let i = 0;
  while (i < html.length) {
    const lt = html.indexOf("<", i);
    const textEnd = lt < 0 ? html.length : lt;
    if (textEnd > i && skip === 0) {
      const block = open[open.length - 1];
      if (block)
        block.runs.push({
          start: i,
          end: textEnd,
          text: decodeHtmlEntities(html.slice(i, textEnd)),
        });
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
    const m = /^(\/?)([A-Za-z0-9-]+)/.exec(body);
    if (!m) continue;
    const closing = m[1] === "/";
    const name = m[2]!.toLowerCase();
    const selfClosing = body.endsWith("/") || VOID_ELEMENTS.has(name);
    if (closing) {
      if (SKIPPED_ELEMENTS.has(name) && skip > 0) skip--;
      if (BLOCK_ELEMENTS.has(name)) {
        const at = open.map((b) => b.tag).lastIndexOf(name);
        if (at >= 0) for (const block of open.splice(at)) close(block);
      }
    } else if (!selfClosing) {
      if (SKIPPED_ELEMENTS.has(name)) skip++;
      if (BLOCK_ELEMENTS.has(name)) open.push({ tag: name, runs: [] });
    }
  }
  for (const block of open.splice(0)) close(block);
  return done.sort((a, b) => a.runs[0]!.start - b.runs[0]!.start);
}

/** Content of each element of this name as a one-run block, when it holds a letter. */
function elementBlocks(xml: string, name: string): HtmlBlock[] {
  return findElements(xml, name)
    .filter((e) => !e.selfClosing)
    .map((e) => ({
      tag: name,
      runs: [
        {
          start: e.openEnd,
          end: e.closeStart,
          text: decodeXmlEntities(xml.slice(e.openEnd, e.closeStart)),
        },
      ],
    }))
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
  const entries = await unpackContainer(bytes);
  const parts: EpubPart[] = [];
  entries.forEach((entry, index) => {
    const content = CONTENT_DOCUMENT.test(entry.name);
    const opf = entry.name.endsWith(".opf");
    const ncx = entry.name.endsWith(".ncx");
    if (!content && !opf && !ncx) return;
    const text = entryText(entry);
    const blocks = content ? scanHtmlBlocks(text) : elementBlocks(text, opf ? "dc:title" : "text");
    parts.push({ index, text, content, blocks });
  });

  const all = parts.flatMap((p) => p.blocks);
  const translations = await translateStrings(
    all.map((b) => b.runs.map((r) => r.text).join("")),
    translator,
  );

  let next = 0;
  for (const part of parts) {
    const splices: Splice[] = [];
    let joined = "";
    for (const block of part.blocks) {
      const source = block.runs.map((r) => r.text).join("");
      const translation = translations[next++] ?? source;
      joined += translation;
      const pieces = splitAcrossRuns(
        translation,
        block.runs.map((r) => r.text.length),
      );
      block.runs.forEach((run, k) =>
        splices.push({ start: run.start, end: run.end, text: escapeXmlText(pieces[k] ?? "") }),
      );
    }
    if (splices.length === 0) continue;
    let out = spliceRanges(part.text, splices);
    if (part.content && isRtlText(joined)) out = markDocumentRtl(out);
    setEntryText(entries[part.index]!, part.text, out);
  }
  return packContainer(entries, MIMETYPE);
}
