// Small language-keyed rewrites around the engine: pre-edits of the source sentence, post-edits
// of every output, and the finishing touches of the finish pass. Every function is pure and
// returns its input unchanged when nothing applies. Tables are keyed by the first three letters
// of a FLORES code.

import { hasInversion } from "./checks";
import { writesWithoutSpaces } from "./languages";
import { escapeRegExp } from "./mask";
import { withoutFinalRun } from "./text-ends";
import { splitSentences } from "./segment";

/** A pattern and its replacement; "$1" and the like refer to the pattern's groups. */
export type Rewrite = readonly [pattern: RegExp, replacement: string];

/** A post-edit that applies only when its cue matches the source. */
export interface SensePostEdit {
  cue: RegExp;
  pattern: RegExp;
  replacement: string;
}

const ZWNJ = "\u200C";

const languageKey = (flores: string): string => flores.slice(0, 3);

/** "Not … until" turned into "… only after", which the model renders more reliably. */
export const UNTIL_REWRITES: Readonly<Record<string, readonly Rewrite[]>> = {
  eng: [
    [/\b(will|shall|can|may)\s+not\s+((?:be\s+)?\w+(?:ed|en|n)?)\s+until\b/gi, "$1 $2 only after"],
    [/\bcannot\s+((?:be\s+)?\w+(?:ed|en|n)?)\s+until\b/gi, "can $1 only after"],
    [/\bwon't\s+((?:be\s+)?\w+(?:ed|en|n)?)\s+until\b/gi, "will $1 only after"],
    [/\b(is|are)\s+not\s+(\w+(?:ed|en))\s+until\b/gi, "$1 $2 only after"],
  ],
  arb: [[/لن\s+([^.!؟،]*?)\s*إلا\s+بعد/g, "سوف $1 فقط بعد"]],
};

/** Idioms and their plain wording, replaced as exact, case-sensitive substrings in this order. */
export const IDIOMS: Readonly<
  Record<string, readonly (readonly [idiom: string, plain: string])[]>
> = {
  eng: [
    ["strike while the iron is hot", "act quickly while the opportunity lasts"],
    ["bite the bullet", "accept the hardship and proceed"],
    ["spill the beans", "reveal the secret"],
    ["raining cats and dogs", "raining very heavily"],
    ["once in a blue moon", "very rarely"],
    ["the ball is in your court", "it is your turn to act"],
    ["cost an arm and a leg", "cost a very large amount"],
    ["let the cat out of the bag", "reveal the secret"],
    ["burn the midnight oil", "work late into the night"],
    ["a blessing in disguise", "a hidden benefit"],
    ["Break a leg", "Good luck"],
    ["break a leg", "good luck"],
    ["under the weather", "slightly ill"],
    ["call it a day", "stop for the day"],
    ["beat around the bush", "avoid the main point"],
    ["not rocket science", "not difficult"],
    ["hang in there", "stay strong"],
  ],
  tha: [
    ["น้ำขึ้นให้รีบตัก", "รีบทำตอนที่ยังมีโอกาส"],
    ["ปิดทองหลังพระ", "ทำความดีโดยไม่หวังให้ใครเห็น"],
    ["จับปลาสองมือ", "พยายามทำสองอย่างพร้อมกันจนอาจเสียทั้งคู่"],
    ["วัวหายล้อมคอก", "แก้ไขหลังจากเกิดความเสียหายแล้ว"],
  ],
  vie: [
    ["Nước đến chân mới nhảy", "Đợi đến phút cuối mới chịu hành động"],
    ["nước đến chân mới nhảy", "đợi đến phút cuối mới chịu hành động"],
    ["Có công mài sắt, có ngày nên kim", "Kiên trì làm việc thì sẽ thành công"],
    ["Ăn quả nhớ kẻ trồng cây", "Hãy biết ơn người đã giúp đỡ mình"],
  ],
  fas: [
    ["کار از محکم\u200Cکاری عیب نمی\u200Cکند", "احتیاط بیشتر هیچ\u200Cوقت ضرر ندارد"],
    ["از این ستون به آن ستون فرج است", "با کمی صبر ممکن است راه\u200Cحلی پیدا شود"],
    ["دیگ به دیگ می\u200Cگوید رویت سیاه", "کسی که خودش عیب دارد از عیب دیگران انتقاد می\u200Cکند"],
    ["آب از سرش گذشته", "وضعیت او دیگر قابل جبران نیست"],
  ],
  arb: [
    ["من أمّن العقوبة أساء الأدب", "من لا يخاف العقاب يسيء التصرف"],
    ["رجع بخفي حنين", "عاد خائبًا دون أن يحقق شيئًا"],
    ["يد واحدة لا تصفق", "لا يمكن إنجاز الأمر دون تعاون"],
    ["الطيور على أشكالها تقع", "الأشخاص المتشابهون ينجذبون إلى بعضهم"],
  ],
  zho: [
    ["亡羊补牢", "出了问题后及时补救"],
    ["画蛇添足", "做多余的事反而坏事"],
    ["守株待兔", "不主动努力而空等机会"],
    ["临时抱佛脚", "事到临头才仓促准备"],
  ],
  jpn: [
    ["猿も木から落ちる", "熟練した人でも失敗することがある"],
    ["石の上にも三年", "辛抱強く続ければ成果が出る"],
    ["猫の手も借りたい", "非常に忙しくて人手が足りない"],
  ],
  kor: [
    ["소 잃고 외양간 고친다", "문제가 생긴 뒤에야 뒤늦게 대비한다"],
    ["식은 죽 먹기", "아주 쉬운 일"],
    ["가는 말이 고와야 오는 말이 곱다", "내가 정중하게 말해야 상대도 정중하게 답한다"],
  ],
  rus: [
    ["куй железо, пока горячо", "действуй, пока есть возможность"],
    ["после дождичка в четверг", "практически никогда"],
    ["не в своей тарелке", "чувствовать себя неловко"],
  ],
  tur: [
    ["damlaya damlaya göl olur", "küçük birikimler zamanla büyür"],
    ["ayağını yorganına göre uzat", "imkânların ölçüsünde harca"],
  ],
  spa: [
    ["a quien madruga, Dios le ayuda", "quien actúa temprano consigue ventaja"],
    ["estar en las nubes", "estar distraído"],
    ["tomar el pelo", "engañar en broma"],
  ],
  fra: [
    ["il pleut des cordes", "il pleut très fort"],
    ["poser un lapin", "ne pas venir à un rendez-vous sans prévenir"],
    ["avoir le cafard", "se sentir triste"],
  ],
  deu: [
    ["die Daumen drücken", "viel Glück wünschen"],
    ["ins Gras beißen", "sterben"],
    ["Tomaten auf den Augen haben", "das Offensichtliche nicht sehen"],
  ],
};

// Second-person singular verb endings after the prefix, and their polite plural.
const PERSIAN_POLITE_PLURALS: readonly (readonly [string, string])[] = [
  ["شوی", "شوید"],
  ["مانی", "مانید"],
  ["روی", "روید"],
  ["آیی", "آیید"],
  ["کنی", "کنید"],
  ["بینی", "بینید"],
  ["دانی", "دانید"],
  ["توانی", "توانید"],
  ["گیری", "گیرید"],
  ["دهی", "دهید"],
];

/** Target-language fixes of punctuation, letter forms and phrasing, applied in order. */
export const POST_EDITS: Readonly<Record<string, readonly Rewrite[]>> = {
  // Persian yeh and kaf to their Arabic forms.
  arb: [
    [/ی/g, "ي"],
    [/ک/g, "ك"],
  ],
  // Latin punctuation after ideographs (U+4E00–U+9FFF) and CJK symbols (U+3000–U+303F) becomes
  // full-width, and the space after full-width punctuation goes.
  zho: [
    [/(?<=[\u4E00-\u9FFF\u3000-\u303F])\s*,\s*/g, "，"],
    [/(?<=[\u4E00-\u9FFF])\s*\.(?=\s|$)/g, "。"],
    [/(?<=[\u4E00-\u9FFF])\s*\?(?=\s|$)/g, "？"],
    [/(?<=[\u4E00-\u9FFF])\s*!(?=\s|$)/g, "！"],
    [/(?<=[。，？！、])\s+(?=[\u4E00-\u9FFF\u3000-\u303F])/g, ""],
  ],
  // The same after ideographs and kana (U+3040–U+30FF), with the Japanese comma.
  jpn: [
    [/(?<=[\u4E00-\u9FFF\u3040-\u30FF])\s*,\s*/g, "、"],
    [/(?<=[\u4E00-\u9FFF\u3040-\u30FF])\s*\.(?=\s|$)/g, "。"],
    [/(?<=[\u4E00-\u9FFF\u3040-\u30FF])\s*\?(?=\s|$)/g, "？"],
    [/(?<=[\u4E00-\u9FFF\u3040-\u30FF])\s*!(?=\s|$)/g, "！"],
    [/(?<=[。，？！、])\s+(?=[\u4E00-\u9FFF\u3040-\u30FF])/g, ""],
  ],
  vie: [
    [/một số lượng ngày càng tăng (?:các|những) /g, "ngày càng nhiều "],
    [/khả năng của (.{1,60}?) để /g, "khả năng của $1 trong việc "],
  ],
  fas: [
    // Arabic yeh and kaf to their Persian forms.
    [/ي/g, "ی"],
    [/ك/g, "ک"],
    // The space after the verb prefix becomes the zero-width non-joiner. The prefix must start
    // a word: words that merely end in these letters (رسمی، قدیمی) keep their space.
    [/(?<![\p{L}\p{M}])می (\S)/gu, `می${ZWNJ}$1`],
    [/(?<![\p{L}\p{M}])نمی (\S)/gu, `نمی${ZWNJ}$1`],
    ...PERSIAN_POLITE_PLURALS.map(([singular, plural]): Rewrite => [
      new RegExp(`((?:ن?می)${ZWNJ})${singular}(?=[\\s.,!?؟…و]|$)`, "gu"),
      `$1${plural}`,
    ]),
  ],
};

/** Fixes of a word's sense that apply only when the source holds a cue. */
export const SENSE_POST_EDITS: Readonly<Record<string, readonly SensePostEdit[]>> = {
  tur: [
    {
      cue: /\bexport\b[^.!?]*\b(?:data|files?|settings|history|documents?|projects?)\b|\b(?:data|files?)\b[^.!?]*\bexport/i,
      pattern: /ihraç edebilirsiniz/g,
      replacement: "dışa aktarabilirsiniz",
    },
  ],
  fas: [
    {
      cue: /\b(?:remaining|account|available|outstanding|credit|wallet)\s+balance\b|\bbalance\s+(?:due|remaining)\b/i,
      pattern: /(?:^|(?<=\s))توازن(?=\s|$|[،.؛])/g,
      replacement: "موجودی",
    },
    {
      // Tickets and bookings, singular or plural, optionally "finalised", standing alone.
      cue: /^\s*cancel(?:lation|lations)\b/i,
      pattern:
        /(?:^|(?<=\s))(?:بلیط\u200C?ها(?:یی|ی)?|بلیط|رزروها(?:یی|ی)?|رزرو)(?:\s+نهایی\s+شده)?(?=\s|$|[،.؛])/g,
      replacement: `درخواست${ZWNJ}های لغو`,
    },
  ],
};

const collapseSpaces = (text: string): string => text.replace(/ {2,}/g, " ");

const applyRewrites = (text: string, rows: readonly Rewrite[]): string =>
  rows.reduce((current, [pattern, replacement]) => current.replace(pattern, replacement), text);

/**
 * Whether a short text is written in capitals: at most 80 characters, at least 3 letters, and
 * every letter upper case with a distinct lower case (caseless letters are not shouting).
 */
export function isShouting(text: string): boolean {
  // A lower-case letter never equals its upper-case form, so any one settles it.
  if (text.length > 80 || /\p{Ll}/u.test(text)) return false;
  const letters = text.match(/\p{L}/gu) ?? [];
  if (letters.length < 3) return false;
  return letters.every((l) => l === l.toUpperCase() && l !== l.toLowerCase());
}

/** The locale whose casing rules apply: Turkish and Azerbaijani dotted and dotless i. */
function caseLocale(flores: string): string | undefined {
  const key = languageKey(flores);
  if (key === "tur") return "tr";
  if (key === "azj" || key === "azb") return "az";
  return undefined;
}

const lower = (text: string, locale: string | undefined): string =>
  locale === undefined ? text.toLowerCase() : text.toLocaleLowerCase(locale);

const upper = (text: string, locale: string | undefined): string =>
  locale === undefined ? text.toUpperCase() : text.toLocaleUpperCase(locale);

/** The text in lower case with its first letter upper case, in the language's casing rules. */
export function sentenceCase(text: string, flores: string): string {
  const locale = caseLocale(flores);
  return lower(text, locale).replace(/\p{L}/u, (letter) => upper(letter, locale));
}

/** The text in upper case, in the language's casing rules. */
export function upperCaseFor(text: string, flores: string): string {
  return upper(text, caseLocale(flores));
}

/** A negation followed by "until" rewritten as "only after", for a sentence with an inversion. */
export function rewriteUntil(sentence: string, sourceFlores: string): string {
  const rows = UNTIL_REWRITES[languageKey(sourceFlores)];
  if (rows === undefined || !hasInversion(sentence)) return sentence;
  return collapseSpaces(applyRewrites(sentence, rows));
}

const idiomSearches = new Map<string, RegExp>();

// Matches where any of the language's idioms stands, as the exact text it is.
function anyIdiomOf(key: string, pairs: readonly (readonly [string, string])[]): RegExp {
  let search = idiomSearches.get(key);
  if (search === undefined) {
    search = new RegExp(pairs.map(([idiom]) => escapeRegExp(idiom)).join("|"));
    idiomSearches.set(key, search);
  }
  return search;
}

/** Known idioms of the source language replaced by their plain wording. */
export function replaceIdioms(sentence: string, sourceFlores: string): string {
  const key = languageKey(sourceFlores);
  const pairs = IDIOMS[key] ?? [];
  // Most sentences hold no idiom: one search for any of them settles that.
  if (pairs.length === 0 || !anyIdiomOf(key, pairs).test(sentence)) return sentence;
  // split/join: the wording is inserted as it stands, with no "$" patterns.
  return pairs.reduce(
    (text, [idiom, plain]) => (text.includes(idiom) ? text.split(idiom).join(plain) : text),
    sentence,
  );
}

/** The target language's post-edits, then runs of spaces collapsed. */
export function applyPostEdits(output: string, targetFlores: string): string {
  const rows = POST_EDITS[languageKey(targetFlores)];
  if (rows === undefined) return output;
  return collapseSpaces(applyRewrites(output, rows));
}

/** The target language's sense fixes whose cue matches the source. */
export function applySensePostEdits(output: string, source: string, targetFlores: string): string {
  const rules = SENSE_POST_EDITS[languageKey(targetFlores)] ?? [];
  return rules.reduce(
    (text, rule) => (rule.cue.test(source) ? text.replace(rule.pattern, rule.replacement) : text),
    output,
  );
}

const STRAY_TAIL_LIMIT = 20;
const FINAL_MARK = /[.!?…؟۔。！？]\s*$/u;

/**
 * A one-sentence source whose output came back as a sentence and a short stray tail that does
 * not start with a capital: the two rejoined with one space and without the first one's final
 * mark. Null when that is not the case, and always for a target written without spaces: there
 * every sentence is short and capital-free, so two real sentences would be glued with a space
 * that does not belong in the script.
 */
export function rejoinStrayPeriod(
  source: string,
  output: string,
  targetFlores: string,
): string | null {
  // An unchanged text is as many sentences as its source: never one and a stray tail of it.
  if (source === output || writesWithoutSpaces(targetFlores)) return null;
  if (splitSentences(source).length !== 1) return null;
  const parts = splitSentences(output, targetFlores);
  if (parts.length !== 2) return null;
  const [first = "", rest = ""] = parts;
  const tail = rest.trim();
  if (tail.replace(FINAL_MARK, "").length >= STRAY_TAIL_LIMIT || /^\p{Lu}/u.test(tail)) {
    return null;
  }
  const head = first.replace(FINAL_MARK, "").trimEnd();
  return head === "" ? null : `${head} ${tail}`;
}

type EndMark = "question" | "exclamation" | "stop";

// Closing quotes and brackets, which with white space may follow a final mark.
const CLOSERS = `"'”’»)]`;
const withoutClosers = (text: string): string => withoutFinalRun(text, CLOSERS, true);

const END_MARKS: Readonly<Record<string, EndMark>> = {
  "?": "question",
  "؟": "question",
  "？": "question",
  "!": "exclamation",
  "！": "exclamation",
  ".": "stop",
  "。": "stop",
  "۔": "stop",
  "…": "stop",
};

/** The kind of mark that ends a text, looked for before closing quotes and brackets. */
function endMarkOf(source: string): EndMark | null {
  return END_MARKS[withoutClosers(source.trim()).slice(-1)] ?? null;
}

function markFor(mark: EndMark, targetFlores: string): string {
  const key = languageKey(targetFlores);
  const cjk = key === "zho" || key === "jpn";
  switch (mark) {
    case "question":
      if (["fas", "arb", "urd", "pus", "ckb"].includes(key)) return "؟";
      if (cjk) return "？";
      // The Greek question mark is written with the semicolon.
      return key === "ell" ? ";" : "?";
    case "exclamation":
      return cjk ? "！" : "!";
    case "stop":
      if (cjk) return "。";
      return key === "urd" ? "۔" : ".";
  }
}

const MARK = /^\p{M}$/u;
const LETTER_OR_NUMBER = /^[\p{L}\p{N}]$/u;

/** Whether the text ends in a letter or number with any combining marks, read from its end. */
function endsInLetterOrNumber(text: string): boolean {
  let end = text.length;
  while (end > 0) {
    let start = end - 1;
    const code = text.charCodeAt(start);
    if (code >= 0xdc00 && code <= 0xdfff && start > 0) {
      const before = text.charCodeAt(start - 1);
      if (before >= 0xd800 && before <= 0xdbff) start--;
    }
    const character = text.slice(start, end);
    if (!MARK.test(character)) return LETTER_OR_NUMBER.test(character);
    end = start;
  }
  return false;
}

/**
 * The source's final mark (question, exclamation, full stop) appended, in the target's form, to
 * an output that ends in a letter or number (with any combining marks) without one; after any
 * closing quotes or brackets.
 */
export function restoreEndPunctuation(
  source: string,
  output: string,
  targetFlores: string,
): string {
  const stripped = output.trimEnd();
  if (stripped === "") return output;
  const mark = endMarkOf(source);
  if (mark === null) return output;
  const bare = withoutClosers(stripped);
  // A vowel sign or other combining mark belongs to the letter before it (Hindi "है").
  if (".!?…؟۔。！？;؛".includes(bare.slice(-1)) || !endsInLetterOrNumber(bare)) return output;
  return stripped + markFor(mark, targetFlores);
}

const DOUBLED_END_MARK = /([.!?؟？！。۔])\1+([\s"'”’»)\]]*)$/u;

/**
 * A run of the same final mark in the output ("Really??", "bob@example.org..") reduced to one,
 * unless it is an ellipsis (three full stops or more) or the source itself ends with that mark
 * twice.
 */
export function collapseDoubledEndMark(source: string, output: string): string {
  const stripped = output.trimEnd();
  const match = DOUBLED_END_MARK.exec(stripped);
  if (match === null) return output;
  const mark = match[1] ?? "";
  const closers = match[2] ?? "";
  if (mark === "." && match[0].length - closers.length > 2) return output;
  if (withoutClosers(source.trim()).endsWith(mark + mark)) return output;
  return stripped.slice(0, match.index) + mark + closers;
}
