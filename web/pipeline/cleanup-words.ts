// What the draft clean-up families share: the word tables the repairs look words up in, and
// the word and sentence helpers they all use. Drafts may still hold masking placeholders; they
// are ordinary words here.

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

export const FILLER_SET = new Set(FILLER_WORDS);
export const TRAILING_FUNCTION_SET = new Set(TRAILING_FUNCTION_WORDS);
export const POLITENESS_SET = new Set(POLITENESS_WORDS);
export const CONJUNCTION_SET = new Set(CONJUNCTIONS);

export const WORD_RUN = /[\p{L}\p{M}\p{N}\u200C]+/gu;
export const ASCII_ONLY = /^[\0-\x7f]*$/;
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
export function asciiWordTokens(text: string): string[] | null {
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
export function countWordTokens(text: string): number {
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
export function minStemLength(word: string): number {
  return /[\u0600-\u06FF\u0750-\u077F]/.test(word) ? 3 : 4;
}

export const FINAL_MARKS = /[.!?…؟。！？]+$/u;
export const ENDS_WITH_SENTENCE_MARK = /[.!?…؟。！？]$/u;
export const SENTENCE_MARK_THEN_SPACE = /[.!?…؟。！？]\s/u;

export function withoutFinalMarks(text: string): string {
  return text.replace(FINAL_MARKS, "");
}
