// What the output checks share: the fixed warning texts (the pipeline matches some of them by
// substring) and the look-up of a language's row in a pattern table.
import type { PatternTable } from "./check-patterns";

/** The fixed warning texts; the pipeline matches some of them by substring. */
export const WARNINGS = {
  loop: "the first draft looped on this short text — kept the clean part, check it",
  negationLost: 'the negation may have been lost — check "not / until / unless" carefully',
  negationUnknown:
    'this sentence hinges on "not / until / unless" and we cannot check that in this language — read it carefully',
  timeCondition: 'the time condition may have flipped ("within" vs "after") — check it',
  selfRepeat: "this sentence may repeat itself in different words — worth a trim",
  cutShort: "the last word looks cut short — check it before you send this",
  labelNumbers: "the numbers in this label do not match the original — check them",
  originalWordKept: "the original word is still in here beside the translation — keep one",
  placeholderTokens:
    "this is not a translation — the translator produced placeholder tokens; try again, and if it repeats, switch this device to the slower CPU setting",
  brokenSentence: "the translation may have broken this sentence in two — check the stray period",
} as const;

/** "check the number 7" / "check the numbers 7, 12" (at most 4 listed). */
export function missingNumbersText(numbers: readonly string[]): string {
  const listed = numbers.slice(0, 4);
  return listed.length === 1
    ? `check the number ${listed[0]}`
    : `check the numbers ${listed.join(", ")}`;
}

/** The added-number warning, singular or plural (at most 3 listed). */
export function addedNumbersText(numbers: readonly string[]): string {
  const listed = numbers.slice(0, 3);
  return listed.length === 1
    ? `the translation adds a number the source does not have (${listed[0]}) — worth a look`
    : `the translation adds numbers the source does not have (${listed.join(", ")}) — worth a look`;
}

export function tableKey(flores: string): string {
  return flores.slice(0, 3);
}

export function rowFor(table: PatternTable, flores: string): RegExp | undefined {
  const key = tableKey(flores);
  return Object.hasOwn(table, key) ? table[key] : undefined;
}
