// The multilingual pack's own text handling: normalisation into its tagged form, character ids,
// and the chunks a long text is spoken in.

export const SUPERTONIC_LANGS: readonly string[] = Object.freeze(
  "en ko ja ar bg cs da de el es et fi fr hi hr hu id it lt lv nl pl pt ro ru sk sl sv tr uk vi na".split(
    " ",
  ),
);

const EMOJI =
  /[\u{1F600}-\u{1F64F}\u{1F300}-\u{1F5FF}\u{1F680}-\u{1F6FF}\u{1F700}-\u{1F77F}\u{1F780}-\u{1F7FF}\u{1F800}-\u{1F8FF}\u{1F900}-\u{1F9FF}\u{1FA00}-\u{1FA6F}\u{1FA70}-\u{1FAFF}\u{2600}-\u{26FF}\u{2700}-\u{27BF}\u{1F1E6}-\u{1F1FF}]/gu;

// Replacements in order. NFKD has already turned a non-breaking hyphen (U+2011) into a plain
// hyphen (U+2010), so both become "-".
const REPLACEMENTS: [RegExp, string][] = [
  [/[\u2013\u2010\u2011\u2014]/g, "-"],
  [/_/g, " "],
  [/[\u201C\u201D]/g, '"'],
  [/[\u2018\u2019\u00B4`]/g, "'"],
  [/[[\]|/#\u2192\u2190]/g, " "],
  [/[\u2665\u2606\u2661\u00A9\\]/g, ""],
  [/@/g, " at "],
  [/e\.g\.,/g, "for example, "],
  [/i\.e\.,/g, "that is, "],
  [/\s+(?=[,.!?;:'])/g, ""],
  [/""+/g, '"'],
  [/''+/g, "'"],
  [/``+/g, "`"],
  [/\s+/g, " "],
];

const CLOSED = /[".!?;:,')\]}…。」』】〉》›»]$/u;

/** The text as the pack reads it, wrapped in its language tag ("<en>Hello world.</en>"). */
export function normalizeSupertonicText(text: string, tag: string): string {
  if (!SUPERTONIC_LANGS.includes(tag)) {
    throw new Error(
      `supertonic: unsupported language '${tag}'. Available: ${SUPERTONIC_LANGS.join(", ")}`,
    );
  }
  let s = text.normalize("NFKD").replace(EMOJI, "");
  for (const [pattern, by] of REPLACEMENTS) s = s.replace(pattern, by);
  s = s.trim();
  if (!CLOSED.test(s)) s += ".";
  return `<${tag}>${s}</${tag}>`;
}

/** One id per UTF-16 position: the table's entry for the code point starting there, else −1. */
export function supertonicTokens(text: string, table: readonly number[]): number[] {
  const ids: number[] = [];
  for (let i = 0; i < text.length; i++) {
    const id = table[text.codePointAt(i)!];
    ids.push(typeof id === "number" ? id : -1);
  }
  return ids;
}

/** The longest chunk, in UTF-16 units, for an engine language tag. */
export const chunkLimit = (tag: string): number => (tag === "ko" || tag === "ja" ? 120 : 300);

/**
 * Splits a text for synthesis: white space collapsed; a text within the limit is one chunk; else
 * sentences are packed greedily (joined by a space) while they fit, and a sentence that is still
 * too long is cut into slices of the limit. A blank text has no chunks.
 */
export function chunkForSynthesis(text: string, limit: number): string[] {
  const clean = text.replace(/\s+/g, " ").trim();
  if (!clean) return [];
  if (clean.length <= limit) return [clean];
  const chunks: string[] = [];
  let current = "";
  const flush = () => {
    if (current) chunks.push(current);
    current = "";
  };
  for (const piece of clean.split(/(?<=[.!?。！？])\s+/u)) {
    if (piece.length > limit) {
      flush();
      for (let at = 0; at < piece.length; at += limit) chunks.push(piece.slice(at, at + limit));
    } else if (!current) {
      current = piece;
    } else if (current.length + 1 + piece.length <= limit) {
      current += ` ${piece}`;
    } else {
      flush();
      current = piece;
    }
  }
  flush();
  return chunks;
}
