// The checks of senses, labels and tokens: a word whose sense flipped between the languages, a
// last word cut short, a label whose numbers differ, the original word kept beside its
// translation, placeholder tokens and a sentence broken in two.
import { writesWithoutSpaces } from "./languages";
import { splitSentences } from "./segment";
import { SENSE_CATEGORIES, type SenseCategory } from "./sense-patterns";
import { hasNegation } from "./checks-negation";
import { numberGuard, westernDigits } from "./checks-numbers";
import { WARNINGS, rowFor, tableKey } from "./checks-shared";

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

// "May" (the month, capitalised) beside a day number or a year: "7 May", "May 7th", "May 2025".
const MONTH_MAY =
  /\b\d{1,2}(?:st|nd|rd|th)?\.?\s+(?:of\s+)?May\b|\bMay\s+\d{1,4}(?:st|nd|rd|th)?\b/g;

function withoutMonthMay(text: string): string {
  return text.includes("May") ? text.replace(MONTH_MAY, " ") : text;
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
    // "on 7 May" names the month, not a permission.
    const permission = category.name === "permission";
    const src = permission && tableKey(sourceFlores) === "eng" ? withoutMonthMay(source) : source;
    const out = permission && tableKey(targetFlores) === "eng" ? withoutMonthMay(output) : output;
    if (!sourcePattern.test(src) || targetPattern.test(out)) continue;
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
  // "am 3. Mai" holds no sentence end in the languages that write ordinals so.
  const sentences = splitSentences(output, targetFlores);
  if (sentences.length < 2) return [];
  const hasStray = sentences.some((s) => s.replace(/[.!?…؟۔。！？]\s*$/u, "").trim().length < 20);
  return hasStray ? [WARNINGS.brokenSentence] : [];
}
