import { describe, expect, it } from "vitest";
import type { GlossaryEntry } from "../pipeline/index";
import { glossaryToCsv, parseCsv, parseGlossaryCsv, readGlossaryCsv } from "./csv";

describe("parseCsv", () => {
  it.each<[string, string, string[][]]>([
    [
      "quoted commas, doubled quotes and line breaks",
      'a,"b,c","say ""hi""","x\r\ny"\r\n',
      [["a", "b,c", 'say "hi"', "x\r\ny"]],
    ],
    [
      "LF, CR LF and a lone CR end rows; blank lines are skipped",
      "a\nb\r\n\r\nc\rd",
      [["a"], ["b"], ["c"], ["d"]],
    ],
    [
      "a byte-order mark is not part of the first cell",
      "\uFEFFterm,translation",
      [["term", "translation"]],
    ],
    ["a quote opens and closes a quoted part anywhere in a cell", 'a"b,c"d,e', [["ab,cd", "e"]]],
    ["empty cells are kept", ",,x,\n", [["", "", "x", ""]]],
  ])("%s", (_, text, rows) => {
    expect(parseCsv(text)).toEqual(rows);
  });
});

describe("parseGlossaryCsv", () => {
  it("skips the header and rows without a term, keeps a blank translation and reads pair and case", () => {
    const text =
      'Term , TRANSLATION\r\n"heart attack","infarctus, du myocarde"\r\nx,\r\n,orphan\r\nsolo\r\n' +
      " API ,l'API , eng_Latn>fra_Latn , TRUE\r\n";
    expect(parseGlossaryCsv(text)).toEqual([
      { term: "heart attack", translation: "infarctus, du myocarde" },
      { term: "x", translation: "" },
      { term: "API", translation: "l'API ", pair: "eng_Latn>fra_Latn", caseSensitive: true },
    ]);
  });

  it("reads a file quoted the way LibreOffice Calc writes it (LF rows, quotes only where needed)", () => {
    const calc =
      "term,translation,pair,caseSensitive\n" +
      '"heart attack, acute","infarctus ""aigu""",eng_Latn>fra_Latn,\n' +
      '"two\nlines",deux lignes,,true\n';
    expect(parseGlossaryCsv(calc)).toEqual([
      { term: "heart attack, acute", translation: 'infarctus "aigu"', pair: "eng_Latn>fra_Latn" },
      { term: "two\nlines", translation: "deux lignes", caseSensitive: true },
    ]);
  });

  // What spreadsheets and other tools name the two columns of a term list; a first row of such
  // names is no term, or every later "source" would be translated as "target".
  it.each<[string, [string, string] | null]>([
    ["term,translation,pair,caseSensitive", ["term", "translation"]],
    ["source,target", ["source", "target"]],
    ["Original,Translation", ["Original", "Translation"]],
    ["English,German", ["English", "German"]],
    ["Deutsch,Français", ["Deutsch", "Français"]],
    ["en-US,de", ["en-US", "de"]],
    ["eng_Latn,fra_Latn", ["eng_Latn", "fra_Latn"]],
    ["Source term (en), Target term (fr)", ["Source term (en)", "Target term (fr)"]],
    // A first row with a term in it is a term.
    ["source,Quelle", null],
    ["English,anglais", null],
    ["heart attack,infarctus", null],
  ])("a first row %j is skipped as column names: %j", (first, header) => {
    const read = readGlossaryCsv(`${first}\r\nsource,Quelle\r\n`);
    expect(read.header).toEqual(header);
    expect(read.entries.map((e) => e.term)).toEqual(
      header ? ["source"] : [first.split(",")[0]!.trim(), "source"],
    );
  });

  it("finds no entries in a file of another shape", () => {
    expect(parseGlossaryCsv("just one column\nand another\n")).toEqual([]);
    expect(parseGlossaryCsv("")).toEqual([]);
  });
});

describe("glossaryToCsv", () => {
  const entries: GlossaryEntry[] = [
    {
      term: "heart attack",
      translation: "infarctus, du myocarde",
      pair: "eng_Latn>fra_Latn",
      updatedAt: 5,
      project: "P",
    },
    { term: 'say "hi"', translation: "line\nbreak", caseSensitive: true, updatedAt: 6 },
    { term: "plain", translation: "schlicht", caseSensitive: false, updatedAt: 7 },
  ];

  it("writes the header and CR LF rows, quoting only cells that need it, without BOM, project or date", () => {
    expect(glossaryToCsv(entries)).toBe(
      "term,translation,pair,caseSensitive\r\n" +
        'heart attack,"infarctus, du myocarde",eng_Latn>fra_Latn,\r\n' +
        '"say ""hi""","line\nbreak",,true\r\n' +
        "plain,schlicht,,\r\n",
    );
  });

  it("reads back the same terms, translations, pairs and case flags", () => {
    const back = parseGlossaryCsv(glossaryToCsv(entries));
    expect(back).toEqual(
      entries.map((e) => ({
        term: e.term,
        translation: e.translation,
        ...(e.pair ? { pair: e.pair } : {}),
        ...(e.caseSensitive ? { caseSensitive: true } : {}),
      })),
    );
  });
});
