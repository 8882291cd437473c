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
    [
      "{\\rtf1 a\\~b\\_c\\-d \\{braces\\} and \\\\ slash}",
      ["a\u00A0b\u2011cd {braces} and \\ slash"],
    ],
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
    ["{\\rtf1{\\uc2 A\\u8364\\'80}B}", ["A€", "B"]],
    ["{\\rtf1 A\\u8364\r\n?B}", ["A€B"]],
    ["{\\rtf1 \\u-10187?\\u-9146?\\u-10179?\\u-8704?}", ["𝑆😀"]],
    ["{\\rtf1 http://example.com}{ www.example.org }{mailto:me@x.org}{me@example.com}", []],
    ["{\\rtf1 see http://example.com}", ["see http://example.com"]],
    ["{\\rtf1 \\par 42 \\par ---}", []],
    // Control words that stand for one character are characters of their run.
    [
      "{\\rtf1 a\\emspace b\\enspace c\\qmspace d\\zwj e\\zwnj f\\ltrmark g\\rtlmark h}",
      ["a\u2003b\u2002c\u2005d\u200De\u200Cf\u200Eg\u200Fh"],
    ],
    ["{\\rtf1 I\\rquote m{\\b\\rquote bold\\rquote}}", ["I\u2019m", "\u2019bold\u2019"]],
    // A control word that only begins like one of them is another word, which ends the run.
    ["{\\rtf1 one\\bulletin two\\bullet2 three}", ["one", "two", "three"]],
    // Text after the document's closing brace is not part of it.
    ["{\\rtf1 Body.}\r\nSent by the gateway.\r\n", ["Body."]],
  ])("%j sends %j", async (rtf, sent) => {
    expect(await sentTexts(rtf)).toEqual(sent);
  });

  it("a destination name counts only as the group's first control word", () => {
    const runs = scanRtfRuns("{\\b\\info not info}{\n\\info hidden}");
    expect(runs.map((r) => r.text)).toEqual(["not info"]);
  });
});

describe("8-bit text", () => {
  const fonts = (...charsets: number[]) =>
    `{\\fonttbl${charsets.map((c, k) => `{\\f${k}\\fcharset${c} F${k};}`).join("")}}`;
  it.each([
    ["Cyrillic font", `{\\rtf1${fonts(204)}\\f0 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2}`, ["Привет"]],
    [
      "document code page",
      "{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0 T;}}\\f0 \\'cf\\'f0\\'e8}",
      ["При"],
    ],
    ["font over document", `{\\rtf1\\ansi\\ansicpg1251${fonts(0)}\\f0 caf\\'e9}`, ["café"]],
    ["default charset", `{\\rtf1\\ansi\\ansicpg1250${fonts(1)}\\f0 \\'e8esk\\'fd}`, ["český"]],
    ["default font", `{\\rtf1\\ansi\\deff1${fonts(0, 161)}\\'e1\\'e2\\'e3}`, ["αβγ"]],
    ["font's own code page", "{\\rtf1{\\fonttbl{\\f0\\cpg1251 T;}}\\f0 \\'e4\\'e0}", ["да"]],
    ["Turkish", `{\\rtf1${fonts(162)}\\f0 \\'ddyi}`, ["İyi"]],
    ["Hebrew", `{\\rtf1${fonts(177)}\\f0 \\'f9\\'ec\\'e5\\'ed}`, ["שלום"]],
    ["Arabic", `{\\rtf1${fonts(178)}\\f0 \\'e3\\'d1\\'cd\\'c8\\'c7}`, ["مرحبا"]],
    ["Baltic", `{\\rtf1${fonts(186)}\\f0 A\\'e8i\\'fb}`, ["Ačiū"]],
    ["Thai", `{\\rtf1${fonts(222)}\\f0 \\'ca\\'c7\\'d1\\'ca\\'b4\\'d5}`, ["สวัสดี"]],
    ["Mac document", "{\\rtf1\\mac{\\fonttbl{\\f0 Times;}}\\f0 Caf\\'8e}", ["Café"]],
    ["Mac Cyrillic", `{\\rtf1${fonts(89)}\\f0 \\'8f\\'f0\\'e8}`, ["При"]],
    // Two bytes to a character; a trail byte below 0x80 may stand as the plain character.
    ["Japanese", `{\\rtf1${fonts(128)}\\f0 \\'82\\'a8\\'83A\\'83\\'5c\\'81B}`, ["おアソ。"]],
    ["Simplified Chinese", `{\\rtf1${fonts(134)}\\f0 \\'c4\\'e3\\'ba\\'c3}`, ["你好"]],
    ["Traditional Chinese", `{\\rtf1${fonts(136)}\\f0 \\'a7A\\'a6n}`, ["你好"]],
    ["Korean", `{\\rtf1${fonts(129)}\\f0 \\'be\\'c8\\'b3\\'e7}`, ["안녕"]],
    ["raw bytes", "{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0 T;}}\\f0 \xcf\xf0\xe8}", ["При"]],
    [
      "each group's font",
      `{\\rtf1${fonts(0, 204)}\\f0 caf\\'e9 {\\f1 \\'e4\\'e0} caf\\'e9}`,
      ["café ", "да", " café"],
    ],
  ])("in its code page: %s", async (_name, rtf, sent) => {
    expect(await sentTexts(rtf)).toEqual(sent);
  });

  // Bytes that no decoder here can read keep their run as it was, never read as Windows-1252.
  it.each([
    ["a symbol font", `{\\rtf1${fonts(2)}\\f0 Tick \\'fc here}`],
    ["an unknown charset", `{\\rtf1${fonts(130)}\\f0 Name \\'b0\\'a1}`],
    ["an unknown document code page", "{\\rtf1\\pc{\\fonttbl{\\f0 Courier;}}\\f0 na\\'8bve}"],
    [
      "an unknown code page number",
      "{\\rtf1\\ansi\\ansicpg20127{\\fonttbl{\\f0 T;}}\\f0 na\\'efve}",
    ],
    ["an unassigned byte", `{\\rtf1${fonts(161)}\\f0 Word \\'d2}`],
    ["a lead byte without its trail", `{\\rtf1${fonts(128)}\\f0 Word \\'82}`],
    // One run of more bytes than a call takes arguments.
    [
      "a long run ending in a lead byte",
      `{\\rtf1${fonts(128)}\\f0 Word ${"\\'82\\'a0".repeat(150_000)}\\'82}`,
    ],
  ])("kept as it is: %s", async (_name, rtf) => {
    const { translator, sent } = marker();
    expect(await translateRtf(rtf, translator)).toBe(rtf);
    expect(sent.join("")).not.toMatch(/Word|Tick|Name|na/);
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
      "writes 8-bit text back as \\u escapes",
      "{\\fonttbl{\\f0\\fcharset204 C;}}\\f0 \\'cf\\'f0\\'e8\\par",
      (s: string) => s.toUpperCase(),
      "{\\fonttbl{\\f0\\fcharset204 C;}}\\f0 \\u1055?\\u1056?\\u1048?\\par",
    ],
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
    [
      "writes a non-breaking hyphen back as its control symbol",
      "{\\rtf1 call 555\\_0123}",
      (s: string) => s.replace("call", "appelez"),
      "{\\rtf1 appelez 555\\_0123}",
    ],
    [
      "keeps what follows the document's closing brace as it is",
      "{\\rtf1 Body.}\r\nSent by the gateway.\r\n",
      (s: string) => s.toUpperCase(),
      "{\\rtf1 BODY.}\r\nSent by the gateway.\r\n",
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
      "Здра",
    ]);
    const expected = latin1Decode(source)
      .replace("Dear caf\\'e9 owner,", "DEAR CAF\\u201? OWNER,")
      .replace("Our \\b new\\b0  menu", "OUR \\b NEW\\b0  MENU")
      .replace("starts on Monday.", "STARTS ON MONDAY.")
      .replace("Caf\xe9 au lait costs \\'80 3.", "CAF\\u201? AU LAIT COSTS \\u8364? 3.")
      .replace("A na\\u239 ve question", "A NA\\u207 VE QUESTION")
      .replace("Visit http://example.com/menu", "VISIT HTTP://EXAMPLE.COM/MENU")
      .replace("\\f0Total", "\\f0TOTAL")
      .replace("\\f1\\'c7\\'e4\\'f0\\'e0", "\\f1\\u1047?\\u1044?\\u1056?\\u1040?");
    expect(out).toBe(expected);
    expect(out).toContain("Zo\xeb Smith");
  });

  it("identity translation gives the bytes back unchanged", async () => {
    const source = letterBytes();
    const out = await translateRtfBytes(source, { translate: async (b) => b.slice() });
    expect(out).toEqual(source);
  });
});
