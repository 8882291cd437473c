// Whole-word term matching for any script: a match may not touch a letter or digit on either
// side, nor a hyphen that joins it to one. Scripts written without spaces match only where the term stands between non-letters.

export interface TermMatchOptions {
  /** false matches the case exactly as typed; case-insensitive by default. */
  caseSensitive?: boolean;
  /** false also matches inside longer words; whole words by default. */
  wholeWord?: boolean;
}

// Only the pattern syntax characters: escaping anything else (such as "-") is an error in
// Unicode mode.
const SYNTAX = /[.*+?^${}()|[\]\\]/g;

/** `text` with every regular-expression syntax character escaped. */
export function escapeRegex(text: string): string {
  return text.replace(SYNTAX, "\\$&");
}

/** A global Unicode expression for the trimmed term; null for a blank term. */
export function termRegex(term: string, options: TermMatchOptions = {}): RegExp | null {
  const trimmed = term.trim();
  if (!trimmed) return null;
  let pattern = escapeRegex(trimmed);
  // A hyphen joins two parts of one word ("e-mail"): the term matches neither part alone.
  if (options.wholeWord !== false) {
    pattern = `(?<![\\p{L}\\p{N}])(?<![\\p{L}\\p{N}][-\\u2010\\u2011])${pattern}(?![\\p{L}\\p{N}])(?![-\\u2010\\u2011][\\p{L}\\p{N}])`;
  }
  return new RegExp(pattern, options.caseSensitive ? "gu" : "giu");
}

/** How often the term occurs in `text`; 0 for a blank term. */
export function countTerm(text: string, term: string, options?: TermMatchOptions): number {
  const re = termRegex(term, options);
  return re ? (text.match(re)?.length ?? 0) : 0;
}

/** `text` with every match of the term replaced by `replacement`, taken literally ("$&" stays "$&"). */
export function replaceTerm(
  text: string,
  term: string,
  replacement: string,
  options?: TermMatchOptions,
): string {
  const re = termRegex(term, options);
  return re ? text.replace(re, () => replacement) : text;
}
