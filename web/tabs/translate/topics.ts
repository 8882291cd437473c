// What the Translate tab asks of the topic dictionaries: the picker, the terms forced into the
// current text, and the suggestion chips after a run. `noTopics` leaves the picker and the chip
// row empty (forced terms still apply); the page passes the topic dictionaries' own hooks.

import type { ForcedTerm } from "../../glossary/index";
import { withForcedTerms } from "../../glossary/index";
import type { GlossaryEntry } from "../../pipeline/index";

export type { ForcedTerm };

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

/** No topic dictionaries: no picker entries, no packs, no chips. */
export const noTopics: TopicHooks = {
  mountTopicPicker: () => () => undefined,
  withForcedTerms,
  getTopicPack: () => Promise.resolve(null),
  topicSuggestions: () => [],
  renderTopicChips: (container) => container.replaceChildren(),
};
