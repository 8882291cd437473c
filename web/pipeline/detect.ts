// A small offline language detector, used when the source is left on automatic: scripts
// decide first, then stop words and diacritics for Latin text. Pure and synchronous.

import { bcp47ToFlores, type CodePointRange } from "./languages";

const words = (list: string): readonly string[] => list.split(" ");

/** Stop words per BCP-47 primary tag; the key order breaks score ties. */
export const DETECTOR_STOP_WORDS: Readonly<Record<string, readonly string[]>> = {
  es: words(
    "el la los las de que y en un una es está para con por cómo pero más este qué hola gracias puedes hacer",
  ),
  pt: words(
    "o os da do dos em um uma é são não com para por mais você como isso que obrigado fazer pode",
  ),
  fr: words(
    "le la les des une est et dans pour que vous je ne pas ce avec sur comment merci bonjour peux faire",
  ),
  de: words(
    "der die das und ist nicht ein eine ich mit für auf sie werden auch aber wie was kannst danke bitte machen",
  ),
  it: words(
    "il lo la gli le di che è per una non sono con come questo anche più cosa grazie ciao puoi fare",
  ),
  nl: words("de het een en van is niet met voor dat je op zijn ook maar hoe wat kun dank maken"),
  pl: words("się nie jest na do to i w z że jak po ale czy być co mogę dzięki proszę zrobić"),
  cs: words("je se na to v že s jak ale co být pro nebo já mohu děkuji prosím udělat"),
  tr: words(
    "bir ve bu için ne gibi ama daha çok var yok değil ben nasıl mısın teşekkür lütfen yapmak bana",
  ),
  id: words(
    "yang dan di untuk ini itu dengan tidak ada saya bisa akan dari apa bagaimana terima kasih tolong membuat",
  ),
  vi: words("của và là không có được cho tôi bạn này làm thế nào cảm ơn giúp"),
  ro: words("și în este nu cu pentru care mai un la de ce cum poți mulțumesc face"),
  sv: words("och är att det en som inte på för med jag har hur vad kan tack göra"),
  da: words("og er det en at ikke på for med jeg har til hvordan hvad kan tak lave"),
  fi: words("ja on ei se että ole mutta minä sinä miten mitä voitko kiitos tehdä"),
  hu: words("és az egy nem hogy van is de meg hogyan mit tudsz köszönöm kérlek csinálni"),
  hr: words("je i u se na da za što kako ali ili ovo možeš hvala molim napraviti"),
  sk: words("je sa na to v že ako ale čo byť pre alebo môžem ďakujem prosím urobiť"),
  ms: words(
    "yang dan di untuk ini itu dengan tidak ada saya boleh akan macam mana terima kasih buat",
  ),
  nb: words("og er det en å ikke på for med jeg har hvordan hva kan takk lage"),
  ca: words("el la els les de que i en un una és per amb com però més això què gràcies pots fer"),
};

/** English stop words; English is scored only to keep the detector from answering it. */
export const ENGLISH_STOP_WORDS: readonly string[] = words(
  "the is are and of to in it you that for on with this what how can do my me a i not have be",
);

/** Letters that point to one language, in the order they are tried. */
export const DIACRITIC_HINTS: readonly (readonly [string, RegExp])[] = [
  ["vi", /[ạảấầẩẫậắằẳẵặẹẻẽếềểễệỉịọỏốồổỗộớờởỡợụủứừửữựỳỵỷỹđ]/i],
  ["tr", /[ğışİ]|[çö].*[çöüş]/i],
  ["pl", /[ąęłńśźż]/i],
  ["cs", /[ěščřžůď]/i],
  ["sk", /[ľĺŕô]/i],
  ["ro", /[ăâț]|ș/i],
  ["hu", /[őű]/i],
  ["pt", /[ãõ]/i],
  ["es", /[ñ¿¡]/i],
  ["de", /ß/],
];

const STOP_WORD_TAGS: readonly string[] = Object.keys(DETECTOR_STOP_WORDS);
// Each stop word with the languages that list it (positions in `STOP_WORD_TAGS`, each once), so
// that a text's words are looked up once for all the languages.
const STOP_WORD_LANGUAGES: ReadonlyMap<string, readonly number[]> = (() => {
  const languages = new Map<string, number[]>();
  STOP_WORD_TAGS.forEach((tag, position) => {
    for (const word of new Set(DETECTOR_STOP_WORDS[tag])) {
      const list = languages.get(word);
      if (list) list.push(position);
      else languages.set(word, [position]);
    }
  });
  return languages;
})();
const ENGLISH_SET: ReadonlySet<string> = new Set(ENGLISH_STOP_WORDS);

const ARABIC_BLOCK: readonly CodePointRange[] = [
  [0x0600, 0x06ff],
  [0x0750, 0x077f],
];
const PERSIAN_LETTERS = new Set(["پ", "چ", "ژ", "گ", "ی", "ک"]);
const ARABIC_LETTERS = new Set(["ة", "ي", "ك", "ء", "أ", "إ"]);

const CYRILLIC_BLOCK: readonly CodePointRange[] = [[0x0400, 0x04ff]];
const UKRAINIAN_LETTERS = /[іїєґ]/iu;
const SERBIAN_LETTERS = /[јљњђћџ]/iu;
const RUSSIAN_ONLY_LETTERS = /[ыэё]/iu;
const BULGARIAN_HARD_SIGN = /ъ/iu;
// Whole words: \b is ASCII-only, so the boundary is written as "no letter on either side".
const BULGARIAN_WORDS = /(?<!\p{L})(?:да|не|това|как|за|може|ще)(?!\p{L})/iu;

// Blocks that decide with the ordinary bar, in the order they are tried.
const SINGLE_SCRIPT_BLOCKS: readonly (readonly [string, CodePointRange])[] = [
  ["ell_Grek", [0x0370, 0x03ff]],
  ["heb_Hebr", [0x0590, 0x05ff]],
  ["hin_Deva", [0x0900, 0x097f]],
  ["ben_Beng", [0x0980, 0x09ff]],
  ["guj_Gujr", [0x0a80, 0x0aff]],
  ["tam_Taml", [0x0b80, 0x0bff]],
  ["tel_Telu", [0x0c00, 0x0c7f]],
  ["kan_Knda", [0x0c80, 0x0cff]],
  ["mal_Mlym", [0x0d00, 0x0d7f]],
  ["tha_Thai", [0x0e00, 0x0e7f]],
  ["hye_Armn", [0x0530, 0x058f]],
  ["kat_Geor", [0x10a0, 0x10ff]],
  ["amh_Ethi", [0x1200, 0x137f]],
];

// East Asian blocks use a lower bar; kana is tried before ideographs so that Japanese with
// enough kana is not taken for Chinese.
const EAST_ASIAN_BLOCKS: readonly (readonly [string, CodePointRange])[] = [
  ["kor_Hang", [0xac00, 0xd7af]],
  ["jpn_Jpan", [0x3040, 0x30ff]],
  ["zho_Hans", [0x4e00, 0x9fff]],
];

const LATIN_WORD = /[\p{L}’']+/gu;
const LATIN_WORD_LIMIT = 80;

function countOf(text: string, set: ReadonlySet<string>): number {
  let count = 0;
  for (const char of text) if (set.has(char)) count += 1;
  return count;
}

// Every block the detector weighs, in one list, so that a text is read once for all of them:
// Arabic, Cyrillic, then the single-script and East Asian blocks in their order.
const COUNTED_BLOCKS: readonly (readonly CodePointRange[])[] = [
  ARABIC_BLOCK,
  CYRILLIC_BLOCK,
  ...SINGLE_SCRIPT_BLOCKS.map(([, range]) => [range]),
  ...EAST_ASIAN_BLOCKS.map(([, range]) => [range]),
];
const SINGLE_SCRIPT_FIRST = 2;
const EAST_ASIAN_FIRST = SINGLE_SCRIPT_FIRST + SINGLE_SCRIPT_BLOCKS.length;
// The blocks' ranges side by side, each with the position of its block, for the scan's inner
// loop.
const RANGE_BLOCK = COUNTED_BLOCKS.flatMap((ranges, block) => ranges.map(() => block));
const RANGE_LOW = COUNTED_BLOCKS.flatMap((ranges) => ranges.map(([low]) => low));
const RANGE_HIGH = COUNTED_BLOCKS.flatMap((ranges) => ranges.map(([, high]) => high));
// Below it no block starts, and a letter is an ASCII one.
const FIRST_BLOCK_START = Math.min(...RANGE_LOW);
const LETTER_AT = /\p{L}/uy;

/** The letters of a text and its code points in each of `COUNTED_BLOCKS`, in one scan. */
function scriptCounts(text: string): { letters: number; blocks: number[] } {
  const blocks = COUNTED_BLOCKS.map(() => 0);
  let letters = 0;
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    if (unit < 0x80) {
      if ((unit >= 65 && unit <= 90) || (unit >= 97 && unit <= 122)) letters += 1;
      continue;
    }
    LETTER_AT.lastIndex = i;
    if (LETTER_AT.test(text)) letters += 1;
    const codePoint = text.codePointAt(i)!;
    // The second half of a pair is part of this code point.
    if (codePoint > 0xffff) i += 1;
    if (codePoint < FIRST_BLOCK_START) continue;
    for (let r = 0; r < RANGE_LOW.length; r++) {
      if (codePoint >= RANGE_LOW[r]! && codePoint <= RANGE_HIGH[r]!) blocks[RANGE_BLOCK[r]!]! += 1;
    }
  }
  return { letters, blocks };
}

/** Removes fenced code blocks and inline code spans, which say nothing about the language. */
function withoutCode(text: string): string {
  return text.replace(/```[\s\S]*?```/g, " ").replace(/`[^`]*`/g, " ");
}

function detectLatin(text: string): string | null {
  // Only the first words count: the rest of a long text is not read.
  const lower = text.toLowerCase();
  const counted: string[] = [];
  LATIN_WORD.lastIndex = 0;
  for (let match; counted.length < LATIN_WORD_LIMIT && (match = LATIN_WORD.exec(lower));) {
    counted.push(match[0]);
  }
  if (counted.length < 3) {
    const hint = DIACRITIC_HINTS.find(([, pattern]) => pattern.test(text));
    return hint === undefined ? null : bcp47ToFlores(hint[0]);
  }

  let english = 0;
  const scores = STOP_WORD_TAGS.map(() => 0);
  for (const word of counted) {
    if (ENGLISH_SET.has(word)) english += 1;
    for (const position of STOP_WORD_LANGUAGES.get(word) ?? []) scores[position]! += 1;
  }
  let best: string | null = null;
  let bestScore = 0;
  let secondScore = 0;
  for (const [position, tag] of STOP_WORD_TAGS.entries()) {
    const s = scores[position]!;
    if (s > bestScore) {
      secondScore = bestScore;
      best = tag;
      bestScore = s;
    } else if (s > secondScore) {
      secondScore = s;
    }
  }

  for (const [tag, pattern] of DIACRITIC_HINTS) {
    if (!pattern.test(text)) continue;
    if (tag === best) bestScore += 2;
    else if (bestScore === 0) {
      best = tag;
      bestScore = 2;
    }
  }

  if (best === null || bestScore <= english) return null;
  const decisive = bestScore >= 2 && bestScore >= secondScore + 1;
  // Indonesian and Malay share most of their stop words, so a tie between them is expected.
  const closeKin = (best === "id" || best === "ms") && bestScore >= 3 && bestScore >= secondScore;
  return decisive || closeKin ? bcp47ToFlores(best) : null;
}

/**
 * A guess at the language of a text, as a FLORES code, or null when the detector has no opinion
 * (the caller then assumes English). Code blocks are ignored. Never answers English itself.
 */
export function detectLanguage(text: string): string | null {
  const cleaned = withoutCode(text.trim()).trim();
  if (cleaned === "") return null;

  const counts = scriptCounts(cleaned);
  const letters = Math.max(1, counts.letters);
  const qualifies = (count: number) => count >= 3 && count >= 0.4 * letters;

  if (qualifies(counts.blocks[0]!)) {
    // A tie, none of either included, is Persian.
    return countOf(cleaned, PERSIAN_LETTERS) >= countOf(cleaned, ARABIC_LETTERS)
      ? "fas_Arab"
      : "arb_Arab";
  }

  if (qualifies(counts.blocks[1]!)) {
    if (UKRAINIAN_LETTERS.test(cleaned)) return "ukr_Cyrl";
    if (SERBIAN_LETTERS.test(cleaned)) return "srp_Cyrl";
    if (
      BULGARIAN_HARD_SIGN.test(cleaned) &&
      !RUSSIAN_ONLY_LETTERS.test(cleaned) &&
      BULGARIAN_WORDS.test(cleaned)
    ) {
      return "bul_Cyrl";
    }
    return "rus_Cyrl";
  }

  const single = SINGLE_SCRIPT_BLOCKS.findIndex((_, i) =>
    qualifies(counts.blocks[SINGLE_SCRIPT_FIRST + i]!),
  );
  if (single >= 0) return SINGLE_SCRIPT_BLOCKS[single]![0];

  const eastAsian = EAST_ASIAN_BLOCKS.findIndex((_, i) => {
    const count = counts.blocks[EAST_ASIAN_FIRST + i]!;
    return count >= 2 && count >= 0.3 * letters;
  });
  if (eastAsian >= 0) return EAST_ASIAN_BLOCKS[eastAsian]![0];

  return detectLatin(cleaned);
}
