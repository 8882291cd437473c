import { describe, expect, it } from "vitest";
import {
  applyPostEdits,
  applySensePostEdits,
  collapseDoubledEndMark,
  IDIOMS,
  isShouting,
  rejoinStrayPeriod,
  replaceIdioms,
  restoreEndPunctuation,
  rewriteUntil,
  sentenceCase,
  upperCaseFor,
} from "./edits";

const ZWNJ = "\u200C";

describe("shouting and casing", () => {
  it.each([
    ["SAVE YOUR WORK", true],
    ["NO-GO 2024!", true],
    ["ЗДРАВСТВУЙ МИР", true],
    ["A".repeat(80), true],
    ["A".repeat(81), false],
    ["OK", false],
    ["OK 123", false],
    ["Save your work", false],
    // Caseless letters are not shouting, alone or beside capitals.
    ["東京大学", false],
    ["SAVE 東京", false],
    ["STRAßE", false],
  ])("isShouting(%j) is %s", (text, expected) => {
    expect(isShouting(text)).toBe(expected);
  });

  it.each([
    ["SAVE YOUR WORK", "eng_Latn", "Save your work"],
    // The first letter, not the first character.
    ["«HELLO THERE»", "eng_Latn", "«Hello there»"],
    ["KIŞ GELDİ", "tur_Latn", "Kış geldi"],
    ["KIŞ GELDİ", "azj_Latn", "Kış geldi"],
    // The table's Azerbaijani code uses the plain mappings.
    ["KIŞ GELDİ", "aze_Latn", "Kiş geldi\u0307"],
  ])("sentenceCase(%j, %s)", (text, flores, expected) => {
    expect(sentenceCase(text, flores)).toBe(expected);
  });

  it.each([
    ["istanbul", "tur_Latn", "İSTANBUL"],
    ["istanbul", "eng_Latn", "ISTANBUL"],
    ["straße", "deu_Latn", "STRASSE"],
  ])("upperCaseFor(%j, %s)", (text, flores, expected) => {
    expect(upperCaseFor(text, flores)).toBe(expected);
  });
});

describe("rewriteUntil", () => {
  it.each([
    ["The refund will not be issued until Monday.", "The refund will be issued only after Monday."],
    ["You cannot withdraw until day 30.", "You can withdraw only after day 30."],
    ["You won't be paid until Friday.", "You will be paid only after Friday."],
    ["The doors are not opened until nine.", "The doors are opened only after nine."],
    ["It will not be  sent until  noon.", "It will be sent only after noon."],
    // The verb must be one word directly before "until".
    ["You cannot log in until you verify.", "You cannot log in until you verify."],
    // No negation, no rewrite.
    ["We will wait until Monday.", "We will wait until Monday."],
  ])("%j", (sentence, expected) => {
    expect(rewriteUntil(sentence, "eng_Latn")).toBe(expected);
  });

  it("rewrites Arabic and leaves languages without rules alone", () => {
    expect(rewriteUntil("لن يتم الدفع إلا بعد التسليم", "arb_Arab")).toBe(
      "سوف يتم الدفع فقط بعد التسليم",
    );
    expect(rewriteUntil("You cannot withdraw until day 30.", "fra_Latn")).toBe(
      "You cannot withdraw until day 30.",
    );
  });
});

describe("replaceIdioms", () => {
  it("holds 57 pairs in 13 languages", () => {
    expect(Object.keys(IDIOMS)).toHaveLength(13);
    expect(Object.values(IDIOMS).flat()).toHaveLength(57);
  });

  it("finds every idiom of every language inside a sentence", () => {
    const missed = Object.entries(IDIOMS).flatMap(([lang, pairs]) =>
      pairs
        .map(([idiom]) => `« ${idiom} ».`)
        .filter((sentence) => replaceIdioms(sentence, `${lang}_Xxxx`) === sentence),
    );
    expect(missed).toEqual([]);
  });

  it.each([
    ["It is not rocket science.", "eng_Latn", "It is not difficult."],
    ["Break a leg!", "eng_Latn", "Good luck!"],
    ["Well, break a leg, friend.", "eng_Latn", "Well, good luck, friend."],
    [
      "Don't spill the beans; spill the beans later.",
      "eng_Latn",
      "Don't reveal the secret; reveal the secret later.",
    ],
    // Case-sensitive, and only the source language's idioms.
    ["Bite the bullet.", "eng_Latn", "Bite the bullet."],
    ["Break a leg!", "fra_Latn", "Break a leg!"],
    [
      "Il pleut des cordes ici: il pleut des cordes.",
      "fra_Latn",
      "Il pleut des cordes ici: il pleut très fort.",
    ],
    [
      `کار از محکم${ZWNJ}کاری عیب نمی${ZWNJ}کند.`,
      "fas_Arab",
      `احتیاط بیشتر هیچ${ZWNJ}وقت ضرر ندارد.`,
    ],
  ])("%j (%s)", (sentence, flores, expected) => {
    expect(replaceIdioms(sentence, flores)).toBe(expected);
  });
});

describe("applyPostEdits", () => {
  it.each([
    ["你好 , 世界 .", "zho_Hans", "你好，世界。"],
    ["你好 ?", "zho_Hans", "你好？"],
    ["好的! 走吧", "zho_Hant", "好的！走吧"],
    ["你好  世界", "zho_Hans", "你好 世界"],
    ["版本 v2.0 发布.", "zho_Hans", "版本 v2.0 发布。"],
    ["はい , そうです .", "jpn_Jpan", "はい、そうです。"],
    ["کتاب جدید", "arb_Arab", "كتاب جديد"],
    ["كتاب علي", "fas_Arab", "کتاب علی"],
    ["می روم", "fas_Arab", `می${ZWNJ}روم`],
    ["نمی دانم", "fas_Arab", `نمی${ZWNJ}دانم`],
    // The singular "you" ending becomes the polite plural once the prefix is joined.
    ["تو می روی", "fas_Arab", `تو می${ZWNJ}روید`],
    ["نمی توانی.", "fas_Arab", `نمی${ZWNJ}توانید.`],
    [`می${ZWNJ}شوی و`, "fas_Arab", `می${ZWNJ}شوید و`],
    ["một số lượng ngày càng tăng các công ty", "vie_Latn", "ngày càng nhiều công ty"],
    ["khả năng của họ để học", "vie_Latn", "khả năng của họ trong việc học"],
  ])("%j for %s", (output, flores, expected) => {
    expect(applyPostEdits(output, flores)).toBe(expected);
  });

  it.each([
    ["今天天气很好。", "zho_Hans"],
    ["我用 Python 3.12 写代码。", "zho_Hans"],
    ["请访问 example.com 了解详情。", "zho_Hans"],
    ["Hello, world. Is it ready?", "zho_Hans"],
    ["今日はいい天気ですね。", "jpn_Jpan"],
    ["バージョン 2.0 をリリースしました。", "jpn_Jpan"],
    ["هذا كتاب جميل.", "arb_Arab"],
    ["این نامه رسمی است.", "fas_Arab"],
    ["تمامی کارها انجام شد.", "fas_Arab"],
    ["او یک مرد قدیمی است.", "fas_Arab"],
    [`من هر روز به مدرسه می${ZWNJ}روم.`, "fas_Arab"],
    [`شما می${ZWNJ}توانید بروید.`, "fas_Arab"],
    ["Tôi có khả năng làm việc này.", "vie_Latn"],
    ["Số lượng người dùng ngày càng tăng.", "vie_Latn"],
    // No rules: not even spaces are touched.
    ["Hello,  world .", "eng_Latn"],
  ])("leaves the correct %j alone (%s)", (output, flores) => {
    expect(applyPostEdits(output, flores)).toBe(output);
  });
});

describe("applySensePostEdits", () => {
  it.each([
    [
      "Verileri ihraç edebilirsiniz.",
      "You can export data from settings.",
      "tur_Latn",
      "Verileri dışa aktarabilirsiniz.",
    ],
    [
      "Dosyaları ihraç edebilirsiniz.",
      "Files can be exported later.",
      "tur_Latn",
      "Dosyaları dışa aktarabilirsiniz.",
    ],
    [
      "Malları ihraç edebilirsiniz.",
      "You can export goods to Europe.",
      "tur_Latn",
      "Malları ihraç edebilirsiniz.",
    ],
    ["توازن حساب شما کم است", "Your account balance is low.", "fas_Arab", "موجودی حساب شما کم است"],
    ["توازن بدن مهم است", "Keep your balance.", "fas_Arab", "توازن بدن مهم است"],
    // Only the word standing alone.
    ["توازنی ندارد", "Your account balance is low.", "fas_Arab", "توازنی ندارد"],
    [
      `بلیط${ZWNJ}های شما، رزرو نهایی شده.`,
      "Cancellations: your tickets",
      "fas_Arab",
      `درخواست${ZWNJ}های لغو شما، درخواست${ZWNJ}های لغو.`,
    ],
    ["بلیط شما", "Cancel the ticket", "fas_Arab", "بلیط شما"],
    [
      "Verileri ihraç edebilirsiniz.",
      "You can export data.",
      "deu_Latn",
      "Verileri ihraç edebilirsiniz.",
    ],
  ])("%j from %j (%s)", (output, source, flores, expected) => {
    expect(applySensePostEdits(output, source, flores)).toBe(expected);
  });
});

describe("rejoinStrayPeriod", () => {
  const source = "Open the box and take it now.";
  it.each([
    ["The box is here. open it now.", "The box is here open it now."],
    ["The box is here! open it now", "The box is here open it now"],
    ["The box is here. Open it now.", null],
    ["The box is here.", null],
    ["The box is here. and after that open it carefully.", null],
    // The tail is measured without its final mark: 19 letters pass, 20 do not.
    [`Here. ${"a".repeat(19)}.`, `Here ${"a".repeat(19)}.`],
    [`Here. ${"a".repeat(20)}.`, null],
    // Nothing left of the first sentence.
    [". open it", null],
  ])("%j", (output, expected) => {
    expect(rejoinStrayPeriod(source, output, "eng_Latn")).toBe(expected);
  });

  it("needs a one-sentence source", () => {
    expect(
      rejoinStrayPeriod("Open it. Now.", "The box is here. open it now.", "eng_Latn"),
    ).toBeNull();
  });

  // Every sentence of these scripts is short and has no capitals: a rejoin would delete a real
  // full stop and put a space where the script has none.
  it.each([
    ["zho_Hans", "我累了。我要回家了。"],
    ["zho_Hant", "我累了。我要回家了。"],
    ["jpn_Jpan", "疲れた。家に帰る。"],
    ["tha_Thai", "ฉันเหนื่อย. ฉันจะกลับบ้าน."],
    ["khm_Khmr", "ខ្ញុំហត់. ខ្ញុំទៅផ្ទះ."],
    ["lao_Laoo", "ຂ້ອຍເມື່ອຍ. ຂ້ອຍຈະກັບບ້ານ."],
    ["mya_Mymr", "ကျွန်တော်ပင်ပန်းတယ်. အိမ်ပြန်မယ်."],
  ])("leaves a target written without spaces alone (%s)", (target, output) => {
    expect(rejoinStrayPeriod("I am tired, so I am going home.", output, target)).toBeNull();
  });
});

describe("restoreEndPunctuation", () => {
  it.each([
    ["Is it ready?", "C'est prêt", "fra_Latn", "C'est prêt?"],
    ["Is it ready?", "C'est prêt  ", "fra_Latn", "C'est prêt?"],
    ["Is it ready?", "準備できた", "jpn_Jpan", "準備できた？"],
    ["Is it ready?", "آماده است", "fas_Arab", "آماده است؟"],
    ["Is it ready?", "Είναι έτοιμο", "ell_Grek", "Είναι έτοιμο;"],
    ["Is it ready?", "«C'est prêt»", "fra_Latn", "«C'est prêt»?"],
    ['He asked "why?"', "Il a demandé pourquoi", "fra_Latn", "Il a demandé pourquoi?"],
    ["How much is it?", "Es kostet 5", "deu_Latn", "Es kostet 5?"],
    ["Stop!", "Halt", "deu_Latn", "Halt!"],
    ["Stop!", "停", "zho_Hans", "停！"],
    ["Done.", "完成", "zho_Hans", "完成。"],
    ["Done.", "ہو گیا", "urd_Arab", "ہو گیا۔"],
    ["Done…", "Fertig", "deu_Latn", "Fertig."],
    // Ends in a vowel sign or a virama: the letter under it counts.
    ["Is it ready?", "क्या यह तैयार है", "hin_Deva", "क्या यह तैयार है?"],
    ["Is it ready?", "তৈরি কি", "ben_Beng", "তৈরি কি?"],
    ["Is it ready?", "Prêt\u0301", "fra_Latn", "Prêt\u0301?"],
    // Letters, numbers and marks beyond the Basic Multilingual Plane, and other scripts' digits.
    ["Is it ready?", "Prêt 𝐀", "fra_Latn", "Prêt 𝐀?"],
    ["Is it ready?", "Prêt a\u{1D165}", "fra_Latn", "Prêt a\u{1D165}?"],
    ["Is it ready?", "\u0301", "fra_Latn", "\u0301"], // a mark on nothing
    ["How much is it?", "Es kostet ٣", "deu_Latn", "Es kostet ٣?"],
    ["Is it ready?", "Prêt)\u00a0»", "fra_Latn", "Prêt)\u00a0»?"],
    // Already ended, ends in a symbol, or nothing to restore.
    ["Is it ready?", "Vraiment…", "fra_Latn", "Vraiment…"],
    ["Is it ready?", "C'est prêt ;", "fra_Latn", "C'est prêt ;"],
    ["Is it ready?", "Prêt 🙂", "fra_Latn", "Prêt 🙂"],
    ["Hello", "Bonjour", "fra_Latn", "Bonjour"],
    ["Is it ready?", "", "fra_Latn", ""],
  ])("%j → %j (%s)", (source, output, flores, expected) => {
    expect(restoreEndPunctuation(source, output, flores)).toBe(expected);
  });
});

describe("collapseDoubledEndMark", () => {
  it.each([
    ["Really?", "Really??", "Really?"],
    ["Really?", "Really???  ", "Really?"],
    ["Really??", "Really??", "Really??"],
    ['She said "really??"', "Elle a dit « vraiment ?? »", "Elle a dit « vraiment ?? »"],
    ["Wait.", "Wait...", "Wait..."],
    ["Stop!", "Arrête !!»  ", "Arrête !»"],
    ["Hi!", "你好！！", "你好！"],
    ["Hi", "Hi?!", "Hi?!"],
    ["Hi", "", ""],
  ])("source %j, output %j", (source, output, expected) => {
    expect(collapseDoubledEndMark(source, output)).toBe(expected);
  });
});
