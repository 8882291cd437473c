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
