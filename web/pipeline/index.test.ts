import "fake-indexeddb/auto";
import { describe, expect, it, vi } from "vitest";
import { glossaryForRun, putGlossaryEntry } from "../stores/index";
import {
  InMemoryTm,
  abortError,
  planUnits,
  throwIfAborted,
  translateText,
  type SentenceResult,
  type TranslationEngine,
} from "./index";

// A word-for-word English-German engine: deterministic, keeps placeholders but spells them the
// way the real model sometimes does, drops the number 250 and adds a clause after "safe".
const WORDS: Record<string, string> = {
  open: "Öffnen",
  the: "das",
  dashboard: "Dashboard",
  before: "vor",
  our: "Unser",
  team: "Team",
  checks: "prüft",
  every: "jeden",
  day: "Tag",
  keeps: "hält",
  "250": "",
  files: "Dateien",
  safe: "sicher, wie in der Vereinbarung festgelegt wurde",
  write: "Schreiben",
  to: "an",
  for: "für",
  help: "Hilfe",
};

const dictionaryEngine: TranslationEngine = {
  id: "madlad-native",
  where: "device",
  translate(text) {
    const out = text.replace(/ZXQTERM(\d+)ZXQ|[\p{L}\d]+/gu, (word, n: string | undefined) =>
      n !== undefined ? `zxq term ${n} zxq` : (WORDS[word.toLowerCase()] ?? word),
    );
    return Promise.resolve(out.replace(/ {2,}/g, " "));
  },
};

const LOOP = "the first draft looped on this short text — kept the clean part, check it";

describe("the pipeline library", () => {
  it("translates a two-paragraph text with a glossary term through every step", async () => {
    await putGlossaryEntry({ term: "cloud", translation: "Wolke", pair: "eng_Latn>deu_Latn" });
    await putGlossaryEntry({ term: "cloud", translation: "nuage", pair: "eng_Latn>fra_Latn" });
    const glossary = await glossaryForRun("eng_Latn", "deu_Latn");
    const delivered: SentenceResult[] = [];
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});

    const result = await translateText(
      "Open the dashboard before 9:00. Our team checks the cloud every day.\n\n" +
        "The cloud keeps 250 files safe. Write to help@example.com for help",
      {
        source: "auto",
        target: "deu_Latn",
        tier: "best",
        engine: dictionaryEngine,
        glossary,
        tm: new InMemoryTm(),
        onSentence: (r) => delivered.push(r),
      },
    );
    warn.mockRestore();

    expect(result).toEqual({
      text:
        "Öffnen das Dashboard vor 9:00. Unser Team prüft das Wolke jeden Tag.\n\n" +
        "das Wolke hält Dateien sicher. Schreiben an help@example.com für Hilfe",
      warnings: [LOOP, "check the number 250"],
      sentences: [
        {
          index: 0,
          source: "Open the dashboard before 9:00.",
          text: "Öffnen das Dashboard vor 9:00.",
          engine: "madlad-native",
          fromCache: false,
          warnings: [],
        },
        {
          index: 1,
          source: "Our team checks the cloud every day.",
          text: "Unser Team prüft das Wolke jeden Tag.",
          engine: "madlad-native",
          fromCache: false,
          warnings: [],
        },
        {
          index: 2,
          source: "The cloud keeps 250 files safe.",
          text: "das Wolke hält Dateien sicher.",
          engine: "madlad-native",
          fromCache: false,
          // The clean-up cut the added clause; the engine's draft stays on offer.
          warnings: [LOOP, "check the number 250"],
          candidates: ["das Wolke hält Dateien sicher, wie in der Vereinbarung festgelegt wurde."],
        },
        {
          index: 3,
          source: "Write to help@example.com for help",
          text: "Schreiben an help@example.com für Hilfe",
          engine: "madlad-native",
          fromCache: false,
          warnings: [],
        },
      ],
      detected: "eng_Latn",
    });
    expect(delivered.map((r) => r.index)).toEqual([0, 1, 2, 3]);
    expect(JSON.stringify(result)).not.toMatch(/zxq/i);
  });
});

describe("the unit plan", () => {
  // Merged short sentences, a long sentence cut at its semicolon, paragraphs after blank lines.
  const text =
    "It works. This one is done.\n\n\n\n" +
    `${"The first clause of a long sentence goes on and on".repeat(2)}; ` +
    `${"the second clause of it continues for a while".repeat(2)}.\n\nDas ist ein Satz hier.`;

  it.each(["eng_Latn", "auto"])(
    "gives the units in the order of the run's indexes (source %s)",
    async (source) => {
      const delivered: SentenceResult[] = [];
      const result = await translateText(text, {
        source,
        target: "fra_Latn",
        engine: dictionaryEngine,
        tm: new InMemoryTm(),
        onSentence: (r) => delivered.push(r),
      });
      const plan = planUnits(text, source);
      expect(plan).toHaveLength(4);
      expect(result.sentences.map((s) => s.source)).toEqual(plan);
      for (const r of delivered) expect(plan[r.index]).toBe(r.source);
    },
  );

  it("is empty for a blank text", () => {
    expect(planUnits(" \n\n ", "auto")).toEqual([]);
  });
});

describe("the abort convention", () => {
  it("is a DOMException named AbortError with the message aborted", () => {
    const controller = new AbortController();
    expect(() => throwIfAborted(controller.signal)).not.toThrow();
    expect(() => throwIfAborted(undefined)).not.toThrow();
    controller.abort();
    expect(() => throwIfAborted(controller.signal)).toThrow(
      expect.objectContaining({ name: "AbortError", message: "aborted" }),
    );
    expect(abortError()).toBeInstanceOf(DOMException);
  });
});
