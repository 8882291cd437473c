// Draft clean-up of labels and lists: a short label padded out into a sentence, a label's words
// said twice, and a list that runs on past its source.
import { withoutFinalRun } from "./text-ends";
import {
  ENDS_WITH_SENTENCE_MARK,
  FINAL_MARKS,
  POLITENESS_SET,
  SENTENCE_MARK_THEN_SPACE,
  TRAILING_FUNCTION_SET,
  TRAILING_PHRASES,
  countWordTokens,
  isSpacedScript,
  looseKey,
  minStemLength,
  wordTokens,
} from "./cleanup-words";

/** A short comma-free source whose draft grew into a list: keep the first items. */
export function trimListTail(text: string, source: string): string {
  const label = withoutFinalRun(source.trim(), ".!?…؟。！？", true);
  if (label === "" || !isSpacedScript(label)) return text;
  if (/[,;؛،、]/u.test(label) || /:\s/u.test(label) || SENTENCE_MARK_THEN_SPACE.test(label))
    return text;
  const sourceCount = countWordTokens(label);
  if (sourceCount < 1 || sourceCount > 12 || !isSpacedScript(text)) return text;

  const trimmed = text.trim();
  // Segments and the separators after them, so that what is kept is joined as it was written.
  // A comma between two digits is a decimal comma ("0,5 l"), not a list's.
  const pieces = trimmed.split(
    /(\s*(?:[;؛،、]|(?<!\d),|,(?!\d))\s*|\s+[–—]\s+|(?<=[.!?…؟。！？])\s+)/u,
  );
  const segments: string[] = [];
  const separators: string[] = [];
  for (let i = 0; i < pieces.length; i += 2) {
    if (pieces[i] === "") continue;
    segments.push(pieces[i]!);
    separators.push(pieces[i + 1] ?? "");
  }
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
    .map((segment, i) => (i < keep - 1 ? segment + separators[i]! : segment))
    .join("")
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

const CLAUSE_END = /[,;:؛،、]$/u;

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
  let result = words.join(" ").replace(/[\s,;:؛،、]+$/u, "");
  // A label that ends in a comma, semicolon or colon ("Dear friends,") keeps the mark the
  // output ends with: it is the label's own, like its last word.
  if (CLAUSE_END.test(label)) result += CLAUSE_END.exec(output)?.[0] ?? "";
  if (result === "" || countWordTokens(result) === 0 || result === output) return text;
  return result;
}
