// Draft clean-up: repairs for the ways the on-device model goes wrong (loops,
// echoed clauses, doubled halves, labels padded into sentences, restated
// tails). Every function is a pure text-to-text function that returns its
// input unchanged unless its conditions hold, so each can run on every draft.
// Drafts may still hold masking placeholders; they are ordinary words here.

import { looksLooped, stemSet } from "./checks";
import { splitSentences } from "./segment";
import { withoutFinalRun } from "./text-ends";

// ---------------------------------------------------------------------------
// Word tables

// prettier-ignore
export const CONJUNCTIONS: readonly string[] = [
  "y", "e", "and", "und", "et", "o", "ou", "i", "va", "og", "en", "ve",
];

/** Words a restatement may open with ("In fact ...", "De hecho ..."). */
// prettier-ignore
export const FILLER_WORDS: readonly string[] = [
  "the", "a", "an", "in", "fact", "indeed", "actually", "so", "thus", "and", "but", "that", "it",
  "is", "this", "also", "then", "here", "الواقع", "أن", "ان", "في", "الحقيقة", "درواقع", "واقع",
  "که", "در", "на", "самом", "деле", "и", "это", "что", "de", "hecho", "en", "el", "la", "los",
  "las", "y", "que", "du", "des", "le", "les", "et", "fait", "der", "die", "das", "und",
  "tatsächlich",
];

/** Stems of auxiliaries and linking words that a restated tail may add. */
// prettier-ignore
export const RESTATE_STEMS: readonly string[] = [
  "ser", "sera", "esta", "sido", "sein", "wird", "wurd", "sont", "etre", "been", "will", "shal",
  "have", "had", "was", "were", "that", "whic", "also", "then",
];

/** Words a label translation must not end with ("Ajustes de"). */
// prettier-ignore
export const TRAILING_FUNCTION_WORDS: readonly string[] = [
  "de", "del", "en", "con", "por", "para", "sin", "sobre", "entre", "hacia", "desde", "hasta", "y",
  "e", "o", "u", "que", "a", "al", "da", "do", "di", "du", "of", "in", "on", "for", "to", "with",
  "and", "or", "the", "at", "by", "from", "as", "von", "zu", "mit", "und", "oder", "der", "die",
  "das", "به", "از", "با", "در", "برای", "تا", "که", "و", "یا", "بر", "صورت", "روی", "مورد",
  "الى", "إلى", "من", "على", "عن", "مع", "في",
];

/** Multi-word endings of the same kind, tested in this order. */
// prettier-ignore
export const TRAILING_PHRASES: readonly string[] = [
  "به صورت", "به عنوان", "در مورد", "بر روی", "به منظور", "a base de", "en forma de",
  "por medio de",
];

/**
 * "Please" in many languages, compared with a text's wordTokens joined by
 * single spaces. Entries holding combining marks (Hindi, Bengali) can never
 * equal a token string, since wordTokens drops marks; they stay as written.
 */
// prettier-ignore
export const POLITENESS_WORDS: readonly string[] = [
  "por favor", "bitte", "s il vous plaît", "per favore", "per piacere", "alsjeblieft",
  "alstublieft", "proszę", "lütfen", "пожалуйста", "будь ласка", "vänligen", "snälla", "venligst",
  "vær så snill", "ole hyvä", "kérem", "prosím", "molim", "παρακαλώ", "vă rog", "te rog", "lütfen",
  "لطفا", "خواهشمندم", "من فضلك", "الرجاء", "يرجى", "براہ کرم", "कृपया", "দয়া করে", "xin vui lòng",
  "vui lòng", "tolong", "sila", "mangyaring", "tafadhali", "si us plau", "mesedez",
];

/** Near-duplicate halves: the overlap that counts as a repeat, and the new tokens allowed. */
export const nearDedupeJaccard = 0.6;
export const nearDedupeFreshWithComma = 0;
export const nearDedupeFreshNoComma = 1;

const FILLER_SET = new Set(FILLER_WORDS);
const RESTATE_STEM_SET = new Set(RESTATE_STEMS);
const RESTATE_STEM_CODES: ReadonlySet<string | number> = new Set(RESTATE_STEMS.map(packedStem));
const TRAILING_FUNCTION_SET = new Set(TRAILING_FUNCTION_WORDS);
const POLITENESS_SET = new Set(POLITENESS_WORDS);
const CONJUNCTION_SET = new Set(CONJUNCTIONS);

// ---------------------------------------------------------------------------
// Shared helpers

const WORD_RUN = /[\p{L}\p{M}\p{N}\u200C]+/gu;
const ASCII_ONLY = /^[\0-\x7f]*$/;
const MARKS = /\p{M}/gu;
const ARABIC_BLOCK = /[\u0600-\u06FF]/;

/**
 * Lower-cased runs of letters, marks, numbers and zero-width non-joiners,
 * with the marks removed code point by code point (a decomposition would
 * also strip the accents of precomposed letters such as î). A leading
 * Arabic conjunction و is split off longer tokens.
 */
export function wordTokens(text: string): string[] {
  const ascii = asciiWordTokens(text);
  if (ascii !== null) return ascii;
  const out: string[] = [];
  for (const match of text.toLowerCase().match(WORD_RUN) ?? []) {
    let token = match.replace(MARKS, "");
    if (token.length > 2 && token.startsWith("و") && ARABIC_BLOCK.test(token)) {
      token = token.slice(1);
    }
    if (token !== "") out.push(token);
  }
  return out;
}

/**
 * `wordTokens` for a text of ASCII code units alone, the common case, in one scan: runs of
 * letters and digits, lower-cased (ASCII has no marks and no Arabic); null for any other text.
 */
function asciiWordTokens(text: string): string[] | null {
  const out: string[] = [];
  let start = -1;
  let upper = false;
  for (let i = 0; i <= text.length; i++) {
    const c = i < text.length ? text.charCodeAt(i) : 32;
    if (c >= 0x80) return null;
    const isUpper = c >= 65 && c <= 90;
    if (isUpper || (c >= 97 && c <= 122) || (c >= 48 && c <= 57)) {
      if (start < 0) {
        start = i;
        upper = false;
      }
      if (isUpper) upper = true;
    } else if (start >= 0) {
      const token = text.slice(start, i);
      out.push(upper ? token.toLowerCase() : token);
      start = -1;
    }
  }
  return out;
}

/** How many tokens `wordTokens` finds, counted without building them for ASCII text. */
function countWordTokens(text: string): number {
  let count = 0;
  let inToken = false;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c >= 0x80) return wordTokens(text).length;
    const isTokenChar = (c >= 97 && c <= 122) || (c >= 65 && c <= 90) || (c >= 48 && c <= 57);
    if (isTokenChar && !inToken) count++;
    inToken = isTokenChar;
  }
  return count;
}

/** A word reduced for comparison: lower case, letters and numbers only, no marks. */
export function looseKey(word: string): string {
  return word
    .toLowerCase()
    .replace(/[^\p{L}\p{M}\p{N}]/gu, "")
    .replace(MARKS, "");
}

/** False for text in kana, Han, Hangul or Thai, which are written without spaces. */
export function isSpacedScript(text: string): boolean {
  return !/[\u3040-\u30FF\u3400-\u9FFF\uAC00-\uD7AF\u0E00-\u0E7F]/.test(text);
}

// Arabic-script words carry more of their meaning in fewer letters.
function minStemLength(word: string): number {
  return /[\u0600-\u06FF\u0750-\u077F]/.test(word) ? 3 : 4;
}

const FINAL_MARKS = /[.!?…؟。！？]+$/u;
const ENDS_WITH_SENTENCE_MARK = /[.!?…؟。！？]$/u;
const SENTENCE_MARK_THEN_SPACE = /[.!?…؟。！？]\s/u;

function withoutFinalMarks(text: string): string {
  return text.replace(FINAL_MARKS, "");
}

// ---------------------------------------------------------------------------
// Loops and repeats

function lettersAndNumbers(word: string): string {
  return word.toLowerCase().replace(/[^\p{L}\p{N}]/gu, "");
}

/**
 * For a short source whose draft looped: drop doubled words and trailing
 * words that echo the source. Never returns a blank text.
 */
export function trimLoopedDraft(source: string, draft: string): string {
  if (!looksLooped(source, draft)) return draft;
  const ending = /[.!?…؟。！？]+\s*$/u.exec(draft)?.[0] ?? "";
  const body = draft.slice(0, draft.length - ending.length);
  const words: string[] = [];
  for (const word of body.split(/\s+/)) {
    if (word === "") continue;
    const previous = words[words.length - 1];
    if (previous !== undefined && previous.toLowerCase() === word.toLowerCase()) continue;
    words.push(word);
  }
  const sourceWords = source
    .toLowerCase()
    .split(/\s+/)
    .map(lettersAndNumbers)
    .filter((w) => w !== "");
  const echoesSource = (word: string): boolean => {
    const key = lettersAndNumbers(word);
    return (
      key.length >= 3 &&
      sourceWords.some((w) => w === key || w.startsWith(key) || key.startsWith(w))
    );
  };
  while (words.length > 1 && echoesSource(words[words.length - 1]!)) words.pop();
  const result = words.join(" ") + ending;
  return result.trim() === "" ? draft : result;
}

/** A short block of words repeated exactly, with no punctuation, becomes one block. */
export function collapsePeriodicWords(text: string): string {
  const trimmed = text.trim();
  if (trimmed === "" || trimmed.length > 2000) return text;
  if (/[.!?…؟。！？,،、;:؛]/u.test(trimmed)) return text;
  const words = trimmed.split(/\s+/);
  const n = words.length;
  if (n < 2 || n > 400) return text;
  for (let period = 1; period <= n / 2; period++) {
    if (n % period !== 0) continue;
    if (!words.every((w, i) => w === words[i % period])) continue;
    const block = words.slice(0, period);
    if (new Set(block).size <= 4) return block.join(" ");
  }
  return text;
}

const REPEATED_PHRASE = /^\s*(.+?)\s*(?:[,،、]\s*(?:و)?\1\s*)+([.!?…؟。！？]*)\s*$/u;
const HAS_COMMA_LIKE = /[,،、]/;

/**
 * Collapses a block repeated word for word, a phrase repeated after commas,
 * and sentences that repeat or restate the one before them.
 */
export function collapseRepeats(text: string): string {
  const periodic = collapsePeriodicWords(text);
  if (periodic !== text) return periodic;

  // The phrase repeats after a comma-like separator; without one neither form can match.
  let match = HAS_COMMA_LIKE.test(text) ? REPEATED_PHRASE.exec(text) : null;
  if (match === null && HAS_COMMA_LIKE.test(text)) {
    const lower = text.toLowerCase();
    match = REPEATED_PHRASE.exec(lower);
    // The cut is measured on the lower-cased text; where lower-casing changes
    // the length (İ becomes two code units) it would land in the wrong place.
    if (match !== null && lower.length !== text.length) return text;
  }
  if (match !== null) {
    const phrase = match[1]!;
    return text.trim().slice(0, phrase.length) + (match[2] || ".");
  }

  const sentences = splitSentences(text);
  if (sentences.length < 2) return text;
  const kept = [sentences[0]!];
  for (const sentence of sentences.slice(1)) {
    const last = withoutFinalMarks(kept[kept.length - 1]!);
    const next = withoutFinalMarks(sentence);
    const repeats =
      next === last ||
      (next.length >= 6 && last.includes(next)) ||
      isRestatement(last, next) ||
      coversSentence(last, next);
    if (!repeats) kept.push(sentence);
  }
  return kept.length === sentences.length ? text : kept.join(" ");
}

function coverTokens(text: string): Set<string> {
  // ASCII text is composed already and holds no letter written without spaces.
  const ascii = asciiWordTokens(text);
  if (ascii !== null) return new Set(ascii);
  const composed = text.normalize("NFC");
  if (/[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}\p{Script=Thai}]/u.test(composed)) {
    const letters = composed.replace(/[^\p{L}\p{N}]/gu, "");
    const pairs = new Set<string>();
    for (let i = 0; i + 2 <= letters.length; i++) pairs.add(letters.slice(i, i + 2));
    return pairs;
  }
  return new Set(wordTokens(composed));
}

/** Every token of the next sentence is already in the previous one, which it mostly matches. */
export function coversSentence(previous: string, next: string): boolean {
  const p = coverTokens(previous);
  const n = coverTokens(next);
  if (p.size < 4 || n.size < 4) return false;
  for (const token of n) if (!p.has(token)) return false;
  return (2 * n.size) / (p.size + n.size) >= 0.6;
}

function restatementTokens(text: string): string[] {
  const tokens = wordTokens(text);
  // Only a token that starts or ends with a zero-width non-joiner changes.
  if (!tokens.some((t) => t.startsWith(ZWNJ) || t.endsWith(ZWNJ))) return tokens;
  return tokens.map((t) => t.replace(/^\u200C+|\u200C+$/g, "")).filter((t) => t !== "");
}

const ZWNJ = "\u200C";
const ACRONYM = /^\p{Lu}[\p{Lu}\p{N}]+$/u;
const ASCII_ACRONYM = /(?<![A-Za-z0-9])[A-Z][A-Z0-9]+(?![A-Za-z0-9])/g;

/** The acronyms of a text, lower-cased: words of capitals and digits that start with a capital. */
function acronymsOf(text: string): Set<string> {
  // In ASCII text a word is a run of letters and digits, and composing changes nothing.
  const found = ASCII_ONLY.test(text)
    ? (text.match(ASCII_ACRONYM) ?? [])
    : (text.normalize("NFC").match(WORD_RUN) ?? []).filter((w) => ACRONYM.test(w));
  return new Set(found.map((w) => w.toLowerCase()));
}

/**
 * The next sentence says the previous one again: after at most three filler
 * words it has at most one new token, a new token only being a variant of
 * a previous word (same first four letters), and acronyms are never new.
 */
export function isRestatement(previous: string, next: string): boolean {
  const previousTokens = restatementTokens(previous);
  const nextTokens = restatementTokens(next);
  if (previousTokens.length < 4 || nextTokens.length < 4) return false;
  const previousSet = new Set(previousTokens);
  const acronyms = acronymsOf(next);
  let skip = 0;
  while (
    skip < 3 &&
    skip < nextTokens.length &&
    FILLER_SET.has(nextTokens[skip]!) &&
    !previousSet.has(nextTokens[skip]!) &&
    !acronyms.has(nextTokens[skip]!)
  ) {
    skip++;
  }
  const rest = nextTokens.slice(skip);
  if (rest.length < 4) return false;
  const fresh = rest.filter((t) => !previousSet.has(t));
  if (fresh.some((t) => acronyms.has(t))) return false;
  const previousStems = new Set(
    previousTokens.filter((t) => t.length >= 4).map((t) => t.slice(0, 4)),
  );
  if (!fresh.every((t) => t.length >= 4 && previousStems.has(t.slice(0, 4)))) return false;
  return fresh.length <= 1 && (rest.length - fresh.length) / rest.length >= 0.7;
}

/** "The file was saved, the file was saved." keeps the first clause. */
export function dropEchoedClause(text: string): string {
  const trimmed = text.trimEnd();
  const body = withoutFinalRun(trimmed, ".!?…۔؟");
  const ending = trimmed.slice(body.length);
  for (let i = 0; i < body.length; i++) {
    if (body[i] !== "," && body[i] !== ";") continue;
    const before = body.slice(0, i).trim();
    const after = body
      .slice(i + 1)
      .trim()
      .replace(/^(?:y|e|and|und|et|o|ou|va|و)\s+/iu, "")
      .trim();
    if (before.length < 4 || after.length < 4) continue;
    const afterLower = after.toLowerCase();
    const beforeLower = before.toLowerCase();
    if (afterLower === beforeLower || beforeLower.endsWith(afterLower)) return before + ending;
  }
  return text;
}

const COMMA_LIKE = /[,،、;؛]/u;
const ONE_COMMA_SPLIT = /^\s*([^,،、]+?)\s*[,،、]\s*([^,،、]+?)\s*([.!?…؟。！？]*)\s*$/u;
const ONE_CONJUNCTION_SPLIT = new RegExp(
  String.raw`^\s*([^,،、]+?)\s+(?:${CONJUNCTIONS.join("|")})\s+([^,،、]+?)\s*([.!?…؟。！？]*)\s*$`,
  "iu",
);

/** "the red house and the red house": a second half that adds (almost) nothing goes. */
export function dropNearDuplicateHalf(text: string, source: string): string {
  const sourceHasComma = COMMA_LIKE.test(source);
  const allowance = sourceHasComma ? nearDedupeFreshWithComma : nearDedupeFreshNoComma;
  const match = ONE_COMMA_SPLIT.exec(text) ?? ONE_CONJUNCTION_SPLIT.exec(text);
  if (match === null) return text;
  const [, head, tail, ending] = match as unknown as [string, string, string, string];
  const headTokens = wordTokens(head);
  let tailTokens = wordTokens(tail);
  if (headTokens.length < 3 || tailTokens.length < 3) return text;
  if (CONJUNCTION_SET.has(tailTokens[0]!)) tailTokens = tailTokens.slice(1);
  const headSet = new Set(headTokens);
  const tailSet = new Set(tailTokens);
  let shared = 0;
  for (const token of tailSet) if (headSet.has(token)) shared++;
  const union = headSet.size + tailSet.size - shared;
  const fresh = tailTokens.filter((t) => !headSet.has(t)).length;
  const exactRepeat = fresh === 0 && tailTokens.length >= 3 && !sourceHasComma;
  const nearRepeat = shared / union >= nearDedupeJaccard && fresh <= allowance;
  return exactRepeat || nearRepeat ? head + (ending || ".") : text;
}

// ---------------------------------------------------------------------------
// Labels and lists

/** A short comma-free source whose draft grew into a list: keep the first items. */
export function trimListTail(text: string, source: string): string {
  const label = withoutFinalRun(source.trim(), ".!?…؟。！？", true);
  if (label === "" || !isSpacedScript(label)) return text;
  if (/[,;؛،、]/u.test(label) || /:\s/u.test(label) || SENTENCE_MARK_THEN_SPACE.test(label))
    return text;
  const sourceCount = countWordTokens(label);
  if (sourceCount < 1 || sourceCount > 12 || !isSpacedScript(text)) return text;

  const trimmed = text.trim();
  const segments = trimmed
    .split(/\s*[,;؛،、]\s*|\s+[–—]\s+|(?<=[.!?…؟。！？])\s+/u)
    .filter((s) => s !== "");
  if (segments.length < 2) return text;
  if (POLITENESS_SET.has(wordTokens(segments[0]!).join(" "))) return text;
  const counts = segments.map((s) => countWordTokens(s));
  let total = counts.reduce((a, b) => a + b, 0);
  if (total / sourceCount <= 1.6) return text;

  let keep = segments.length;
  while (keep > 1 && total / sourceCount > 1.6) {
    keep--;
    total -= counts[keep]!;
  }
  if (keep === segments.length) return text;
  if (total < Math.max(1, sourceCount / 2)) return text;
  let result = segments
    .slice(0, keep)
    .join(", ")
    .replace(/[,;،؛、\s]+$/u, "");
  if (!ENDS_WITH_SENTENCE_MARK.test(result)) {
    result += FINAL_MARKS.exec(trimmed)?.[0] ?? ".";
  }
  return result;
}

const LABEL_FUNCTION_WORD =
  /^(de|del|la|el|los|las|un|una|y|o|en|con|por|para|a|al|que|the|of|and|or|in|on|for|to|with|a|an|از|به|در|با|و|یا|که|را)$/iu;

// A label source: one to four tokens, spaced script, no clause punctuation.
function labelTokenCount(source: string): number | null {
  if (!isSpacedScript(source)) return null;
  if (/[.!?…؟。！？:：]$/u.test(source)) return null;
  if (/[,;؛،、:]/u.test(source) || SENTENCE_MARK_THEN_SPACE.test(source)) return null;
  const count = countWordTokens(source);
  return count >= 1 && count <= 4 ? count : null;
}

/**
 * A label translated as a sentence: keep about as many words as the label
 * has, and drop the words from the first digit on when the label had none.
 */
export function trimLabelExpansion(text: string, source: string): string {
  const label = source.trim();
  const output = text.trim();
  const sourceCount = labelTokenCount(label);
  if (sourceCount === null || output === "" || !isSpacedScript(output)) return text;

  const digitsAdded = /\p{Nd}/u.test(output) && !/\p{Nd}/u.test(label);
  const outputCount = countWordTokens(output);
  const overLong =
    outputCount >= 2.5 * sourceCount && outputCount - sourceCount >= (sourceCount === 1 ? 2 : 3);
  if (!digitsAdded && !overLong) return text;

  const budget = Math.max(2, sourceCount + 2);
  const taken: string[] = [];
  let takenTokens = 0;
  for (const word of output.split(/\s+/)) {
    if (digitsAdded && /\p{Nd}/u.test(word)) break;
    if (takenTokens >= budget) break;
    taken.push(word);
    takenTokens += countWordTokens(word);
  }
  while (
    taken.length > 1 &&
    LABEL_FUNCTION_WORD.test(taken[taken.length - 1]!.replace(/[^\p{L}\p{M}\p{N}]/gu, ""))
  ) {
    taken.pop();
  }
  const result = taken
    .join(" ")
    .replace(/[\s,;:؛،、]+$/u, "")
    .replace(FINAL_MARKS, "");
  const resultCount = countWordTokens(result);
  if (resultCount === 0 || resultCount >= outputCount) return text;
  if (digitsAdded && !overLong && resultCount < sourceCount) return text;
  return result;
}

/** Two words that are the same word in different forms ("Einstellung", "Einstellungen"). */
export function similarWords(a: string, b: string): boolean {
  const ka = looseKey(a);
  const kb = looseKey(b);
  if (ka === "" || kb === "") return false;
  if (ka === kb) return true;
  const [shorter, longer] = ka.length <= kb.length ? [ka, kb] : [kb, ka];
  if (longer.startsWith(shorter)) return shorter.length >= 2;
  let prefix = 0;
  while (prefix < shorter.length && ka[prefix] === kb[prefix]) prefix++;
  if (prefix < Math.min(minStemLength(a), minStemLength(b))) return false;
  return ka.length - prefix <= 2 && kb.length - prefix <= 2;
}

// Gate shared by the label-word repairs: a short label and a spaced-script output.
function labelRepairApplies(label: string, output: string): boolean {
  if (label === "" || !isSpacedScript(label) || ENDS_WITH_SENTENCE_MARK.test(label)) return false;
  const count = countWordTokens(label);
  if (count < 1 || count > 4) return false;
  return output !== "" && isSpacedScript(output);
}

/**
 * A label rendered twice ("Einstellungen, Einstellung"), left with an
 * unclosed bracket, or holding a word and its own variant: keep one.
 */
export function dedupeLabelWords(text: string, source: string): string {
  const label = source.trim();
  const output = text.trim();
  if (!labelRepairApplies(label, output)) return text;

  const parts = output.split(/\s*[,،、]\s*/u).filter((p) => p !== "");
  if (parts.length === 2) {
    const first = parts[0]!.split(/\s+/);
    const second = parts[1]!.split(/\s+/);
    if (first.length === second.length && first.every((w, i) => similarWords(w, second[i]!))) {
      const finalMark = /[,،、]$/u.exec(output)?.[0] ?? "";
      return parts[0]!.replace(/[\s,،、;؛:]+$/u, "") + finalMark;
    }
  }

  const opens = (output.match(/[(（[]/gu) ?? []).length;
  const closes = (output.match(/[)）\]]/gu) ?? []).length;
  if (opens > closes) {
    for (let i = 0; i < output.length; i++) {
      if (!"(（[".includes(output[i]!)) continue;
      if (/[)）\]]/u.test(output.slice(i + 1))) continue;
      const cut = output.slice(0, i).replace(/[\s,;:؛،、\-–—]+$/u, "");
      if (countWordTokens(cut) > 0) return cut;
      break;
    }
  }

  const words = output.split(/\s+/);
  if (words.length < 2 || words.length > 10) return text;
  const sourceTokens = wordTokens(label);
  const sourceRepeats = new Set(sourceTokens).size < sourceTokens.length;

  const kept: string[] = [];
  let changed = false;
  for (const word of words) {
    const key = looseKey(word);
    const stem = minStemLength(word);
    if (key === "" || (key.length < stem && !/^\p{N}+$/u.test(key))) {
      kept.push(word);
      continue;
    }
    const duplicate = kept.some((k) => {
      const keptKey = looseKey(k);
      return (
        keptKey === key ||
        (key.length >= stem && key.length < keptKey.length && keptKey.startsWith(key))
      );
    });
    const extended = duplicate
      ? -1
      : kept.findIndex((k) => {
          const keptKey = looseKey(k);
          return (
            keptKey.length >= minStemLength(k) &&
            keptKey.length < key.length &&
            key.startsWith(keptKey)
          );
        });
    if ((duplicate || extended >= 0) && sourceRepeats) return text;
    if (duplicate) {
      changed = true;
    } else if (extended >= 0) {
      kept[extended] = word;
      changed = true;
    } else {
      kept.push(word);
    }
  }
  if (!changed) return text;
  const result = kept.join(" ").replace(/\s+([,;:؛،、])/gu, "$1");
  return countWordTokens(result) === 0 ? text : result;
}

/** A label translation that ends in a dangling function word or phrase ("Ajustes de"). */
export function trimLabelTail(text: string, source: string): string {
  const label = source.trim();
  const output = text.trim();
  if (!labelRepairApplies(label, output)) return text;

  let working = output;
  if (/[:：]\s/u.test(working) && !/[:：]/u.test(label)) {
    const parts = working
      .split(/[:：]/u)
      .map((p) => p.trim())
      .filter((p) => p !== "");
    if (parts.length === 2 && parts.every((p) => countWordTokens(p) <= 2)) {
      working = parts.join(" ");
    }
  }

  const words = working.split(/\s+/);
  for (const phrase of TRAILING_PHRASES) {
    const phraseWords = phrase.split(" ");
    if (words.length <= phraseWords.length) continue;
    const tail = words.slice(words.length - phraseWords.length);
    if (tail.every((w, i) => looseKey(w) === phraseWords[i])) {
      words.length -= phraseWords.length;
      break;
    }
  }
  // A label that itself ends in a function word ("What we do", "Sign in") keeps that word where the
  // output ends the same way: it is the label's own, not a dangling one.
  const labelWords = label.split(/\s+/);
  const labelLast = looseKey(labelWords[labelWords.length - 1]!);
  while (words.length > 1) {
    const last = looseKey(words[words.length - 1]!);
    if (!TRAILING_FUNCTION_SET.has(last) || last === labelLast) break;
    words.pop();
  }
  const result = words.join(" ").replace(/[\s,;:؛،、]+$/u, "");
  if (result === "" || countWordTokens(result) === 0 || result === output) return text;
  return result;
}

// ---------------------------------------------------------------------------
// Restated tails

/** The normalised words of a text split at white space: lower case, only letters, marks,
 * apostrophes, zero-width non-joiners and hyphens kept (a word may be left empty). */
function restateKeys(text: string): string[] {
  // White space becomes the one separator, NUL. A NUL already in the text is first turned into
  // another character that no key keeps, so that it still separates nothing and, like every
  // word left empty, keeps its word's place.
  const keys = text
    .toLowerCase()
    .replace(/\0/g, "\u0001")
    .replace(/\s+/g, "\0")
    .replace(/[^\p{L}\p{M}'\u200C\0-]/gu, "")
    .split("\0");
  if (keys[0] === "" && /^\s/.test(text)) keys.shift();
  if (keys[keys.length - 1] === "" && /\s$/.test(text)) keys.pop();
  return text.trim() === "" ? [] : keys;
}

const isAsciiSpace = (c: number): boolean => c === 32 || (c >= 9 && c <= 13);
const isAsciiUpper = (c: number): boolean => c >= 65 && c <= 90;
// A lower-case letter, an apostrophe or a hyphen: what a key keeps besides upper-case letters.
const isAsciiKept = (c: number): boolean => (c >= 97 && c <= 122) || c === 39 || c === 45;

/**
 * A key's stem: its first 4 characters, as a string, or for the keys of an ASCII text packed
 * seven bits each into a number (no key character is 0, so shorter stems stay distinct), which
 * needs no slice and hashes faster. One text's stems all take the same form.
 */
type Stem = string | number;

function packedStem(key: string): number {
  let stem = 0;
  for (let i = 0; i < 4 && i < key.length; i++) stem = (stem << 7) | key.charCodeAt(i);
  return stem;
}

/** What the cut points compare of a text's words (its keys, see `restateKeys`). */
interface RestateWords {
  /** The length of every key. */
  lengths: readonly number[];
  /** The stem of every key of 3 characters or more, else null. */
  stems: readonly (Stem | null)[];
  /** The stems of the linking words, in the form of `stems`. */
  linking: ReadonlySet<Stem>;
}

/**
 * The words of a text of ASCII code units alone, the common case, read in one scan without
 * building a key: every character that is neither white space nor a letter, apostrophe or
 * hyphen (NUL included) is dropped from its word. Null for any other text.
 */
function asciiRestateWords(text: string): RestateWords | null {
  const lengths: number[] = [];
  const stems: (number | null)[] = [];
  let length = -1;
  let stem = 0;
  for (let i = 0; i <= text.length; i++) {
    const c = i < text.length ? text.charCodeAt(i) : 32;
    if (c >= 0x80) return null;
    if (isAsciiSpace(c)) {
      if (length >= 0) {
        lengths.push(length);
        stems.push(length >= 3 ? stem : null);
      }
      length = -1;
      continue;
    }
    if (length < 0) {
      length = 0;
      stem = 0;
    }
    const kept = isAsciiUpper(c) ? c + 32 : isAsciiKept(c) ? c : 0;
    if (kept === 0) continue;
    if (length < 4) stem = (stem << 7) | kept;
    length++;
  }
  return { lengths, stems, linking: RESTATE_STEM_CODES };
}

function restateWords(text: string): RestateWords {
  const keys = restateKeys(text);
  return {
    lengths: keys.map((key) => key.length),
    stems: keys.map((key) => (key.length >= 3 ? key.slice(0, 4) : null)),
    linking: RESTATE_STEM_SET,
  };
}

/** Whether a word of the tail from `from` on has a stem the head lacks that is no linking word. */
function addsWord(words: RestateWords, headStems: ReadonlySet<Stem>, from: number): boolean {
  const { lengths, stems, linking } = words;
  for (let k = from; k < lengths.length; k++) {
    if (lengths[k]! < 4) continue;
    const stem = stems[k]!;
    if (!headStems.has(stem) && !linking.has(stem)) return true;
  }
  return false;
}

/**
 * A sentence whose last part says its first part again in other words
 * ("Save the file before closing, the file is saved before it closes"):
 * the restating tail is cut.
 */
export function trimRestatedTail(text: string): string {
  const spaced = text.replace(/([.!?])(?=\p{Lu})/gu, "$1 ");
  // Every word is normalised once, all in one pass over the text; the cut points below only
  // compare the results. Lower-casing the whole text gives each word what lower-casing it alone
  // would: no casing rule looks across white space.
  const words = asciiRestateWords(spaced) ?? restateWords(spaced);
  const { lengths, stems, linking } = words;
  const n = lengths.length;
  if (n < 8) return text;
  const latest = Math.ceil((2 * n) / 3);
  // A word of the tail that the head lacks is still in every longer tail and still missing from
  // every shorter head: when the latest cut point has one, no cut point can be taken. The last
  // word alone usually settles it, without building a set.
  if (lengths[n - 1]! >= 4) {
    const last = stems[n - 1]!;
    let inHead = linking.has(last);
    for (let k = 0; k < latest && !inHead; k++) inHead = stems[k] === last;
    if (!inHead) return text;
  }
  if (addsWord(words, stemSet(stems, 0, latest), latest)) return text;

  for (let i = latest; i >= Math.floor(n / 3); i--) {
    const tailLength = n - i;
    if (tailLength < 4 || tailLength < 0.7 * i) continue;
    const headStems = stemSet(stems, 0, i);
    const tailStems = stemSet(stems, i, n);
    if (headStems.size < 3 || tailStems.size < 3) continue;
    if (addsWord(words, headStems, i)) break;
    let longTailKeys = 0;
    for (let k = i; k < n; k++) if (lengths[k]! >= 3) longTailKeys++;
    if (longTailKeys < 2) continue;
    // The stems of the head's first three words.
    const openingStems = stemSet(stems, 0, Math.min(3, i));
    const lost = new Set<Stem>();
    for (let k = 0; k < i; k++) {
      if (lengths[k]! >= 4 && !tailStems.has(stems[k]!)) lost.add(stems[k]!);
    }
    if (lost.size > 2 || [...lost].some((s) => !openingStems.has(s))) continue;
    const cutAt = [...spaced.matchAll(/\S+/gu)][i]!.index;
    return cutHead(text, spaced.slice(0, cutAt).replace(/\s+$/u, ""));
  }
  return text;
}

function cutHead(text: string, head: string): string {
  let result = head.replace(/\s+\p{L}{1,3}$/u, "").replace(/[,;،]+$/u, "");
  const lastStop = Math.max(
    result.lastIndexOf(". "),
    result.lastIndexOf("! "),
    result.lastIndexOf("? "),
  );
  if (lastStop >= 0) {
    const after = result
      .slice(lastStop + 2)
      .replace(/[.!?…؟。]+$/u, "")
      .trim();
    const afterWords = after === "" ? 0 : after.split(/\s+/).length;
    if (afterWords < 3) result = result.slice(0, lastStop + 1);
  }
  const ending = /[.!?…؟。]+$/u.exec(text.trim())?.[0];
  if (ending !== undefined && !/[.!?…؟。]$/u.test(result)) result += ending.trim();
  return result;
}

// ---------------------------------------------------------------------------
// The chain

/** The clean-up chain for a still-masked draft, in its fixed order. */
export function cleanDraft(source: string, draft: string): string {
  let text = collapseRepeats(draft);
  text = dropEchoedClause(text);
  text = dropNearDuplicateHalf(text, source);
  text = trimListTail(text, source);
  text = trimLabelExpansion(text, source);
  text = dedupeLabelWords(text, source);
  text = trimLabelTail(text, source);
  return text;
}
