import { describe, expect, it } from "vitest";
import type { GlossaryEntry } from "../pipeline/index";
import { matchPackEntries, topicSuggestions, withForcedTerms } from "./match";
import { termRegex } from "./term-match";
import type { TopicPack } from "./pack";

const entry = (term: string, translation = `${term}-t`) => ({ term, translation });

describe("matchPackEntries", () => {
  it.each([
    [
      "a Latin term only as a whole word",
      "Start the art class.",
      ["art", "class"],
      ["art", "class"],
    ],
    ["not inside a longer word", "Start the engine.", ["art"], []],
    ["ignoring case", "The AORTA was fine.", ["Aorta"], ["Aorta"]],
    [
      "a Japanese term inside running text",
      "私は心臓病の薬を飲みます。",
      ["心臓病", "肺"],
      ["心臓病"],
    ],
    ["a Cyrillic term next to punctuation", "«Сердце», сказал он.", ["сердце"], ["сердце"]],
    ["nothing for a blank term", "a b", [" "], []],
  ])("%s", (_, text, terms, found) => {
    expect(
      matchPackEntries(
        text,
        terms.map((t) => entry(t)),
      ).map((e) => e.term),
    ).toEqual(found);
  });

  // The rule as written: the lower-cased text holds the lower-cased term and, in a spaced
  // script, the term matches as a whole word (termRegex). The index must find the same.
  it("finds what the whole-word pattern finds, wherever the term stands", () => {
    const texts = [
      "Start the art class; art-school and smart art.",
      "𝐀art art𝐀 𝐀 art 2art art2 _art_ art",
      "ÄRZTE und Ärzte, der Arzt. Straße STRASSE",
      "心臓病と肺。 ไข้หวัด ไข้หวัดใหญ่",
      "the the the theory of the art of the the",
      "a  b   a b",
      // A hyphen joins the parts of one word: neither part alone is the term.
      "an e-mail from a well\u2010known co\u2011op, mail-",
    ];
    const terms = [
      ...["art", "the", "the art", "arzt", "ärzte", "straße", "心臓病", "ไข้หวัด", "a b", "b"],
      ...["art class", "𝐀", "2art", "_art_", "of the the", "theory", " art ", "x", "tt", "t"],
      ...["e", "well", "known", "co", "op", "e-mail", "mail"],
    ];
    const reference = (text: string, term: string) => {
      const lower = term.toLowerCase();
      const lowerText = text.toLowerCase();
      if (lower.trim() === "" || !lowerText.includes(lower)) return false;
      if (/[\p{Script=Han}\p{Script=Thai}]/u.test(lower)) return true;
      return termRegex(lower, { caseSensitive: true })!.test(lowerText);
    };
    const entries = terms.map((t) => entry(t));
    for (const text of texts) {
      expect(
        matchPackEntries(text, entries).map((e) => e.term),
        text,
      ).toEqual(terms.filter((t) => reference(text, t)));
    }
  });

  it("keeps the entries' order", () => {
    const entries = [entry("b"), entry("a")];
    expect(matchPackEntries("a b", entries)).toEqual(entries);
  });
});

const pack = (terms: string[]): TopicPack => ({
  format: 1,
  topic: "medical",
  pair: "eng_Latn>deu_Latn",
  source: "wikidata",
  snapshot: "2026-01-01",
  entries: terms.map((t) => ({ ...entry(t), sub: "Diseases" })),
});
const gl = (term: string, translation = "x"): GlossaryEntry => ({
  term,
  translation,
  updatedAt: 1,
});

describe("topicSuggestions", () => {
  it("drops the terms the glossary already has (trimmed, ignoring case)", () => {
    const found = topicSuggestions("Asthma and gout and flu", pack(["asthma", "gout", "flu"]), [
      gl(" Asthma "),
    ]);
    expect(found.map((e) => e.term)).toEqual(["gout", "flu"]);
  });

  it("suggests nothing without a pack or for a blank text", () => {
    expect(topicSuggestions("gout", null, [])).toEqual([]);
    expect(topicSuggestions("  ", pack(["gout"]), [])).toEqual([]);
  });
});

describe("withForcedTerms", () => {
  const forced = new Map([
    ["gout", entry("gout", "Gicht")],
    ["flu", entry("flu", "Grippe")],
    ["cold", entry("cold", "Erkältung")],
  ]);

  it("adds the forced terms found in the text after the glossary, which wins on the same term", () => {
    const glossary = [gl("FLU", "Influenza")];
    const run = withForcedTerms(glossary, forced, "Gout and flu.");
    expect(run.map((e) => [e.term, e.translation])).toEqual([
      ["FLU", "Influenza"],
      ["gout", "Gicht"],
    ]);
  });

  it("returns a copy of the glossary when nothing is forced", () => {
    const glossary = [gl("a")];
    const run = withForcedTerms(glossary, new Map(), "a");
    expect(run).toEqual(glossary);
    expect(run).not.toBe(glossary);
  });
});
