// Draft clean-up: repairs for the ways the on-device model goes wrong (loops,
// echoed clauses, doubled halves, labels padded into sentences, restated
// tails). Every function is a pure text-to-text function that returns its
// input unchanged unless its conditions hold, so each can run on every draft.
// Drafts may still hold masking placeholders; they are ordinary words here.
//
// The families are in their own modules: cleanup-repeats.ts (loops and repeats),
// cleanup-labels.ts (labels and lists) and cleanup-restated.ts (restated tails), over the word
// tables and helpers of cleanup-words.ts. This module holds the chain that runs them in order.
import {
  dedupeLabelWords,
  trimLabelExpansion,
  trimLabelTail,
  trimListTail,
} from "./cleanup-labels";
import { collapseRepeats, dropEchoedClause, dropNearDuplicateHalf } from "./cleanup-repeats";

const CHAIN: readonly ((text: string, source: string) => string)[] = [
  collapseRepeats,
  dropEchoedClause,
  dropNearDuplicateHalf,
  trimListTail,
  trimLabelExpansion,
  dedupeLabelWords,
  trimLabelTail,
];

const words = (text: string): string => text.trim().split(/\s+/).join(" ");

/**
 * The clean-up chain for a still-masked draft, in its fixed order. A step that would change only
 * the draft's white space (a tab rejoined as a space) leaves it as it was: that is no repair.
 */
export function cleanDraft(source: string, draft: string): string {
  let text = draft;
  for (const step of CHAIN) {
    const next = step(text, source);
    if (next !== text && words(next) !== words(text)) text = next;
  }
  return text;
}

export {
  CONJUNCTIONS,
  FILLER_WORDS,
  RESTATE_STEMS,
  TRAILING_FUNCTION_WORDS,
  TRAILING_PHRASES,
  POLITENESS_WORDS,
  nearDedupeJaccard,
  nearDedupeFreshWithComma,
  nearDedupeFreshNoComma,
  wordTokens,
  looseKey,
  isSpacedScript,
} from "./cleanup-words";
export {
  trimLoopedDraft,
  collapsePeriodicWords,
  collapseRepeats,
  coversSentence,
  isRestatement,
  dropEchoedClause,
  dropNearDuplicateHalf,
} from "./cleanup-repeats";
export {
  trimListTail,
  trimLabelExpansion,
  similarWords,
  dedupeLabelWords,
  trimLabelTail,
} from "./cleanup-labels";
export { trimRestatedTail } from "./cleanup-restated";
