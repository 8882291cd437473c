// SRT and WebVTT translation: each cue's text becomes one string; ids, timings and every other
// block stay as they were.

import { lineEnding, stripBom, translateStrings } from "./core";
import type { StringTranslator } from "./core";

type Block =
  { kind: "verbatim"; lines: string[] } | { kind: "cue"; head: string[]; text: string[] };

const BLANK = /^\s*$/;

const CUE_NUMBER = /^\s*\d+\s*$/;

/**
 * Where the lines of one run of non-blank lines start new cues. A timing line always starts one,
 * as players read it, even when no blank line ends the cue before it: the line in front of it is
 * its id when that is the run's first line or a cue number, and the previous cue's text otherwise.
 */
function cueStarts(run: readonly string[]): number[] {
  const starts = [0];
  for (let k = 1; k < run.length; k++) {
    if (!run[k]!.includes("-->")) continue;
    const last = starts[starts.length - 1]!;
    // The run's first line (or the cue number that began this cue) is this timing's id.
    if (last === k - 1 && !run[last]!.includes("-->")) continue;
    starts.push(k - 1 > last && CUE_NUMBER.test(run[k - 1]!) ? k - 1 : k);
  }
  return starts;
}

function cutBlocks(lines: readonly string[]): Block[] {
  const blocks: Block[] = [];
  let i = 0;
  while (i < lines.length) {
    const blank = BLANK.test(lines[i]!);
    let j = i + 1;
    while (j < lines.length && BLANK.test(lines[j]!) === blank) j++;
    const whole = lines.slice(i, j);
    i = j;
    if (blank) {
      blocks.push({ kind: "verbatim", lines: whole });
      continue;
    }
    const starts = cueStarts(whole);
    starts.forEach((start, k) => {
      const run = whole.slice(start, starts[k + 1] ?? whole.length);
      if (run[0]!.includes("-->")) {
        blocks.push({ kind: "cue", head: run.slice(0, 1), text: run.slice(1) });
      } else if (run.length > 1 && run[1]!.includes("-->")) {
        blocks.push({ kind: "cue", head: run.slice(0, 2), text: run.slice(2) });
      } else {
        blocks.push({ kind: "verbatim", lines: run });
      }
    });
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

const LEADING_TAG = /^<[^<>]+>/;
const TRAILING_CLOSE = /<\/[^<>]+>$/;
const ANY_TAG = /<[^<>]+>/g;

/** The tag's name, lower-cased: ‹<c.yellow>› and ‹</c>› are both "c", ‹<v Roger>› is "v". */
function tagName(tag: string): string {
  return /^<\/?([^\s<>./]*)/.exec(tag)![1]!.toLowerCase();
}

/**
 * Splits cue text into the styling tags around it and the bare text between them. Only tags that
 * are opened in front and closed at the end are kept around; tags inside the text are removed.
 */
export function splitCueTags(text: string): { lead: string; core: string; trail: string } {
  if (!text.includes("<")) return { lead: "", core: text, trail: "" };
  const lead: string[] = [];
  const trail: string[] = [];
  let rest = text;
  for (let m = LEADING_TAG.exec(rest); m; m = LEADING_TAG.exec(rest)) {
    lead.push(m[0]);
    rest = rest.slice(m[0].length);
  }
  for (let m = TRAILING_CLOSE.exec(rest); m; m = TRAILING_CLOSE.exec(rest)) {
    trail.unshift(m[0]);
    rest = rest.slice(0, rest.length - m[0].length);
  }
  const core = rest.replace(ANY_TAG, "");
  const opened = new Set(lead.filter((t) => !t.startsWith("</")).map(tagName));
  const closed = new Set(trail.map(tagName));
  return {
    lead: lead.filter((t) => t.startsWith("</") || closed.has(tagName(t))).join(""),
    core,
    trail: trail.filter((t) => opened.has(tagName(t))).join(""),
  };
}

/** Translates the cue texts of an SRT or WebVTT file. */
export async function translateSubtitles(
  source: string,
  translator: StringTranslator,
): Promise<{ text: string }> {
  const { text, bom } = stripBom(source);
  const ending = lineEnding(text);
  const blocks = cutBlocks(text.split(/\r?\n/));

  const cues = blocks.flatMap((b) => (b.kind === "cue" ? [b] : []));
  const parts = cues.map((cue) => splitCueTags(joinCueLines(cue.text)));
  const answers = await translateStrings(
    parts.map((p) => p.core),
    translator,
  );
  const written: (string[] | undefined)[] = [];
  cues.forEach((cue, k) => {
    const { lead, core, trail } = parts[k]!;
    const answer = answers[k] ?? "";
    // A cue the engine did not change keeps its own lines (and any tags inside them).
    if (answer.trim() === "" || answer === core) return;
    // An empty line would end the cue early, and a lone CR counts as a line end in WebVTT.
    const lines = (lead + answer + trail).split(/\r\n|\r|\n/).filter((line) => !BLANK.test(line));
    written[k] = lines;
  });

  // One list of lines for the whole file, not a list per block flattened afterwards.
  // (Added one by one: spread into a call, a cue of many thousand lines would pass too many.)
  const lines: string[] = [];
  const add = (list: readonly string[]) => {
    for (const line of list) lines.push(line);
  };
  let cue = 0;
  for (const b of blocks) {
    if (b.kind === "verbatim") add(b.lines);
    else {
      add(b.head);
      add(written[cue++] ?? b.text);
    }
  }
  const out = lines.join(ending);
  return { text: bom ? "\uFEFF" + out : out };
}
