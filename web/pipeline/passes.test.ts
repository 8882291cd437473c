import { describe, expect, it } from "vitest";
import {
  addressOf,
  consistencyWarningText,
  consistencyWarnings,
  documentTermWarnings,
  formalityPass,
  type FormalityUnit,
} from "./passes";

describe("consistencyWarnings", () => {
  const units = [
    { src: "Restart the SERVER, which checks the account.", out: "Rechner neu starten." },
    { src: "Which server holds this account?", out: "Welcher Host führt Benutzerkonto?" },
  ];

  it("lists recurring words whose translations share no stem, ignoring case and stop words", () => {
    const warnings = consistencyWarnings(units, "eng_Latn", "deu_Latn");
    expect([...warnings]).toEqual([
      [0, ["server", "account"]],
      [1, ["server", "account"]],
    ]);
    expect(consistencyWarningText(warnings.get(0)!)).toBe(
      '"server", "account" may be translated inconsistently across sentences — check',
    );
  });

  it("stays quiet when the translations share a stem", () => {
    const shared = [units[0]!, { ...units[1]!, out: "Welcher Rechnerknoten hält das Konto?" }];
    expect(consistencyWarnings(shared, "eng_Latn", "deu_Latn").size).toBe(0);
  });

  it.each([
    ["a target it cannot compare", units, "jpn_Jpan"],
    ["a single unit", units.slice(0, 1), "deu_Latn"],
  ])("gives nothing for %s", (_label, list, target) => {
    expect(consistencyWarnings(list, "eng_Latn", target).size).toBe(0);
  });

  it("checks at most 8 recurring words, not counting words of one unit", () => {
    const src = "lonely alpha bravo charlie delta echo golf hotel india juliet";
    const list = [
      { src, out: "uno" },
      { src: src.replace("lonely ", ""), out: "dos" },
    ];
    expect(consistencyWarnings(list, "eng_Latn", "spa_Latn").get(1)).toEqual([
      "alpha",
      "bravo",
      "charlie",
      "delta",
      "echo",
      "golf",
      "hotel",
      "india",
    ]);
  });
});

describe("documentTermWarnings", () => {
  const warning = (term: string) =>
    `"${term}" recurs in this document but its translations share no common wording — ` +
    "check the term is rendered consistently (a glossary entry pins it)";

  it("warns on the last of six sentences when the first four translations share no stem", () => {
    const texts = [
      "Brandmauer aktiv.",
      "Schutzwall bereit.",
      "Sperre offen.",
      "Filter geschlossen.",
      "Brandmauer Filter.",
      "Brandmauer Sperre.",
    ];
    const results = texts.map((text, i) => ({ source: `The Firewall ${i}.`, text }));
    expect(documentTermWarnings(results)).toEqual([{ index: 5, warning: warning("firewall") }]);
    // One common stem among the first four is enough.
    const agreeing = results.map((r) => ({ ...r, text: `Die Brandmauer ${r.text}` }));
    expect(documentTermWarnings(agreeing)).toEqual([]);
  });

  it("orders terms by how often they recur and stops at 3 warnings", () => {
    const results = [
      { source: "apple banana cherry durian", text: "aaaa" },
      { source: "apple banana cherry durian", text: "bbbb" },
      { source: "durian", text: "cccc" },
      { source: "apple banana cherry durian", text: "  " }, // blank: not counted
    ];
    expect(documentTermWarnings(results)).toEqual([
      { index: 2, warning: warning("durian") },
      { index: 1, warning: warning("apple") },
      { index: 1, warning: warning("banana") },
    ]);
  });

  it("judges every term of a result on the result's whole translation", () => {
    // "gamma" is checked first (three results) and finds no stem common to all three; "alpha",
    // in the first two, still finds the "bran" they share.
    const results = [
      { source: "alpha gamma", text: "Brandmauer Kappa" },
      { source: "alpha gamma", text: "Brandmauer Lambda" },
      { source: "gamma", text: "Kappa Zeta" },
    ];
    expect(documentTermWarnings(results)).toEqual([{ index: 2, warning: warning("gamma") }]);
  });

  // Stems are the first four letters of runs of letters, apostrophes and hyphens, lower-cased,
  // alike in a translation of plain ASCII and in one with a letter beyond it.
  it.each([
    // A hyphen joins: "x-rays" and "x-ray" share "x-ra".
    [["Die x-rays", "Das x-ray"], false],
    // So does an apostrophe: "o'brien" and "o'bri" share "o'br".
    [["Von O'Brien", "Mit o'bri"], false],
    // A digit splits: "ab12cdef" gives "cdef" alone, which "Cdefgh" shares.
    [["Nur ab12cdef", "Auch Cdefgh"], false],
    // Runs of three letters give no stem, however many there are.
    [["ein Tor", "ein Tor"], true],
  ])("stems of %j shared: warning %s", (texts, warns) => {
    // "für" is too short for a stem of its own.
    for (const extra of ["", " für"]) {
      const results = texts.map((text) => ({ source: "The Firewall.", text: text + extra }));
      expect(documentTermWarnings(results)).toEqual(
        warns ? [{ index: 1, warning: warning("firewall") }] : [],
      );
    }
  });
});

describe("the terms and words of a source", () => {
  // Terms are lower-cased runs of five or more letters, apostrophes and hyphens that start with
  // a letter; shorter runs and digits split them.
  it.each([
    ["The SELF-SERVICE portal's page", ["self-service", "portal's"]],
    ["-'Kiosk4you 'alpha' x-ray", ["kiosk", "alpha'", "x-ray"]],
    ["The café menu of the Portal's kiosk", ["portal's", "kiosk"]],
  ])("documentTermWarnings reads %j as %j", (source, terms) => {
    const results = [
      { source, text: "aaaa" },
      { source, text: "bbbb" },
    ];
    expect(documentTermWarnings(results).map((w) => w.warning)).toEqual(
      terms.map(
        (term) =>
          `"${term}" recurs in this document but its translations share no common wording — ` +
          "check the term is rendered consistently (a glossary entry pins it)",
      ),
    );
  });
});

describe("a word twice in one source", () => {
  it("counts as one occurrence for the document terms and the consistency check", () => {
    const results = [
      { source: "The portal and the portal", text: "aaaa" },
      { source: "The kiosk", text: "bbbb" },
    ];
    expect(documentTermWarnings(results)).toEqual([]);
    const units = results.map((r) => ({ src: r.source, out: r.text }));
    expect(consistencyWarnings(units, "eng_Latn", "deu_Latn").size).toBe(0);
  });
});

describe("addressOf", () => {
  it.each([
    ["Kannst du das ändern?", "deu", "informal"],
    ["Dann können Sie das ändern.", "deu", "formal"],
    ["Sie können das ändern.", "deu", null], // sentence-initial Sie may be "they"
    ["Gut. Sie können gehen.", "deu", null],
    ["Du und dann Sie.", "deu", null],
    ["Dann können sie das ändern.", "deu", null],
    ["Wir danken Ihnen.", "deu", "formal"],
    ["Dann Siegen wir.", "deu", null],
    ["Grazie, Lei è gentile.", "ita", "formal"],
    ["Vous pouvez venir.", "fra", "formal"],
    ["¿Puedes venir?", "spa", "informal"],
    ["Ты знаешь.", "rus", "informal"],
    ["Тыква растёт.", "rus", null],
    ["Мы видим вас.", "rus", "formal"],
    ["شما می\u200Cتوانید.", "fas", "formal"],
    ["شمال ایران.", "fas", null],
    ["Sen gel.", "tur", "informal"],
    ["Hello you.", "eng", null],
  ] as const)("%s (%s) is %s", (text, lang, expected) => {
    expect(addressOf(text, lang)).toBe(expected);
  });
});

describe("formalityPass", () => {
  const unit = (text: string, extra: Partial<FormalityUnit> = {}): FormalityUnit => ({
    text,
    warnings: [],
    locked: false,
    ...extra,
  });
  const formal = ["Dann können Sie gehen.", "Jetzt helfen wir Ihnen.", "Morgen sehen Sie mehr."];

  it("gives the minority sentence the majority's candidate, keeping the old text first", () => {
    const units = [
      ...formal.map((t) => unit(t)),
      unit("Kannst du kommen?", { candidates: ["Kommst du?", "Können Sie kommen?", "Komm!"] }),
    ];
    expect(formalityPass(units, "deu", "eng")).toEqual({
      majority: "formal",
      changed: [3],
      warned: [],
    });
    expect(units[3]).toMatchObject({
      text: "Können Sie kommen?",
      candidates: ["Kannst du kommen?", "Kommst du?", "Komm!"],
      warnings: [],
    });
  });

  it("warns a minority sentence without a fitting candidate", () => {
    const units = [...formal.map((t) => unit(t)), unit("Kannst du kommen?")];
    expect(formalityPass(units, "deu", "eng")).toEqual({
      majority: "formal",
      changed: [],
      warned: [3],
    });
    expect(units[3]!.warnings).toEqual([
      "this sentence switches to the informal address — the rest of the text is formal",
    ]);
  });

  it("lets locked units neither vote nor change", () => {
    const du = (locked: boolean) => unit("Hast du Zeit?", { locked });
    const units = [unit(formal[0]!), unit(formal[1]!), du(true), du(true), du(false)];
    expect(formalityPass(units, "deu", "eng")).toEqual({
      majority: "formal",
      changed: [],
      warned: [4],
    });
    expect(units[2]!.warnings).toEqual([]);
  });

  it("counts an English source that addresses the reader as formal", () => {
    const polite = (source: string) => unit("Bitte warten.", { source });
    const units = [polite("Please wait for your turn."), polite("You wait."), unit("Warte du.")];
    expect(formalityPass(units, "deu", "eng").warned).toEqual([2]);
    // Only English sources have a reader-address pattern.
    expect(formalityPass(units.slice(0, 3), "deu", "fra").majority).toBeNull();
  });

  it.each([
    ["a tie", [unit(formal[0]!), unit("Hast du Zeit?")]],
    ["one register only", [unit(formal[0]!), unit(formal[1]!)]],
    ["a single unit", [unit("Hast du Zeit?")]],
  ])("does nothing for %s", (_label, units) => {
    const before = structuredClone(units);
    expect(formalityPass(units, "deu", "eng")).toEqual({ majority: null, changed: [], warned: [] });
    expect(units).toEqual(before);
  });
});
