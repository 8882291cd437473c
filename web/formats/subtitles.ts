// SRT and WebVTT translation: each cue's text becomes one string; ids, timings and every other
// block stay as they were.

import { BOM, lineEndingAnyEnd, splitLinesAnyEnd, stripBom, translateStrings } from "./core";
import { TextWriter } from "./output";
import type { StringTranslator } from "./core";

const BLANK = /^\s*$/;

const CUE_NUMBER = /^\s*\d+\s*$/;

/**
 * Where the lines [from, to) of one run of non-blank lines start new cues. A timing line always
 * starts one, as players read it, even when no blank line ends the cue before it: the line in
 * front of it is its id when that is the run's first line or a cue number, and the previous
 * cue's text otherwise.
 */
function cueStarts(lines: readonly string[], from: number, to: number): number[] {
  const starts = [from];
  for (let k = from + 1; k < to; k++) {
    if (!lines[k]!.includes("-->")) continue;
    const last = starts[starts.length - 1]!;
    // The run's first line (or the cue number that began this cue) is this timing's id.
    if (last === k - 1 && !lines[last]!.includes("-->")) continue;
    starts.push(k - 1 > last && CUE_NUMBER.test(lines[k - 1]!) ? k - 1 : k);
  }
  return starts;
}

/**
 * The file's blocks, as line numbers in flat lists: a list of lines and an object per block
 * would be several more things per cue for the collector to copy while a large file is read.
 */
interface Blocks {
  /** The first line of each block. */
  starts: number[];
  /** The first text line of a cue (after its id and timing), or -1 for a block kept verbatim. */
  textStarts: number[];
  /** One past each block's last line. */
  ends: number[];
}

function cutBlocks(lines: readonly string[]): Blocks {
  const blocks: Blocks = { starts: [], textStarts: [], ends: [] };
  const add = (start: number, textStart: number, end: number) => {
    blocks.starts.push(start);
    blocks.textStarts.push(textStart);
    blocks.ends.push(end);
  };
  let i = 0;
  while (i < lines.length) {
    const blank = BLANK.test(lines[i]!);
    let j = i + 1;
    while (j < lines.length && BLANK.test(lines[j]!) === blank) j++;
    if (blank) add(i, -1, j);
    else {
      const starts = cueStarts(lines, i, j);
      starts.forEach((start, k) => {
        const end = starts[k + 1] ?? j;
        if (lines[start]!.includes("-->")) add(start, start + 1, end);
        else if (end - start > 1 && lines[start + 1]!.includes("-->")) add(start, start + 2, end);
        else add(start, -1, end);
      });
    }
    i = j;
  }
  return blocks;
}

/** Code units of scripts written without spaces between words. */
function unspaced(ch: string | undefined): boolean {
  if (ch === undefined) return false;
  const c = ch.charCodeAt(0);
  return (
    (c >= 0x3040 && c <= 0x30ff) ||
    (c >= 0x3400 && c <= 0x4dbf) ||
    (c >= 0x4e00 && c <= 0x9fff) ||
    (c >= 0xf900 && c <= 0xfaff) ||
    (c >= 0x0e00 && c <= 0x0e7f) ||
    (c >= 0x0e80 && c <= 0x0eff) ||
    (c >= 0x1780 && c <= 0x17ff) ||
    (c >= 0x1000 && c <= 0x109f)
  );
}

/**
 * Joins a cue's text lines into one: a line ending in a hyphen or soft hyphen runs on into the
 * next, scripts without word spaces join directly, anything else with one space.
 */
export function joinCueLines(lines: readonly string[]): string {
  // Built from parts: reading the last character of a growing string would flatten it every
  // time, and a cue of thousands of lines would take quadratic time.
  const parts: string[] = [];
  let last: string | undefined;
  for (const raw of lines) {
    const line = raw.trim();
    if (line === "") continue;
    if (last === undefined) parts.push(line);
    else if (last === "-" || last === "\u00AD") {
      const previous = parts.pop()!;
      parts.push(previous.slice(0, -1), line);
    } else if (unspaced(last) && unspaced(line[0])) parts.push(line);
    else parts.push(" ", line);
    last = line[line.length - 1];
  }
  return parts.join("");
}

// A styling tag is only what looks like one: "<", an optional "/", then one of the tag names of
// SRT and WebVTT cue text with what may follow it (classes, an annotation, a font's
// attributes), or a WebVTT timestamp. Any other "<" is text: ‹2<3 and 5>1›. Every tag may
// carry an annotation after a space, as WebVTT readers take it (‹<u Mary>›, ‹<c.yellow Joe>›):
// a voice's names its speaker, a language's its tag, and on the others it means nothing.
const TAG_SOURCE =
  String.raw`<(?:/(?:i|b|u|c|v|lang|ruby|rt|font)|(?:i|b|u|c|v|lang|ruby|rt)(?:\.[^\s.<>]+)*` +
  String.raw`(?:[ \t][^<>]*)?|font(?:\s[^<>]*)?|(?:\d+:)?\d{2}:\d{2}\.\d{3})>`;
const LEADING_TAG = new RegExp("^" + TAG_SOURCE, "i");
const ANY_TAG = new RegExp(TAG_SOURCE, "gi");
const TRAILING_CLOSE = /<\/(?:i|b|u|c|v|lang|ruby|rt|font)>$/i;
// An SSA override block in front of the text, such as ‹{\an8}› (the position most players read
// in SRT files): kept in front of the translation, never sent.
const LEADING_OVERRIDE = /^\{\\[^{}]*\}/;

const TAG_NAME = /^<\/?([^\s<>./]*)/;

// Opening tags the format lets a cue leave unclosed, which still apply to all of it: a voice, a
// language, a class.
const UNCLOSED_KEPT = new Set(["v", "lang", "c"]);

/** The tag's name, lower-cased: ‹<c.yellow>› and ‹</c>› are both "c", ‹<v Roger>› is "v". */
function tagName(tag: string): string {
  return TAG_NAME.exec(tag)![1]!.toLowerCase();
}

/**
 * Splits cue text into the styling tags (and SSA override blocks) in front of it and at its end,
 * and the bare text between them. An opening tag is kept in front when the end closes it, or
 * when it is a voice, language or class span the cue never closes; other tags inside the text
 * are removed. In WebVTT (`vtt`) the text's character references are read: ‹&lt;› is "<".
 */
export function splitCueTags(
  text: string,
  vtt = false,
): { lead: string; core: string; trail: string } {
  if (!text.includes("<") && !text.startsWith("{") && !(vtt && text.includes("&"))) {
    return { lead: "", core: text, trail: "" };
  }
  const lead: string[] = [];
  const trail: string[] = [];
  let rest = text;
  for (let m = LEADING_TAG.exec(rest) ?? LEADING_OVERRIDE.exec(rest); m;) {
    lead.push(m[0]);
    rest = rest.slice(m[0].length);
    m = LEADING_TAG.exec(rest) ?? LEADING_OVERRIDE.exec(rest);
  }
  for (let m = TRAILING_CLOSE.exec(rest); m; m = TRAILING_CLOSE.exec(rest)) {
    trail.unshift(m[0]);
    rest = rest.slice(0, rest.length - m[0].length);
  }
  const inner = rest.replace(ANY_TAG, "");
  const core = vtt ? decodeReferences(inner) : inner;
  const isTag = (t: string) => t.startsWith("<");
  const opened = new Set(lead.filter((t) => isTag(t) && !t.startsWith("</")).map(tagName));
  const closed = new Set(trail.map(tagName));
  const closedAnywhere = new Set(
    [...text.matchAll(ANY_TAG)]
      .map((m) => m[0])
      .filter((t) => t.startsWith("</"))
      .map(tagName),
  );
  const keptInFront = (t: string) => {
    if (!isTag(t) || t.startsWith("</")) return true;
    const name = tagName(t);
    return closed.has(name) || (UNCLOSED_KEPT.has(name) && !closedAnywhere.has(name));
  };
  return {
    lead: lead.filter(keptInFront).join(""),
    core,
    trail: trail.filter((t) => opened.has(tagName(t))).join(""),
  };
}

const REFERENCES: Readonly<Record<string, string>> = {
  amp: "&",
  lt: "<",
  gt: ">",
  nbsp: "\u00A0",
  lrm: "\u200E",
  rlm: "\u200F",
};
const REFERENCE = /&(?:#(\d+)|#[xX]([0-9a-fA-F]+)|([a-zA-Z]+));/g;

/** WebVTT cue text with its character references read; an unknown one stays as written. */
function decodeReferences(text: string): string {
  if (!text.includes("&")) return text;
  return text.replace(REFERENCE, (whole, dec: string, hex: string, name: string) => {
    if (name !== undefined) return REFERENCES[name] ?? whole;
    const cp = dec !== undefined ? Number(dec) : parseInt(hex, 16);
    return cp > 0 && cp <= 0x10ffff && !(cp >= 0xd800 && cp <= 0xdfff)
      ? String.fromCodePoint(cp)
      : whole;
  });
}

/** Text written into WebVTT cue text, where "&", "<" and ">" start markup. */
function escapeVtt(text: string): string {
  return text.replace(/[&<>]/g, (c) => (c === "&" ? "&amp;" : c === "<" ? "&lt;" : "&gt;"));
}

/** A WebVTT file begins with its signature; anything else is read as SRT. */
const WEBVTT_SIGNATURE = /^WEBVTT(?:[ \t\r\n]|$)/;

/** Translates the cue texts of an SRT or WebVTT file. */
export async function translateSubtitles(
  source: string,
  translator: StringTranslator,
): Promise<{ text: string }> {
  const { text, bom } = stripBom(source);
  // A lone CR ends a line as LF and CR LF do: players read old files that way.
  const ending = lineEndingAnyEnd(text);
  const lines = splitLinesAnyEnd(text);
  const { starts, textStarts, ends } = cutBlocks(lines);
  const vtt = WEBVTT_SIGNATURE.test(text);

  // Each cue's text and the tags kept around it, in lists by cue.
  const cores: string[] = [];
  const leads: string[] = [];
  const trails: string[] = [];
  textStarts.forEach((textStart, b) => {
    if (textStart < 0) return;
    const { lead, core, trail } = splitCueTags(joinCueLines(lines.slice(textStart, ends[b])), vtt);
    cores.push(core);
    leads.push(lead);
    trails.push(trail);
  });
  const answers = await translateStrings(cores, translator);

  const out = new TextWriter();
  if (bom) out.add(BOM);
  let first = true;
  const add = (line: string) => {
    if (!first) out.add(ending);
    out.add(line);
    first = false;
  };
  const addLines = (from: number, to: number) => {
    for (let k = from; k < to; k++) add(lines[k]!);
  };
  let cue = 0;
  starts.forEach((start, b) => {
    const textStart = textStarts[b]!;
    const end = ends[b]!;
    if (textStart < 0) return addLines(start, end);
    addLines(start, textStart);
    const answer = answers[cue] ?? "";
    const k = cue++;
    // A cue the engine did not change keeps its own lines (and any tags inside them).
    if (answer.trim() === "" || answer === cores[k]) return addLines(textStart, end);
    // An empty line would end the cue early, and a lone CR counts as a line end in WebVTT.
    const written = vtt ? escapeVtt(answer) : answer;
    for (const line of splitLinesAnyEnd(leads[k]! + written + trails[k]!)) {
      if (!BLANK.test(line)) add(line);
    }
  });
  return { text: out.text() };
}
