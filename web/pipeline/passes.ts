// Document-wide passes over a finished run: term consistency, recurring document terms and the
// reader's form of address.

import { forEachAsciiWord } from "./ascii-words";

/** Source words too common to say anything about consistency. */
export const CONSISTENCY_STOP_WORDS: ReadonlySet<string> = new Set([
  "this", "that", "these", "those", "with", "from", "your", "have", "will", "been",
  "were", "they", "them", "their", "when", "where", "which", "while", "after", "before",
  "until", "unless", "about", "should", "would", "could", "must", "shall", "than", "then",
  "there", "once", "only", "also", "into", "over", "under", "more", "less", "least",
  "most", "each", "every", "some", "such", "other", "because", "during", "within",
]); // prettier-ignore

/** Targets (FLORES code prefixes) whose word stems the consistency pass can compare. */
export const CONSISTENCY_TARGETS: readonly string[] = [
  "eng", "fas", "arb", "spa", "fra", "deu", "rus", "tur", "vie", "hin", "por", "ita", "ind",
  "heb", "kor",
]; // prettier-ignore

// The list repeats a few words (because, been, being, after, before); the set holds each once.
export const DOCUMENT_STOP_WORDS: ReadonlySet<string> = new Set([
  "about", "above", "after", "again", "against", "along", "among", "around", "because", "been",
  "before", "being", "below", "between", "both", "cannot", "could", "does", "doing", "down",
  "during", "each", "either", "every", "first", "from", "further", "have", "having", "here",
  "into", "itself", "just", "like", "made", "make", "many", "more", "most", "much",
  "never", "only", "other", "over", "same", "shall", "should", "since", "some", "still",
  "such", "than", "that", "their", "them", "then", "there", "these", "they", "this",
  "those", "through", "under", "until", "very", "were", "什么", "what", "when", "where",
  "which", "while", "will", "with", "within", "without", "would", "your", "yours", "also",
  "because", "however", "therefore", "though", "using", "used", "uses", "based", "given", "taken",
  "well", "even", "once", "must", "may", "might", "been", "being", "after", "before",
]); // prettier-ignore

/** Most candidate terms, warnings and occurrences the document-term check looks at. */
export const DOCUMENT_TERM_CANDIDATES = 20;
export const DOCUMENT_TERM_WARNINGS = 3;
export const DOCUMENT_TERM_OCCURRENCES = 4;

/** At most this many recurring words are checked for consistency. */
const CONSISTENCY_WORDS = 8;

const NON_LETTERS = /[^\p{L}\p{M}]+/u;

/**
 * For a text of ASCII code units alone, the common case: its words (and with apostrophes and
 * hyphens when `joiners`), lower-cased, those of at least `min` code units; null for any other
 * text.
 */
function asciiRuns(text: string, min: number, joiners: boolean): string[] | null {
  const runs: string[] = [];
  const ascii = forEachAsciiWord(text, joiners, (from, to, upper) => {
    if (to - from < min) return;
    const run = text.slice(from, to);
    runs.push(upper ? run.toLowerCase() : run);
  });
  return ascii ? runs : null;
}

// Lower-cased without a locale: the host's locale (a Turkish one turns "I" into "ı") must not
// change which words count as the same.
// Only the words of at least `min` code units are wanted: an ASCII text's shorter words are
// never cut out.
function words(text: string, min: number): string[] {
  return (
    asciiRuns(text, min, false) ??
    text
      .toLowerCase()
      .split(NON_LETTERS)
      .filter((w) => w.length >= min)
  );
}

// Intersects the stem sets of the first `count` indexes in order, stopping at the first empty
// intersection; the sets are asked for one at a time, so those after that point are never built.
function shareStem(
  indexes: readonly number[],
  stemsOf: (index: number) => Set<string>,
  count = indexes.length,
): boolean {
  // The stems in common so far, as a list of its own: the sets are kept by the callers for
  // other words and must not be narrowed.
  let common: string[] | undefined;
  for (let i = 0; i < count && i < indexes.length; i++) {
    const stems = stemsOf(indexes[i]!);
    common = common === undefined ? [...stems] : common.filter((stem) => stems.has(stem));
    if (common.length === 0) return false;
  }
  return true;
}

/**
 * Recurring source words (4 or more letters, not stop words) whose translations share no common
 * 4-character stem across the sentences that contain them, at most 8 such words checked.
 * Returns, per unit index, the words to warn about; empty for targets outside
 * `CONSISTENCY_TARGETS` and for fewer than 2 units.
 */
export function consistencyWarnings(
  units: readonly { src: string; out: string }[],
  _sourceFlores: string,
  targetFlores: string,
): Map<number, string[]> {
  const result = new Map<number, string[]>();
  if (!CONSISTENCY_TARGETS.some((p) => targetFlores.startsWith(p)) || units.length < 2) {
    return result;
  }
  // The units holding each word, in order and each once: units are read in order, so a unit
  // already listed is the last one.
  const occurrences = new Map<string, number[]>();
  units.forEach((unit, index) => {
    for (const word of words(unit.src, 4)) {
      if (CONSISTENCY_STOP_WORDS.has(word)) continue;
      const seen = occurrences.get(word);
      if (!seen) occurrences.set(word, [index]);
      else if (seen[seen.length - 1] !== index) seen.push(index);
    }
  });
  const stemCache = new Map<number, Set<string>>();
  const stemsOf = (index: number): Set<string> => {
    let stems = stemCache.get(index);
    if (!stems) {
      const out = units[index]?.out ?? "";
      stems = new Set<string>();
      for (const w of words(out, 3)) stems.add(w.slice(0, 4));
      stemCache.set(index, stems);
    }
    return stems;
  };
  let checked = 0;
  for (const [word, indexes] of occurrences) {
    if (indexes.length < 2) continue;
    if (!shareStem(indexes, stemsOf)) {
      for (const index of indexes) {
        const list = result.get(index);
        if (list) list.push(word);
        else result.set(index, [word]);
      }
    }
    if (++checked === CONSISTENCY_WORDS) break;
  }
  return result;
}

/** The warning a unit gets for the words `consistencyWarnings` listed for it. */
export function consistencyWarningText(words: readonly string[]): string {
  return `"${words.join('", "')}" may be translated inconsistently across sentences — check`;
}

const DOCUMENT_TERM = /[a-z][a-z'-]{4,}/g;
const TRANSLATION_WORD = /[\p{L}\p{M}][\p{L}\p{M}'\u200C-]{3,}/gu;

function documentTermWarningText(term: string): string {
  return (
    `"${term}" recurs in this document but its translations share no common wording — ` +
    "check the term is rendered consistently (a glossary entry pins it)"
  );
}

/**
 * English terms (5 or more ASCII letters) that recur in the sources of two or more translated
 * results while the translations of their first occurrences share no 4-character stem. At most
 * 3 warnings, each for the last result that holds the term.
 */
export function documentTermWarnings(
  results: readonly { source: string; text: string }[],
): { index: number; warning: string }[] {
  if (results.length < 2) return [];
  const occurrences = new Map<string, number[]>();
  results.forEach((result, index) => {
    if (result.text.trim() === "") return;
    // A match starts at a letter and takes the whole run after it: in ASCII text, a run of at
    // least five. Results are read in order, so one already listed is the last.
    const terms =
      asciiRuns(result.source, 5, true) ?? result.source.toLowerCase().match(DOCUMENT_TERM) ?? [];
    for (const term of terms) {
      if (DOCUMENT_STOP_WORDS.has(term)) continue;
      const list = occurrences.get(term);
      if (!list) occurrences.set(term, [index]);
      else if (list[list.length - 1] !== index) list.push(index);
    }
  });
  // Most terms stand once; only those that recur are copied out (in the order first met, which
  // the stable sort keeps among terms as frequent).
  const recurring: [string, number[]][] = [];
  occurrences.forEach((indexes, term) => {
    if (indexes.length >= 2) recurring.push([term, indexes]);
  });
  const candidates = recurring
    .sort((a, b) => b[1].length - a[1].length)
    .slice(0, DOCUMENT_TERM_CANDIDATES);
  // A result holds several candidate terms: its stems are read once.
  const stemCache = new Map<number, Set<string>>();
  const stemsAt = (index: number): Set<string> => {
    let stems = stemCache.get(index);
    if (stems === undefined) {
      const text = results[index]?.text ?? "";
      // In ASCII text the pattern's matches are the runs of letters, apostrophes and hyphens
      // that start at a letter.
      const words =
        asciiRuns(text, 4, true) ??
        Array.from(text.toLowerCase().matchAll(TRANSLATION_WORD), (m) => m[0]);
      stems = new Set(words.map((w) => w.slice(0, 4)));
      stemCache.set(index, stems);
    }
    return stems;
  };
  const warnings: { index: number; warning: string }[] = [];
  for (const [term, indexes] of candidates) {
    if (warnings.length >= DOCUMENT_TERM_WARNINGS) break;
    if (!shareStem(indexes, stemsAt, DOCUMENT_TERM_OCCURRENCES)) {
      warnings.push({
        index: indexes[indexes.length - 1]!,
        warning: documentTermWarningText(term),
      });
    }
  }
  return warnings;
}

export type Address = "informal" | "formal";

export interface FormalityMarkers {
  informal: readonly RegExp[];
  formal: readonly RegExp[];
}

/**
 * Second-person address of the reader, per target language (three-letter code). Capitalised
 * German Sie/Ihnen and Italian Lei count only inside a sentence, where they cannot be a
 * sentence-initial "they"/"she". Russian and Persian words must not touch another letter or mark.
 */
export const FORMALITY_MARKERS: Readonly<Record<string, FormalityMarkers>> = {
  deu: {
    informal: [/\b[Dd]u\b/, /\b[Dd]ich\b/, /\b[Dd]ir\b/, /\b[Dd]ein\w*\b/],
    formal: [/(?<=[^.!?…]\s)Sie\b/, /(?<=[^.!?…]\s)Ihnen\b/],
  },
  fra: {
    informal: [/\b[Tt]u\b/, /\b[Tt]oi\b/, /\b[Tt]es\b/],
    formal: [/\b[Vv]ous\b/],
  },
  spa: {
    informal: [
      /\b[Tt]ú\b/,
      /\bcontigo\b/,
      /\b[Tt]us?\b(?=\s)/,
      /\b(?:tienes|puedes|quieres|necesitas|debes|sabes|ponte|llámanos|escríbenos|visítanos)\b/i,
    ],
    formal: [/\b[Uu]sted(?:es)?\b/, /\b(?:póngase|llámenos|escríbanos|visítenos)\b/i],
  },
  ita: {
    informal: [/\b[Tt]u\b/, /\b[Tt]e\b/],
    formal: [/(?<=[^.!?…]\s)Lei\b/],
  },
  rus: {
    informal: [
      /(?<![\p{L}\p{M}])[Тт]ы(?![\p{L}\p{M}])/u,
      /(?<![\p{L}\p{M}])[Тт]ебя(?![\p{L}\p{M}])/u,
      /(?<![\p{L}\p{M}])[Тт]ебе(?![\p{L}\p{M}])/u,
    ],
    formal: [
      /(?<![\p{L}\p{M}])[Вв]ы(?![\p{L}\p{M}])/u,
      /(?<![\p{L}\p{M}])[Вв]ас(?![\p{L}\p{M}])/u,
      /(?<![\p{L}\p{M}])[Вв]ам(?![\p{L}\p{M}])/u,
    ],
  },
  tur: {
    informal: [/\b[Ss]en\b/, /\b[Ss]ana\b/, /\b[Ss]eni\b/, /\b[Ss]enin\b/],
    formal: [/\b[Ss]iz\b/, /\b[Ss]ize\b/, /\b[Ss]izi\b/, /\b[Ss]izin\b/],
  },
  fas: {
    informal: [
      /(?<![\p{L}\p{M}])تو را(?![\p{L}\p{M}])/u,
      /(?<![\p{L}\p{M}])به تو(?![\p{L}\p{M}])/u,
      /(?<![\p{L}\p{M}])توی(?![\p{L}\p{M}])/u,
    ],
    formal: [/(?<![\p{L}\p{M}])شما(?![\p{L}\p{M}])/u],
  },
};

/** Sources that address the reader, by source language; only English has one. */
const READER_ADDRESS: Readonly<Record<string, RegExp>> = {
  eng: /\b(?:you|your|yours|yourself|yourselves)\b/i,
};

function markersFor(lang3: string): FormalityMarkers | null {
  return Object.hasOwn(FORMALITY_MARKERS, lang3) ? FORMALITY_MARKERS[lang3]! : null;
}

// A marker made of a look-behind and a word ("(?<=[^.!?…]\s)Sie\b") is tried at every position
// of a text; the word it needs is looked for first.
const LOOKBEHIND_WORD = /^\(\?<=[^()]*\)([A-Za-z]+)\\b$/;
const requiredWords = new Map<RegExp, string | null>();

function markerIn(marker: RegExp, text: string): boolean {
  let word = requiredWords.get(marker);
  if (word === undefined) {
    const match = marker.flags.includes("i") ? null : LOOKBEHIND_WORD.exec(marker.source);
    word = match?.[1] ?? null;
    requiredWords.set(marker, word);
  }
  return (word === null || text.includes(word)) && marker.test(text);
}

/** How `text` addresses the reader in `lang3`; null when unknown, mixed or not addressed. */
export function addressOf(text: string, lang3: string): Address | null {
  const markers = markersFor(lang3);
  if (!markers) return null;
  const informal = markers.informal.some((re) => markerIn(re, text));
  const formal = markers.formal.some((re) => markerIn(re, text));
  if (informal === formal) return null;
  return informal ? "informal" : "formal";
}

/** What `formalityPass` reads and updates. */
export interface FormalityUnit {
  text: string;
  source?: string;
  candidates?: string[];
  warnings: string[];
  /** Locked units neither vote nor change. */
  locked: boolean;
}

const SWITCH_WARNINGS: Readonly<Record<Address, string>> = {
  formal: "this sentence switches to the informal address — the rest of the text is formal",
  informal: "this sentence switches to the formal address — the rest of the text is informal",
};

/**
 * Brings sentences that address the reader against the document's majority into line: a unit in
 * the minority takes its first candidate in the majority's address (its old text becomes the
 * first candidate), or else gets a warning. Updates those units in place.
 */
export function formalityPass(
  units: FormalityUnit[],
  targetLang3: string,
  sourceLang3: string,
): { majority: Address | null; changed: number[]; warned: number[] } {
  const changed: number[] = [];
  const warned: number[] = [];
  if (units.length < 2) return { majority: null, changed, warned };
  const hasMarkers = markersFor(targetLang3) !== null;
  const readerAddress = Object.hasOwn(READER_ADDRESS, sourceLang3)
    ? READER_ADDRESS[sourceLang3]
    : undefined;
  const registers = units.map((unit): Address | null => {
    if (unit.locked) return null;
    const address = addressOf(unit.text, targetLang3);
    if (address) return address;
    if (hasMarkers && unit.source && readerAddress?.test(unit.source)) return "formal";
    return null;
  });
  const formal = registers.filter((r) => r === "formal").length;
  const informal = registers.filter((r) => r === "informal").length;
  if (formal === 0 || informal === 0 || formal === informal) {
    return { majority: null, changed, warned };
  }
  const majority: Address = formal > informal ? "formal" : "informal";
  units.forEach((unit, index) => {
    if (registers[index] === null || registers[index] === majority) return;
    const candidates = unit.candidates ?? [];
    const pick = candidates.findIndex((c) => addressOf(c, targetLang3) === majority);
    if (pick >= 0) {
      const old = unit.text;
      unit.text = candidates[pick]!;
      unit.candidates = [old, ...candidates.filter((_, i) => i !== pick)];
      changed.push(index);
    } else {
      unit.warnings.push(SWITCH_WARNINGS[majority]);
      warned.push(index);
    }
  });
  return { majority, changed, warned };
}
