import { describe, expect, it } from "vitest";
import type { GlossaryEntry } from "../pipeline/index";
import { matchPackEntries, topicSuggestions, withForcedTerms } from "./match";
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
