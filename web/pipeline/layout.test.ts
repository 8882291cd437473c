// The units shown one by one, joined as the layout says, must read exactly like the finished
// result: that is what a user sees and copies while a run streams.
import { describe, expect, it } from "vitest";
import { unitJoiner } from "./layout";
import { planUnitLayout } from "./translate";
import { translateText } from "./translate";
import type { TranslationEngine } from "./engine";

const echo: TranslationEngine = {
  id: "echo",
  where: "device",
  translate: (text) => Promise.resolve(text),
};

const clauses = Array.from(
  { length: 4 },
  (_, i) => `clause number ${i} of a long sentence goes on`,
);

describe("unit layout", () => {
  it.each([
    {
      name: "two paragraphs",
      text: "One here. Two here.\n\nThree starts anew.",
      target: "deu_Latn",
    },
    {
      name: "Chinese run-on sentences",
      text: "今天很好。明天下雨。\n\n后天呢？",
      target: "zho_Hans",
    },
    { name: "clauses cut at semicolons", text: `${clauses.join("; ")}.`, target: "deu_Latn" },
    { name: "one sentence", text: "Just this.", target: "fra_Latn" },
  ])("joins units like the result: $name", async ({ text, target }) => {
    const source = "eng_Latn";
    const result = await translateText(text, { source, target, engine: echo });
    const units = planUnitLayout(text, source);
    expect(units.map((u) => u.sentence)).toEqual(result.sentences.map((s) => s.source));
    const texts = result.sentences.map((s) => s.text);
    const streamed = texts.map((t, i) => t + unitJoiner(units, i, t, target)).join("");
    expect(streamed).toBe(result.text);
  });

  it("plans nothing for a blank text", () => {
    expect(planUnitLayout("  \n ", "eng_Latn")).toEqual([]);
  });
});
