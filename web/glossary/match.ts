// Finding a dictionary's terms in a text, and the terms forced into one translation.

import type { GlossaryEntry } from "../pipeline/index";
import { termRegex } from "./term-match";
import type { TopicPack, TopicPackEntry } from "./pack";

// Terms in scripts written without spaces are found anywhere; others only as whole words.
const NO_SPACES =
  /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}\p{Script=Thai}\p{Script=Lao}\p{Script=Khmer}\p{Script=Myanmar}]/u;

interface LoweredTerm {
  lower: string;
  anywhere: boolean;
}

// A pack's terms are lower-cased once per entries list, not once per run.
const lowered = new WeakMap<readonly object[], LoweredTerm[]>();

function loweredTerms(entries: readonly { term: string }[]): LoweredTerm[] {
  let terms = lowered.get(entries);
  if (!terms) {
    terms = entries.map((e) => {
      const lower = String(e.term ?? "").toLowerCase();
      return { lower, anywhere: NO_SPACES.test(lower) };
    });
    lowered.set(entries, terms);
  }
  return terms;
}

/** The entries whose term occurs in the text (ignoring case; as a whole word where words are spaced). */
export function matchPackEntries<E extends { term: string }>(
  text: string,
  entries: readonly E[],
): E[] {
  const lowerText = text.toLowerCase();
  const terms = loweredTerms(entries);
  return entries.filter((_, i) => {
    const { lower, anywhere } = terms[i]!;
    if (lower.trim() === "" || !lowerText.includes(lower)) return false;
    if (anywhere) return true;
    const re = termRegex(lower, { caseSensitive: true });
    return re !== null && re.test(lowerText);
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
