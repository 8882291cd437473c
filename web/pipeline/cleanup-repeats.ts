// Draft clean-up of loops and repeats: a draft that loops past its source, words or phrases
// said over and over, a sentence that restates the one before, an echoed clause and a doubled
// half.
import { looksLooped } from "./checks";
import { splitSentences } from "./segment";
import { withoutFinalRun } from "./text-ends";
import {
  ASCII_ONLY,
  CONJUNCTIONS,
  CONJUNCTION_SET,
  FILLER_SET,
  WORD_RUN,
  asciiWordTokens,
  nearDedupeFreshNoComma,
  nearDedupeFreshWithComma,
  nearDedupeJaccard,
  withoutFinalMarks,
  wordTokens,
} from "./cleanup-words";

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
