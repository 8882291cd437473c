// Sentence splitting, and the units the pipeline translates: short sentences merged into the
// sentence they continue, long ones cut at semicolons or at a fixed length.

import { scriptOf } from "./languages";

const words = (list: string): readonly string[] => list.split(" ");

/** Abbreviations after which a full stop does not end a sentence (lower case, last dot removed). */
export const ABBREVIATIONS: readonly string[] = words(
  "a.m p.m e.g i.e etc vs mr mrs ms dr prof st no fig al inc ltd co jr sr approx dept gov sec min",
);

/** Titles, which always belong to the name that follows them. */
export const TITLE_ABBREVIATIONS: readonly string[] = words(
  "mr mrs ms dr prof st jr sr fr rev hon sgt capt lt col gen",
);

/** Words that open a sentence continuing the one before it, by the first three letters of a
 * FLORES code; languages without a row use the `eng` row. */
export const MERGE_WORDS: Readonly<Record<string, readonly string[]>> = {
  eng: words("it this that these those he she they but so and or also"),
  arb: words("وهذا وهذه وهو وهي ولكن كما وذلك بل ثم"),
  fas: words("این آن او اما ولی همچنین پس یعنی"),
  spa: words("esto eso él ella pero también así"),
  fra: words("cela ceci il elle mais aussi donc"),
};

/** The longest unit, in characters with the joining space, that merging may build. */
export const MERGE_LIMIT = 200;

/** The text that rejoins clause units, by the first three letters of the target's FLORES code. */
export const SEMICOLON_JOINERS: Readonly<Record<string, string>> = {
  fas: "؛ ",
  arb: "؛ ",
  zho: "；",
  jpn: "；",
};
const DEFAULT_SEMICOLON_JOINER = "; ";

/** One piece of text that the pipeline translates on its own. */
export interface PipelineUnit {
  /** Index of its paragraph, from 0. */
  para: number;
  /** The text that will be translated as one piece. */
  sentence: string;
  /** True when this clause ended at a semicolon and the next unit continues the same sentence. */
  semi: boolean;
  /**
   * Present when the unit ends a line that another line of its paragraph follows: the line break
   * as typed, with the next line's indentation (such as "\n", "\r\n" or "\n\t").
   */
  lineBreak?: string;
  /** Present on the first unit of a paragraph after the first one: its first line's indentation. */
  indent?: string;
}

const ABBREVIATION_SET: ReadonlySet<string> = new Set(ABBREVIATIONS);
const TITLE_SET: ReadonlySet<string> = new Set(TITLE_ABBREVIATIONS);

// Sentence ends followed by white space; CJK ends, which need none; line breaks.
const SENTENCE_BREAK = /(?<=[.!?…؟؛])\s+|(?<=[。！？])|\n+/;
// A full stop with no space after it ("world!Next"): lower case before, upper case or an
// opening quote after. A straight quote followed by white space or the end closes the sentence
// it follows ('He said "yes." Then'), so it must not be torn off that sentence.
const GLUED_BREAK = /(?<=[\p{Ll}\p{M}"'’”)\]][.!?…])(?=[\p{Lu}“(]|["'](?!\s|$))/u;
const LAST_WORD = /([\p{L}][\p{L}.]*)\.?\s*$/u;
const INITIALS = /^(?:[\p{L}]\.)*[\p{L}]$/u;
// No sentence end and no line break anywhere but in the final run of marks.
const ONE_SENTENCE = /^[^.!?…؟؛。！？\n]*[.!?…؟؛。！？]*\s*$/u;
// A piece that looks like the start of a new sentence.
const SENTENCE_START = /^[\p{Lu}"'“(¡¿]/u;
const NEW_SENTENCE_MIN_LENGTH = 12;

function lastWord(sentence: string): string | null {
  // The word can only lie after the last white space before the end: matching there alone
  // gives the same word without trying every earlier position of a long sentence.
  let from = sentence.trimEnd().length;
  while (from > 0 && !/\s/.test(sentence[from - 1]!)) from--;
  const match = LAST_WORD.exec(sentence.slice(from));
  if (match?.[1] === undefined) return null;
  const word = match[1].toLowerCase();
  return word.endsWith(".") ? word.slice(0, -1) : word;
}

function endsWithTitle(sentence: string): boolean {
  const word = lastWord(sentence);
  return word !== null && TITLE_SET.has(word);
}

function endsWithAbbreviation(sentence: string): boolean {
  const word = lastWord(sentence);
  if (word === null) return false;
  if (ABBREVIATION_SET.has(word)) return true;
  // Initials such as "U.S" or a single letter.
  return INITIALS.test(word) && word.replace(/\./g, "").length <= 3;
}

/**
 * The trimmed, non-empty sentences of a text. Splits at sentence ends followed by white space,
 * after CJK sentence ends, at line breaks and at a sentence end glued to the next sentence, then
 * rejoins pieces that follow an abbreviation unless the piece clearly starts a new sentence.
 */
export function splitSentences(text: string, flores?: string): string[] {
  // Most units are one sentence: without a sentence end or line break before the final marks
  // there is nothing to split at.
  if (ONE_SENTENCE.test(text)) {
    const trimmed = text.trim();
    return trimmed === "" ? [] : [trimmed];
  }
  const ordinals = flores !== undefined && writesOrdinalStops(flores);
  const pieces: string[] = [];
  // A line break always ends a sentence, whatever stands before it.
  for (const line of text.split(/\n+/)) {
    const linePieces = line
      .split(SENTENCE_BREAK)
      .flatMap((piece) => piece.split(GLUED_BREAK))
      .map((piece) => piece.trim())
      .filter((piece) => piece !== "");
    linePieces.forEach((piece, i) => {
      // "am 3. Mai", "im 3. Stock": the full stop marks the number as an ordinal.
      // "1. Open the lid.": a line's item number is no sentence either.
      const numbered = i === 1 && ITEM_NUMBER.test(linePieces[0]!);
      const ordinal = i > 0 && ordinals && ORDINAL_END.test(linePieces[i - 1]!);
      if ((numbered || ordinal) && /^\p{L}/u.test(piece)) {
        pieces[pieces.length - 1] += ` ${piece}`;
      } else {
        pieces.push(piece);
      }
    });
  }

  const sentences: string[] = [];
  for (const piece of pieces) {
    const previous = sentences[sentences.length - 1];
    if (previous !== undefined && endsWithAbbreviation(previous)) {
      const startsAnew =
        !endsWithTitle(previous) &&
        SENTENCE_START.test(piece) &&
        piece.length >= NEW_SENTENCE_MIN_LENGTH;
      if (!startsAnew) {
        sentences[sentences.length - 1] = `${previous} ${piece}`;
        continue;
      }
    }
    sentences.push(piece);
  }
  return sentences;
}

// Languages that write an ordinal number with a full stop ("am 3. Mai", "3. kerros"), by the
// first three letters of a FLORES code.
const ORDINAL_STOP_LANGUAGES: ReadonlySet<string> = new Set(
  words("deu dan nob nno nor fin ces slk slv hrv srp bos hun tur isl est lav"),
);
// A piece that ends in a number of one to three digits and a full stop.
const ORDINAL_END = /(?<![\p{L}\p{N}.,])\d{1,3}\.$/u;
// A list item's number at the start of a line.
const ITEM_NUMBER = /^\d{1,3}\.$/;

/** Whether the language writes ordinal numbers with a full stop after the digits. */
export function writesOrdinalStops(flores: string): boolean {
  return ORDINAL_STOP_LANGUAGES.has(flores.slice(0, 3));
}

const CLOSING_MARK = /[.!?…؟。！？]$/;

const mergeWordSets = new Map<string, ReadonlySet<string>>();

// Asked for once per paragraph: the set is built once per language.
function mergeWordsFor(sourceFlores: string): ReadonlySet<string> {
  const prefix = sourceFlores.slice(0, 3);
  // Languages without a row share the English one.
  const key = Object.hasOwn(MERGE_WORDS, prefix) ? prefix : "eng";
  let set = mergeWordSets.get(key);
  if (set === undefined) {
    set = new Set(MERGE_WORDS[key]);
    mergeWordSets.set(key, set);
  }
  return set;
}

/**
 * The sentences of a paragraph with short fragments (headings, list lines, short sentences that
 * open with a continuation word) appended to the unit before them, up to `MERGE_LIMIT`.
 */
function mergeShortSentences(paragraph: string, sourceFlores: string): string[] {
  const mergeWords = mergeWordsFor(sourceFlores);
  const units: string[] = [];
  for (const sentence of splitSentences(paragraph, sourceFlores)) {
    // Lower-cased without a locale: a Turkish host locale would turn "It" into "ıt".
    const firstWord = (sentence.split(/\s/, 1)[0] ?? "").toLowerCase().replace(/\P{L}/gu, "");
    const continues = mergeWords.has(firstWord);
    const short = sentence.length < 18 || (continues && sentence.length < 40);
    const closes = CLOSING_MARK.test(sentence) && !continues;
    const last = units[units.length - 1];
    if (
      last !== undefined &&
      short &&
      !closes &&
      last.length + 1 + sentence.length <= MERGE_LIMIT
    ) {
      units[units.length - 1] = `${last} ${sentence}`;
    } else {
      units.push(sentence);
    }
  }
  return units;
}

const CHUNK_PLAIN_MAX = 140;
const CHUNK_MAX = 500;
const CUT_AT = 400;
const CUT_MIN = 100;
const CLAUSE_BREAK = /\s*[;؛；]\s+/;

function isHighSurrogate(code: number): boolean {
  return code >= 0xd800 && code <= 0xdbff;
}

function isLowSurrogate(code: number): boolean {
  return code >= 0xdc00 && code <= 0xdfff;
}

// Scripts written without spaces between words: a text in them may be cut between any two of
// their characters.
const UNSPACED =
  /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}\p{Script=Thai}\p{Script=Lao}\p{Script=Khmer}\p{Script=Myanmar}\u3000-\u303F\uFF00-\uFFEF]/u;

function charBefore(text: string, at: number): string {
  const start = isLowSurrogate(text.charCodeAt(at - 1)) && at >= 2 ? at - 2 : at - 1;
  return String.fromCodePoint(text.codePointAt(start) ?? 0);
}

// Characters of words, numbers, links, addresses and keys.
const WORDISH = /[\p{L}\p{N}\p{M}\p{Pc}\p{Pd}!#$%&'()*+,./:;=?@[\]^`{|}~]/u;

/**
 * Whether a text may be cut before position `at`: at white space, beside a character of a script
 * written without spaces, or anywhere not between two characters of a word, a link or an address
 * (whose halves the engine would then see apart, a link's second half unmasked).
 */
function mayCutAt(rest: string, at: number): boolean {
  if (at <= 0 || at >= rest.length) return false;
  // Never between the halves of a surrogate pair: they would come back as U+FFFD.
  if (isHighSurrogate(rest.charCodeAt(at - 1)) && isLowSurrogate(rest.charCodeAt(at))) return false;
  const before = charBefore(rest, at);
  const after = String.fromCodePoint(rest.codePointAt(at) ?? 0);
  if (/\s/u.test(before) || /\s/u.test(after)) return true;
  if (UNSPACED.test(before) || UNSPACED.test(after)) return true;
  return !WORDISH.test(before) || !WORDISH.test(after);
}

/**
 * Where to cut a long text: the last space at or before 400 when it is at 100 or later; else the
 * last point from 400 down to 100 where a text may be cut; else the first one after 400; else the
 * last one before 100. None at all (one long word, link or key): the text's length, so that it stays
 * whole.
 */
function cutPoint(rest: string): number {
  const space = rest.lastIndexOf(" ", CUT_AT);
  if (space >= CUT_MIN) return space;
  for (let at = CUT_AT; at >= CUT_MIN; at--) if (mayCutAt(rest, at)) return at;
  for (let at = CUT_AT + 1; at < rest.length; at++) if (mayCutAt(rest, at)) return at;
  for (let at = CUT_MIN - 1; at > 0; at--) if (mayCutAt(rest, at)) return at;
  return rest.length;
}

/** A sentence as pieces the engine can take: clauses at semicolons, or fixed-length cuts. */
function chunkSentence(sentence: string): { text: string; semi: boolean }[] {
  if (sentence.length <= CHUNK_PLAIN_MAX) return [{ text: sentence, semi: false }];

  const clauses = sentence
    .split(CLAUSE_BREAK)
    .map((part) => part.trim())
    .filter((part) => part !== "");
  if (clauses.length >= 2) {
    return clauses.map((text, i) => ({ text, semi: i < clauses.length - 1 }));
  }

  if (sentence.length <= CHUNK_MAX) return [{ text: sentence, semi: false }];

  const chunks: { text: string; semi: boolean }[] = [];
  let rest = sentence;
  while (rest.length > CHUNK_MAX) {
    const cut = cutPoint(rest);
    if (cut >= rest.length) break;
    chunks.push({ text: rest.slice(0, cut).trim(), semi: false });
    rest = rest.slice(cut).trim();
  }
  if (rest !== "") chunks.push({ text: rest, semi: false });
  return chunks;
}

/** The paragraphs of a text: cut at every run of two or more "\n" ("\r\n\r\n" is no break). */
export function splitParagraphs(text: string): string[] {
  return text.split(/\n{2,}/);
}

/** A paragraph's line with content, the white space before its content and the break before it. */
interface Line {
  text: string;
  /** Spaces and tabs before the line's content. */
  indent: string;
  /**
   * What stands between the previous line's content and this line's: its line break (with a
   * carriage return), any line of white space, then this line's indentation. Empty for the first.
   */
  breakBefore: string;
}

/** Leading white space, read without a pattern (a long run of blanks costs no backtracking). */
function leadingBlanks(text: string): string {
  return text.slice(0, text.length - text.trimStart().length);
}

/** The lines of a paragraph that hold something, each with the break before it. */
function linesOf(paragraph: string): Line[] {
  const lines: Line[] = [];
  let pending = "";
  for (const raw of paragraph.split("\n")) {
    const content = raw.trim();
    if (content === "") {
      // A line of white space belongs to the break around it.
      if (lines.length > 0) pending += `${raw}\n`;
      continue;
    }
    const indent = leadingBlanks(raw);
    const breakBefore = lines.length === 0 ? "" : `${pending}${indent}`;
    lines.push({ text: raw, indent, breakBefore });
    pending = raw.endsWith("\r") ? "\r\n" : "\n";
  }
  return lines;
}

/**
 * The units of a whole, trimmed input: paragraphs at runs of two or more "\n", each split into
 * lines, each line into merged sentences and then into chunks. Lines are kept apart (a list's
 * items and a letter's salutation stay on their own lines): the last unit of a line that another
 * line of its paragraph follows carries the line break, the first unit of a later paragraph its
 * indentation. A paragraph of white space yields no unit but keeps its index.
 */
export function segmentText(text: string, sourceFlores: string): PipelineUnit[] {
  const units: PipelineUnit[] = [];
  splitParagraphs(text).forEach((paragraph, para) => {
    let last: PipelineUnit | undefined;
    for (const line of linesOf(paragraph)) {
      let first = true;
      for (const merged of mergeShortSentences(line.text, sourceFlores)) {
        for (const chunk of chunkSentence(merged)) {
          const unit: PipelineUnit = { para, sentence: chunk.text, semi: chunk.semi };
          if (first && last === undefined && para > 0 && line.indent !== "") {
            unit.indent = line.indent.replace(/[\r\n]/g, "");
          } else if (first && last !== undefined) {
            last.lineBreak = line.breakBefore;
          }
          first = false;
          units.push(unit);
          last = unit;
        }
      }
    }
  });
  return units;
}

/** The text that rejoins clause units of a sentence in the target language. */
export function semicolonJoiner(targetFlores: string): string {
  return SEMICOLON_JOINERS[targetFlores.slice(0, 3)] ?? DEFAULT_SEMICOLON_JOINER;
}

// Chinese and Japanese run sentences on without a space. Thai, Lao, Khmer and Burmese, though
// written without spaces between words, do mark the end of a sentence with one.
const RUN_ON_SCRIPTS: ReadonlySet<string> = new Set(["Hans", "Hant", "Jpan"]);
// Ideographs, kana and full-width punctuation at the end of a sentence.
const ENDS_FULL_WIDTH = /[\u3000-\u30FF\u3400-\u4DBF\u4E00-\u9FFF\uF900-\uFAFF\uFF00-\uFFEF]$/u;

/**
 * What goes between two sentences of one paragraph in the target language: one space, or nothing
 * in Chinese and Japanese after a sentence that ends in their own script or punctuation (one
 * that ends in a Latin word or number keeps the space, so two words do not run together).
 */
export function sentenceSeparator(previous: string, targetFlores: string): string {
  return RUN_ON_SCRIPTS.has(scriptOf(targetFlores)) && ENDS_FULL_WIDTH.test(previous) ? "" : " ";
}
