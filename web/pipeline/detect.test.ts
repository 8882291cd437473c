import { describe, expect, it } from "vitest";
import { detectLanguage } from "./detect";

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
    // The bar is 0.4 of the letters, counted by code point: three Greek letters among four
    // letters beyond the Basic Multilingual Plane pass it, among four Latin ones plus "ab" not.
    ["Καλ 𝐀𝐁𝐂𝐃", "ell_Grek"],
    ["Καλ abcd ab", null],
    // Digits, marks and emoji are no letters: they do not dilute the block.
    ["Καλ 12345 😀😀😀 ...", "ell_Grek"],
    // A lone half of a pair is no letter either.
    ["Καλ \ud835\ud835\ud835", "ell_Grek"],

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
