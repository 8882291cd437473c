// What joins the translation of one unit of a text to the next one's. A view that shows a run unit
// by unit uses it so that what it shows (and what a user copies from it) reads like the finished
// result.
import { semicolonJoiner, sentenceSeparator, type PipelineUnit } from "./segment";

/**
 * What follows unit `index` whose translation is `translated`: a blank line before a new
 * paragraph (one more for every paragraph of white space between) and that paragraph's
 * indentation, the line break as typed after a unit that ended a line, the target's clause joiner
 * after a clause cut at a semicolon, otherwise the target's sentence separator; nothing after the
 * last unit.
 */
export function unitJoiner(
  units: readonly PipelineUnit[],
  index: number,
  translated: string,
  target: string,
): string {
  const unit = units[index];
  const next = units[index + 1];
  if (unit === undefined || next === undefined) return "";
  if (next.para !== unit.para) return "\n\n".repeat(next.para - unit.para) + (next.indent ?? "");
  if (unit.lineBreak !== undefined) return unit.lineBreak;
  if (unit.semi) return `${semicolonJoiner(target).trimEnd()} `;
  return sentenceSeparator(translated.trim(), target);
}

/** The translations of a text's units joined as its paragraphs and lines were. */
export function joinUnits(
  units: readonly PipelineUnit[],
  texts: readonly string[],
  target: string,
): string {
  return units
    .map((_, i) => {
      const text = (texts[i] ?? "").trim();
      return text + unitJoiner(units, i, text, target);
    })
    .join("");
}
