// A paragraph's text as the engine reads it, and the way its translation goes back into the
// paragraph's runs. Between the runs stand things that never move and never take text: line
// breaks and tabs (sent as "\n" and "\t") and note references (sent as inline codes "⟦n⟧").
// When the translation holds them in the same order, each stretch of it goes to the runs of its
// own stretch of the source; otherwise the stretches are joined and the breaks stay where they
// were. Runs without letters never receive translated text: white space keeps its bytes, and a
// number or a punctuation mark stays where the translation has it, when it can be found there.
// White space is the source's: what stands at the two ends of a unit is never sent and stays
// where it is, and where two runs meet the space stays on the side the source has it, once.

import { isWhiteSpace } from "../pipeline/index";
import { graphemeBoundary } from "./graphemes";
import { splitAcrossRuns } from "./xml";

/** One piece of a unit in document order. */
export type InlinePiece =
  | {
      kind: "run";
      /** Decoded text of one run, as the engine should read it. */
      text: string;
      /**
       * White space the run has in front of `text` that the engine does not read, since the text
       * before it already ends in a space.
       */
      unsent?: string;
    }
  /** A break ("\n"), a tab ("\t") or an inline code, which stays where it stands. */
  | { kind: "fixed"; token: "\n" | "\t" | "code" };

/** The text of a note reference or another inline code numbered `n` within its unit. */
export const codeToken = (n: number): string => `⟦${n}⟧`;

const SEPARATORS = /\n|\t|⟦\d+⟧/g;
const LETTER = /\p{L}/u;
const BLANK = /^\s*$/;

// The helpers below run for every unit of a document, and flatMap, which V8 does not compile
// inline, cost more than the rest of a short paragraph's pouring: plain loops instead.

/** The tokens of the fixed pieces in order, inline codes numbered from 0. */
function tokens(pieces: readonly InlinePiece[]): string[] {
  const out: string[] = [];
  let code = 0;
  for (const p of pieces) {
    if (p.kind === "fixed") out.push(p.token === "code" ? codeToken(code++) : p.token);
  }
  return out;
}

/** The unit's runs with each fixed piece's token between them. */
function joined(pieces: readonly InlinePiece[]): string {
  let out = "";
  let code = 0;
  for (const p of pieces) {
    out += p.kind === "run" ? p.text : p.token === "code" ? codeToken(code++) : p.token;
  }
  return out;
}

/** How many white-space characters the text starts with. */
function leadingSpace(text: string): number {
  let n = 0;
  while (n < text.length && isWhiteSpace(text.charCodeAt(n))) n++;
  return n;
}

/** How many white-space characters the text ends with. */
function trailingSpace(text: string): number {
  let n = text.length;
  while (n > 0 && isWhiteSpace(text.charCodeAt(n - 1))) n--;
  return text.length - n;
}

const isBlank = (text: string): boolean => leadingSpace(text) === text.length;

/** A unit without the white space at its two ends. */
interface TrimmedUnit {
  pieces: InlinePiece[];
  /** Index in the whole unit of each of `pieces`. */
  at: number[];
  /**
   * The white space cut from the edge runs: `lead` from the run at `first` and `trail` from the
   * one at `last`, indexes in the whole unit (-1 when that end is no run).
   */
  first: number;
  lead: string;
  last: number;
  trail: string;
}

/**
 * The unit with the breaks, tabs and white-space runs at its two ends left out and the edge runs
 * cut to their first and last character that is no space. What is left out stays in the markup:
 * a translation that carried it again would double it.
 */
function trimUnit(pieces: readonly InlinePiece[]): TrimmedUnit {
  const blank = (p: InlinePiece) => (p.kind === "fixed" ? p.token !== "code" : isBlank(p.text));
  let first = 0;
  while (first < pieces.length && blank(pieces[first]!)) first++;
  let last = pieces.length - 1;
  while (last >= first && blank(pieces[last]!)) last--;
  const unit: TrimmedUnit = { pieces: [], at: [], first: -1, lead: "", last: -1, trail: "" };
  for (let i = first; i <= last; i++) {
    const p = pieces[i]!;
    unit.at.push(i);
    if (p.kind !== "run" || (i !== first && i !== last)) {
      unit.pieces.push(p);
      continue;
    }
    const head = i === first ? leadingSpace(p.text) : 0;
    const tail = i === last ? trailingSpace(p.text) : 0;
    if (i === first) {
      unit.first = i;
      unit.lead = (p.unsent ?? "") + p.text.slice(0, head);
    }
    if (i === last) {
      unit.last = i;
      unit.trail = p.text.slice(p.text.length - tail);
    }
    const text = p.text.slice(head, p.text.length - tail);
    unit.pieces.push(
      i === first || p.unsent === undefined ? { kind: "run", text } : { ...p, text },
    );
  }
  return unit;
}

/**
 * The string a unit sends to the engine: its runs with each fixed piece's token between them,
 * without the white space at its two ends.
 */
export function inlineSource(pieces: readonly InlinePiece[]): string {
  const only = pieces.length === 1 ? pieces[0]! : undefined;
  if (only?.kind === "run") {
    // Most units are one run: what trimming the unit comes to, without its lists.
    const text = only.text;
    const head = leadingSpace(text);
    return head === text.length ? "" : text.slice(head, text.length - trailingSpace(text));
  }
  return joined(trimUnit(pieces).pieces);
}

/** Where the white space that starts at `at` ends. */
function skip(text: string, at: number): number {
  while (at < text.length && isWhiteSpace(text.charCodeAt(at))) at++;
  return at;
}

/**
 * True when two texts are the same but for white space, where any kind and amount counts as one
 * space and none at either end counts. Compared in place: this runs for every unit of a
 * document, and most answers differ at once or not at all.
 */
export function sameText(a: string, b: string): boolean {
  if (a === b) return true;
  let i = skip(a, 0);
  let j = skip(b, 0);
  for (;;) {
    if (i >= a.length || j >= b.length) return skip(a, i) >= a.length && skip(b, j) >= b.length;
    const ca = a.charCodeAt(i);
    const cb = b.charCodeAt(j);
    const sa = isWhiteSpace(ca);
    if (sa !== isWhiteSpace(cb)) return false;
    if (sa) {
      i = skip(a, i);
      j = skip(b, j);
    } else if (ca !== cb) return false;
    else {
      i++;
      j++;
    }
  }
}

// A stretch of spaces, breaks, tabs and codes; each character can only be matched one way, so
// the scan stays linear on long runs of spaces.
const SPACING = /(?:[ \n\t]|⟦\d+⟧)+/g;

/**
 * A translation with its breaks, tabs and codes taken out: the text that flows over all runs.
 * Each stretch that held one becomes one space, or nothing when it was a code alone between two
 * words; spaces elsewhere are the translation's own and stay as they are.
 */
function flatten(translation: string): string {
  if (!/[\n\t⟦]/.test(translation)) return translation;
  return translation.replace(SPACING, (stretch) =>
    !/[\n\t⟦]/.test(stretch) ? stretch : /[ \n\t]/.test(stretch) ? " " : "",
  );
}

interface Segment {
  /** Indexes of the run pieces of this stretch, in order. */
  runs: number[];
  translation: string;
}

/**
 * The new text of every run piece of a unit, by piece index: a string replaces the run's text,
 * null keeps its bytes. The translation is the answer to `inlineSource`; the white space at the
 * unit's ends comes back from the source. An answer that differs from the source only in white
 * space keeps every run as it is.
 */
export function pourInline(
  pieces: readonly InlinePiece[],
  translation: string,
): Map<number, string | null> {
  const out = new Map<number, string | null>();
  const only = pieces.length === 1 ? pieces[0]! : undefined;
  if (only?.kind === "run") {
    // Most paragraphs are one run: what the general way below comes to, without its lists.
    out.set(0, pourAlone(only.text, only.unsent, translation.trim()));
    return out;
  }
  pieces.forEach((p, i) => {
    if (p.kind === "run") out.set(i, null);
  });
  const unit = trimUnit(pieces);
  pourTrimmed(unit.pieces, translation.trim()).forEach((text, k) => {
    if (text === null) return;
    const i = unit.at[k]!;
    out.set(i, (i === unit.first ? unit.lead : "") + text + (i === unit.last ? unit.trail : ""));
  });
  return out;
}

/** The new text of a unit's only run, its own white space at both ends kept; null keeps it. */
function pourAlone(text: string, unsent: string | undefined, translation: string): string | null {
  const head = leadingSpace(text);
  if (head === text.length) return null;
  const tail = trailingSpace(text);
  const core = text.slice(head, text.length - tail);
  if (sameText(translation, core)) return null;
  const flat = flatten(translation);
  if (sameText(flat, core)) return null;
  return (unsent ?? "") + text.slice(0, head) + flat + text.slice(text.length - tail);
}

/** `pourInline` for a unit without white space at its ends. */
function pourTrimmed(
  pieces: readonly InlinePiece[],
  translation: string,
): Map<number, string | null> {
  const out = new Map<number, string | null>();
  const runIndexes: number[] = [];
  pieces.forEach((p, i) => {
    if (p.kind !== "run") return;
    runIndexes.push(i);
    out.set(i, null);
  });
  const source = joined(pieces);
  if (sameText(translation, source)) return out;

  // Stretches between the fixed pieces, when the translation has the same fixed tokens in the
  // same order; else one stretch over everything.
  const expected = tokens(pieces);
  const found = translation.match(SEPARATORS) ?? [];
  const segments: Segment[] = [];
  if (
    expected.length > 0 &&
    found.length === expected.length &&
    found.every((t, k) => t === expected[k])
  ) {
    const parts = translation.split(SEPARATORS);
    let current: Segment = { runs: [], translation: parts[0]! };
    let k = 0;
    pieces.forEach((p, i) => {
      if (p.kind === "run") {
        current.runs.push(i);
      } else {
        segments.push(current);
        current = { runs: [], translation: parts[++k]! };
      }
    });
    segments.push(current);
  } else {
    segments.push({ runs: runIndexes, translation: flatten(translation) });
  }

  // Text of a stretch without runs to take it joins the nearest stretch that has some.
  const receiving = (s: Segment) => s.runs.some((i) => LETTER.test(runText(pieces, i)));
  const canTake = (s: Segment) => s.runs.some((i) => !BLANK.test(runText(pieces, i)));
  segments.forEach((s, k) => {
    if (canTake(s) || BLANK.test(s.translation)) return;
    const next = segments.slice(k + 1).find(canTake);
    const previous = segments.slice(0, k).reverse().find(canTake);
    if (previous) previous.translation += s.translation;
    else if (next) next.translation = s.translation + next.translation;
    s.translation = "";
  });

  for (const segment of segments) {
    let source = "";
    for (const i of segment.runs) source += runText(pieces, i);
    if (sameText(segment.translation, source)) continue;
    pourSegment(pieces, segment, receiving(segment), out);
  }
  keepJoins(pieces, out);
  return out;
}

/**
 * Where two runs meet and the translation has white space at the cut, the space goes back to the
 * side where the source has it, as often as the source has it: a cut leaves a space with the run
 * before it, which would move it into an inline element's run or out of it, and take away the
 * one a run had in front that the engine never read. Where the source has none there, or the
 * translation has none, the translation's cut stands.
 */
function keepJoins(pieces: readonly InlinePiece[], out: Map<number, string | null>): void {
  for (let i = 0; i + 1 < pieces.length; i++) {
    const a = pieces[i]!;
    const b = pieces[i + 1]!;
    if (a.kind !== "run" || b.kind !== "run") continue;
    const before = out.get(i);
    const after = out.get(i + 1);
    if (typeof before !== "string" && typeof after !== "string") continue;
    // What stands in the document once written: a run that keeps its bytes keeps its own space.
    const left = before ?? a.text;
    const right = after ?? (b.unsent ?? "") + b.text;
    if (isBlank(left) || isBlank(right)) continue;
    if (trailingSpace(left) + leadingSpace(right) === 0) continue;
    const trail = a.text.slice(a.text.length - trailingSpace(a.text));
    const lead = (b.unsent ?? "") + b.text.slice(0, leadingSpace(b.text));
    if (trail + lead === "") continue;
    if (typeof before === "string")
      out.set(i, before.slice(0, before.length - trailingSpace(before)) + trail);
    if (typeof after === "string") out.set(i + 1, lead + after.slice(leadingSpace(after)));
  }
  // Beside a break or a tab the source's white space stands as it was: the break already parts
  // the words, and a space of the translation there would end or start a line.
  pieces.forEach((p, i) => {
    if (p.kind !== "fixed" || p.token === "code") return;
    const a = pieces[i - 1];
    const before = out.get(i - 1);
    if (a?.kind === "run" && typeof before === "string" && !isBlank(before)) {
      const trail = a.text.slice(a.text.length - trailingSpace(a.text));
      out.set(i - 1, before.slice(0, before.length - trailingSpace(before)) + trail);
    }
    const b = pieces[i + 1];
    const after = out.get(i + 1);
    if (b?.kind === "run" && typeof after === "string" && !isBlank(after)) {
      const lead = (b.unsent ?? "") + b.text.slice(0, leadingSpace(b.text));
      out.set(i + 1, lead + after.slice(leadingSpace(after)));
    }
  });
}

const runText = (pieces: readonly InlinePiece[], i: number): string =>
  (pieces[i] as { text: string }).text;

/**
 * One stretch: letter runs share the translation in proportion; white-space runs keep their
 * bytes; other runs without letters stay where the translation holds the same text, or are
 * emptied when it cannot be found (their text is then part of the translation around them).
 */
function pourSegment(
  pieces: readonly InlinePiece[],
  segment: Segment,
  hasLetterRuns: boolean,
  out: Map<number, string | null>,
): void {
  // A stretch of one run, as most are, takes the whole translation unless it is white space:
  // what the general way below comes to, without its lists.
  if (segment.runs.length === 1) {
    const run = segment.runs[0]!;
    if (!BLANK.test(runText(pieces, run))) out.set(run, segment.translation);
    return;
  }
  const texts = segment.runs.map((i) => runText(pieces, i));
  // Without letter runs, the stretch's other runs take its text.
  const takes = texts.map((t) => (hasLetterRuns ? LETTER.test(t) : !BLANK.test(t)));
  const blank = texts.map((t) => BLANK.test(t));
  const anchored = texts.map((t, k) => !takes[k] && !blank[k]);
  const translation = segment.translation;

  // Find each anchored run's text in the translation, the occurrence nearest to where the run
  // stands in proportion, after the previous one.
  const total = texts.reduce((n, t) => n + t.length, 0);
  const cuts: { run: number; start: number; end: number }[] = [];
  let offset = 0;
  let from = 0;
  let anchorsHold = true;
  texts.forEach((text, k) => {
    if (anchored[k] && anchorsHold) {
      const want = total === 0 ? 0 : Math.round((offset / total) * translation.length);
      const at = nearestOccurrence(translation, text, from, want);
      if (at < 0) anchorsHold = false;
      else {
        cuts.push({ run: k, start: at, end: at + text.length });
        from = at + text.length;
      }
    }
    offset += text.length;
  });

  // The stretches between anchors must each have a run that takes text; if one does not, the
  // anchors are given up and their runs emptied.
  const groups: { runs: number[]; text: string }[] = [];
  const splitAt = (list: typeof cuts): boolean => {
    groups.length = 0;
    let start = 0;
    let runs: number[] = [];
    let next = 0;
    for (let k = 0; k < texts.length; k++) {
      const cut = list[next];
      if (cut && cut.run === k) {
        groups.push({ runs, text: translation.slice(start, cut.start) });
        start = cut.end;
        runs = [];
        next++;
      } else if (takes[k]) runs.push(k);
    }
    groups.push({ runs, text: translation.slice(start) });
    return groups.every((g) => g.runs.length > 0 || BLANK.test(g.text));
  };
  const kept = anchorsHold && splitAt(cuts);
  if (!kept) splitAt([]);

  for (let k = 0; k < texts.length; k++) {
    if (anchored[k] && !kept) out.set(segment.runs[k]!, "");
  }
  for (const group of groups) {
    if (group.runs.length === 0) continue;
    const parts = splitAcrossRuns(
      group.text,
      group.runs.map((k) => texts[k]!.length),
    );
    group.runs.forEach((k, j) => out.set(segment.runs[k]!, parts[j] ?? ""));
  }

  // A kept white-space run already separates its neighbours.
  for (let k = 0; k < texts.length; k++) {
    if (!blank[k]) continue;
    const before = segment.runs[k - 1];
    const after = segment.runs[k + 1];
    const b = before === undefined ? null : out.get(before);
    const a = after === undefined ? null : out.get(after);
    if (typeof b === "string") out.set(before!, b.trimEnd());
    if (typeof a === "string") out.set(after!, a.trimStart());
  }
}

/**
 * Index of the occurrence of `needle` at or after `from` that starts closest to `want`; -1 if
 * none. Only an occurrence of whole characters counts: "1" in a keycap emoji or a base letter
 * before its combining marks is no place to cut.
 */
function nearestOccurrence(text: string, needle: string, from: number, want: number): number {
  let best = -1;
  for (let at = text.indexOf(needle, from); at >= 0; at = text.indexOf(needle, at + 1)) {
    const end = at + needle.length;
    if (graphemeBoundary(text, at) !== at || graphemeBoundary(text, end) !== end) continue;
    if (best < 0 || Math.abs(at - want) < Math.abs(best - want)) best = at;
    else break;
  }
  return best;
}
