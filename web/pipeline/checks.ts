// Output checks: pure functions that compare a unit's translation with its
// source and name what the user should look at. None of them changes a text.
//
// Each family is a module of its own (checks-similarity.ts, checks-numbers.ts,
// checks-negation.ts, checks-repetition.ts, checks-senses.ts) over the warning texts of
// checks-shared.ts; the rest of the pipeline imports them from here.

export {
  INVERSION_PATTERNS,
  MIDNIGHT_PATTERN,
  NEGATION_PATTERNS,
  NOON_PATTERN,
  WITHIN_PATTERNS,
} from "./check-patterns";
export { SENSE_CATEGORIES, type SenseCategory, type SenseCategoryName } from "./sense-patterns";
export { WARNINGS, missingNumbersText, addedNumbersText } from "./checks-shared";
export { trigramSimilarity } from "./checks-similarity";
export {
  westernDigits,
  type NumberGuardResult,
  numberGuard,
  numberWarning,
  addedNumbers,
  addedNumberWarning,
} from "./checks-numbers";
export {
  hasInversion,
  negationState,
  hasNegation,
  hasWithin,
  negationWarning,
  timeConditionWarning,
} from "./checks-negation";
export {
  looksLooped,
  selfSimilarity,
  repeatsItself,
  stemSet,
  halvesEcho,
  selfRepeatWarning,
} from "./checks-repetition";
export {
  senseWarnings,
  lastWordCutShort,
  labelNumbersDiffer,
  originalWordKept,
  hasPlaceholderTokens,
  brokenSentenceWarning,
} from "./checks-senses";
