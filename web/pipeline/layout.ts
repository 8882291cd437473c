// What joins the translation of one unit of a text to the next one's. A view that shows a run unit
// by unit uses it so that what it shows (and what a user copies from it) reads like the finished
// result.
import { semicolonJoiner, sentenceSeparator, type PipelineUnit } from "./segment";

/**
 * What follows unit `index` whose translation is `translated`: a blank line before a new
 * paragraph, the target's clause joiner after a clause cut at a semicolon, otherwise the target's
 * sentence separator; nothing after the last unit.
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
  if (next.para !== unit.para) return "\n\n";
  if (unit.semi) return `${semicolonJoiner(target).trimEnd()} `;
  return sentenceSeparator(translated.trim(), target);
}
