// The negation and time-condition checks: a "not / until / unless" of the source lost in the
// translation, and "within" turned into "after".
import { INVERSION_PATTERNS, NEGATION_PATTERNS, WITHIN_PATTERNS } from "./check-patterns";
import { WARNINGS, rowFor } from "./checks-shared";

// All the rows in one pattern, which reads the text once. Case-insensitive matching changes
// nothing for the rows written without it: their scripts have no case.
const ANY_INVERSION = new RegExp(INVERSION_PATTERNS.map((p) => `(?:${p.source})`).join("|"), "i");

let lastInversion: { text: string | null; result: boolean } = { text: null, result: false };

/** The text says "not ... until / unless" (or its equivalent) in some language. */
export function hasInversion(text: string): boolean {
  // The pipeline asks about a sentence before and after its pre-edits, which mostly leave it
  // as it was: the last answer is kept.
  if (text === lastInversion.text) return lastInversion.result;
  const result = ANY_INVERSION.test(text);
  lastInversion = { text, result };
  return result;
}

/** Whether the text has a negation; null when the language has no negation row. */
export function negationState(text: string, flores: string): boolean | null {
  const row = rowFor(NEGATION_PATTERNS, flores);
  return row === undefined ? null : row.test(text);
}

/** Like negationState, but a language without a row counts as negated. */
export function hasNegation(text: string, flores: string): boolean {
  return negationState(text, flores) ?? true;
}

/** The text says "within" (a time limit); false for a language without a row. */
export function hasWithin(text: string, flores: string): boolean {
  return rowFor(WITHIN_PATTERNS, flores)?.test(text) ?? false;
}

/**
 * The negation warning for a unit whose source hinges on "not ... until";
 * the caller checks that flag first.
 */
export function negationWarning(output: string, targetFlores: string): string | null {
  const state = negationState(output, targetFlores);
  if (state === null) return WARNINGS.negationUnknown;
  return state ? null : WARNINGS.negationLost;
}

/**
 * The time-condition warning for a unit whose source the "until" rewrite
 * changed; the caller checks that flag first.
 */
export function timeConditionWarning(output: string, targetFlores: string): string | null {
  return hasWithin(output, targetFlores) ? WARNINGS.timeCondition : null;
}
