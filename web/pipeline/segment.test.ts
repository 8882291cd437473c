import { describe, expect, it } from "vitest";
import { segmentText, semicolonJoiner, splitSentences, type PipelineUnit } from "./segment";

describe("splitSentences", () => {
  it.each([
    ["Dr. Smith arrived. He sat down.", ["Dr. Smith arrived.", "He sat down."]],
    ["See fig. 3 for details.", ["See fig. 3 for details."]],
    ["It ends here.Next one starts", ["It ends here.", "Next one starts"]],
    ["Hello world!Next", ["Hello world!", "Next"]],
    ['He said "no".Then he left.', ['He said "no".', "Then he left."]],
    ["It ended.'Next,' he said.", ["It ended.", "'Next,' he said."]],
    // A straight quote closing the sentence stays with it.
    ['He said "yes." Then he left.', ['He said "yes." Then he left.']],
    ['He said "yes."', ['He said "yes."']],
    ["3.14 is pi. Really.", ["3.14 is pi.", "Really."]],
    ["第一句。第二句。", ["第一句。", "第二句。"]],
    ["هل أنت بخير؟ نعم أنا بخير.", ["هل أنت بخير؟", "نعم أنا بخير."]],
    ["Wait… What now?  Go!", ["Wait…", "What now?", "Go!"]],
    ["Line one\nLine two\r\n\nLine three", ["Line one", "Line two", "Line three"]],
    ["\n\n\n", []],
    ["   ", []],
    // Titles always keep the name after them, whatever its length.
    ["I saw Dr. Watson yesterday evening.", ["I saw Dr. Watson yesterday evening."]],
    // Chained abbreviations.
    ["Mr. and Mrs. Smith came.", ["Mr. and Mrs. Smith came."]],
    ["Bring snacks, drinks, etc. and chairs.", ["Bring snacks, drinks, etc. and chairs."]],
    // After a plain abbreviation, a capitalised piece of 12 or more characters starts anew.
    ["We left at 5 p.m. Back by six.", ["We left at 5 p.m.", "Back by six."]],
    ["We left at 5 p.m. Back by 6.", ["We left at 5 p.m. Back by 6."]],
    ["The U.S. Army left.", ["The U.S. Army left."]],
    ["He got an A. Then left.", ["He got an A. Then left."]],
    // No last word to test after "!".
    ["Wow! Great stuff here.", ["Wow!", "Great stuff here."]],
  ])("%j", (text, expected) => {
    expect(splitSentences(text)).toEqual(expected);
  });
});

const sentences = (units: PipelineUnit[]) => units.map((u) => u.sentence);

describe("segmentText merging", () => {
  it.each([
    // A short continuation joins the sentence it continues; a first sentence stays first.
    [
      "The work was finished on time. It is done.",
      "eng_Latn",
      ["The work was finished on time. It is done."],
    ],
    // A short sentence that closes and does not continue stays alone.
    [
      "The work was finished on time. Good.",
      "eng_Latn",
      ["The work was finished on time.", "Good."],
    ],
    // Continuation words are those of the source language; without a row, English ones.
    [
      "El trabajo terminó a tiempo. Pero no aquí.",
      "spa_Latn",
      ["El trabajo terminó a tiempo. Pero no aquí."],
    ],
    [
      "El trabajo terminó a tiempo. Pero no aquí.",
      "eng_Latn",
      ["El trabajo terminó a tiempo.", "Pero no aquí."],
    ],
    ["Der Test lief gut durch. It is done.", "deu_Latn", ["Der Test lief gut durch. It is done."]],
    // The first word is compared without its punctuation and case.
    [
      'All went well. "But not here, sadly."',
      "eng_Latn",
      ['All went well. "But not here, sadly."'],
    ],
  ])("%j (%s)", (text, source, expected) => {
    expect(sentences(segmentText(text, source))).toEqual(expected);
  });

  it("merges up to 200 characters and no further", () => {
    const lead = (length: number) => `A${"a".repeat(length - 2)}.`;
    const fragment = "abcdefghi";
    expect(sentences(segmentText(`${lead(190)} ${fragment}`, "eng_Latn"))).toEqual([
      `${lead(190)} ${fragment}`,
    ]);
    expect(sentences(segmentText(`${lead(191)} ${fragment}`, "eng_Latn"))).toEqual([
      lead(191),
      fragment,
    ]);
  });
});

describe("segmentText chunking", () => {
  const link = `https://example.com/${"a1b2c3d4".repeat(60)}`;
  it.each<[string, string, string[]]>([
    // Text written without spaces is cut at 400.
    ["Chinese without a full stop", "字".repeat(600), ["字".repeat(400), "字".repeat(200)]],
    // A word, a link or a key is never cut: it stays whole, or the cut moves to the space after it.
    ["a 600-letter key", "x".repeat(600), ["x".repeat(600)]],
    ["a long link after a few words", `Read ${link} today`, [`Read ${link}`, "today"]],
    ["a link on Chinese", `请看${link}`, ["请看", link]],
    // A space too early (below 100) is the last resort.
    ["a space at 50", `${"x".repeat(50)} ${"y".repeat(549)}`, ["x".repeat(50), "y".repeat(549)]],
    // A space late enough: cut there, the space dropped.
    ["a space at 150", `${"x".repeat(150)} ${"y".repeat(449)}`, ["x".repeat(150), "y".repeat(449)]],
  ])("%s", (_name, text, expected) => {
    const units = segmentText(text, "eng_Latn");
    expect(sentences(units)).toEqual(expected);
    expect(units.every((u) => !u.semi)).toBe(true);
  });

  it("never splits a surrogate pair at the cut", () => {
    const text = "a" + "😀".repeat(300);
    const chunks = sentences(segmentText(text, "eng_Latn"));
    expect(chunks.join("")).toBe(text);
    expect(chunks.length).toBe(2);
    for (const chunk of chunks) {
      // A lone surrogate would come back from UTF-8 as U+FFFD.
      expect(new TextDecoder().decode(new TextEncoder().encode(chunk))).toBe(chunk);
    }
  });

  it("splits a long sentence at semicolons, marking every clause but the last", () => {
    const clause = (c: string) => c.repeat(140);
    const units = segmentText(`${clause("a")}; ${clause("b")}； ${clause("c")}`, "eng_Latn");
    expect(units).toEqual([
      { para: 0, sentence: clause("a"), semi: true },
      { para: 0, sentence: clause("b"), semi: true },
      { para: 0, sentence: clause("c"), semi: false },
    ]);
  });

  it.each([
    ["a short sentence keeps its semicolon", "Yes; no.", ["Yes; no."]],
    ["a semicolon needs white space after it", `${"a".repeat(150)};${"b".repeat(150)}`, 1],
    ["a long sentence without semicolon stays whole up to 500", "w ".repeat(250).trim(), 1],
  ])("%s", (_name, text, expected) => {
    const got = sentences(segmentText(text, "eng_Latn"));
    if (typeof expected === "number") expect(got).toHaveLength(expected);
    else expect(got).toEqual(expected);
  });
});

describe("segmentText paragraphs", () => {
  it("numbers paragraphs at runs of two or more line feeds only", () => {
    expect(segmentText("First part here.\r\n\r\nSecond part here.", "eng_Latn")).toEqual([
      { para: 0, sentence: "First part here.", semi: false, lineBreak: "\r\n\r\n" },
      { para: 0, sentence: "Second part here.", semi: false },
    ]);
    expect(segmentText("First part here.\n\n\n\nSecond part here.", "eng_Latn")).toEqual([
      { para: 0, sentence: "First part here.", semi: false },
      { para: 1, sentence: "Second part here.", semi: false },
    ]);
  });

  it("keeps the index of a paragraph of white space, which yields no unit", () => {
    expect(segmentText("First part here.\n\n   \n\nThird part here.", "eng_Latn")).toEqual([
      { para: 0, sentence: "First part here.", semi: false },
      { para: 2, sentence: "Third part here.", semi: false },
    ]);
  });
});

describe("segmentText lines", () => {
  it.each<[string, string, PipelineUnit[]]>([
    [
      "list lines stay units of their own, each break kept",
      "Shopping list:\n- milk\n- eggs",
      [
        { para: 0, sentence: "Shopping list:", semi: false, lineBreak: "\n" },
        { para: 0, sentence: "- milk", semi: false, lineBreak: "\n" },
        { para: 0, sentence: "- eggs", semi: false },
      ],
    ],
    [
      "indentation, trailing blanks and a line of blanks belong to the break",
      "Dear Anna,  \n\tthank you.\n  \n    Bye. See you.\n\n  New paragraph.",
      [
        { para: 0, sentence: "Dear Anna,", semi: false, lineBreak: "\n\t" },
        { para: 0, sentence: "thank you.", semi: false, lineBreak: "\n  \n    " },
        { para: 0, sentence: "Bye.", semi: false },
        { para: 0, sentence: "See you.", semi: false },
        { para: 1, sentence: "New paragraph.", semi: false, indent: "  " },
      ],
    ],
  ])("%s", (_name, text, expected) => {
    expect(segmentText(text, "eng_Latn")).toEqual(expected);
  });
});

describe("sentences with ordinal numbers", () => {
  it.each<[string, string, string[]]>([
    [
      "deu_Latn",
      "Wir treffen uns am 3. Mai im 3. Stock.",
      ["Wir treffen uns am 3. Mai im 3. Stock."],
    ],
    ["fin_Latn", "Tapaaminen on 3. toukokuuta.", ["Tapaaminen on 3. toukokuuta."]],
    // A year, or a number in English, still ends its sentence.
    ["deu_Latn", "Das war 2019. Dann kam der Rest.", ["Das war 2019.", "Dann kam der Rest."]],
    ["eng_Latn", "We had 3. Mai came later.", ["We had 3.", "Mai came later."]],
  ])("%s: %j", (flores, text, expected) => {
    expect(splitSentences(text, flores)).toEqual(expected);
    expect(sentences(segmentText(text, flores))).toEqual(expected);
  });
});

describe("semicolonJoiner", () => {
  it.each([
    ["fas_Arab", "؛ "],
    ["arb_Arab", "؛ "],
    ["zho_Hant", "；"],
    ["jpn_Jpan", "；"],
    ["eng_Latn", "; "],
    ["urd_Arab", "; "],
  ])("%s joins with %j", (flores, joiner) => {
    expect(semicolonJoiner(flores)).toBe(joiner);
  });
});
