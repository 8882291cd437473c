// What the Translate tab asks of the topic dictionaries: the picker, the terms forced into the
// current text, and the suggestion chips after a run. Until the dictionaries exist, the picker
// and the chip row stay empty; forced terms (from the live term editor) already apply.

import type { GlossaryEntry } from "../pipeline/index";
import { countTerm } from "../views/term-match";

/** A term the user chose for the current text only. */
export interface ForcedTerm {
  term: string;
  translation: string;
}

/** A suggestion of a topic dictionary. */
export interface TopicEntry extends ForcedTerm {
  sub?: string;
}

export interface TopicChipActions {
  onUseHere(entry: TopicEntry): void;
  onAlways(entry: TopicEntry): Promise<void>;
}

export interface TopicHooks {
  /** Fills the topic picker; the returned function refreshes it after a language change. */
  mountTopicPicker(options: {
    select: HTMLSelectElement;
    bar: HTMLElement;
    pair(): { source: string; target: string };
  }): () => void;
  /** The run's glossary: the given one, then the forced terms found in the text that it lacks. */
  withForcedTerms(
    glossary: readonly GlossaryEntry[],
    forced: ReadonlyMap<string, ForcedTerm>,
    text: string,
  ): GlossaryEntry[];
  /** The stored dictionary of a topic for a pair, or null. */
  getTopicPack(topic: string, source: string, target: string): Promise<unknown>;
  /** The dictionary's terms found in the text that the glossary does not have yet. */
  topicSuggestions(
    text: string,
    pack: unknown,
    glossary: readonly GlossaryEntry[],
  ): readonly TopicEntry[];
  renderTopicChips(
    container: HTMLElement,
    topicLabel: string,
    entries: readonly TopicEntry[],
    actions: TopicChipActions,
  ): void;
}

// Terms in scripts written without spaces are found anywhere; others only as whole words.
const NO_SPACES =
  /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}\p{Script=Thai}\p{Script=Lao}\p{Script=Khmer}\p{Script=Myanmar}]/u;

function inText(lowerText: string, term: string): boolean {
  const lower = term.trim().toLowerCase();
  if (lower === "" || !lowerText.includes(lower)) return false;
  return NO_SPACES.test(lower) || countTerm(lowerText, lower, { caseSensitive: true }) > 0;
}

/** The glossary wins on a term it already has (trimmed, ignoring case). */
export function withForcedTerms(
  glossary: readonly GlossaryEntry[],
  forced: ReadonlyMap<string, ForcedTerm>,
  text: string,
): GlossaryEntry[] {
  if (forced.size === 0) return [...glossary];
  const have = new Set(glossary.map((e) => e.term.trim().toLowerCase()));
  const lowerText = text.toLowerCase();
  const added = [...forced.values()]
    .filter((f) => inText(lowerText, f.term) && !have.has(f.term.trim().toLowerCase()))
    .map((f) => ({ term: f.term, translation: f.translation, updatedAt: 0 }));
  return [...glossary, ...added];
}

/** Before the topic dictionaries: no picker entries, no packs, no chips. */
export const noTopics: TopicHooks = {
  mountTopicPicker: () => () => undefined,
  withForcedTerms,
  getTopicPack: () => Promise.resolve(null),
  topicSuggestions: () => [],
  renderTopicChips: (container) => container.replaceChildren(),
};
