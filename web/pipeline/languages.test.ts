import { describe, expect, it } from "vitest";
import {
  LANGUAGES,
  UnknownLanguageError,
  bcp47ToFlores,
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
