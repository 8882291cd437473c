// The language vocabulary of the pages: the table every picker lists, the lookups between
// FLORES-200 codes and BCP-47 tags and a script test. Everything here is pure and synchronous.

/** One language the system offers; `flores` is its identity everywhere. */
export interface Language {
  /** FLORES-200 code, e.g. `eng_Latn`. */
  flores: string;
  /** BCP-47 tag used for system voices, file names, folders and lookups. */
  bcp47: string;
  /** The translation model's target-language token, "<2" + code + ">". */
  madladTag: string;
  /** Same as `flores`, except `pes_Arab` for Persian and `npi_Deva` for Nepali. */
  nllbCode: string;
  /** English name shown in pickers. */
  nameEn: string;
  /** The language's own name. */
  nameNative: string;
  /** The part of `flores` after the "_". */
  script: string;
  /** True exactly for the Arabic and Hebrew scripts. */
  rtl: boolean;
}

const NLLB_OVERRIDES: Readonly<Record<string, string>> = {
  fas_Arab: "pes_Arab",
  nep_Deva: "npi_Deva",
};

const RTL_SCRIPTS = new Set(["Arab", "Hebr"]);

// flores, bcp47, madladTag, nameEn, nameNative; in picker order.
const LANGUAGE_ROWS: readonly (readonly [string, string, string, string, string])[] = [
  ["eng_Latn", "en", "<2en>", "English", "English"],
  ["fas_Arab", "fa", "<2fa>", "Persian", "فارسی"],
  ["arb_Arab", "ar", "<2ar>", "Arabic", "العربية"],
  ["vie_Latn", "vi", "<2vi>", "Vietnamese", "Tiếng Việt"],
  ["tha_Thai", "th", "<2th>", "Thai", "ไทย"],
  ["spa_Latn", "es", "<2es>", "Spanish", "Español"],
  ["fra_Latn", "fr", "<2fr>", "French", "Français"],
  ["deu_Latn", "de", "<2de>", "German", "Deutsch"],
  ["rus_Cyrl", "ru", "<2ru>", "Russian", "Русский"],
  ["zho_Hans", "zh", "<2zh>", "Chinese", "中文"],
  ["jpn_Jpan", "ja", "<2ja>", "Japanese", "日本語"],
  ["kor_Hang", "ko", "<2ko>", "Korean", "한국어"],
  ["tur_Latn", "tr", "<2tr>", "Turkish", "Türkçe"],
  ["hin_Deva", "hi", "<2hi>", "Hindi", "हिन्दी"],
  ["por_Latn", "pt", "<2pt>", "Portuguese", "Português"],
  ["ita_Latn", "it", "<2it>", "Italian", "Italiano"],
  ["ind_Latn", "id", "<2id>", "Indonesian", "Bahasa"],
  ["heb_Hebr", "he", "<2he>", "Hebrew", "עברית"],
  ["zho_Hant", "zh-Hant", "<2zh>", "Chinese (Traditional)", "中文（繁體）"],
  ["nld_Latn", "nl", "<2nl>", "Dutch", "Nederlands"],
  ["pol_Latn", "pl", "<2pl>", "Polish", "Polski"],
  ["ukr_Cyrl", "uk", "<2uk>", "Ukrainian", "Українська"],
  ["ben_Beng", "bn", "<2bn>", "Bengali", "বাংলা"],
  ["urd_Arab", "ur", "<2ur>", "Urdu", "اردو"],
  ["swh_Latn", "sw", "<2sw>", "Swahili", "Kiswahili"],
  ["tam_Taml", "ta", "<2ta>", "Tamil", "தமிழ்"],
  ["tel_Telu", "te", "<2te>", "Telugu", "తెలుగు"],
  ["mar_Deva", "mr", "<2mr>", "Marathi", "मराठी"],
  ["guj_Gujr", "gu", "<2gu>", "Gujarati", "ગુજરાતી"],
  ["kan_Knda", "kn", "<2kn>", "Kannada", "ಕನ್ನಡ"],
  ["mal_Mlym", "ml", "<2ml>", "Malayalam", "മലയാളം"],
  ["pan_Guru", "pa", "<2pa>", "Punjabi", "ਪੰਜਾਬੀ"],
  ["amh_Ethi", "am", "<2am>", "Amharic", "አማርኛ"],
  ["khm_Khmr", "km", "<2km>", "Khmer", "ខ្មែរ"],
  ["lao_Laoo", "lo", "<2lo>", "Lao", "ລາວ"],
  ["mya_Mymr", "my", "<2my>", "Burmese", "မြန်မာ"],
  ["nep_Deva", "ne", "<2ne>", "Nepali", "नेपाली"],
  ["sin_Sinh", "si", "<2si>", "Sinhala", "සිංහල"],
  ["ell_Grek", "el", "<2el>", "Greek", "Ελληνικά"],
  ["ces_Latn", "cs", "<2cs>", "Czech", "Čeština"],
  ["ron_Latn", "ro", "<2ro>", "Romanian", "Română"],
  ["hun_Latn", "hu", "<2hu>", "Hungarian", "Magyar"],
  ["swe_Latn", "sv", "<2sv>", "Swedish", "Svenska"],
  ["dan_Latn", "da", "<2da>", "Danish", "Dansk"],
  ["fin_Latn", "fi", "<2fi>", "Finnish", "Suomi"],
  ["nob_Latn", "nb", "<2no>", "Norwegian", "Norsk bokmål"],
  ["bul_Cyrl", "bg", "<2bg>", "Bulgarian", "Български"],
  ["srp_Cyrl", "sr", "<2sr>", "Serbian", "Српски"],
  ["hrv_Latn", "hr", "<2hr>", "Croatian", "Hrvatski"],
  ["slk_Latn", "sk", "<2sk>", "Slovak", "Slovenčina"],
  ["cat_Latn", "ca", "<2ca>", "Catalan", "Català"],
  ["eus_Latn", "eu", "<2eu>", "Basque", "Euskara"],
  ["glg_Latn", "gl", "<2gl>", "Galician", "Galego"],
  ["aze_Latn", "az", "<2az>", "Azerbaijani", "Azərbaycanca"],
  ["kaz_Cyrl", "kk", "<2kk>", "Kazakh", "Қазақша"],
  ["uzb_Latn", "uz", "<2uz>", "Uzbek", "Oʻzbekcha"],
  ["hye_Armn", "hy", "<2hy>", "Armenian", "Հայերեն"],
  ["kat_Geor", "ka", "<2ka>", "Georgian", "ქართული"],
  ["mon_Cyrl", "mn", "<2mn>", "Mongolian", "Монгол"],
  ["tgl_Latn", "tl", "<2tl>", "Tagalog", "Tagalog"],
  ["msa_Latn", "ms", "<2ms>", "Malay", "Bahasa Melayu"],
  ["afr_Latn", "af", "<2af>", "Afrikaans", "Afrikaans"],
  ["zul_Latn", "zu", "<2zu>", "Zulu", "isiZulu"],
  ["yor_Latn", "yo", "<2yo>", "Yoruba", "Yorùbá"],
  ["hau_Latn", "ha", "<2ha>", "Hausa", "Hausa"],
  ["som_Latn", "so", "<2so>", "Somali", "Soomaali"],
];

function languageFromRow([flores, bcp47, madladTag, nameEn, nameNative]: readonly [
  string,
  string,
  string,
  string,
  string,
]): Language {
  const script = flores.slice(flores.indexOf("_") + 1);
  return {
    flores,
    bcp47,
    madladTag,
    nllbCode: NLLB_OVERRIDES[flores] ?? flores,
    nameEn,
    nameNative,
    script,
    rtl: RTL_SCRIPTS.has(script),
  };
}

/** The 66 languages, in the order of every language picker. */
export const LANGUAGES: readonly Language[] = LANGUAGE_ROWS.map(languageFromRow);

/** Further FLORES codes that `languageByFlores` accepts, and the code each stands for. */
export const LANGUAGE_ALIASES: Readonly<Record<string, string>> = {
  pes_Arab: "fas_Arab",
  pes_Latn: "fas_Arab",
  npi_Deva: "nep_Deva",
};

function indexBy(key: (language: Language) => string): ReadonlyMap<string, Language> {
  const map = new Map<string, Language>();
  // The first record with a key wins.
  for (const language of LANGUAGES) {
    if (!map.has(key(language))) map.set(key(language), language);
  }
  return map;
}

const BY_FLORES = indexBy((l) => l.flores);
const BY_BCP47 = indexBy((l) => l.bcp47);
const BY_NLLB = indexBy((l) => l.nllbCode);

/** Thrown by the lookups for a code or tag that names no language of the table. */
export class UnknownLanguageError extends Error {
  override readonly name = "UnknownLanguageError";
  /** The code or tag that was asked for, as given. */
  readonly code: string;

  constructor(kind: "FLORES" | "BCP-47", code: string) {
    super(`unknown ${kind} language code: ${code}`);
    this.code = code;
  }
}

/**
 * The language of a FLORES-200 code, looked up by `flores`, then through `LANGUAGE_ALIASES`,
 * then by `nllbCode`; the match is exact and case-sensitive.
 * @throws UnknownLanguageError (kind "FLORES") when none matches.
 */
export function languageByFlores(code: string): Language {
  const alias = LANGUAGE_ALIASES[code];
  const found =
    BY_FLORES.get(code) ??
    (alias === undefined ? undefined : BY_FLORES.get(alias)) ??
    BY_NLLB.get(code);
  if (found === undefined) throw new UnknownLanguageError("FLORES", code);
  return found;
}

/**
 * The language of a BCP-47 tag. Tries the tag as given, its normalised form (language lower
 * case, four-letter subtags title case, others upper case; "_" accepted for "-"), language plus
 * script, and the language subtag alone; the first hit wins. So "zh-Hant-TW" is Traditional
 * Chinese, "zh-TW" and "ZH" are Simplified Chinese and "sr-Latn" is Serbian.
 * @throws UnknownLanguageError (kind "BCP-47") for an empty, missing or unknown tag.
 */
export function languageByBcp47(tag: string | null | undefined): Language {
  const given = tag ?? "";
  const trimmed = given.trim();
  if (trimmed === "") throw new UnknownLanguageError("BCP-47", given);

  const [first = "", ...rest] = trimmed.split(/[-_]/);
  const lang = first.toLowerCase();
  let script: string | undefined;
  const normalised = [lang];
  for (const subtag of rest) {
    if (/^[A-Za-z]{4}$/.test(subtag)) {
      const titled = subtag.charAt(0).toUpperCase() + subtag.slice(1).toLowerCase();
      script ??= titled;
      normalised.push(titled);
    } else {
      normalised.push(subtag.toUpperCase());
    }
  }

  const candidates = [trimmed, normalised.join("-")];
  if (script !== undefined) candidates.push(`${lang}-${script}`);
  candidates.push(lang);
  for (const candidate of candidates) {
    const found = BY_BCP47.get(candidate);
    if (found !== undefined) return found;
  }
  throw new UnknownLanguageError("BCP-47", given);
}

/**
 * The BCP-47 tag of a FLORES code.
 * @throws UnknownLanguageError as `languageByFlores` does.
 */
export function floresToBcp47(code: string): string {
  return languageByFlores(code).bcp47;
}

/** The FLORES code of a BCP-47 tag, or null where `languageByBcp47` would throw. */
export function bcp47ToFlores(tag: string | null | undefined): string | null {
  try {
    return languageByBcp47(tag).flores;
  } catch (error) {
    if (error instanceof UnknownLanguageError) return null;
    throw error;
  }
}

export type CodePointRange = readonly [number, number];

/** Inclusive code-point ranges per script code. */
export const SCRIPT_RANGES: Readonly<Record<string, readonly CodePointRange[]>> = {
  Latn: [
    [0x0041, 0x005a],
    [0x0061, 0x007a],
    [0x00c0, 0x024f],
    [0x1e00, 0x1eff],
  ],
  Arab: [
    [0x0600, 0x06ff],
    [0x0750, 0x077f],
    [0x08a0, 0x08ff],
  ],
  Cyrl: [
    [0x0400, 0x04ff],
    [0x0500, 0x052f],
  ],
  Deva: [[0x0900, 0x097f]],
  Thai: [[0x0e00, 0x0e7f]],
  Hebr: [[0x0590, 0x05ff]],
  Hang: [
    [0xac00, 0xd7af],
    [0x1100, 0x11ff],
    [0x3130, 0x318f],
  ],
  Grek: [[0x0370, 0x03ff]],
  Jpan: [
    [0x3040, 0x30ff],
    [0x4e00, 0x9fff],
    [0x31f0, 0x31ff],
  ],
  Hans: [
    [0x4e00, 0x9fff],
    [0x3400, 0x4dbf],
  ],
  Hant: [
    [0x4e00, 0x9fff],
    [0x3400, 0x4dbf],
  ],
  Taml: [[0x0b80, 0x0bff]],
  Beng: [[0x0980, 0x09ff]],
  Guru: [[0x0a00, 0x0a7f]],
  Gujr: [[0x0a80, 0x0aff]],
  Knda: [[0x0c80, 0x0cff]],
  Mlym: [[0x0d00, 0x0d7f]],
  Telu: [[0x0c00, 0x0c7f]],
  Sinh: [[0x0d80, 0x0dff]],
  Mymr: [[0x1000, 0x109f]],
  Khmr: [[0x1780, 0x17ff]],
  Laoo: [[0x0e80, 0x0eff]],
  Geor: [[0x10a0, 0x10ff]],
  Armn: [[0x0530, 0x058f]],
  Ethi: [[0x1200, 0x137f]],
};

export function inRanges(codePoint: number, ranges: readonly CodePointRange[]): boolean {
  return ranges.some(([low, high]) => codePoint >= low && codePoint <= high);
}

/**
 * Whether a text is written in a script: at least one code point inside the script's ranges.
 * A non-Latin script tolerates Latin letters beside it; Latin tolerates only characters of no
 * listed script (digits, punctuation). A script without ranges accepts every text.
 */
export function textIsInScript(text: string, script: string): boolean {
  const ranges = SCRIPT_RANGES[script];
  if (ranges === undefined) return true;
  const others =
    script === "Latn"
      ? Object.entries(SCRIPT_RANGES)
          .filter(([name]) => name !== "Latn")
          .flatMap(([, r]) => r)
      : [];
  let inside = 0;
  for (const char of text) {
    const codePoint = char.codePointAt(0) ?? 0;
    if (inRanges(codePoint, ranges)) inside += 1;
    else if (inRanges(codePoint, others)) return false;
  }
  return inside > 0;
}

// Scripts that put no space between words. In these, a short sentence has no capital to give
// it away and a space inside a sentence is an error, so the rules that rejoin or measure
// sentences by the look of Latin text leave them alone.
const UNSPACED_SCRIPTS: ReadonlySet<string> = new Set([
  "Hans",
  "Hant",
  "Jpan",
  "Thai",
  "Laoo",
  "Khmr",
  "Mymr",
]);

/** The script part of a FLORES code ("Latn" for `eng_Latn`). */
export function scriptOf(flores: string): string {
  return flores.slice(flores.indexOf("_") + 1);
}

/** True for a language whose script is written without spaces between words. */
export function writesWithoutSpaces(flores: string): boolean {
  return UNSPACED_SCRIPTS.has(scriptOf(flores));
}
