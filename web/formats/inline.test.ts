import { describe, expect, it } from "vitest";
import { inlineSource, pourInline, sameText, type InlinePiece } from "./inline";

// A unit written compactly: "|" separates runs, "<br>" a line break, "<tab>" a tab, "<ref>" a
// note reference.
function unit(spec: string): InlinePiece[] {
  return spec.split(/(<br>|<tab>|<ref>)/).flatMap((part): InlinePiece[] => {
    if (part === "<br>") return [{ kind: "fixed", token: "\n" }];
    if (part === "<tab>") return [{ kind: "fixed", token: "\t" }];
    if (part === "<ref>") return [{ kind: "fixed", token: "code" }];
    return part === "" ? [] : part.split("|").map((text) => ({ kind: "run", text }));
  });
}

/** The unit's runs after pouring, "=" for a run that keeps its bytes. */
function poured(spec: string, translation: string): string[] {
  const pieces = unit(spec);
  const out = pourInline(pieces, translation);
  return pieces.flatMap((p, i) => (p.kind === "run" ? [out.get(i) ?? "="] : []));
}

describe("inlineSource", () => {
  it.each([
    ["Hello |world", "Hello world"],
    ["First line<br>second line", "First line\nsecond line"],
    ["Name:<tab>Ada", "Name:\tAda"],
    ["Word<ref> then<ref>.", "Word⟦0⟧ then⟦1⟧."],
    // White space at the ends stays in the document and is never sent.
    [" |Counted by the team.", "Counted by the team."],
    ["<tab>Counted by hand.<br>", "Counted by hand."],
    ["  padded text  ", "padded text"],
    ["<ref> Counted| |", "⟦0⟧ Counted"],
  ])("%j is sent as %j", (spec, sent) => {
    expect(inlineSource(unit(spec))).toBe(sent);
  });
});

describe("sameText", () => {
  it.each<[string, string, boolean]>([
    ["Hello world", "Hello world", true],
    ["  Hello\n\tworld ", "Hello world", true],
    ["Hello\u00A0world", "Hello world", true],
    ["Hello world", "Hello  world  ", true],
    ["Hello world", "Helloworld", false],
    ["Hello", "Hello world", false],
    ["Hello world", "Hello", false],
    ["Hello w", "Hello x", false],
    ["", "   ", true],
  ])("%j and %j: %s", (a, b, same) => {
    expect(sameText(a, b)).toBe(same);
    expect(sameText(b, a)).toBe(same);
    expect(sameText(a, b)).toBe(a.replace(/\s+/g, " ").trim() === b.replace(/\s+/g, " ").trim());
  });
});

describe("pourInline", () => {
  it.each<[string, string, string, string[]]>([
    [
      "an unchanged answer keeps every run, white space aside",
      "The survey |ran<br>second line",
      "  The survey ran second line ",
      ["=", "=", "="],
    ],
    [
      "breaks in the answer split it between the runs around them",
      "First line of the address<br>second line",
      "Première ligne de l’adresse\ndeuxième ligne",
      ["Première ligne de l’adresse", "deuxième ligne"],
    ],
    ["a tab likewise", "Name:<tab>Ada Lovelace", "Nom :\tAda Lovelace", ["Nom :", "="]],
    [
      "an answer without its break flows over the runs, the break staying put",
      "One two three<br>four five six",
      "Un deux trois quatre cinq six",
      ["Un deux trois", "quatre cinq six"],
    ],
    [
      "an unchanged stretch between breaks keeps its bytes while another changes",
      "Intro<br>Ada Lovelace",
      "Introduction\nAda Lovelace",
      ["Introduction", "="],
    ],
    [
      "a note reference stays where the answer puts its code",
      "The survey ran for three weeks.<ref> The results follow.",
      "L’enquête a duré trois semaines.⟦0⟧ Les résultats suivent.",
      ["L’enquête a duré trois semaines.", " Les résultats suivent."],
    ],
    [
      "text after the last code with no run to take it joins the text before",
      "Counted by the second team.<ref>",
      "«Counted by the second team.⟦0⟧»",
      ["«Counted by the second team.»"],
    ],
    [
      "white-space runs keep their bytes and take none of the text",
      "\n  |Chapter One|\n  |\n",
      "Chapitre un",
      ["=", "Chapitre un", "=", "="],
    ],
    [
      "a kept space between two runs is not doubled",
      "Hello| |world",
      "Bonjour monde",
      ["Bonjour", "=", "monde"],
    ],
    [
      "a number run stays where the answer has the same number",
      "Price: |42| euros",
      "Prix : 42 euros",
      ["Prix : ", "=", " euros"],
    ],
    [
      "a number the answer wrote otherwise is emptied, its words go to the letter runs",
      "In |2024| we grew",
      "En deux mille vingt-quatre nous avons grandi",
      ["En deux mille ", "", "vingt-quatre nous avons grandi"],
    ],
    [
      "punctuation found too early is given up rather than reorder the text",
      "Mr Smith said so|.",
      "M. Smith l’a dit. Voilà",
      ["M. Smith l’a dit. Voilà", ""],
    ],
    [
      "white space at the ends comes back from the source, once",
      "  padded text  ",
      "«padded text»",
      ["  «padded text»  "],
    ],
    [
      "an answer that repeats the white space at the ends does not double it",
      "<tab> Counted by hand.",
      "  Compté à la main. ",
      [" Compté à la main."],
    ],
    [
      "a space beside an inline element's run stays on the side it stands in the source",
      "Keep the |spare| valve dry.",
      "«Keep the spare valve dry.»",
      ["«Keep the ", "spare", " valve dry.»"],
    ],
    [
      "a space that ends a run stays at its end",
      "Run the test command |pump-check --all| after each repair.",
      "Lancez la commande de test pump-check --all après chaque réparation.",
      ["Lancez la commande de test ", "pump-check --all", " après chaque réparation."],
    ],
    [
      "a cut without white space stands",
      "Hello |wor|ld",
      "Bonjourlemonde",
      ["Bonjourl", "emo", "nde"],
    ],
    [
      "an answer without its break keeps the double spaces it has elsewhere",
      "Name:  Ada<br>Lovelace",
      "Nom :  Ada Lovelace",
      ["Nom :  Ada", "Lovelace"],
    ],
    [
      "a stretch of runs without letters takes its own text",
      "2024<br>Annual report",
      "2025\nRapport annuel",
      ["2025", "Rapport annuel"],
    ],
    // Cuts fall between the characters a reader sees, never inside one.
    [
      "a cut inside a surrogate pair goes to the nearer edge of its character",
      "𝑆𝑡|𝑖𝑗",
      "𝑆𝑡𝑖𝑗x",
      ["𝑆𝑡", "𝑖𝑗x"],
    ],
    [
      "a cut between the two letters of a flag moves off the flag",
      "France🇫🇷|together",
      "Frankreich🇫🇷zusammen",
      ["Frankreich", "🇫🇷zusammen"],
    ],
    [
      "a cut between a letter and its combining marks leaves them together",
      "Thai |language",
      "ภาษาที่สวยงาม",
      ["ภาษา", "ที่สวยงาม"],
    ],
    [
      "an emoji run is not found inside a longer emoji of the answer",
      "Great |👍| job",
      "Super 👍🏽 travail",
      ["Super 👍🏽 ", "", "travail"],
    ],
    // A paragraph of one run, as most are.
    [
      "a lone run keeps its bytes for an answer that differs in spacing only",
      "Hello world",
      " Hello\n world ",
      ["="],
    ],
    ["a lone run takes an answer's break as a space", "One two", "Un\ndeux", ["Un deux"]],
    ["a lone run takes an answer's code between letters as nothing", "Words", "Mot⟦0⟧s", ["Mots"]],
    ["a lone run of white space keeps its bytes", "  ", "Texte", ["="]],
  ])("%s", (_, spec, translation, expected) => {
    expect(poured(spec, translation)).toEqual(expected);
  });

  it("never loses text: every letter of the answer lands in some run", () => {
    const cases: [string, string][] = [
      ["A<br><br>B", "Un\nDeux\nTrois"],
      ["<ref>Start", "Début⟦0⟧ encore"],
      ["One|, |two", "Un, deux, trois"],
    ];
    for (const [spec, translation] of cases) {
      const letters = (s: string) => s.replace(/[^\p{L}]/gu, "");
      const pieces = unit(spec);
      const out = pourInline(pieces, translation);
      const written = pieces
        .map((p, i) => (p.kind === "run" ? (out.get(i) ?? p.text) : ""))
        .join("");
      expect(letters(written), spec).toBe(letters(translation));
    }
  });
});
