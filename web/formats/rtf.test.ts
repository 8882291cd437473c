import { describe, expect, it } from "vitest";
import { encodeRtfText, latin1Decode, scanRtfRuns, translateRtf, translateRtfBytes } from "./rtf";
import type { StringTranslator } from "./core";
import { formatFixtureBytes } from "../../tests/support/web/fixtures";

const letterBytes = () => formatFixtureBytes("letter.rtf");

function marker(answer: (s: string) => string = (s) => s.toUpperCase()) {
  const sent: string[] = [];
  const translator: StringTranslator = {
    translate: async (batch) => {
      sent.push(...batch);
      return batch.map(answer);
    },
  };
  return { translator, sent };
}

const sentTexts = async (rtf: string) => {
  const { translator, sent } = marker();
  await translateRtf(rtf, translator);
  return sent;
};

describe("scanning runs", () => {
  it.each([
    ["{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Hello world\\par}", ["Hello world"]],
    ["{\\rtf1 caf\\'e9 \\'93quoted\\'94}", ["café “quoted”"]],
    ["{\\rtf1{\\fonttbl{\\f1\\fcharset204 Cyr;}}\\f1 caf\\'e9}", []],
    ["{\\rtf1{\\fonttbl{\\f1\\fcharset204 Cyr;}}\\f1 plain ascii}", ["plain ascii"]],
    ["{\\rtf1 {\\*\\userprops secret text}{\\*\\bkmkstart hidden}shown}", ["shown"]],
    ["{\\rtf1 {\\pict\\wmetafile8 0102abcdef}{\\info{\\title My title}}body}", ["body"]],
    ["{\\rtf1 before\\bin5 ab}cd after}", ["before", " after"]],
    [
      "{\\rtf1 {\\b bold} {\\i fonttbl is only a word here}}",
      ["bold", "fonttbl is only a word here"],
    ],
    // Line breaks are not text: a writer wraps its lines wherever it likes.
    [
      "{\\rtf1 It was \r\nher work in \nAmerica.\\par\r\nNext.\\par}",
      ["It was her work in America.", "Next."],
    ],
    ["{\\rtf1 caf\r\n\\'e9\\b\r\nbold}", ["café", "bold"]],
    ["{\\rtf1 a\\~b\\_c\\-d \\{braces\\} and \\\\ slash}", ["a\u00A0bcd {braces} and \\ slash"]],
    // Notes, text boxes and comments as office suites write them: their own text, never the
    // shape's properties or the comment's author.
    [
      "{\\rtf1 Three weeks.{\\super\\chftn{\\*\\footnote \\chftn\\pard\\plain{\\loch\\tab Counted by hand.}}} More.}",
      ["Three weeks.", "Counted by hand.", " More."],
    ],
    ["{\\rtf1 {\\footnote \\pard Plain note.}}", ["Plain note."]],
    [
      "{\\rtf1 {\\shp{\\*\\shpinst\\shpleft0{\\sp{\\sn wzName}{\\sv Box one}}{\\shptxt \\loch{\\*\\bkmkstart x}{Boxed remark}\\par}}}Beside.}",
      ["Boxed remark", "Beside."],
    ],
    [
      "{\\rtf1 A remark{{\\*\\atnid R}{\\*\\atnauthor Reviewer}\\chatn{\\*\\annotation{\\*\\atndate 0}{Check this figure}}} on it.}",
      ["A remark", "Check this figure", " on it."],
    ],
    ["{\\rtf1 na\\u239\\'3fve \\u-3913?x}", ["naïve \uF0B7x"]],
    ["{\\rtf1\\uc2 A\\u8364\\'80\\'80B}", ["A€B"]],
    ["{\\rtf1\\uc2 A\\u8364\\'80}B}", ["A€", "B"]],
    ["{\\rtf1 A\\u8364\r\n?B}", ["A€B"]],
    ["{\\rtf1 http://example.com}{ www.example.org }{mailto:me@x.org}{me@example.com}", []],
    ["{\\rtf1 see http://example.com}", ["see http://example.com"]],
    ["{\\rtf1 \\par 42 \\par ---}", []],
  ])("%j sends %j", async (rtf, sent) => {
    expect(await sentTexts(rtf)).toEqual(sent);
  });

  it("a destination name counts only as the group's first control word", () => {
    const runs = scanRtfRuns("{\\b\\info not info}{\n\\info hidden}");
    expect(runs.map((r) => r.text)).toEqual(["not info"]);
  });
});

describe("encodeRtfText", () => {
  it.each([
    ["plain {x} \\ y", 1, "plain \\{x\\} \\\\ y"],
    ["é", 1, "\\u233?"],
    ["\u00A0", 1, "\\~"],
    ["\u8000\uFFFF", 1, "\\u-32768?\\u-1?"],
    ["😀", 1, "\\u-10179?\\u-8704?"],
    ["é2", 0, "\\u233 2"],
    ["é", 2, "\\u233??"],
  ])("%j under \\uc%d is %j", (text, uc, rtf) => {
    expect(encodeRtfText(text, uc)).toBe(rtf);
  });
});

describe("translateRtf", () => {
  it.each([
    [
      "writes the fallback count of the run's \\uc",
      "{\\uc0 Hello}",
      () => "Olá",
      "{\\uc0 Ol\\u225 }",
    ],
    ["and of \\uc2", "{\\uc2 Hello}", () => "Olá", "{\\uc2 Ol\\u225??}"],
    [
      "delimits a digit after a parameter",
      "\\f0Total\\par",
      () => "2 in all",
      "\\f0 2 in all\\par",
    ],
    ["leaves a letter after a parameter", "\\f0Total\\par", () => "Summe", "\\f0Summe\\par"],
    [
      "delimits a letter after a bare word",
      "\\par\\'e9t\\'e9\\par",
      () => "summer",
      "\\par summer\\par",
    ],
    [
      "keeps an unchanged run's own escapes",
      "\\par caf\\'e9\\par",
      (s: string) => s,
      "\\par caf\\'e9\\par",
    ],
    ["escapes braces and backslashes", "{x}", () => "a{b}\\c", "{a\\{b\\}\\\\c}"],
    [
      "leaves the line breaks around a run where they were",
      "\\par\r\nIt was \r\nher work.\r\n\\par",
      (s: string) => s.toUpperCase(),
      "\\par\r\nIT WAS HER WORK.\r\n\\par",
    ],
    [
      "writes a no-break space back as one",
      "{12\\~\\u8364\\'80 here}",
      (s: string) => s.replace("here", "ici"),
      "{12\\~\\u8364? ici}",
    ],
  ])("%s", async (_name, rtf, answer, expected) => {
    expect(await translateRtf(rtf, marker(answer).translator)).toBe(expected);
  });

  it("translates a letter and keeps every other byte, raw 8-bit bytes included", async () => {
    const source = letterBytes();
    const { translator, sent } = marker();
    const out = latin1Decode(await translateRtfBytes(source, translator));
    expect(sent).toEqual([
      "Dear café owner,",
      "Our ",
      "new",
      " menu starts on Monday.",
      "Café au lait costs € 3.",
      "A naïve question",
      "Visit http://example.com/menu",
      "Total",
    ]);
    const expected = latin1Decode(source)
      .replace("Dear caf\\'e9 owner,", "DEAR CAF\\u201? OWNER,")
      .replace("Our \\b new\\b0  menu", "OUR \\b NEW\\b0  MENU")
      .replace("starts on Monday.", "STARTS ON MONDAY.")
      .replace("Caf\xe9 au lait costs \\'80 3.", "CAF\\u201? AU LAIT COSTS \\u8364? 3.")
      .replace("A na\\u239 ve question", "A NA\\u207 VE QUESTION")
      .replace("Visit http://example.com/menu", "VISIT HTTP://EXAMPLE.COM/MENU")
      .replace("\\f0Total", "\\f0TOTAL");
    expect(out).toBe(expected);
    expect(out).toContain("Zo\xeb Smith");
  });

  it("identity translation gives the bytes back unchanged", async () => {
    const source = letterBytes();
    const out = await translateRtfBytes(source, { translate: async (b) => b.slice() });
    expect(out).toEqual(source);
  });
});
