// Draft clean-up of restated tails: a draft that ends by saying its opening again in other
// words.
import { stemSet } from "./checks";
import { RESTATE_STEMS } from "./cleanup-words";

const RESTATE_STEM_SET = new Set(RESTATE_STEMS);

/** The normalised words of a text split at white space: lower case, only letters, marks,
 * apostrophes, zero-width non-joiners and hyphens kept (a word may be left empty). */
function restateKeys(text: string): string[] {
  // White space becomes the one separator, NUL. A NUL already in the text is first turned into
  // another character that no key keeps, so that it still separates nothing and, like every
  // word left empty, keeps its word's place.
  const keys = text
    .toLowerCase()
    .replace(/\0/g, "\u0001")
    .replace(/\s+/g, "\0")
    .replace(/[^\p{L}\p{M}'\u200C\0-]/gu, "")
    .split("\0");
  if (keys[0] === "" && /^\s/.test(text)) keys.shift();
  if (keys[keys.length - 1] === "" && /\s$/.test(text)) keys.pop();
  return text.trim() === "" ? [] : keys;
}

const isAsciiSpace = (c: number): boolean => c === 32 || (c >= 9 && c <= 13);
const isAsciiUpper = (c: number): boolean => c >= 65 && c <= 90;
// A lower-case letter, an apostrophe or a hyphen: what a key keeps besides upper-case letters.
const isAsciiKept = (c: number): boolean => (c >= 97 && c <= 122) || c === 39 || c === 45;

/**
 * A key's stem: its first 4 characters, as a string, or for the keys of an ASCII text packed
 * seven bits each into a number (no key character is 0, so shorter stems stay distinct), which
 * needs no slice and hashes faster. One text's stems all take the same form.
 */
type Stem = string | number;

function packedStem(key: string): number {
  let stem = 0;
  for (let i = 0; i < 4 && i < key.length; i++) stem = (stem << 7) | key.charCodeAt(i);
  return stem;
}

const RESTATE_STEM_CODES: ReadonlySet<string | number> = new Set(RESTATE_STEMS.map(packedStem));

/** What the cut points compare of a text's words (its keys, see `restateKeys`). */
interface RestateWords {
  /** The length of every key. */
  lengths: readonly number[];
  /** The stem of every key of 3 characters or more, else null. */
  stems: readonly (Stem | null)[];
  /** The stems of the linking words, in the form of `stems`. */
  linking: ReadonlySet<Stem>;
}

/**
 * The words of a text of ASCII code units alone, the common case, read in one scan without
 * building a key: every character that is neither white space nor a letter, apostrophe or
 * hyphen (NUL included) is dropped from its word. Null for any other text.
 */
function asciiRestateWords(text: string): RestateWords | null {
  const lengths: number[] = [];
  const stems: (number | null)[] = [];
  let length = -1;
  let stem = 0;
  for (let i = 0; i <= text.length; i++) {
    const c = i < text.length ? text.charCodeAt(i) : 32;
    if (c >= 0x80) return null;
    if (isAsciiSpace(c)) {
      if (length >= 0) {
        lengths.push(length);
        stems.push(length >= 3 ? stem : null);
      }
      length = -1;
      continue;
    }
    if (length < 0) {
      length = 0;
      stem = 0;
    }
    const kept = isAsciiUpper(c) ? c + 32 : isAsciiKept(c) ? c : 0;
    if (kept === 0) continue;
    if (length < 4) stem = (stem << 7) | kept;
    length++;
  }
  return { lengths, stems, linking: RESTATE_STEM_CODES };
}

function restateWords(text: string): RestateWords {
  const keys = restateKeys(text);
  return {
    lengths: keys.map((key) => key.length),
    stems: keys.map((key) => (key.length >= 3 ? key.slice(0, 4) : null)),
    linking: RESTATE_STEM_SET,
  };
}

/** Whether a word of the tail from `from` on has a stem the head lacks that is no linking word. */
function addsWord(words: RestateWords, headStems: ReadonlySet<Stem>, from: number): boolean {
  const { lengths, stems, linking } = words;
  for (let k = from; k < lengths.length; k++) {
    if (lengths[k]! < 4) continue;
    const stem = stems[k]!;
    if (!headStems.has(stem) && !linking.has(stem)) return true;
  }
  return false;
}

/**
 * A sentence whose last part says its first part again in other words
 * ("Save the file before closing, the file is saved before it closes"):
 * the restating tail is cut.
 */
export function trimRestatedTail(text: string): string {
  const spaced = text.replace(/([.!?])(?=\p{Lu})/gu, "$1 ");
  // Every word is normalised once, all in one pass over the text; the cut points below only
  // compare the results. Lower-casing the whole text gives each word what lower-casing it alone
  // would: no casing rule looks across white space.
  const words = asciiRestateWords(spaced) ?? restateWords(spaced);
  const { lengths, stems, linking } = words;
  const n = lengths.length;
  if (n < 8) return text;
  const latest = Math.ceil((2 * n) / 3);
  // A word of the tail that the head lacks is still in every longer tail and still missing from
  // every shorter head: when the latest cut point has one, no cut point can be taken. The last
  // word alone usually settles it, without building a set.
  if (lengths[n - 1]! >= 4) {
    const last = stems[n - 1]!;
    let inHead = linking.has(last);
    for (let k = 0; k < latest && !inHead; k++) inHead = stems[k] === last;
    if (!inHead) return text;
  }
  if (addsWord(words, stemSet(stems, 0, latest), latest)) return text;

  for (let i = latest; i >= Math.floor(n / 3); i--) {
    const tailLength = n - i;
    if (tailLength < 4 || tailLength < 0.7 * i) continue;
    const headStems = stemSet(stems, 0, i);
    const tailStems = stemSet(stems, i, n);
    if (headStems.size < 3 || tailStems.size < 3) continue;
    if (addsWord(words, headStems, i)) break;
    let longTailKeys = 0;
    for (let k = i; k < n; k++) if (lengths[k]! >= 3) longTailKeys++;
    if (longTailKeys < 2) continue;
    // The stems of the head's first three words.
    const openingStems = stemSet(stems, 0, Math.min(3, i));
    const lost = new Set<Stem>();
    for (let k = 0; k < i; k++) {
      if (lengths[k]! >= 4 && !tailStems.has(stems[k]!)) lost.add(stems[k]!);
    }
    if (lost.size > 2 || [...lost].some((s) => !openingStems.has(s))) continue;
    const cutAt = [...spaced.matchAll(/\S+/gu)][i]!.index;
    return cutHead(text, spaced.slice(0, cutAt).replace(/\s+$/u, ""));
  }
  return text;
}

function cutHead(text: string, head: string): string {
  let result = head.replace(/\s+\p{L}{1,3}$/u, "").replace(/[,;،]+$/u, "");
  const lastStop = Math.max(
    result.lastIndexOf(". "),
    result.lastIndexOf("! "),
    result.lastIndexOf("? "),
  );
  if (lastStop >= 0) {
    const after = result
      .slice(lastStop + 2)
      .replace(/[.!?…؟。]+$/u, "")
      .trim();
    const afterWords = after === "" ? 0 : after.split(/\s+/).length;
    if (afterWords < 3) result = result.slice(0, lastStop + 1);
  }
  const ending = /[.!?…؟。]+$/u.exec(text.trim())?.[0];
  if (ending !== undefined && !/[.!?…؟。]$/u.test(result)) result += ending.trim();
  return result;
}
