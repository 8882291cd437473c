// Where a translation may be cut into pieces (runs, inline elements, codes): only between the
// characters a person sees, so that neither half of a surrogate pair, nor an emoji sequence, a
// flag or a letter with its combining marks is split over two pieces.

const graphemes = new Intl.Segmenter(undefined, { granularity: "grapheme" });

const isPlain = (code: number): boolean => code >= 0x20 && code < 0x300;

// The segmentation of the text last asked about: a translation is cut at many places in turn,
// and segmenting it anew for each cut would read the whole text once per cut.
let segmented: { text: string; segments: Intl.Segments } | undefined;

/**
 * The grapheme boundary of `text` nearest to `at` (a UTF-16 index, clamped to the text); a tie
 * goes to the earlier boundary.
 */
export function graphemeBoundary(text: string, at: number): number {
  if (at <= 0) return 0;
  if (at >= text.length) return text.length;
  // Between two characters below the combining marks (U+0300) a boundary always stands: none of
  // them joins its neighbour, so most cuts of Latin text need no segmenting.
  if (isPlain(text.charCodeAt(at - 1)) && isPlain(text.charCodeAt(at))) return at;
  if (segmented?.text !== text) segmented = { text, segments: graphemes.segment(text) };
  const around = segmented.segments.containing(at);
  if (around === undefined || around.index === at) return at;
  const end = around.index + around.segment.length;
  return at - around.index <= end - at ? around.index : end;
}
