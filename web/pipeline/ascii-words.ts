// Words of plain ASCII text read in one scan. Most units are ASCII; for them the checks and
// passes skip the lower-cased copy and the Unicode match their general forms need.

const isAsciiLetter = (c: number): boolean => (c >= 97 && c <= 122) || (c >= 65 && c <= 90);

/**
 * Calls `onWord` with the bounds of every word of a text of ASCII code units alone: a letter,
 * then letters, and apostrophes and hyphens too when `joiners`; and whether it has a capital.
 * Returns false, having stopped, at the first code unit beyond ASCII.
 */
export function forEachAsciiWord(
  text: string,
  joiners: boolean,
  onWord: (from: number, to: number, upper: boolean) => void,
): boolean {
  for (let i = 0; i < text.length;) {
    const c = text.charCodeAt(i);
    if (c >= 0x80) return false;
    if (!isAsciiLetter(c)) {
      i++;
      continue;
    }
    let end = i + 1;
    let upper = c <= 90;
    for (; end < text.length; end++) {
      const d = text.charCodeAt(end);
      if (d >= 0x80) return false;
      if (isAsciiLetter(d)) upper ||= d <= 90;
      else if (!joiners || (d !== 39 && d !== 45)) break;
    }
    onWord(i, end, upper);
    i = end;
  }
  return true;
}

/** An ASCII code unit lower-cased. */
export const asciiLower = (c: number): number => (c >= 65 && c <= 90 ? c + 32 : c);
