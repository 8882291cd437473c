import { describe, expect, it, vi } from "vitest";
import {
  addedNumberWarning,
  addedNumbers,
  brokenSentenceWarning,
  halvesEcho,
  hasInversion,
  hasNegation,
  hasPlaceholderTokens,
  hasWithin,
  labelNumbersDiffer,
  lastWordCutShort,
  looksLooped,
  negationState,
  negationWarning,
  numberGuard,
  numberWarning,
  originalWordKept,
  repeatsItself,
  selfRepeatWarning,
  selfSimilarity,
  senseWarnings,
  timeConditionWarning,
  trigramSimilarity,
  westernDigits,
} from "./checks";

const ZWNJ = "\u200C";

describe("similarity and digits", () => {
  it.each([
    ["hello world", "hello world", 1],
    ["Hello   World", "hello world", 1],
    ["Tab\there\r\n\nNOW", "tab here now", 1],
    ["Größe  ÄNDERN", "größe ändern", 1],
    ["ab", "ab", 0],
    ["abc", "xyz", 0],
    // Distinct slices only: {abc, bcd} against {bcd, cde}.
    ["abcd", "bcde", 0.5],
    ["aaaaaa", "aaa", 1],
    // Slices beyond Latin and Greek, alone or beside Latin ones.
    ["привет", "приве", 3 / Math.sqrt(12)],
    ["abcd", "abcж", 0.5],
  ])("trigramSimilarity(%j, %j) = %d", (a, b, expected) => {
    expect(trigramSimilarity(a, b)).toBeCloseTo(expected);
  });

  it("scores long texts the same way", () => {
    // {aba, bab, abx} against {aba, bab}.
    expect(trigramSimilarity("ab".repeat(300) + "x", "ab".repeat(300))).toBeCloseTo(
      2 / Math.sqrt(6),
    );
  });

  it("maps Arabic-Indic and Persian digits only", () => {
    expect(westernDigits("۱۲۳ ٤٥ 6 ७")).toBe("123 45 6 ७");
  });

  it.each([
    ["Welcome", "Welcome to our home welcome welcome", true],
    ["Stop", "Stop stop stop stop", true],
    ["Yes", "Yes yes yes yes", false], // 15 characters: not longer than 15
    ["Hi", "Hi hi hi hi hi hi hi hi hi", false], // source under 3 characters
    ["A source of twenty-five c", "x".repeat(200), false],
    ["Welcome", "Welcome home", false],
  ])("looksLooped(%j, %j) = %s", (source, draft, expected) => {
    expect(looksLooped(source, draft)).toBe(expected);
  });
});

describe("numbers", () => {
  // Numbers are compared as numbers: no digit found inside another number covers one.
  it.each<[string, string, string[], string?, string?]>([
    ["Pay 1,250 by 7 May.", "Zahlen Sie 1.250 bis zum 7. Mai.", []],
    ["Pay 1,250 by 7 May.", "Zahlen Sie 1.250 bis Mai.", ["7"]],
    ["Pay 1,250 in 5 days.", "Zahlen Sie 1250 in Tagen.", ["5"]],
    ["Since 2024.", "Seit 24.", ["2024"]],
    ["Since 24.", "Seit 2024.", ["24"]],
    ["۱۲۳ items", "123 Artikel", []],
    ["۱۲۳ items", "12 Artikel", ["123"]],
    ["1 and 1", "eins und eins", ["1", "1"]],
    // One number in another language's writing.
    ["2,5 kg", "2.5 kg", []],
    ["Take 2.5 mg.", "Nehmen Sie 2,5 mg.", [], "eng_Latn", "deu_Latn"],
    ["It holds 1,000 l.", "Il contient 1 000 l.", [], "eng_Latn", "fra_Latn"],
    ["It holds 1,000 l.", "Es fasst 1.000 l.", [], "eng_Latn", "deu_Latn"],
    ["It costs 1,234.50 EUR.", "Es kostet 1.234,5 EUR.", [], "eng_Latn", "deu_Latn"],
    // Grouped in lakhs and crores, as Indian languages write them.
    ["कीमत 1,00,000 रुपये है।", "The price is 100,000 rupees.", [], "hin_Deva", "eng_Latn"],
    ["कीमत 1,25,00,000 रुपये है।", "The price is 12,500,000 rupees.", [], "hin_Deva", "eng_Latn"],
    ["कीमत 1,00,000 रुपये है।", "The price is 10,000 rupees.", ["1,00,000"], "hin_Deva", "eng_Latn"],
    // Changed tenfold, a thousandfold, or in sign.
    ["Take 2.5 mg.", "Nehmen Sie 25 mg.", ["2.5"], "eng_Latn", "deu_Latn"],
    ["Drink 1.5 l.", "Trinken Sie 15 l.", ["1.5"], "eng_Latn", "deu_Latn"],
    ["Take 15 mg.", "Nehmen Sie 150 mg.", ["15"], "eng_Latn", "deu_Latn"],
    ["Add 2,500 mg.", "Fügen Sie 2,5 mg hinzu.", ["2,500"], "eng_Latn", "deu_Latn"],
    ["It is -5 degrees.", "Es sind 5 Grad.", ["-5"], "eng_Latn", "deu_Latn"],
    ["It is -5 degrees.", "Es sind −5 Grad.", [], "eng_Latn", "deu_Latn"],
    // A hyphen between a word or number and digits is no minus sign.
    ["COVID-19 cases rose 5-10%.", "COVID-19-Fälle stiegen um 5–10 %.", []],
    // A clock time is one number, however the translation writes it.
    ["Meet at 14:30.", "Treffen um 14.30 Uhr.", []],
    ["Meet at 14:30.", "Rendez-vous à 14h30.", []],
    ["Meet at 14:30.", "Treffen um 14 Uhr.", ["14:30"]],
  ])("numberGuard(%j, %j) misses %j", (source, output, missing, from, to) => {
    expect(numberGuard(source, output, { source: from, target: to })).toEqual({
      ok: missing.length === 0,
      missing,
    });
  });

  it.each([
    ["Pay 1,250 by 7 May.", "Zahlen Sie 1.250 bis Mai.", "check the number 7"],
    ["Rooms 1, 2, 3, 4 and 5.", "Zimmer.", "check the numbers 1, 2, 3, 4"],
    ["0 0 0 0", "nichts", "check the numbers 0, 0, 0, 0"],
    ["Pay 7.", "Zahlen Sie 7.", null],
  ])("numberWarning(%j, %j) = %j", (source, output, expected) => {
    expect(numberWarning(source, output, () => {})).toBe(expected);
  });

  it("suppresses and logs a degenerate hit of one number repeated more than 4 times", () => {
    const log = vi.fn();
    const source = "0 0 0 0 0 " + "x".repeat(200);
    expect(numberWarning(source, "leer", log)).toBeNull();
    expect(log).toHaveBeenCalledOnce();
    const [line, details] = log.mock.calls[0]!;
    expect(line).toBe("[translate] degenerate number-guard hit — suppressed");
    expect(details).toMatchObject({ missing: 5, source: source.slice(0, 120), output: "leer" });
  });

  it("writes the degenerate line to the console by default", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    try {
      expect(numberWarning("0 0 0 0 0", "")).toBeNull();
      expect(warn.mock.calls[0]?.[0]).toBe("[translate] degenerate number-guard hit — suppressed");
    } finally {
      warn.mockRestore();
    }
  });

  it.each([
    ["Meet at noon.", "Treffen um 12:00.", []],
    ["Meet at 2 pm.", "Treffen um 14:30.", ["14:30"]],
    ["Meet at 14:30.", "Treffen um 14.30 Uhr, also 14:30.", []],
    ["Meet at midnight.", "Treffen um 0:00 oder 24:00.", []],
    ["Meet at noon.", "Treffen um 00:00.", ["00:00"]],
    ["Meet at midnight.", "Treffen um 12:00.", ["12:00"]],
    ["Item", "Artikel 123", []], // three digits are never reported
    ["Item", "Artikel 2024 und 12345", ["2024", "12345"]],
    ["Item ۲۰۲۴", "Artikel 2024", []],
    ["Meet.", "Um 14:30, Raum 1430.", ["14:30"]], // 1430 is the clock time already named
  ])("addedNumbers(%j, %j) = %j", (source, output, expected) => {
    expect(addedNumbers(source, output)).toEqual(expected);
  });

  it.each([
    [
      "Meet.",
      "eng_Latn",
      "Um 14:30.",
      "deu_Latn",
      "the translation adds a number the source does not have (14:30) — worth a look",
    ],
    [
      "Meet.",
      "eng_Latn",
      "1000 2000 3000 4000",
      "deu_Latn",
      "the translation adds numbers the source does not have (1000, 2000, 3000) — worth a look",
    ],
    ["Meet.", "eng_Latn", "14:30に会う。", "jpn_Jpan", null],
    ["会う。", "zho_Hans", "Meet at 14:30.", "eng_Latn", null],
    ["Meet at 14:30.", "eng_Latn", "Um 14:30.", "deu_Latn", null],
  ])("addedNumberWarning(%j, %s, %j, %s)", (source, sf, output, tf, expected) => {
    expect(addedNumberWarning(source, sf, output, tf)).toBe(expected);
  });
});

describe("negation and time conditions", () => {
  it.each([
    "You cannot cancel until day 30.",
    "Don't leave before noon.",
    "لن يتم الدفع إلا بعد التسليم.",
    `نمی${ZWNJ}توانید لغو کنید مگر پس از سی روز.`,
    "Vous ne pouvez annuler qu'après trente jours.",
    "No puede cancelar hasta el día 30.",
    "Вы не можете отменить, пока не пройдёт 30 дней.",
    "除非付款，否则不能取消。",
    "30日まではキャンセルできません。",
    "30일까지는 취소할 수 없습니다.",
    "ไม่สามารถยกเลิกได้จนกว่าจะครบ 30 วัน",
    "Bạn chỉ có thể hủy sau khi thanh toán.",
    "Ödeme yapılmadıkça iptal edilemez.",
  ])("hasInversion(%j)", (text) => {
    expect(hasInversion(text)).toBe(true);
  });

  it.each(["You can cancel only after day 30.", "Call me when you arrive.", "Il part demain."])(
    "no inversion in %j",
    (text) => {
      expect(hasInversion(text)).toBe(false);
    },
  );

  it.each([
    ["It is not here.", "eng_Latn", true, true],
    ["It is here.", "eng_Latn", false, false],
    ["我不知道。", "zho_Hant", true, true],
    ["لا أعرف", "arb_Arab", true, true],
    ["أعلم ذلك", "arb_Arab", false, false],
    ["Sijui.", "swh_Latn", null, true], // no row: unknown, counted as negated
  ])("negationState(%j, %s) = %s", (text, flores, state, negated) => {
    expect(negationState(text, flores)).toBe(state);
    expect(hasNegation(text, flores)).toBe(negated);
  });

  it.each([
    ["You can cancel only within 30 days.", "eng_Latn", true],
    ["Stornierung innerhalb von 30 Tagen.", "deu_Latn", true],
    ["30日以内にキャンセルできます。", "jpn_Jpan", true],
    ["Stornierung nach 30 Tagen.", "deu_Latn", false],
    ["ndani ya siku 30", "swh_Latn", false],
  ])("hasWithin(%j, %s) = %s", (text, flores, expected) => {
    expect(hasWithin(text, flores)).toBe(expected);
  });

  it.each([
    ["Sie können nicht vor Tag 30 kündigen.", "deu_Latn", null],
    [
      "Sie können ab Tag 30 kündigen.",
      "deu_Latn",
      'the negation may have been lost — check "not / until / unless" carefully',
    ],
    [
      "Unaweza kughairi baada ya siku 30.",
      "swh_Latn",
      'this sentence hinges on "not / until / unless" and we cannot check that in this language — read it carefully',
    ],
  ])("negationWarning(%j, %s)", (output, flores, expected) => {
    expect(negationWarning(output, flores)).toBe(expected);
  });

  it("warns of a flipped time condition only where the target has a within row", () => {
    const text = 'the time condition may have flipped ("within" vs "after") — check it';
    expect(timeConditionWarning("Sie können innerhalb von 30 Tagen kündigen.", "deu_Latn")).toBe(
      text,
    );
    expect(timeConditionWarning("Sie können erst nach Tag 30 kündigen.", "deu_Latn")).toBeNull();
    expect(timeConditionWarning("ndani ya siku 30", "swh_Latn")).toBeNull();
  });
});

describe("self-repetition", () => {
  it.each([
    ["The file was saved successfully. The file has been saved successfully.", true],
    ["The file was saved successfully. Please close the window now.", false],
    ["Saved. Saved. Saved.", false], // under 24 characters
    ["文件已经成功保存到您的电脑上了文件已经成功保存到您的电脑上了", true], // halves, no spaces
    ["请在离开之前保存您的工作并关闭所有打开的窗口谢谢", false],
    // One sentence, a full stop without a space after it included: its halves are compared.
    ["please save your work now please save your work now", true],
    ["Save the file.Save the file now.Save", true],
    ["Größe ändern jetzt bitte Größe ändern jetzt bitte", true],
  ])("repeatsItself(%j) = %s", (text, expected) => {
    expect(repeatsItself(text)).toBe(expected);
  });

  it("scores the best pair of sentences", () => {
    const text = "Open the door now. The weather is quite nice. Open the door now!";
    expect(selfSimilarity(text)).toBeGreaterThan(0.9);
  });

  it.each([
    ["please save your work before closing please save your work before leaving", true],
    ["please save your work before closing the window and then go home", false],
    ["save work save work save work save", false], // fewer than 8 words
    ["a b c d e f g h i j", false], // stems need 3 or more letters
    // Case does not count; apostrophes and hyphens belong to their words.
    ["Please SAVE your work-file before closing, please save your work-file before leaving", true],
    ["It's the user's file and it's the user's file again, isn't it, isn't it", false],
    ["a1b2c3 dddd eeee ffff gggg dddd eeee ffff gggg", false], // digits end words
    [
      "Bitte speichern Sie Ihre Arbeit vor dem Schließen, bitte speichern Sie Ihre Arbeit vor dem Gehen",
      true,
    ],
  ])("halvesEcho(%j) = %s", (text, expected) => {
    expect(halvesEcho(text)).toBe(expected);
  });

  it("gives the self-repeat warning for either test", () => {
    const text = "this sentence may repeat itself in different words — worth a trim";
    expect(
      selfRepeatWarning(
        "please save your work before closing please save your work before leaving",
      ),
    ).toBe(text);
    expect(selfRepeatWarning("The file was saved successfully. Close the window.")).toBeNull();
  });
});

describe("senseWarnings", () => {
  const obligation = 'an obligation ("must / shall") may have been lost — check it';
  const universal = 'an "all / every / always" may have been lost — check it';
  const exclusive = 'an "only / solely" may have been lost — check it';
  const conditional = 'an "if / unless" condition may have been lost — check it';

  it.each([
    ["You must sign.", "eng_Latn", "你签字。", "zho_Hans", [obligation]],
    ["You must sign.", "eng_Latn", "你必须签字。", "zho_Hans", []],
    ["You must sign.", "eng_Latn", "Saini.", "swh_Latn", []], // target without rows
    ["Lazima usaini.", "swh_Latn", "Sign.", "eng_Latn", []], // source without rows
    ["I do not have any time.", "eng_Latn", "Ich habe keine Zeit.", "deu_Latn", []],
    ["All users are welcome.", "eng_Latn", "Benutzer sind willkommen.", "deu_Latn", [universal]],
    ["Call me if needed.", "eng_Latn", "電話してください。", "jpn_Jpan", []], // no jpn conditional row
    [
      "You must sign only if all agree.",
      "eng_Latn",
      "Unterschreiben Sie.",
      "deu_Latn",
      [obligation, universal, exclusive, conditional],
    ],
  ])("%j (%s) -> %j (%s)", (source, sf, output, tf, expected) => {
    expect(senseWarnings(source, sf, output, tf)).toEqual(expected);
  });

  it("appends the label, word and token checks after the senses, in order", () => {
    expect(
      senseWarnings("Step 2 of 5", "eng_Latn", "<2de> Schritt 2 von 5 12", "deu_Latn"),
    ).toEqual([
      "the numbers in this label do not match the original — check them",
      "this is not a translation — the translator produced placeholder tokens; try again, and if it repeats, switch this device to the slower CPU setting",
    ]);
    expect(senseWarnings("Settings", "eng_Latn", "Settings Einstellungen", "deu_Latn")).toEqual([
      "the original word is still in here beside the translation — keep one",
    ]);
    expect(
      senseWarnings(
        "Confirm the registration.",
        "eng_Latn",
        "Bestätigen Sie die Registrierung Regis",
        "deu_Latn",
      ),
    ).toEqual(["the last word looks cut short — check it before you send this"]);
  });

  it("leaves label numbers to the number check when a number is missing", () => {
    expect(senseWarnings("Step 2 of 5", "eng_Latn", "Schritt 2 von 6", "deu_Latn")).toEqual([]);
  });
});

describe("label, word and token checks", () => {
  it.each([
    ["Confirm the registration.", "Bestätigen Sie die Registrierung Regis", true],
    ["Confirm the registration.", "Bestätigen Sie die Registrierung.", false],
    ["Registration regis", "Registrierung Regis", false], // the source itself ends that way
    ["Confirm.", "Registrierung Reg", false], // last word under 4 letters
    ["Confirm.", "Regis", false], // one word
  ])("lastWordCutShort(%j, %j) = %s", (source, output, expected) => {
    expect(lastWordCutShort(source, output)).toBe(expected);
  });

  it.each([
    ["Step 2 of 5", "Schritt 2 von 6", true],
    ["Step 2 of 5", "5 von 2: Schritt", false], // order does not matter
    ["Step 2 of 5", "مرحله ۲ از ۵", false],
    ["Step 2 of 5.", "Schritt 3 von 5", false], // a sentence, not a label
    ["Step 2 of 5 in the long setup", "Schritt 3", false], // over 28 characters
    ["a b c d e 1", "a b c d e 2", false], // six tokens
    ["Settings", "Einstellungen 2", false], // no digit in the source
  ])("labelNumbersDiffer(%j, %j) = %s", (source, output, expected) => {
    expect(labelNumbersDiffer(source, output)).toBe(expected);
  });

  it.each([
    ["Settings", "Settings Einstellungen", true],
    ["Settings", "Einstellungen", false],
    ["Save", "Saved Gespeichert", true],
    ["Café", "Cafe Kaffeehaus", true],
    ["Go", "Go Gehen", false], // source word under 3 characters
    ["Save file", "Save file Datei", false], // two source tokens
    ["Settings", "Settings settings", false], // nothing but the original
    ["Settings", "Settings", false],
  ])("originalWordKept(%j, %j) = %s", (source, output, expected) => {
    expect(originalWordKept(source, output)).toBe(expected);
  });

  it.each([
    ["<2de> <2de> <2de>", true],
    ["<2fr> Bonjour", true],
    ["  <2FR>Bonjour", true],
    ["Text <2de><2fr>\n<2es_mx>", true],
    ["Hallo <2de> Welt", false],
    ["a <unk><unk> <unk> b", true],
    ["<unk> <unk> Wort", false],
    ["", false],
    ["<2x> Hallo", false], // too short for a language token
  ])("hasPlaceholderTokens(%j) = %s", (output, expected) => {
    expect(hasPlaceholderTokens(output)).toBe(expected);
  });

  it.each([
    ["The box is here and you can open it.", "The box is here. Open.", "eng_Latn", true],
    ["The box is here and open.", "The box is here and it is open now.", "eng_Latn", false],
    ["The box is here. Open it.", "The box is here. Open.", "eng_Latn", false], // two source sentences
    [
      "The box stands here and you may open it.",
      "The box is standing right here. You can open it whenever you like.",
      "eng_Latn",
      false,
    ],
    // Sentences of scripts written without spaces are short by nature.
    ["I am tired, so I am going home.", "我累了。我要回家了。", "zho_Hans", false],
    ["I am tired, so I am going home.", "疲れた。家に帰る。", "jpn_Jpan", false],
    ["I am tired, so I am going home.", "ฉันเหนื่อย. ฉันจะกลับบ้าน.", "tha_Thai", false],
    ["I am tired, so I am going home.", "Я устал. Иду домой.", "rus_Cyrl", true],
  ])("brokenSentenceWarning(%j, %j, %s)", (source, output, target, expected) => {
    expect(brokenSentenceWarning(source, output, target)).toEqual(
      expected
        ? ["the translation may have broken this sentence in two — check the stray period"]
        : [],
    );
  });

  // These checks compare an output with its source; an output equal to its source (an engine
  // that answers with what it was given) has nothing they could name.
  it.each([
    "Registration regis",
    "Step 2 of 5",
    "Settings Settings",
    "Pay 1,250.50 by 9:30 or 119:30, then 12 more",
    "The box is here. Open it.",
    "Registrierung Regis. Ok",
  ])("find nothing in an output equal to its source: %j", (text) => {
    expect(numberGuard(text, text)).toEqual({ ok: true, missing: [] });
    expect(lastWordCutShort(text, text)).toBe(false);
    expect(labelNumbersDiffer(text, text)).toBe(false);
    expect(originalWordKept(text, text)).toBe(false);
    expect(brokenSentenceWarning(text, text, "eng_Latn")).toEqual([]);
  });
});
