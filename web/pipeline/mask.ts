// Protected spans: glossary terms, links, addresses, acronyms, CamelCase words and inline code are
// swapped for placeholders before the engine sees a text, and put back into its draft afterwards.

import type { GlossaryEntry } from "./glossary-entry";

/** The placeholder for entity `n`. */
export function placeholder(n: number): string {
  return `ZXQTERM${n}ZXQ`;
}

/** Links, web addresses, e-mail addresses, acronyms, CamelCase words and inline code. */
export const ENTITY_PATTERN =
  /https?:\/\/\S+|www\.\S+|\S+@\S+\.\S+|\b[A-Z]{2,}[0-9]*\b|\b[A-Z][a-z]+[A-Z][A-Za-z]*\b|`[^`]+`/g;

/** A masked unit that is nothing but one placeholder and its final marks. */
export const PLACEHOLDER_ONLY = /^ZXQTERM\d{1,4}ZXQ[.!?\u2026\u3002\u06d4]*$/;

// The same without the e-mail address, which is tried from every character of every word and
// can only match where an "@" stands: for the texts without one.
const ENTITY_PATTERN_WITHOUT_ADDRESS = new RegExp(
  ENTITY_PATTERN.source.replace("|\\S+@\\S+\\.\\S+", ""),
  "g",
);

const PLACEHOLDER = /ZXQTERM(\d{1,4})ZXQ/g;
// Splitting at a capturing group keeps the placeholders at the odd positions of the result.
const PLACEHOLDER_SPLIT = /(ZXQTERM\d{1,4}ZXQ)/;

export interface MaskResult {
  /** The text the engine sees. */
  masked: string;
  /** Entity n is what placeholder n stands for. */
  entities: string[];
}

export interface CompiledTerm {
  matcher: RegExp;
  translation: string;
}

const SCRIPT_CLASSES = [
  "Latin",
  "Cyrillic",
  "Greek",
  "Arabic",
  "Hebrew",
  "Hangul",
  "Devanagari",
  "Armenian",
  "Georgian",
  "Ethiopic",
].map((script) => ({
  property: `\\p{Script=${script}}`,
  test: new RegExp(`\\p{Script=${script}}`, "u"),
}));

/**
 * The script whose letters must not touch a term, as a property escape; null when the term may
 * match anywhere (inside words too).
 */
export function termScriptClass(term: string): string | null {
  for (const script of SCRIPT_CLASSES) if (script.test.test(term)) return script.property;
  if (/\p{Script=Han}/u.test(term) && !/[\p{Script=Hiragana}\p{Script=Katakana}]/u.test(term)) {
    return "\\p{Script=Han}";
  }
  return null;
}

// Only syntax characters: under the u flag an escaped "-" or "#" is itself a syntax error.
export function escapeRegExp(text: string): string {
  return text.replace(/[\\^$.*+?()[\]{}|/]/g, (c) => `\\${c}`);
}

function compileTerm(entry: GlossaryEntry): CompiledTerm {
  const escaped = escapeRegExp(entry.term.trim());
  const script = termScriptClass(entry.term);
  const source =
    script === null ? escaped : `(?<![${script}\\p{N}])${escaped}(?![${script}\\p{N}])`;
  return {
    matcher: new RegExp(source, entry.caseSensitive === true ? "gu" : "giu"),
    translation: entry.translation,
  };
}

interface CacheSlot {
  // What the list held when it was compiled: a list changed in place is compiled again.
  snapshot: readonly (readonly [GlossaryEntry, string, unknown, unknown])[];
  compiled: CompiledTerm[];
}

const compiledGlossaries = new WeakMap<readonly GlossaryEntry[], CacheSlot>();

function snapshotOf(glossary: readonly GlossaryEntry[]): CacheSlot["snapshot"] {
  return glossary.map((e) => [e, e.term, e.translation, e.caseSensitive] as const);
}

function sameSnapshot(a: CacheSlot["snapshot"], b: CacheSlot["snapshot"]): boolean {
  return a.length === b.length && a.every((row, i) => row.every((v, j) => v === b[i]![j]));
}

/**
 * The glossary's usable entries as matchers, longest term first (ties keep list order). Cached
 * per list object.
 */
export function compileGlossary(glossary: readonly GlossaryEntry[]): CompiledTerm[] {
  const snapshot = snapshotOf(glossary);
  const cached = compiledGlossaries.get(glossary);
  if (cached && sameSnapshot(cached.snapshot, snapshot)) return cached.compiled;
  const compiled = glossary
    .filter((e) => typeof e.term === "string" && e.term.trim() !== "")
    .filter((e) => typeof e.translation === "string")
    .map((entry, order) => ({ entry, order }))
    .sort((a, b) => b.entry.term.length - a.entry.term.length || a.order - b.order)
    .map(({ entry }) => compileTerm(entry));
  compiledGlossaries.set(glossary, { snapshot, compiled });
  return compiled;
}

/**
 * Masks glossary terms (their entity is the fixed translation), then every `ENTITY_PATTERN`
 * match (its entity is the matched text). A link or address that holds a glossary term keeps the
 * term's source wording: its entity is the original text, never a placeholder.
 */
export function maskText(text: string, glossary?: readonly GlossaryEntry[]): MaskResult {
  const entities: string[] = [];
  // The source text behind each glossary placeholder.
  const originals = new Map<number, string>();
  let masked = text;
  if (glossary && glossary.length > 0) {
    for (const term of compileGlossary(glossary)) {
      masked = masked
        .split(PLACEHOLDER_SPLIT)
        .map((piece, i) =>
          i % 2 === 1
            ? piece
            : piece.replace(term.matcher, (match) => {
                originals.set(entities.length, match);
                entities.push(term.translation);
                return placeholder(entities.length - 1);
              }),
        )
        .join("");
    }
  }
  const entityPattern = masked.includes("@") ? ENTITY_PATTERN : ENTITY_PATTERN_WITHOUT_ADDRESS;
  masked = masked.replace(entityPattern, (match) => {
    const original = match.replace(PLACEHOLDER, (p, n: string) => originals.get(Number(n)) ?? p);
    entities.push(original);
    return placeholder(entities.length - 1);
  });
  return { masked, entities };
}

const MANGLED = /[Zz]\s?[Xx]\s?[Qq]\s?[A-Za-z]{0,8}?\s?(\d{1,4})\s?[Zz]\s?[Xx]\s?[Qq]/g;
// Two or more: a placeholder alone is already whole, and the run after a "ZXQ" is taken whole,
// so leaving single ones out changes no other match.
const FUSED = /ZXQ((?:TERM\d{1,4}ZXQ){2,})/g;
const REPEATED = /(ZXQTERM(\d{1,4})ZXQ)(?:\s*ZXQTERM\2ZXQ)+/g;
const MASKED_END = /ZXQTERM(\d{1,4})ZXQ\s*([.。!?！？])\s*$/;
const DRAFT_END = /[.。!?！？…؟]\s*$/;
const LEFTOVER = /(?:[Tt][Ee][Rr][Mm]\d{1,4})?\s?[Zz][Xx][Qq](?:\s?[Tt][Ee][Rr][Mm]\d{0,4})?/g;
const BARE_TERM = /TERM\d{1,4}/g;

/**
 * Restores the entities in an engine draft, first repairing placeholders the engine spaced out,
 * fused, doubled or moved a final mark behind; leftover fragments are deleted and a placeholder
 * without an entity becomes empty.
 */
export function unmaskText(draft: string, entities: readonly string[], masked?: string): string {
  if (entities.length === 0) return draft;
  let text = draft.replace(MANGLED, (_m, n: string) => placeholder(Number(n)));
  text = text.replace(FUSED, (_m, run: string) =>
    run.replace(/TERM(\d{1,4})ZXQ/g, (_t, n: string) => `ZXQTERM${n}ZXQ`),
  );
  text = text.replace(REPEATED, (_m, first: string) => first);

  const maskedEnd = masked === undefined ? null : MASKED_END.exec(masked);
  if (maskedEnd && DRAFT_END.test(text)) {
    // The engine moved the sentence's final mark from behind the last placeholder to the end.
    const [, n, mark] = maskedEnd;
    const stray = new RegExp(`(ZXQTERM${n}ZXQ)(\\s*)${escapeRegExp(mark!)}(?=\\s*\\S)`, "g");
    text = text.replace(stray, (_m, p: string, space: string) => p + space);
  }

  const hadMarker = /zxq/i.test(draft);
  text = text
    .split(PLACEHOLDER_SPLIT)
    .map((piece, i) => {
      if (i % 2 === 1) return piece;
      const cleaned = piece.replace(LEFTOVER, "");
      return hadMarker ? cleaned.replace(BARE_TERM, "") : cleaned;
    })
    .join("");
  return text.replace(PLACEHOLDER, (_m, n: string) => entities[Number(n)] ?? "");
}
