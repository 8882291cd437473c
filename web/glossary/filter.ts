// Which Wikidata label pairs make useful dictionary terms.

import { textIsInScript, type Language } from "../pipeline/index";
import type { TopicRow } from "./sparql";

export type TopicDropReason =
  "short" | "identical" | "scriptTerm" | "scriptTranslation" | "enCopy" | "duplicate";

/** How many rows a mint kept, and how many it dropped for each reason. */
export interface TopicMintReport {
  kept: number;
  dropped: Record<TopicDropReason, number>;
}

export function emptyMintReport(): TopicMintReport {
  return {
    kept: 0,
    dropped: {
      short: 0,
      identical: 0,
      scriptTerm: 0,
      scriptTranslation: 0,
      enCopy: 0,
      duplicate: 0,
    },
  };
}

// One trailing remark in round brackets, ASCII or full-width, with the space before it.
const TRAILING_REMARK = /\s*[(（][^()（）]*[)）]$/u;

/** A label without its trailing remark: "Aspirin (drug)" → "Aspirin". */
export function cleanTopicLabel(label: string): string {
  return label.trim().replace(TRAILING_REMARK, "").trim();
}

export interface KeptRow {
  term: string;
  translation: string;
}

const sameIgnoringCase = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();

function dropReason(
  term: string,
  translation: string,
  en: string | undefined,
  source: Language,
  target: Language,
  taken: ReadonlySet<string>,
): TopicDropReason | null {
  if (term.length < 2 || translation.length < 2) return "short";
  if (sameIgnoringCase(term, translation)) return "identical";
  if (!textIsInScript(term, source.script)) return "scriptTerm";
  if (!textIsInScript(translation, target.script)) return "scriptTranslation";
  if (target.bcp47 !== "en" && en !== undefined && en !== "") {
    if (sameIgnoringCase(translation, cleanTopicLabel(en))) return "enCopy";
  }
  if (taken.has(term)) return "duplicate";
  return null;
}

/**
 * The rows worth keeping, cleaned, in order; each kept term is added to `taken` (shared across a
 * whole mint) and every row is counted in `report`.
 */
export function filterTopicRows(
  rows: readonly TopicRow[],
  source: Language,
  target: Language,
  taken: Set<string>,
  report: TopicMintReport,
): KeptRow[] {
  const kept: KeptRow[] = [];
  for (const row of rows) {
    const term = cleanTopicLabel(row.term ?? "");
    const translation = cleanTopicLabel(row.translation ?? "");
    const reason = dropReason(term, translation, row.en, source, target, taken);
    if (reason) {
      report.dropped[reason] += 1;
      continue;
    }
    taken.add(term);
    report.kept += 1;
    kept.push({ term, translation });
  }
  return kept;
}
