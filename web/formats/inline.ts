// A paragraph's text as the engine reads it, and the way its translation goes back into the
// paragraph's runs. Between the runs stand things that never move and never take text: line
// breaks and tabs (sent as "\n" and "\t") and note references (sent as inline codes "⟦n⟧").
// When the translation holds them in the same order, each stretch of it goes to the runs of its
// own stretch of the source; otherwise the stretches are joined and the breaks stay where they
// were. Runs without letters never receive translated text: white space keeps its bytes, and a
// number or a punctuation mark stays where the translation has it, when it can be found there.

import { isWhiteSpace } from "../pipeline/index";
import { splitAcrossRuns } from "./xml";

/** One piece of a unit in document order. */
export type InlinePiece =
  /** Decoded text of one run, as the engine should read it. */
  | { kind: "run"; text: string }
  /** A break ("\n"), a tab ("\t") or an inline code, which stays where it stands. */
  | { kind: "fixed"; token: "\n" | "\t" | "code" };

/** The text of a note reference or another inline code numbered `n` within its unit. */
export const codeToken = (n: number): string => `⟦${n}⟧`;

const CODE = /⟦(\d+)⟧/g;
const SEPARATORS = /\n|\t|⟦\d+⟧/g;
const LETTER = /\p{L}/u;
const BLANK = /^\s*$/;

/** The tokens of the fixed pieces in order, inline codes numbered from 0. */
function tokens(pieces: readonly InlinePiece[]): string[] {
  let code = 0;
  return pieces.flatMap((p) =>
    p.kind === "fixed" ? [p.token === "code" ? codeToken(code++) : p.token] : [],
  );
}

/** The string a unit sends to the engine: its runs with each fixed piece's token between them. */
export function inlineSource(pieces: readonly InlinePiece[]): string {
  const fixed = tokens(pieces);
  let k = 0;
  return pieces.map((p) => (p.kind === "run" ? p.text : fixed[k++]!)).join("");
}

/**
 * True when two texts are the same but for white space, where any kind and amount counts as one
 * space and none at either end counts. Compared in place: this runs for every unit of a
 * document, and most answers differ at once or not at all.
 */
export function sameText(a: string, b: string): boolean {
  if (a === b) return true;
  const skip = (text: string, at: number): number => {
    while (at < text.length && isWhiteSpace(text.charCodeAt(at))) at++;
    return at;
  };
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

/** A translation with its breaks, tabs and codes taken out: the text that flows over all runs. */
function flatten(translation: string): string {
  return translation
    .replace(CODE, "")
    .replace(/[\n\t]/g, " ")
    .replace(/ {2,}/g, " ");
}

interface Segment {
  /** Indexes of the run pieces of this stretch, in order. */
  runs: number[];
  translation: string;
}

/**
 * The new text of every run piece of a unit, by piece index: a string replaces the run's text,
 * null keeps its bytes. An answer that differs from the source only in white space keeps every
 * run as it is.
 */
export function pourInline(
  pieces: readonly InlinePiece[],
  translation: string,
): Map<number, string | null> {
  const out = new Map<number, string | null>();
  const runIndexes = pieces.flatMap((p, i) => (p.kind === "run" ? [i] : []));
  for (const i of runIndexes) out.set(i, null);
  const source = inlineSource(pieces);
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
    const source = segment.runs.map((i) => runText(pieces, i)).join("");
    if (sameText(segment.translation, source)) continue;
    pourSegment(pieces, segment, receiving(segment), out);
  }
  return out;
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

/** Index of the occurrence of `needle` at or after `from` that starts closest to `want`; -1 if none. */
function nearestOccurrence(text: string, needle: string, from: number, want: number): number {
  let best = -1;
  for (let at = text.indexOf(needle, from); at >= 0; at = text.indexOf(needle, at + 1)) {
    if (best < 0 || Math.abs(at - want) < Math.abs(best - want)) best = at;
    else break;
  }
  return best;
}
