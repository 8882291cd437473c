import { describe, expect, it } from "vitest";
import {
  SUPERTONIC_LANGS,
  chunkForSynthesis,
  chunkLimit,
  normalizeSupertonicText,
  supertonicTokens,
} from "./supertonic-text";

describe("normalizing text for the pack", () => {
  it.each<[string, string, string]>([
    ["a plain sentence gets its stop", "Hello world", "<en>Hello world.</en>"],
    ["emoji go", "Great 😀 job👍 ☀ ✂ 🇫🇷!", "<en>Great job!</en>"],
    [
      "abbreviations and @ are spoken",
      "e.g., me @ home i.e., here",
      "<en>for example, me at home that is, here.</en>",
    ],
    ["curly quotes become straight", "“Quoted” it’s", '<en>"Quoted" it\'s.</en>'],
    ["dashes become hyphens", "A–B — e\u2011mail", "<en>A-B - e-mail.</en>"],
    [
      "brackets, bars, slashes, hashes and arrows are spaces",
      "[a] b|c d/e #1 → f ← g",
      "<en>a b c d e 1 f g.</en>",
    ],
    ["hearts, stars, © and backslashes go", "I ♥ you ☆♡ © 2020\\x", "<en>I you 2020x.</en>"],
    [
      "underscores are spaces, backticks apostrophes",
      "snake_case can`t",
      "<en>snake case can't.</en>",
    ],
    [
      "no space before punctuation",
      "Wait , what ?\n! ok ; then : 'so'",
      "<en>Wait, what?! ok; then:'so'</en>",
    ],
    ["doubled quotes collapse", 'He said ""hi"" it\'\'s', '<en>He said "hi" it\'s.</en>'],
    ["white space collapses", "  one \t two\n\nthree  ", "<en>one two three.</en>"],
    ["a closing bracket or ellipsis ends it", "(aside)", "<en>(aside)</en>"],
    ["accents are decomposed", "Café", "<en>Cafe\u0301.</en>"],
  ])("%s", (_, input, expected) => {
    expect(normalizeSupertonicText(input, "en")).toBe(expected);
  });

  it.each([
    ["ja", "こんにちは。", "<ja>こんにちは。</ja>"],
    ["ja", "「はい」", "<ja>「はい」</ja>"],
    ["fr", "« Oui »", "<fr>« Oui »</fr>"],
    ["de", "Guten Tag", "<de>Guten Tag.</de>"],
  ])("keeps a %s sentence end: %s", (tag, input, expected) => {
    expect(normalizeSupertonicText(input, tag)).toBe(expected);
  });

  it("refuses a language the pack does not speak, listing those it does", () => {
    expect(() => normalizeSupertonicText("hi", "zh")).toThrow(
      `supertonic: unsupported language 'zh'. Available: ${SUPERTONIC_LANGS.join(", ")}`,
    );
    expect(SUPERTONIC_LANGS.join(" ")).toBe(
      "en ko ja ar bg cs da de el es et fi fr hi hr hu id it lt lv nl pl pt ro ru sk sl sv tr uk vi na",
    );
  });
});

describe("character ids", () => {
  const table = Array.from({ length: 128 }, (_, i) => (i === 35 ? -1 : i + 1000));

  it("gives one id per UTF-16 position, −1 beyond the table", () => {
    // é is beyond the table; the emoji takes two positions, both beyond it.
    expect(supertonicTokens("Aé😀#", table)).toEqual([1065, -1, -1, -1, -1]);
    expect(supertonicTokens("", table)).toEqual([]);
  });
});

describe("chunks for synthesis", () => {
  const sentence = (n: number, end = ".") => "a".repeat(n - 1) + end;

  it.each<[string, string, number, string[]]>([
    ["a short text is one chunk", "  Hello \n there.  ", 300, ["Hello there."]],
    ["a blank text has none", " \n\t ", 300, []],
    [
      "three 250-character sentences do not pair up",
      [sentence(250), sentence(250, "!"), sentence(250, "?")].join(" "),
      300,
      [sentence(250), sentence(250, "!"), sentence(250, "?")],
    ],
    [
      "sentences are packed while they fit",
      "One. Two. Three. Four!",
      10,
      ["One. Two.", "Three.", "Four!"],
    ],
    ["a sentence end needs white space after it", "a.b.c.d.e.f. g", 10, ["a.b.c.d.e.", "f.", "g"]],
    [
      "a long sentence is sliced",
      `Hi. ${"x".repeat(25)} Bye.`,
      10,
      ["Hi.", "xxxxxxxxxx", "xxxxxxxxxx", "xxxxx Bye."],
    ],
    [
      "ideographic stops end sentences too",
      "はい。 いいえ！ そう？ うん",
      8,
      ["はい。 いいえ！", "そう？ うん"],
    ],
  ])("%s", (_, text, limit, expected) => {
    expect(chunkForSynthesis(text, limit)).toEqual(expected);
  });

  it.each([
    ["ko", 120],
    ["ja", 120],
    ["en", 300],
    ["ar", 300],
  ])("takes at most %s characters for %s", (tag, limit) => {
    expect(chunkLimit(tag)).toBe(limit);
  });
});
