// Protected spans: glossary terms, links, addresses, acronyms, CamelCase words and inline code are
// swapped for placeholders before the engine sees a text, and put back into its draft afterwards.

import type { GlossaryEntry } from "./glossary-entry";
import { finalRunStart } from "./text-ends";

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

// Hyphens that join two parts of one word ("e-mail"): a term never matches one part alone.
const JOINING_HYPHENS = "\\-\\u2010\\u2011";

function compileTerm(entry: GlossaryEntry): CompiledTerm {
  const escaped = escapeRegExp(entry.term.trim());
  const script = termScriptClass(entry.term);
  const word = `[${script}\\p{N}]`;
  const hyphen = `[${JOINING_HYPHENS}]`;
  const source =
    script === null
      ? escaped
      : `(?<!${word})(?<!${word}${hyphen})${escaped}(?!${word})(?!${hyphen}${word})`;
  return {
    matcher: new RegExp(source, entry.caseSensitive === true ? "gu" : "giu"),
    translation: entry.translation,
  };
}

/**
 * A glossary ready for masking: its usable entries in list order, and an index
 * from the case-folded first characters of each term to its entries, so that a text is tried
 * only against the terms that can stand in it. A term's pattern is built the first time a text
 * may hold it: building the patterns of a large glossary up front costs more than a run.
 */
export interface CompiledGlossary {
  entries: GlossaryEntry[];
  /**
   * By length n from 1 to `PREFIX`: the first n UTF-16 units of each folded term (all of them,
   * for a term shorter than `PREFIX`), packed into a number by `unitsKey` → positions in
   * `entries`.
   */
  byPrefix: Map<number, number[]>[];
  /** Each term of `entries`, trimmed and folded whole. */
  folded: string[];
  /** The patterns built so far, by position. */
  matchers: (CompiledTerm | undefined)[];
}

// Long enough that few terms share a key, short enough for the text's every position to be
// looked up cheaply; three 16-bit units pack into one exact number.
const PREFIX = 3;

// Two characters the patterns' case folding takes as one, but the round trip through upper and
// lower case keeps apart.
const FOLD_EXCEPTIONS = new Map([
  ["\u1fd3", "\u0390"],
  ["\u1fe3", "\u03b0"],
]);

const foldCache = new Map<string, string>();

/**
 * One character (code point) case-folded so that any two characters a case-insensitive Unicode
 * pattern takes as equal fold to the same text. It may also join some that the pattern keeps
 * apart (dotless i with i), which only lets a term be tried where it then does not match.
 */
function foldChar(c: string): string {
  if (c.length === 1 && c < "\u0080") return c >= "A" && c <= "Z" ? c.toLowerCase() : c;
  let folded = foldCache.get(c);
  if (folded === undefined) {
    const upper = c.toUpperCase();
    const round = [...upper].length === 1 ? upper.toLowerCase() : "";
    const lower = c.toLowerCase();
    folded =
      FOLD_EXCEPTIONS.get(c) ??
      ([...round].length === 1 ? round : [...lower].length === 1 ? lower : c);
    foldCache.set(c, folded);
  }
  return folded;
}

const ASCII = /^[\x00-\x7f]*$/;

/** A text folded character by character; it has as many characters (code points) as the text. */
function foldText(text: string): string {
  if (ASCII.test(text)) return text.toLowerCase();
  let folded = "";
  for (const c of text) folded += foldChar(c);
  return folded;
}

/** `n` UTF-16 units of `text` from `at` as one number (a key of one length's map). */
function unitsKey(text: string, at: number, n: number): number {
  let key = 0;
  for (let i = 0; i < n; i++) key = key * 0x10000 + text.charCodeAt(at + i);
  return key;
}

/**
 * The positions in `entries` of the terms that may match in `text`: those whose folded text
 * stands at some position of the folded text, found through the key at that position. A match
 * folds to its term's folded text character for character, so no term left out could match. Keys
 * are made of UTF-16 units rather than characters: a unit in the middle of a character only adds
 * a look-up.
 */
function candidates(glossary: CompiledGlossary, text: string): number[] {
  const folded = foldText(text);
  const found = new Set<number>();
  for (let at = 0; at < folded.length; at++) {
    // The keys of lengths 1 to PREFIX at this position, each the one before and the next unit.
    let key = 0;
    for (let n = 1; n <= PREFIX && at + n <= folded.length; n++) {
      key = key * 0x10000 + folded.charCodeAt(at + n - 1);
      const keys = glossary.byPrefix[n - 1]!;
      if (keys.size === 0) continue;
      const hits = keys.get(key);
      if (!hits) continue;
      for (const h of hits) {
        if (!found.has(h) && folded.startsWith(glossary.folded[h]!, at)) found.add(h);
      }
    }
  }
  return [...found];
}

function matcherAt(glossary: CompiledGlossary, i: number): CompiledTerm {
  return (glossary.matchers[i] ??= compileTerm(glossary.entries[i]!));
}

// The glossaries compiled lately, newest first, each with what its entries held (term,
// translation and case flag of each, by value): a run's list, read afresh from the store, reuses
// one while it holds the same, and a list changed in place is compiled again. A few are kept, so
// that views running with different glossaries in turn do not rebuild each time.
const RECENT = 4;
const recent: { snapshot: unknown[]; compiled: CompiledGlossary }[] = [];

function snapshotOf(glossary: readonly GlossaryEntry[]): unknown[] {
  const snapshot: unknown[] = [];
  for (const e of glossary) snapshot.push(e.term, e.translation, e.caseSensitive);
  return snapshot;
}

function holdsSnapshot(glossary: readonly GlossaryEntry[], snapshot: unknown[]): boolean {
  if (snapshot.length !== glossary.length * 3) return false;
  for (let i = 0; i < glossary.length; i++) {
    const e = glossary[i]!;
    const at = i * 3;
    if (
      snapshot[at] !== e.term ||
      snapshot[at + 1] !== e.translation ||
      snapshot[at + 2] !== e.caseSensitive
    ) {
      return false;
    }
  }
  return true;
}

/**
 * The glossary's usable entries, in list order, with their index; one compiled lately is
 * reused while a list holds the same terms.
 */
export function compileGlossary(glossary: readonly GlossaryEntry[]): CompiledGlossary {
  const at = recent.findIndex((slot) => holdsSnapshot(glossary, slot.snapshot));
  if (at >= 0) {
    const [slot] = recent.splice(at, 1);
    recent.unshift(slot!);
    return slot!.compiled;
  }
  const entries = glossary.filter(
    (e) => typeof e.term === "string" && e.term.trim() !== "" && typeof e.translation === "string",
  );
  const byPrefix = Array.from({ length: PREFIX }, () => new Map<number, number[]>());
  const folded: string[] = [];
  entries.forEach((entry, i) => {
    const term = foldText(entry.term.trim());
    folded.push(term);
    const n = Math.min(PREFIX, term.length);
    const keys = byPrefix[n - 1]!;
    const key = unitsKey(term, 0, n);
    const list = keys.get(key);
    if (list) list.push(i);
    else keys.set(key, [i]);
  });
  const compiled: CompiledGlossary = { entries, byPrefix, folded, matchers: [] };
  recent.unshift({ snapshot: snapshotOf(glossary), compiled });
  recent.length = Math.min(recent.length, RECENT);
  return compiled;
}

/**
 * Masks glossary terms (their entity is the fixed translation), then every `ENTITY_PATTERN`
 * match (its entity is the matched text). A link or address that holds a glossary term keeps the
 * term's source wording: its entity is the original text, never a placeholder.
 */
export function maskText(
  text: string,
  glossary?: readonly GlossaryEntry[] | CompiledGlossary,
): MaskResult {
  const entities: string[] = [];
  // The source text behind each glossary placeholder.
  const originals = new Map<number, string>();
  let masked = text;
  const compiled = !glossary || "byPrefix" in glossary ? glossary : compileGlossary(glossary);
  if (compiled && compiled.entries.length > 0) {
    // Text that already looks like a placeholder is split as one, and a term may then match in
    // the pieces around it; such a text is tried against every term.
    const tried = /zxq/i.test(text)
      ? compiled.entries.map((_, i) => i)
      : candidates(compiled, text);
    // Longest term first; of two as long, the one earlier in the list.
    const { entries } = compiled;
    tried.sort((a, b) => entries[b]!.term.length - entries[a]!.term.length || a - b);
    for (const term of tried.map((i) => matcherAt(compiled, i))) {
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
  masked = masked.replace(entityPattern, (found) => {
    // The sentence's punctuation around a link or an address stays the sentence's.
    const code = found.startsWith("`");
    const start = code ? 0 : addressStart(found);
    const end = code ? found.length : start + linkEnd(found.slice(start));
    const match = found.slice(start, end);
    const original = match.replace(PLACEHOLDER, (p, n: string) => originals.get(Number(n)) ?? p);
    entities.push(original);
    return found.slice(0, start) + placeholder(entities.length - 1) + found.slice(end);
  });
  return { masked, entities };
}

// What may follow a link or an address as the sentence's own: punctuation, closing brackets and
// quotes.
const TRAILING_PUNCTUATION = `.,;:!?…)]}"'”’»。，；：！？）」』`;

/**
 * Where a link or an address matched up to the next white space really ends: before the
 * punctuation, brackets and quotes that close the sentence around it. A closing bracket that
 * the link itself opened stays (a wiki link ending "(disambiguation)"). Never empty.
 */
function linkEnd(match: string): number {
  let end = match.length;
  while (end > 1 && TRAILING_PUNCTUATION.includes(match[end - 1]!)) {
    const c = match[end - 1]!;
    const open = c === ")" ? "(" : c === "]" ? "[" : c === "}" ? "{" : null;
    if (open !== null) {
      const body = match.slice(0, end);
      if (body.split(open).length > body.split(c).length - 1) break;
    }
    end--;
  }
  return end;
}

// What may open a sentence's bracket or quote right before an address ("(bob@example.org)").
const LEADING_PUNCTUATION = `("'“‘«[<¿¡`;

/** Where an address matched from the white space before it really starts. */
function addressStart(match: string): number {
  if (/^(?:https?:\/\/|www\.)/.test(match)) return 0;
  let start = 0;
  while (start < match.length - 1 && LEADING_PUNCTUATION.includes(match[start]!)) start++;
  return start;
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
  // The masked text holds each placeholder once; the engine may have repeated one elsewhere.
  if (masked !== undefined) text = placedOnce(text);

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
  if (masked !== undefined) text = withDroppedPutBack(text, masked);
  return text.replace(PLACEHOLDER, (_m, n: string) => entities[Number(n)] ?? "");
}

/** The text with every placeholder after the first of its number removed. */
function placedOnce(text: string): string {
  const seen = new Set<string>();
  return text.replace(/\s?(ZXQTERM(\d{1,4})ZXQ)/g, (whole, p: string, n: string) => {
    if (!seen.has(n)) {
      seen.add(n);
      return whole;
    }
    return "";
  });
}

// The final marks of a sentence, with the closing quotes and brackets after them.
const SENTENCE_END = `.!?…。！？؟"'”’»)]`;

/**
 * A link, an address or a term that the engine dropped from its draft is put back, at the end of
 * the sentence (before its final marks), in the order the masked text had them: the draft
 * reads less well, but loses nothing.
 */
function withDroppedPutBack(text: string, masked: string): string {
  const present = new Set([...text.matchAll(PLACEHOLDER)].map((m) => m[1]));
  const dropped = [...masked.matchAll(PLACEHOLDER)]
    .map((m) => m[1]!)
    .filter((n, i, all) => !present.has(n) && all.indexOf(n) === i);
  if (dropped.length === 0) return text;
  const spans = dropped.map((n) => placeholder(Number(n))).join(" ");
  const end = finalRunStart(text, SENTENCE_END, true);
  const body = text.slice(0, end).trimEnd();
  return `${body}${body === "" ? "" : " "}${spans}${text.slice(end).trimStart()}`;
}
