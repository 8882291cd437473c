// The final run of given characters in a text, found from its end. A regular expression
// anchored at the end (/[.!?\s]+$/) is tried from every position of the text forwards; these
// drafts are checked many times each, so the run is read backwards instead.

/** What `\s` matches: the white space and line terminators of the language. */
export function isWhiteSpace(code: number): boolean {
  if (code <= 0x20) return code === 0x20 || (code >= 0x09 && code <= 0x0d);
  if (code < 0xa0) return false;
  return (
    code === 0xa0 ||
    code === 0x1680 ||
    (code >= 0x2000 && code <= 0x200a) ||
    code === 0x2028 ||
    code === 0x2029 ||
    code === 0x202f ||
    code === 0x205f ||
    code === 0x3000 ||
    code === 0xfeff
  );
}

/**
 * Where the final run of `chars` (single code units), and of white space too when `space`,
 * starts; the text's length when there is none.
 */
export function finalRunStart(text: string, chars: string, space = false): number {
  let start = text.length;
  while (start > 0) {
    const code = text.charCodeAt(start - 1);
    if (!chars.includes(text[start - 1]!) && !(space && isWhiteSpace(code))) break;
    start--;
  }
  return start;
}

/** The text without its final run of `chars` (and of white space when `space`). */
export function withoutFinalRun(text: string, chars: string, space = false): string {
  const start = finalRunStart(text, chars, space);
  return start === text.length ? text : text.slice(0, start);
}
