// Recognised text as translation units. Text recognition hands back raw lines: a paragraph broken
// at every line end of the picture, bullets read as letters, page footers, phone numbers and
// addresses. The rules here join what belongs together and drop what is no text to translate.

/** A line that ends a sentence: a closing punctuation mark, then any closing quotes or brackets. */
export const SENTENCE_END = /[.!?:;،؛؟。．！？…।]["'’”)\]»]*$/u;

const HAS_LETTER = /\p{L}/u;

/**
 * Joins the lines of each paragraph (a block between blank lines): a line is appended after a
 * line break when the text before it ends a sentence, else after one space. Blocks are kept
 * apart by one blank line; the result is trimmed.
 */
export function joinWrappedLines(text: string): string {
  return text
    .replace(/\r\n?/g, "\n")
    .split(/\n[ \t]*\n+/)
    .map((block) => {
      let joined = "";
      for (const raw of block.split("\n")) {
        const line = raw.trim();
        if (line === "") continue;
        if (joined === "") joined = line;
        else joined += (SENTENCE_END.test(joined) ? "\n" : " ") + line;
      }
      return joined;
    })
    .filter((block) => block !== "")
    .join("\n\n")
    .trim();
}

// A bullet, dash or arrow and the space after it, before the item's first letter. Besides the
// marks themselves, what recognition makes of them: "e", "E", "®", and the "¢" and "°" that
// Tesseract reads for the round bullets • and ◦.
const SPACED_BULLET = /^\s*[eE®*·•►◦\-—+»¢°]\s+(?=\p{L})/u;
// Recognition also reads a bullet as "e", "E" or "®" glued to the item. A mark that is no letter
// may stand before any upper-case letter; an "e" only before a capitalised word, so the first
// letter of EXIT, EDIT, ENTER or EMAIL is never taken for a bullet.
const GLUED_BULLET = /^\s*(?:[®*]\s*(?=[A-Z])|[eE](?=[A-Z]\p{Ll}))/u;

/** The line without a leading bullet marker (or what recognition made of one). */
export function stripBulletMarker(line: string): string {
  if (SPACED_BULLET.test(line)) return line.replace(SPACED_BULLET, "");
  return line.replace(GLUED_BULLET, "");
}

// Where a footer begins: initials, a street address, a phone number (its opening parenthesis
// included), a web address, a membership line. Case-sensitive; each begins at a word boundary.
const FOOTER_MARKER =
  /\b(?:Initials?:|\d{1,4}\s+\p{Lu}\p{L}*\s+(?:Street|Avenue|Road|rue|Bureau|Suite)|www\.|https?:\/\/|Member\s+(?:of\s+)?the\b|Membre\s+d)|\(?\b\d{3}\)?[.\s-]\d{3}[-\s]\d{4}/u;
const FOOTER_MIN_KEPT = 20;
const KEPT_SENTENCE_END = /[.!?…؟。]\s*$/u;

/**
 * The line without a footer that trails a sentence: cut only when the footer starts at position
 * 20 or later and what stays before it is a sentence of at least 20 characters.
 */
export function cutTrailingFooter(line: string): string {
  const marker = FOOTER_MARKER.exec(line);
  if (!marker || marker.index < FOOTER_MIN_KEPT) return line;
  const kept = line.slice(0, marker.index).trim();
  return kept.length >= FOOTER_MIN_KEPT && KEPT_SENTENCE_END.test(kept) ? kept : line;
}

// Signs of a footer, letterhead or contact line; each counts once.
const BOILERPLATE_SIGNALS: readonly RegExp[] = [
  /\bpage ?\d+ ?of ?\d+\b/i,
  /\b\d{3}[).\s-]\d{3}[-\s]\d{4}\b/,
  /1[-\s]?800[-\s]?\d{3}[-\s]?\d{4}/,
  /www\.\S+|https?:\/\/|@[\w.-]+\.\w{2,}/i,
  /suite ?\d+|bureau ?\d+|\b(?:street|rue)\b/i,
  /\b[A-Z]\d[A-Z] ?\d[A-Z]\d\b/,
];
const BOILERPLATE_MIN_LENGTH = 12;

/**
 * True for a line that is mostly contact details or page furniture: four signals, or two or more
 * with fewer than eight words longer than three letters per signal. A line under 12 characters
 * is never boilerplate.
 */
export function isBoilerplateLine(line: string): boolean {
  const text = line.trim();
  if (text.length < BOILERPLATE_MIN_LENGTH) return false;
  const signals = BOILERPLATE_SIGNALS.filter((signal) => signal.test(text)).length;
  if (signals >= 4) return true;
  if (signals < 2) return false;
  const words = text
    .replace(/[^\p{L}\s]/gu, " ")
    .split(/\s+/)
    .filter((word) => word.length > 3).length;
  return words / signals < 8;
}

/**
 * Recognised screen text made ready for the Translate tab: paragraphs joined, bullets and trailing
 * footers taken off, boilerplate lines dropped. Paragraph breaks do not survive; the result has
 * no blank lines and is trimmed.
 */
export function cleanScreenText(text: string): string {
  return joinWrappedLines(text)
    .split("\n")
    .map((line) => cutTrailingFooter(stripBulletMarker(line)))
    .filter((line) => line.trim() !== "" && !isBoilerplateLine(line))
    .join("\n")
    .trim();
}

/**
 * Recognised picture text cut into translation units: each unit is one paragraph or sentence
 * run, on one line with single spaces, holding a letter. Lines without a letter (page numbers,
 * prices, noise) are dropped before the lines are joined.
 */
export function pictureLines(text: string): string[] {
  return letteredPieces(text).filter((unit) => !isBoilerplateLine(unit));
}

/**
 * Whether recognised picture text held words, all of which `pictureLines` left out as a page's
 * footer or contact line (a phone number, an address, a web address).
 */
export function onlyFooterLines(text: string): boolean {
  const pieces = letteredPieces(text);
  return pieces.length > 0 && pieces.every(isBoilerplateLine);
}

// The pieces of `pictureLines` before the boilerplate ones are dropped.
function letteredPieces(text: string): string[] {
  const lettered = text
    .split(/\r?\n/)
    .filter((line) => line.trim() === "" || HAS_LETTER.test(line))
    .join("\n");
  return joinWrappedLines(lettered)
    .split(/\n+/)
    .map((piece) => cutTrailingFooter(stripBulletMarker(piece).replace(/\s+/g, " ").trim()))
    .filter((unit) => HAS_LETTER.test(unit));
}
