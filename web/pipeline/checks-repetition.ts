// The self-repetition checks: a draft that looped on a short source, and a translation that says
// the same thing twice in other words.
import { asciiLower, forEachAsciiWord } from "./ascii-words";
import { WARNINGS } from "./checks-shared";
import { halvesSimilarity, trigramSimilarity } from "./checks-similarity";

/** A short source whose draft grew far beyond it: the engine looped. */
export function looksLooped(source: string, draft: string): boolean {
  const sourceLength = source.trim().length;
  if (sourceLength >= 25 || sourceLength < 3) return false;
  const draftLength = draft.trim().length;
  return draftLength > 4 * Math.max(1, sourceLength) && draftLength > 15;
}

// Where the text splits into sentences: a sentence end followed by white space.
const SENTENCE_BREAK_AT = /[.!?…؟。！？]\s/;

/** The highest similarity between two sentences of the text (or its halves). */
export function selfSimilarity(text: string): number {
  const trimmed = text.trim();
  if (trimmed.length < 24) return 0;
  // One sentence (the common case): only its halves are compared.
  if (!SENTENCE_BREAK_AT.test(trimmed)) return halvesSimilarity(trimmed);
  const sentences = trimmed
    .split(/(?<=[.!?…؟。！？])\s+/)
    .map((s) => s.trim())
    .filter((s) => s.length >= 12);
  let best = 0;
  for (let i = 0; i < sentences.length; i++) {
    for (let j = i + 1; j < sentences.length; j++) {
      best = Math.max(best, trigramSimilarity(sentences[i]!, sentences[j]!));
    }
  }
  if (sentences.length < 2) best = Math.max(best, halvesSimilarity(trimmed));
  return best;
}

export function repeatsItself(text: string): boolean {
  return selfSimilarity(text) >= 0.6;
}

/**
 * The stems of `halvesEcho` for a text of ASCII code units alone: for every word its first four
 * characters lower-cased, packed seven bits each into one number (no character is 0, so shorter
 * stems stay distinct), or null for a word under three; null for any other text.
 */
function asciiWordStems(text: string): (number | null)[] | null {
  const stems: (number | null)[] = [];
  const ascii = forEachAsciiWord(text, true, (from, to) => {
    if (to - from < 3) {
      stems.push(null);
      return;
    }
    let stem = 0;
    for (let k = from; k < Math.min(from + 4, to); k++) {
      stem = (stem << 7) | asciiLower(text.charCodeAt(k));
    }
    stems.push(stem);
  });
  return ascii ? stems : null;
}

function wordStems(text: string): readonly (number | string | null)[] {
  return (
    asciiWordStems(text) ??
    (text.toLowerCase().match(/[\p{L}\p{M}][\p{L}\p{M}'\u200C-]*/gu) ?? []).map((w) =>
      w.length >= 3 ? w.slice(0, 4) : null,
    )
  );
}

/** The stems at positions `from` up to `to`, gaps left out. */
export function stemSet<T>(stems: readonly (T | null)[], from: number, to: number): Set<T> {
  const set = new Set<T>();
  for (let i = from; i < to; i++) {
    const stem = stems[i];
    if (stem != null) set.add(stem);
  }
  return set;
}

/** The second half of the text reuses the word stems of the first half. */
export function halvesEcho(text: string): boolean {
  const stems = wordStems(text);
  if (stems.length < 8) return false;
  const half = Math.floor(stems.length / 2);
  const first = stemSet(stems, 0, half);
  const second = stemSet(stems, half, stems.length);
  if (first.size < 3 || second.size < 3) return false;
  let shared = 0;
  for (const stem of first) if (second.has(stem)) shared++;
  return shared / Math.min(first.size, second.size) >= 0.8;
}

/** The self-repeat warning of the guard step, or null. */
export function selfRepeatWarning(output: string): string | null {
  return repeatsItself(output) || halvesEcho(output) ? WARNINGS.selfRepeat : null;
}
