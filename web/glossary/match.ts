// Finding a dictionary's terms in a text, and the terms forced into one translation.

import type { GlossaryEntry } from "../pipeline/index";
import type { TopicPack, TopicPackEntry } from "./pack";

// Terms in scripts written without spaces are found anywhere; others only as whole words.
const NO_SPACES =
  /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}\p{Script=Thai}\p{Script=Lao}\p{Script=Khmer}\p{Script=Myanmar}]/u;

// A term that is not a whole word touches a letter or a digit on one side, or a hyphen that joins
// it to one ("mail" in "e-mail").
const WORD_CHARACTER = /[\p{L}\p{N}]/u;
const HYPHEN = /[-\u2010\u2011]/;

// The first units of a term that the text is looked up by, at each of its positions: few terms
// share three, and three units pack into one exact number.
const PREFIX = 3;

/** `n` UTF-16 units of `text` from `at` as one number. */
function unitsKey(text: string, at: number, n: number): number {
  let key = 0;
  for (let i = 0; i < n; i++) key = key * 0x10000 + text.charCodeAt(at + i);
  return key;
}

/** The lower-cased terms of an entries list, and where each may begin in a text. */
interface PackIndex {
  /** By position: the lower-cased term, trimmed. */
  terms: string[];
  /** By position: the lower-cased term as it is, when trimming changed it. */
  untrimmed: (string | undefined)[];
  /** By position: found anywhere, not only as a whole word. */
  anywhere: boolean[];
  /** By length n from 1 to PREFIX: the key of a term's first n units → positions. */
  byPrefix: Map<number, number[]>[];
}

// A pack's terms are lower-cased and indexed once per entries list, not once per run.
const indexes = new WeakMap<readonly object[], PackIndex>();

function packIndex(entries: readonly { term: string }[]): PackIndex {
  let index = indexes.get(entries);
  if (index) return index;
  index = {
    terms: [],
    untrimmed: [],
    anywhere: [],
    byPrefix: Array.from({ length: PREFIX }, () => new Map<number, number[]>()),
  };
  for (const [i, e] of entries.entries()) {
    const lower = String(e.term ?? "").toLowerCase();
    const term = lower.trim();
    index.terms.push(term);
    index.untrimmed.push(term === lower ? undefined : lower);
    index.anywhere.push(NO_SPACES.test(lower));
    if (term === "") continue;
    const n = Math.min(PREFIX, term.length);
    const keys = index.byPrefix[n - 1]!;
    const key = unitsKey(term, 0, n);
    const list = keys.get(key);
    if (list) list.push(i);
    else keys.set(key, [i]);
  }
  indexes.set(entries, index);
  return index;
}

/** The character (code point) that ends just before `at`, or "" at the start. */
function characterBefore(text: string, at: number): string {
  if (at === 0) return "";
  const low = text.charCodeAt(at - 1);
  const high = at >= 2 ? text.charCodeAt(at - 2) : 0;
  const pair = low >= 0xdc00 && low <= 0xdfff && high >= 0xd800 && high <= 0xdbff;
  return text.slice(pair ? at - 2 : at - 1, at);
}

/** The character (code point) that begins at `at`, or "" at the end. */
function characterAt(text: string, at: number): string {
  const c = text.codePointAt(at);
  return c === undefined ? "" : String.fromCodePoint(c);
}

/** True when the text from `at` to `end` is a whole word, by termRegex's rule. */
function wholeWord(text: string, at: number, end: number): boolean {
  const before = characterBefore(text, at);
  if (WORD_CHARACTER.test(before)) return false;
  // A hyphen is one unit: the character before it ends just before `at - 1`.
  if (HYPHEN.test(before) && WORD_CHARACTER.test(characterBefore(text, at - 1))) return false;
  const after = characterAt(text, end);
  if (WORD_CHARACTER.test(after)) return false;
  return !(HYPHEN.test(after) && WORD_CHARACTER.test(characterAt(text, end + 1)));
}

/**
 * The entries whose term occurs in the text (ignoring case; as a whole word where words are
 * spaced). The text is looked up once, at each of its positions, in an index of the terms' first
 * characters, so that the time grows with the text and the terms found, not with the text times
 * the terms.
 */
export function matchPackEntries<E extends { term: string }>(
  text: string,
  entries: readonly E[],
): E[] {
  const lowerText = text.toLowerCase();
  const index = packIndex(entries);
  const found = new Uint8Array(entries.length);
  for (let at = 0; at < lowerText.length; at++) {
    let key = 0;
    for (let n = 1; n <= PREFIX && at + n <= lowerText.length; n++) {
      key = key * 0x10000 + lowerText.charCodeAt(at + n - 1);
      const keys = index.byPrefix[n - 1]!;
      if (keys.size === 0) continue;
      const hits = keys.get(key);
      if (!hits) continue;
      for (const h of hits) {
        if (found[h]) continue;
        const term = index.terms[h]!;
        if (!lowerText.startsWith(term, at)) continue;
        if (index.anywhere[h] || wholeWord(lowerText, at, at + term.length)) found[h] = 1;
      }
    }
  }
  return entries.filter((_, i) => {
    if (!found[i]) return false;
    const untrimmed = index.untrimmed[i];
    return untrimmed === undefined || lowerText.includes(untrimmed);
  });
}

const key = (term: string) => term.trim().toLowerCase();

/** The pack's terms found in the text that the glossary does not have yet. */
export function topicSuggestions(
  text: string,
  pack: TopicPack | null | undefined,
  glossary: readonly Pick<GlossaryEntry, "term">[],
): TopicPackEntry[] {
  if (!pack || text.trim() === "") return [];
  const have = new Set(glossary.map((e) => key(e.term)));
  return matchPackEntries(text, pack.entries).filter((e) => !have.has(key(e.term)));
}

export interface ForcedTerm {
  term: string;
  translation: string;
}

/** The run's glossary: the given one, then the forced terms found in the text that it lacks. */
export function withForcedTerms(
  glossary: readonly GlossaryEntry[],
  forced: ReadonlyMap<string, ForcedTerm>,
  text: string,
): GlossaryEntry[] {
  if (forced.size === 0) return [...glossary];
  const have = new Set(glossary.map((e) => key(e.term)));
  const added = matchPackEntries(text, [...forced.values()])
    .filter((f) => !have.has(key(f.term)))
    .map((f) => ({ term: f.term, translation: f.translation, updatedAt: 0 }));
  return [...glossary, ...added];
}
