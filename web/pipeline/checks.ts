// Output checks: pure functions that compare a unit's translation with its
// source and name what the user should look at. None of them changes a text.

import {
  INVERSION_PATTERNS,
  MIDNIGHT_PATTERN,
  NEGATION_PATTERNS,
  NOON_PATTERN,
  WITHIN_PATTERNS,
  type PatternTable,
} from "./check-patterns";
import { writesWithoutSpaces } from "./languages";
import { SENSE_CATEGORIES, type SenseCategory } from "./sense-patterns";
import { asciiLower, forEachAsciiWord } from "./ascii-words";
import { splitSentences } from "./segment";

export { INVERSION_PATTERNS, NEGATION_PATTERNS, WITHIN_PATTERNS, NOON_PATTERN, MIDNIGHT_PATTERN };
export { SENSE_CATEGORIES, type SenseCategory, type SenseCategoryName } from "./sense-patterns";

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

function tableKey(flores: string): string {
  return flores.slice(0, 3);
}

function rowFor(table: PatternTable, flores: string): RegExp | undefined {
  const key = tableKey(flores);
  return Object.hasOwn(table, key) ? table[key] : undefined;
}

// ---------------------------------------------------------------------------
// Similarity

// Casing is locale-independent here: the host locale must not change scores
// (a Turkish locale would lower-case "I" differently).
function normaliseForTrigrams(text: string): string {
  return text.toLowerCase().replace(/\s+/g, " ");
}

function trigramStrings(normalised: string): Set<string> {
  const grams = new Set<string>();
  for (let i = 0; i + 3 <= normalised.length; i++) grams.add(normalised.slice(i, i + 3));
  return grams;
}

// Scratch space of the slice counts: the two texts as code units, an open-addressing table of
// packed slices, a mark per slot saying which text has the slice, and the slots in use (cleared
// after every call).
const SLOTS = 1024;
const MAX_UNITS = SLOTS / 2;
const unitsA = new Uint16Array(MAX_UNITS);
const unitsB = new Uint16Array(MAX_UNITS);
const slotKeys = new Int32Array(SLOTS);
const slotMarks = new Uint8Array(SLOTS);
const slotsUsed = new Int32Array(SLOTS);

/**
 * Writes what `normaliseForTrigrams` makes of a text of ASCII code units alone into `out`
 * (upper-case letters lowered, every run of white space one space) and returns its length;
 * -1 for any other text or one longer than `out`.
 */
function asciiNormalisedInto(text: string, out: Uint16Array, from = 0, to = text.length): number {
  let n = 0;
  let space = false;
  for (let i = from; i < to; i++) {
    const c = text.charCodeAt(i);
    if (c >= 0x80) return -1;
    const isSpace = c === 32 || (c >= 9 && c <= 13);
    if (isSpace && space) continue;
    if (n === out.length) return -1;
    out[n++] = isSpace ? 32 : c >= 65 && c <= 90 ? c + 32 : c;
    space = isSpace;
  }
  return n;
}

/** Copies a normalised text into `out`; -1 when a code unit is U+0400 or above or it is too long. */
function smallUnitsInto(text: string, out: Uint16Array): number {
  if (text.length > out.length) return -1;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c >= 0x400) return -1;
    out[i] = c;
  }
  return text.length;
}

/**
 * [distinct slices of a, of b, shared] for the first `lengthA` and `lengthB` code units of
 * `unitsA` and `unitsB`, all below U+0400 (Latin, Greek and the like, the common case), each
 * slice of three code units packed into one integer.
 */
function smallTrigramCounts(lengthA: number, lengthB: number): [number, number, number] {
  const counts: [number, number, number] = [0, 0, 0];
  let used = 0;
  const add = (units: Uint16Array, length: number, mark: 1 | 2): void => {
    for (let i = 0; i + 3 <= length; i++) {
      const key = ((units[i]! << 20) | (units[i + 1]! << 10) | units[i + 2]!) + 1;
      let slot = Math.imul(key, 0x9e3779b1) >>> 22;
      while (slotKeys[slot] !== 0 && slotKeys[slot] !== key) slot = (slot + 1) & (SLOTS - 1);
      if (slotKeys[slot] === 0) {
        slotKeys[slot] = key;
        slotsUsed[used++] = slot;
      }
      const marks = slotMarks[slot]!;
      if ((marks & mark) !== 0) continue;
      slotMarks[slot] = marks | mark;
      counts[mark - 1]!++;
      if (mark === 2 && (marks & 1) !== 0) counts[2]++;
    }
  };
  add(unitsA, lengthA, 1);
  add(unitsB, lengthB, 2);
  for (let i = 0; i < used; i++) {
    slotKeys[slotsUsed[i]!] = 0;
    slotMarks[slotsUsed[i]!] = 0;
  }
  return counts;
}

function trigramCounts(a: string, b: string): [number, number, number] {
  // Plain ASCII texts are normalised straight into the scratch space.
  let lengthA = asciiNormalisedInto(a, unitsA);
  let lengthB = lengthA < 0 ? -1 : asciiNormalisedInto(b, unitsB);
  if (lengthA >= 0 && lengthB >= 0 && lengthA + lengthB <= MAX_UNITS) {
    return smallTrigramCounts(lengthA, lengthB);
  }
  const na = normaliseForTrigrams(a);
  const nb = normaliseForTrigrams(b);
  lengthA = smallUnitsInto(na, unitsA);
  lengthB = lengthA < 0 ? -1 : smallUnitsInto(nb, unitsB);
  if (lengthA >= 0 && lengthB >= 0 && lengthA + lengthB <= MAX_UNITS) {
    return smallTrigramCounts(lengthA, lengthB);
  }
  const ga = trigramStrings(na);
  const gb = trigramStrings(nb);
  let shared = 0;
  for (const g of ga) if (gb.has(g)) shared++;
  return [ga.size, gb.size, shared];
}

/** Shared 3-character slices over the geometric mean of the two set sizes, 0..1. */
export function trigramSimilarity(a: string, b: string): number {
  return similarityOf(trigramCounts(a, b));
}

function similarityOf([sizeA, sizeB, shared]: [number, number, number]): number {
  if (sizeA === 0 || sizeB === 0) return 0;
  return shared / Math.sqrt(sizeA * sizeB);
}

/** The similarity of a text's two halves (cut at its middle code unit). */
function halvesSimilarity(text: string): number {
  const half = Math.floor(text.length / 2);
  // An ASCII text's halves are normalised from the text itself, without slicing it.
  const lengthA = asciiNormalisedInto(text, unitsA, 0, half);
  const lengthB = lengthA < 0 ? -1 : asciiNormalisedInto(text, unitsB, half);
  if (lengthA >= 0 && lengthB >= 0 && lengthA + lengthB <= MAX_UNITS) {
    return similarityOf(smallTrigramCounts(lengthA, lengthB));
  }
  return trigramSimilarity(text.slice(0, half), text.slice(half));
}

// Where the text splits into sentences: a sentence end followed by white space.
const SENTENCE_BREAK_AT = /[.!?…؟。！？]\s/;

// ---------------------------------------------------------------------------
// Numbers

/** Arabic-Indic and Persian digits become ASCII digits; other digit systems stay. */
export function westernDigits(text: string): string {
  return text.replace(/[\u0660-\u0669\u06F0-\u06F9]/g, (d) => {
    const code = d.charCodeAt(0);
    return String(code >= 0x06f0 ? code - 0x06f0 : code - 0x0660);
  });
}

/** A short source whose draft grew far beyond it: the engine looped. */
export function looksLooped(source: string, draft: string): boolean {
  const sourceLength = source.trim().length;
  if (sourceLength >= 25 || sourceLength < 3) return false;
  const draftLength = draft.trim().length;
  return draftLength > 4 * Math.max(1, sourceLength) && draftLength > 15;
}

// ASCII, Arabic-Indic or Persian digits: the only ones the number checks read.
const ANY_DIGIT = /[0-9\u0660-\u0669\u06F0-\u06F9]/;

export interface NumberGuardResult {
  ok: boolean;
  /** Source numbers (separators removed) that the output lacks, in order, repeats kept. */
  missing: string[];
}

/**
 * Every source number must appear in the output's digits. Separators are
 * ignored on both sides (2,5 and 2.5 both give 25) and the test is a
 * substring test, so 1250 in the output also covers a 5 in the source.
 */
export function numberGuard(source: string, output: string): NumberGuardResult {
  // An unchanged text keeps every number (a draft equal to its source is common).
  if (source === output || !ANY_DIGIT.test(source)) return { ok: true, missing: [] };
  const numbers = (westernDigits(source).match(/\d+(?:[.,]\d+)*/g) ?? []).map((n) =>
    n.replace(/[.,]/g, ""),
  );
  const outputDigits = westernDigits(output).replace(/[.,\s]/g, "");
  const missing = numbers.filter((n) => !outputDigits.includes(n));
  return { ok: missing.length === 0, missing };
}

/**
 * The number warning of the guard step, or null. A long run of one missing
 * number (more than 4 entries, all equal) comes from a degenerate source such
 * as a table of zeros; it is logged and not shown.
 */
export function numberWarning(
  source: string,
  output: string,
  log: (...data: unknown[]) => void = console.warn,
): string | null {
  const { missing } = numberGuard(source, output);
  if (missing.length === 0) return null;
  if (missing.length > 4 && missing.every((n) => n === missing[0])) {
    log("[translate] degenerate number-guard hit — suppressed", {
      missing: missing.length,
      distinct: 1,
      source: source.slice(0, 120),
      output: output.slice(0, 120),
    });
    return null;
  }
  return missingNumbersText(missing);
}

/**
 * Numbers the output has and the source does not: clock times (as written,
 * unless the source says noon or midnight for them) and digit groups of at
 * least 4 digits. Shorter additions are too often ordinals or list numbers.
 */
export function addedNumbers(source: string, output: string): string[] {
  if (!ANY_DIGIT.test(output)) return [];
  const sourceSet = new Set(
    (westernDigits(source).match(/[\d.,:]+/g) ?? []).map((n) => n.replace(/[.,:\s]/g, "")),
  );
  const added: string[] = [];
  for (const time of westernDigits(output).match(/\d{1,2}:\d{2}/g) ?? []) {
    if (sourceSet.has(time.replace(":", ""))) continue;
    if (time === "12:00" && NOON_PATTERN.test(source)) continue;
    if ((time === "00:00" || time === "24:00" || time === "0:00") && MIDNIGHT_PATTERN.test(source))
      continue;
    added.push(time);
  }
  for (const n of numberGuard(output, source).missing) {
    if (sourceSet.has(n) || n.length < 4) continue;
    if (added.some((t) => t.includes(":") && t.replace(":", "") === n)) continue;
    added.push(n);
  }
  return added;
}

// Scripts where digit groups and clock times are written too differently
// from the source for a reliable comparison.
const NO_ADDED_NUMBER_CHECK = new Set(["zho", "jpn", "tha", "kor"]);

/** The added-number warning of the guard step, or null. */
export function addedNumberWarning(
  source: string,
  sourceFlores: string,
  output: string,
  targetFlores: string,
): string | null {
  if (NO_ADDED_NUMBER_CHECK.has(tableKey(sourceFlores))) return null;
  if (NO_ADDED_NUMBER_CHECK.has(tableKey(targetFlores))) return null;
  const added = addedNumbers(source, output);
  return added.length === 0 ? null : addedNumbersText(added);
}

// ---------------------------------------------------------------------------
// Negation and time conditions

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

// ---------------------------------------------------------------------------
// Self-repetition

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

// ---------------------------------------------------------------------------
// Senses, labels and tokens

interface SenseRow {
  category: SenseCategory;
  sourcePattern: RegExp;
  targetPattern: RegExp;
}

interface SenseRows {
  rows: readonly SenseRow[];
  /**
   * Matches where any of the source rows does, all in one pattern that reads the text once;
   * null when the rows differ in their flags.
   */
  anySource: RegExp | null;
}

// The categories a language pair can check, with their rows; a run asks for one pair per unit.
const senseRowsByPair = new Map<string, SenseRows>();

function senseRows(sourceFlores: string, targetFlores: string): SenseRows {
  const pair = `${tableKey(sourceFlores)}|${tableKey(targetFlores)}`;
  let entry = senseRowsByPair.get(pair);
  if (entry === undefined) {
    const rows = SENSE_CATEGORIES.flatMap((category) => {
      const sourcePattern = rowFor(category.patterns, sourceFlores);
      const targetPattern = rowFor(category.patterns, targetFlores);
      return sourcePattern === undefined || targetPattern === undefined
        ? []
        : [{ category, sourcePattern, targetPattern }];
    });
    const flags = new Set(rows.map((r) => r.sourcePattern.flags));
    const anySource =
      flags.size === 1
        ? new RegExp(rows.map((r) => `(?:${r.sourcePattern.source})`).join("|"), [...flags][0])
        : null;
    entry = { rows, anySource };
    senseRowsByPair.set(pair, entry);
  }
  return entry;
}

/**
 * Warnings for senses the output may have lost, then for a cut-short last
 * word, label numbers, a kept original word and placeholder tokens.
 */
export function senseWarnings(
  source: string,
  sourceFlores: string,
  output: string,
  targetFlores: string,
): string[] {
  const warnings: string[] = [];
  const { rows, anySource } = senseRows(sourceFlores, targetFlores);
  // Most sources have none of the senses.
  const senses = anySource === null || anySource.test(source) ? rows : [];
  for (const { category, sourcePattern, targetPattern } of senses) {
    if (!sourcePattern.test(source) || targetPattern.test(output)) continue;
    // "not ... any" carries the universal sense through the negation itself.
    if (
      category.name === "universal" &&
      hasNegation(source, sourceFlores) &&
      hasNegation(output, targetFlores)
    )
      continue;
    warnings.push(category.warning);
  }
  if (lastWordCutShort(source, output)) warnings.push(WARNINGS.cutShort);
  if (labelNumbersDiffer(source, output) && numberGuard(source, output).ok)
    warnings.push(WARNINGS.labelNumbers);
  if (originalWordKept(source, output)) warnings.push(WARNINGS.originalWordKept);
  if (hasPlaceholderTokens(output)) warnings.push(WARNINGS.placeholderTokens);
  return warnings;
}

function letterWords(text: string): string[] {
  const words = text.toLowerCase().match(/[\p{L}\p{M}]+/gu) ?? [];
  return /\p{M}/u.test(text) ? words.map((w) => w.replace(/\p{M}/gu, "")) : words;
}

/**
 * The output ends in a word that an earlier output word extends ("... the
 * registration regis"), unless the source itself ends that way.
 */
export function lastWordCutShort(source: string, output: string): boolean {
  // A longer earlier word that would mark the output's last word cut short is in the source
  // too, and there it marks the ending as the source's own.
  if (source === output) return false;
  const outputWords = letterWords(output);
  if (outputWords.length < 2) return false;
  const last = outputWords[outputWords.length - 1]!;
  if (last.length < 4) return false;
  const sourceWords = letterWords(source);
  if (sourceWords.length >= 2) {
    const sourceLast = sourceWords[sourceWords.length - 1]!;
    if (
      sourceLast.length >= 4 &&
      sourceWords.slice(0, -1).some((w) => w !== sourceLast && w.startsWith(sourceLast))
    )
      return false;
  }
  return outputWords.slice(0, -1).some((w) => w.length >= last.length + 2 && w.startsWith(last));
}

function tokens(text: string): string[] {
  return text.match(/[\p{L}\p{N}]+/gu) ?? [];
}

function digitKey(text: string): string {
  return (westernDigits(text).match(/[0-9]+/g) ?? []).sort().join(",");
}

/** A short numbered label ("Step 2 of 5") whose digit groups changed in translation. */
export function labelNumbersDiffer(source: string, output: string): boolean {
  if (source === output) return false;
  const label = source.trim();
  if (!/[0-9]/.test(label) || /[.!?]$/.test(label) || label.length > 28) return false;
  const count = tokens(label).length;
  if (count < 1 || count > 5) return false;
  return digitKey(source) !== digitKey(output);
}

function foldWord(word: string): string {
  return word
    .toLowerCase()
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "");
}

const INFLECTIONS = new Set(["d", "ed", "s", "es", "ing"]);

/** A one-word source that the output repeats beside its translation. */
export function originalWordKept(source: string, output: string): boolean {
  // A one-word source cannot come back as two words unchanged.
  if (source === output) return false;
  const sourceTokens = tokens(source.trim());
  if (sourceTokens.length !== 1) return false;
  const outputTokens = tokens(output);
  if (outputTokens.length < 2) return false;
  const word = foldWord(sourceTokens[0]!);
  if (word.length < 3) return false;
  const isSourceWord = (token: string): boolean => {
    const folded = foldWord(token);
    return (
      folded === word || (folded.startsWith(word) && INFLECTIONS.has(folded.slice(word.length)))
    );
  };
  return outputTokens.some(isSourceWord) && outputTokens.some((t) => !isSourceWord(t));
}

const LEADING_LANGUAGE_TOKEN = /^\s*<2[a-z_]{2,12}>/i;
const LANGUAGE_TOKEN_RUN = /<2[a-z_]{2,12}>(?:\s*<2[a-z_]{2,12}>){2}/i;
const UNKNOWN_TOKEN_RUN = /<unk>(?:\s*<unk>){2}/;

/** The engine answered with its control tokens instead of a translation. */
export function hasPlaceholderTokens(output: string): boolean {
  if (output.length === 0) return false;
  return (
    LEADING_LANGUAGE_TOKEN.test(output) ||
    LANGUAGE_TOKEN_RUN.test(output) ||
    UNKNOWN_TOKEN_RUN.test(output)
  );
}

/**
 * One source sentence that came back as several, one of them a short stray piece. Not for a
 * target written without spaces, where a whole sentence fits in the stray-piece length.
 */
export function brokenSentenceWarning(
  source: string,
  output: string,
  targetFlores: string,
): string[] {
  // An unchanged single sentence is still one sentence.
  if (source === output || writesWithoutSpaces(targetFlores)) return [];
  if (splitSentences(source).length !== 1) return [];
  const sentences = splitSentences(output);
  if (sentences.length < 2) return [];
  const hasStray = sentences.some((s) => s.replace(/[.!?…؟۔。！？]\s*$/u, "").trim().length < 20);
  return hasStray ? [WARNINGS.brokenSentence] : [];
}
