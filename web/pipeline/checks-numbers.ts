// The number checks: numbers of the source missing from the translation, and numbers the
// translation adds.
import { MIDNIGHT_PATTERN, NOON_PATTERN } from "./check-patterns";
import { addedNumbersText, missingNumbersText, tableKey } from "./checks-shared";

/** Arabic-Indic and Persian digits become ASCII digits; other digit systems stay. */
export function westernDigits(text: string): string {
  return text.replace(/[\u0660-\u0669\u06F0-\u06F9]/g, (d) => {
    const code = d.charCodeAt(0);
    return String(code >= 0x06f0 ? code - 0x06f0 : code - 0x0660);
  });
}

// ASCII, Arabic-Indic or Persian digits: the only ones the number checks read.
const ANY_DIGIT = /[0-9\u0660-\u0669\u06F0-\u06F9]/;

export interface NumberGuardResult {
  ok: boolean;
  /** Source numbers (as written, with their sign) that the output lacks, in order, repeats kept. */
  missing: string[];
}

/** The languages of the two texts, where known: they tell "1,000" from "1,5". */
export interface NumberLanguages {
  source?: string;
  target?: string;
}

// Languages that write a decimal comma (2,5) and group thousands with a point or a space, by the
// first three letters of a FLORES code; and those that write a decimal point (2.5) and group
// with a comma. A language in neither set may mean either.
const DECIMAL_COMMA: ReadonlySet<string> = new Set(
  (
    "deu fra spa ita por nld pol ukr rus ces ron hun swe dan fin nob nno bul srp hrv slk slv cat " +
    "eus glg aze kaz uzb hye kat mon afr tur ind vie ell lit lav est isl bel bos mkd sqi"
  ).split(" "),
);
const DECIMAL_POINT: ReadonlySet<string> = new Set(
  (
    "eng zho jpn kor hin tha heb tgl swh ben tam tel mar guj kan mal pan urd mya sin nep npi " +
    "amh zul yor hau som msa khm lao"
  ).split(" "),
);

function decimalMark(flores: string | undefined): "," | "." | null {
  if (flores === undefined) return null;
  const key = flores.slice(0, 3);
  if (DECIMAL_COMMA.has(key)) return ",";
  if (DECIMAL_POINT.has(key)) return ".";
  return null;
}

// Digits with the separators a number may hold: a point or comma between digits, or a space
// (also a no-break or thin one) before a group of exactly three digits.
const NUMBER = /\d+(?:[.,]\d+|[ \u00A0\u2009\u202F]\d{3}(?!\d))*/g;
// A minus sign (hyphen, minus, en dash) makes the number negative when no letter or digit
// stands before it: "-5 degrees", not "COVID-19" or "5-10".
const MINUS = "-\u2212\u2013";
const LETTER_OR_DIGIT = /[\p{L}\p{N}]/u;
// A clock time in the source, and the ways a translation may write it (14:30, 14.30, 14h30).
const SOURCE_TIME = /(?<!\d)(\d{1,2}):(\d{2})(?!\d)/g;
const OUTPUT_TIME = /(?<!\d)(\d{1,2})\s?[:.h]\s?(\d{2})(?!\d)/g;

interface WrittenNumber {
  /** Where it stands in the text. */
  at: number;
  /** As written, with its minus sign. */
  written: string;
  /** Every value it may stand for, as comparable keys. */
  readings: string[];
}

/** A value as a key: sign, integer part without leading zeros, fraction without trailing zeros. */
function valueKey(negative: boolean, integer: string, fraction = ""): string {
  const int = integer.replace(/^0+(?=\d)/, "");
  const frac = fraction.replace(/0+$/, "");
  return `${negative ? "-" : ""}${int}${frac === "" ? "" : `.${frac}`}`;
}

/**
 * What a number as written may stand for: with no separator its digits; with separators, a whole
 * number when every one groups thousands (groups of three after a first of one to three digits)
 * or lakhs and crores, and a decimal when the last one is a decimal mark (a point or comma, any
 * before it grouping thousands with another mark). The language's decimal mark settles a single point or comma
 * before three digits. A text that is neither (a version, a date) stands for each of its groups.
 */
function readingsOf(digits: string, negative: boolean, mark: "," | "." | null): string[] {
  const groups = digits.split(/[.,\s]/);
  const seps = digits.match(/[.,\s]/g) ?? [];
  if (seps.length === 0) return [valueKey(negative, digits)];
  const readings: string[] = [];
  const first = groups[0]!;
  const threes = (from: number, to: number) => groups.slice(from, to).every((g) => g.length === 3);
  const last = seps[seps.length - 1]!;
  const earlier = seps.slice(0, -1);
  const earlierGrouping = earlier.every((s) => s === earlier[0]) && first.length <= 3;
  // Whole number: one grouping mark throughout, never the decimal mark of the language.
  const grouping =
    seps.every((s) => s === seps[0]) && first.length <= 3 && threes(1, groups.length);
  // Lakhs and crores ("1,00,000", "1,25,00,000"): groups of two after a first of one or two
  // digits, then a last group of three.
  const lakhs =
    seps.length >= 2 &&
    seps.every((s) => s === seps[0]) &&
    first.length <= 2 &&
    groups.slice(1, -1).every((g) => g.length === 2) &&
    groups[groups.length - 1]!.length === 3;
  if ((grouping && !(seps.length === 1 && last === mark)) || lakhs) {
    readings.push(valueKey(negative, groups.join("")));
  }
  // Decimal: the last mark a point or comma, different from the grouping marks before it.
  const decimal =
    (last === "." || last === ",") &&
    (earlier.length === 0 ||
      (earlierGrouping && earlier[0] !== last && threes(1, groups.length - 1)));
  const lastIsGroup = groups[groups.length - 1]!.length === 3;
  if (decimal && !(earlier.length === 0 && lastIsGroup && mark !== null && last !== mark)) {
    readings.push(valueKey(negative, groups.slice(0, -1).join(""), groups[groups.length - 1]));
  }
  if (readings.length === 0) for (const g of groups) readings.push(valueKey(negative, g));
  return readings;
}

function numbersIn(text: string, mark: "," | "." | null, times: RegExp): WrittenNumber[] {
  const found: WrittenNumber[] = [];
  // A clock time is read as one; its hours and minutes are not read again on their own in the
  // source, whose times are unambiguous.
  const western = westernDigits(text).replace(
    times,
    (t, hours: string, minutes: string, at: number) => {
      found.push({ at, written: t, readings: [`${Number(hours)}:${minutes}`] });
      return times === SOURCE_TIME ? " ".repeat(t.length) : t;
    },
  );
  for (const m of western.matchAll(NUMBER)) {
    const at = m.index;
    const before = western[at - 1];
    const negative =
      before !== undefined &&
      MINUS.includes(before) &&
      !(at >= 2 && LETTER_OR_DIGIT.test(western[at - 2]!));
    found.push({
      at,
      written: negative ? `${before}${m[0]}` : m[0],
      readings: readingsOf(m[0], negative, mark),
    });
  }
  return found.sort((a, b) => a.at - b.at);
}

/**
 * Every source number must stand in the output as the same number: "2,5" and "2.5" are one
 * number, "1,000", "1.000" and "1 000" another where the language groups thousands so; "25" is
 * not "2.5", "150" not "15", and a lost minus sign is a change. A clock time counts once, written
 * with a colon, a point or an "h".
 */
export function numberGuard(
  source: string,
  output: string,
  languages: NumberLanguages = {},
): NumberGuardResult {
  // An unchanged text keeps every number (a draft equal to its source is common).
  if (source === output || !ANY_DIGIT.test(source)) return { ok: true, missing: [] };
  const sourceMark = decimalMark(languages.source);
  const targetMark = decimalMark(languages.target);
  const sourceNumbers = numbersIn(source, sourceMark, SOURCE_TIME);
  const present = new Set(numbersIn(output, targetMark, OUTPUT_TIME).flatMap((n) => n.readings));
  const missing = sourceNumbers
    .filter((n) => !n.readings.some((r) => present.has(r)))
    .map((n) => n.written);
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
  languages: NumberLanguages = {},
): string | null {
  const { missing } = numberGuard(source, output, languages);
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
  for (const written of numberGuard(output, source).missing) {
    // Clock times were taken above; a number is compared by its digits.
    if (written.includes(":")) continue;
    const n = written.replace(/\D/g, "");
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
