// Where a translation may be cut into pieces (runs, inline elements, codes): only between the
// characters a person sees, so that neither half of a surrogate pair, nor an emoji sequence, a
// flag or a letter with its combining marks is split over two pieces.

const graphemes = new Intl.Segmenter(undefined, { granularity: "grapheme" });

/**
 * The grapheme boundary of `text` nearest to `at` (a UTF-16 index, clamped to the text); a tie
 * goes to the earlier boundary.
 */
export function graphemeBoundary(text: string, at: number): number {
  if (at <= 0) return 0;
  if (at >= text.length) return text.length;
  const around = graphemes.segment(text).containing(at);
  if (around === undefined || around.index === at) return at;
  const end = around.index + around.segment.length;
  return at - around.index <= end - at ? around.index : end;
}
