import { describe, expect, it } from "vitest";
import {
  LANGUAGES,
  UnknownLanguageError,
  bcp47ToFlores,
  detectLanguage,
  floresToBcp47,
  languageByBcp47,
  languageByFlores,
  textIsInScript,
} from "./languages";

describe("LANGUAGES", () => {
  it("holds 66 languages with distinct codes and consistent derived fields", () => {
    expect(LANGUAGES).toHaveLength(66);
    expect(new Set(LANGUAGES.map((l) => l.flores)).size).toBe(66);
    expect(new Set(LANGUAGES.map((l) => l.bcp47)).size).toBe(66);
    for (const l of LANGUAGES) {
      expect(l.script).toBe(l.flores.split("_")[1]);
      expect(l.rtl).toBe(l.script === "Arab" || l.script === "Hebr");
    }
    const oddTokens = LANGUAGES.filter((l) => l.madladTag !== `<2${l.bcp47}>`);
    expect(oddTokens.map((l) => [l.flores, l.madladTag])).toEqual([
      ["zho_Hant", "<2zh>"],
      ["nob_Latn", "<2no>"],
    ]);
    const oddNllb = LANGUAGES.filter((l) => l.nllbCode !== l.flores);
    expect(oddNllb.map((l) => [l.flores, l.nllbCode])).toEqual([
      ["fas_Arab", "pes_Arab"],
      ["nep_Deva", "npi_Deva"],
    ]);
  });

  it("keeps the picker order and the exact records", () => {
    expect(LANGUAGES.slice(0, 3).map((l) => l.flores)).toEqual([
      "eng_Latn",
      "fas_Arab",
      "arb_Arab",
    ]);
    expect(LANGUAGES[65]?.flores).toBe("som_Latn");
    expect(Object.keys(LANGUAGES[0] ?? {})).toEqual([
      "flores",
      "bcp47",
      "madladTag",
      "nllbCode",
      "nameEn",
      "nameNative",
      "script",
      "rtl",
    ]);
    expect(languageByFlores("zho_Hant")).toEqual({
      flores: "zho_Hant",
      bcp47: "zh-Hant",
      madladTag: "<2zh>",
      nllbCode: "zho_Hant",
      nameEn: "Chinese (Traditional)",
      nameNative: "中文（繁體）",
      script: "Hant",
      rtl: false,
    });
    expect(languageByFlores("uzb_Latn").nameNative).toBe("O\u02BBzbekcha");
  });
});

describe("languageByFlores", () => {
  it.each([
    ["eng_Latn", "eng_Latn"],
    ["pes_Arab", "fas_Arab"],
    ["pes_Latn", "fas_Arab"],
    ["npi_Deva", "nep_Deva"],
  ])("%s resolves to %s", (code, flores) => {
    expect(languageByFlores(code).flores).toBe(flores);
  });

  it("matches case-sensitively and throws a named error carrying the code", () => {
    let caught: unknown;
    try {
      languageByFlores("eng_latn");
    } catch (error) {
      caught = error;
    }
    expect(caught).toBeInstanceOf(UnknownLanguageError);
    expect(caught).toMatchObject({
      name: "UnknownLanguageError",
      code: "eng_latn",
      message: "unknown FLORES language code: eng_latn",
    });
  });

  it("gives the BCP-47 tag through floresToBcp47", () => {
    expect(floresToBcp47("nob_Latn")).toBe("nb");
    expect(() => floresToBcp47("xxx_Latn")).toThrow(UnknownLanguageError);
  });
});

describe("languageByBcp47", () => {
  it.each([
    ["zh-Hant-TW", "zho_Hant"],
    ["zh-TW", "zho_Hans"],
    ["ZH", "zho_Hans"],
    ["zh_hant", "zho_Hant"],
    ["pt-BR", "por_Latn"],
    ["sr-Latn", "srp_Cyrl"],
    ["nb", "nob_Latn"],
    ["  en-us ", "eng_Latn"],
  ])("%j resolves to %s", (tag, flores) => {
    expect(languageByBcp47(tag).flores).toBe(flores);
    expect(bcp47ToFlores(tag)).toBe(flores);
  });

  it.each([["no"], [" "], [""], [undefined], [null]])("%j is unknown", (tag) => {
    expect(() => languageByBcp47(tag)).toThrow(UnknownLanguageError);
    expect(bcp47ToFlores(tag)).toBeNull();
  });

  it("reports the tag as given with kind BCP-47", () => {
    expect(() => languageByBcp47("xx-YY")).toThrow("unknown BCP-47 language code: xx-YY");
    expect(() => languageByBcp47(" ")).toThrow("unknown BCP-47 language code:  ");
  });
});

describe("textIsInScript", () => {
  it.each([
    ["Hello 123", "Latn", true],
    ["Tiếng Việt", "Latn", true],
    ["Hello Привет", "Latn", false],
    ["Привет hello", "Cyrl", true],
    ["123", "Latn", false],
    ["anything", "Zzzz", true],
    ["東京", "Hans", true],
    ["東京", "Jpan", true],
    ["Tokyo", "Jpan", false],
    ["שלום", "Hebr", true],
  ])("%j in %s is %s", (text, script, expected) => {
    expect(textIsInScript(text, script)).toBe(expected);
  });
});

describe("detectLanguage", () => {
  it.each([
    // Nothing to go on.
    ["", null],
    ["ok", null],
    ["The weather is nice today and I want to go for a walk in the park.", null],
    ["```\nel perro de la casa es grande\n```", null],
    ["`el perro de la casa` ok", null],
    ["12345 67890", null],

    // Arabic script: Persian wins ties, none of either letter set included.
    ["سلام على من", "fas_Arab"],
    ["این کتاب خوب است", "fas_Arab"],
    ["هذه مدينة جميلة", "arb_Arab"],

    // Cyrillic.
    ["Привіт, як справи?", "ukr_Cyrl"],
    ["Љубав је лепа.", "srp_Cyrl"],
    // Only a capitalised listed word: the word test must ignore case and not rely on \b.
    ["Да, тя дойде със сестра си.", "bul_Cyrl"],
    // ъ and "да" inside "когда", but no listed word standing alone.
    ["Когда объявили результат, все обрадовались", "rus_Cyrl"],
    // ъ and a listed word, but ы marks Russian.
    ["Мы не объявили результат", "rus_Cyrl"],
    ["Как дела сегодня", "rus_Cyrl"],

    // Other single-script blocks.
    ["Καλημέρα σας", "ell_Grek"],
    ["שלום עולם", "heb_Hebr"],
    ["नमस्ते दुनिया", "hin_Deva"],
    ["สวัสดีครับ", "tha_Thai"],

    // East Asian, with the lower bar.
    ["안녕하세요", "kor_Hang"],
    ["今日は良い天気です", "jpn_Jpan"],
    // Two kana among nine letters is under 0.3: taken for Chinese.
    ["東京大学の図書館で", "zho_Hans"],
    ["我们今天去公园", "zho_Hans"],

    // Latin stage, fewer than three words: the first hint decides.
    ["¿Qué?", "spa_Latn"],
    ["Straße", "deu_Latn"],

    // Latin stage, stop words.
    ["El perro de mi hermano es muy grande y está en la casa.", "spa_Latn"],
    ["Je ne sais pas ce que vous voulez dans la vie.", "fra_Latn"],
    // Indonesian and Malay tie on shared words; the first of them is answered.
    ["saya tidak ada di itu", "ind_Latn"],
    ["saya boleh buat itu", "msa_Latn"],
    // Czech and Slovak tie: no opinion, until ř adds its bonus to the leader.
    ["je na to v ale", null],
    ["je na to v ale řeka", "ces_Latn"],
    // Spanish and Catalan tie; ñ helps Spanish only because Spanish comes first in key order.
    ["el la de que en un una", null],
    ["el la de que en un una niño", "spa_Latn"],
    // One German stop word is not enough; ß lifts it over the bar.
    ["Wir laufen die Strasse entlang", null],
    ["Wir laufen die Straße entlang", "deu_Latn"],
    // No stop word at all: a hint makes its language the best.
    ["Zażółć gęślą jaźń teraz", "pol_Latn"],
    // English outscores the foreign words.
    ["The cat and the dog are in the casa de la", null],
  ])("%j gives %s", (text, expected) => {
    expect(detectLanguage(text)).toBe(expected);
  });

  it("counts only the first 80 words", () => {
    const english = Array(80).fill("house").join(" ");
    expect(detectLanguage(`${english} el la de que y en`)).toBeNull();
    expect(detectLanguage(`el la de que y en ${english}`)).toBe("spa_Latn");
  });
});
