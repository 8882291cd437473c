import { describe, expect, it } from "vitest";
import type { GlossaryEntry } from "./glossary-entry";
import { compileGlossary, maskText, termScriptClass, unmaskText } from "./mask";

const term = (
  t: string,
  translation: string,
  extra: Partial<GlossaryEntry> = {},
): GlossaryEntry => ({
  term: t,
  translation,
  updatedAt: 1,
  ...extra,
});

describe("maskText", () => {
  it.each<[string, string, readonly GlossaryEntry[], string, string[]]>([
    [
      "a link without the full stop after it",
      "See https://example.com/a.",
      [],
      "See ZXQTERM0ZXQ.",
      ["https://example.com/a"],
    ],
    [
      "a web address",
      "Go to www.example.org now",
      [],
      "Go to ZXQTERM0ZXQ now",
      ["www.example.org"],
    ],
    [
      "an e-mail address",
      "Mail bob@example.org today",
      [],
      "Mail ZXQTERM0ZXQ today",
      ["bob@example.org"],
    ],
    [
      "an acronym with digits and a CamelCase word",
      "NASA2 likes JavaScript",
      [],
      "ZXQTERM0ZXQ likes ZXQTERM1ZXQ",
      ["NASA2", "JavaScript"],
    ],
    ["inline code", "Run `npm ci` first", [], "Run ZXQTERM0ZXQ first", ["`npm ci`"]],
    [
      "the longer term first",
      "The data centre stores data.",
      [term("data", "Daten"), term("data centre", "Rechenzentrum")],
      "The ZXQTERM0ZXQ stores ZXQTERM1ZXQ.",
      ["Rechenzentrum", "Daten"],
    ],
    [
      "case ignored, no match inside a Latin word",
      "Data and metadata",
      [term("data", "Daten")],
      "ZXQTERM0ZXQ and metadata",
      ["Daten"],
    ],
    [
      "a case-sensitive term",
      "Data and data",
      [term("data", "Daten", { caseSensitive: true })],
      "Data and ZXQTERM0ZXQ",
      ["Daten"],
    ],
    [
      "a Cyrillic term beside Cyrillic letters",
      "котик и кот",
      [term("кот", "cat")],
      "котик и ZXQTERM0ZXQ",
      ["cat"],
    ],
    [
      "a Han term is bounded by Han",
      "大数据和 数据",
      [term("数据", "data")],
      "大数据和 ZXQTERM0ZXQ",
      ["data"],
    ],
    [
      "a term with kana matches inside words",
      "ビッグデータ",
      [term("データ", "data")],
      "ビッグZXQTERM0ZXQ",
      ["data"],
    ],
    [
      "terms with characters that are syntax elsewhere",
      "Learn C# and e-mail (beta)",
      [term("C#", "C sharp"), term("e-mail", "courriel"), term("(beta)", "(bêta)")],
      "Learn ZXQTERM2ZXQ and ZXQTERM0ZXQ ZXQTERM1ZXQ",
      ["courriel", "(bêta)", "C sharp"],
    ],
    [
      "blank terms and missing translations are skipped",
      "one two",
      [term("  ", "x"), { term: "one", updatedAt: 1 } as unknown as GlossaryEntry],
      "one two",
      [],
    ],
  ])("%s", (_name, text, glossary, masked, entities) => {
    expect(maskText(text, glossary)).toEqual({ masked, entities });
  });

  it.each([
    [
      "a web address",
      "Visit www.acme.com today",
      "Besuche ZXQTERM1ZXQ heute",
      "Besuche www.acme.com heute",
    ],
    [
      "an e-mail address",
      "Write to info@acme.com",
      "Schreib an ZXQTERM1ZXQ",
      "Schreib an info@acme.com",
    ],
    ["inline code", "Type `acme start`", "Tippe ZXQTERM1ZXQ", "Tippe `acme start`"],
  ])(
    "a glossary term inside %s comes back as the source wording",
    (_name, text, draft, restored) => {
      const { masked, entities } = maskText(text, [term("Acme", "ACME Corp")]);
      expect(masked).not.toContain("ZXQTERM0ZXQ");
      expect(unmaskText(draft, entities, masked)).toBe(restored);
    },
  );

  // Each text is tried only against the terms whose first characters stand in it; these are
  // the places where that look-up could miss a term the pattern matches.
  it.each<[string, string, readonly GlossaryEntry[], string, string[]]>([
    [
      "the Kelvin sign and the long s fold like k and s",
      "\u212aelvin and \u017fun",
      [term("kelvin", "K"), term("sun", "Sonne")],
      "ZXQTERM0ZXQ and ZXQTERM1ZXQ",
      ["K", "Sonne"],
    ],
    [
      "the two Greek iotas with dialytika and tonos are one letter",
      "the \u1fd3",
      [term("\u0390", "iota")],
      "the ZXQTERM0ZXQ",
      ["iota"],
    ],
    [
      "capital and final sigma",
      "ΣΟΦΙΑ σοφίας",
      [term("σοφιαι", "wisdoms"), term("σοφια", "wisdom"), term("ΣΟΦΊΑΣ", "of wisdom")],
      "ZXQTERM1ZXQ ZXQTERM0ZXQ",
      ["of wisdom", "wisdom"],
    ],
    ["sharp s and its capital", "STRAẞE", [term("straße", "street")], "ZXQTERM0ZXQ", ["street"]],
    [
      "a term of one character outside the BMP",
      "𝒜lpha and 𝒜",
      [term("𝒜", "A")],
      "ZXQTERM0ZXQlpha and ZXQTERM1ZXQ",
      ["A", "A"],
    ],
    [
      "a term with spaces around it",
      "the  data set and data",
      [term("  data set ", "Datensatz"), term("data", "Daten")],
      "the  ZXQTERM0ZXQ and ZXQTERM1ZXQ",
      ["Datensatz", "Daten"],
    ],
    [
      "a term whose first characters stand earlier in the text than the term",
      "Heartbeat, heartache and a heart attack",
      [term("heart attack", "Herzinfarkt")],
      "Heartbeat, heartache and a ZXQTERM0ZXQ",
      ["Herzinfarkt"],
    ],
    [
      "a term beside text that looks like a placeholder",
      "see ZXQTERM7ZXQdata",
      [term("data", "Daten")],
      "see ZXQTERM7ZXQZXQTERM0ZXQ",
      ["Daten"],
    ],
  ])("%s", (_name, text, glossary, masked, entities) => {
    // Among many other terms, as a real glossary has them.
    const others = Array.from({ length: 2000 }, (_, i) => term(`other${i} word`, `T${i}`));
    expect(maskText(text, [...others, ...glossary])).toEqual({ masked, entities });
  });

  it("inserts translations and entities literally", () => {
    const { masked, entities } = maskText("a cat and $1", [term("cat", "$& dog $1")]);
    expect(unmaskText(masked.replace("a", "ein"), entities, masked)).toBe("ein $& dog $1 and $1");
  });
});

describe("compileGlossary", () => {
  it("reuses the compiled list and compiles again after an in-place change", () => {
    const glossary = [term("cat", "Katze")];
    const first = compileGlossary(glossary);
    expect(compileGlossary(glossary)).toBe(first);
    glossary[0] = term("cat", "Kater");
    expect(compileGlossary(glossary)).not.toBe(first);
    expect(maskText("a cat", glossary).entities).toEqual(["Kater"]);
  });

  it.each([
    ["Haus", "\\p{Script=Latin}"],
    ["кот", "\\p{Script=Cyrillic}"],
    ["数据", "\\p{Script=Han}"],
    ["データ", null],
    ["日本語です", null],
    ["123", null],
  ])("the script class of %s is %s", (text, expected) => {
    expect(termScriptClass(text)).toBe(expected);
  });
});

describe("unmaskText", () => {
  const entities = ["A0", "B1", "C2", "D3"];
  it.each<[string, string, string?]>([
    ["a spaced-out placeholder", "x zxq term 3 zxq y", "x D3 y"],
    ["leading zeros", "x ZXQTERM003ZXQ", "x D3"],
    ["fused placeholders", "ZXQTERM1ZXQTERM2ZXQ", "B1C2"],
    ["three fused after a whole one", "ZXQTERM0ZXQ ZXQTERM1ZXQTERM2ZXQTERM3ZXQ", "A0 B1C2D3"],
    ["fused with leading zeros", "ZXQTERM01ZXQTERM2ZXQ x", "B1C2 x"],
    ["a doubled placeholder", "ZXQTERM0ZXQ ZXQTERM0ZXQ x", "A0 x"],
    ["a stray marker", "Hallo ZXQ Welt", "Hallo Welt"],
    ["a bare TERM after a marker", "ZXQTERM0ZXQ TERM12 x zxq", "A0  x"],
    ["a bare TERM without any marker stays", "TERM12 bleibt", "TERM12 bleibt"],
    ["a placeholder without an entity", "ZXQTERM9ZXQ x", " x"],
  ])("%s", (_name, draft, expected) => {
    expect(unmaskText(draft, entities, undefined)).toBe(expected);
  });

  it("moves a final mark that followed the last placeholder back to the end", () => {
    const masked = "I like ZXQTERM0ZXQ.";
    expect(unmaskText("Ich mag ZXQTERM0ZXQ. sehr.", ["Bonn"], masked)).toBe("Ich mag Bonn sehr.");
    // Without the mark after the placeholder in the masked text, the draft is left as it is.
    expect(unmaskText("Ich mag ZXQTERM0ZXQ. sehr.", ["Bonn"], "I like ZXQTERM0ZXQ a lot.")).toBe(
      "Ich mag Bonn. sehr.",
    );
  });

  it("leaves a draft alone when there are no entities", () => {
    expect(unmaskText("ZXQTERM0ZXQ zxq", [])).toBe("ZXQTERM0ZXQ zxq");
  });
});
