import { describe, expect, it } from "vitest";
import {
  childElements,
  decodeHtmlEntities,
  decodeXmlEntities,
  escapeXmlText,
  findElements,
  isRtlText,
  partVocabulary,
  splitAcrossRuns,
  stripNonXml,
  WORDPROCESSING_ML,
} from "./xml";

describe("entities", () => {
  it.each([
    ["&lt;b&gt; &quot;x&quot; &apos;y&apos; &amp;", `<b> "x" 'y' &`],
    ["&#x41;&#66;&#x1F600;", "AB\u{1F600}"],
    // Decoded once: a reference's result is never decoded again.
    ["&amp;lt;", "&lt;"],
    ["&#38;lt;", "&lt;"],
    // Invalid references stay as text instead of throwing or making lone surrogates.
    [
      "&#x110000; &#1114112; &#xD800; &#99999999999999999999;",
      "&#x110000; &#1114112; &#xD800; &#99999999999999999999;",
    ],
    // Only XML's own names.
    ["&nbsp;&mdash;", "&nbsp;&mdash;"],
    ["a & b &amp c", "a & b &amp c"],
  ])("decodeXmlEntities(%j)", (input, expected) => {
    expect(decodeXmlEntities(input)).toBe(expected);
  });

  it.each([
    ["&nbsp;&mdash;&hellip;&eacute;", "\u00A0\u2014\u2026\u00E9"],
    ["&iexcl;&yuml;&Agrave;&divide;", "\u00A1\u00FF\u00C0\u00F7"],
    [
      "&Alpha;&Rho;&Sigma;&Omega;&alpha;&sigmaf;&omega;",
      "\u0391\u03A1\u03A3\u03A9\u03B1\u03C2\u03C9",
    ],
    ["&euro;&rsquo;&diams;&lt;&amp;", "\u20AC\u2019\u2666<&"],
    ["&unknown; &#xD800;", "&unknown; &#xD800;"],
  ])("decodeHtmlEntities(%j)", (input, expected) => {
    expect(decodeHtmlEntities(input)).toBe(expected);
  });

  it.each([
    [
      "C0 controls but tab, line feed and carriage return",
      "a\u0000b\u0001\u0008\u000B\u000C\u001F\t\n\rc",
      "ab\t\n\rc",
    ],
    ["the two non-characters at the end of the first plane", "x\uFFFE\uFFFFy\uFFFD", "xy\uFFFD"],
    // A lost character leaves its mark, and the text after it keeps its place.
    [
      "surrogates without their partner, each as U+FFFD",
      "\uD800a\uDC00b\uDBFF",
      "\uFFFDa\uFFFDb\uFFFD",
    ],
    ["but not a surrogate pair", "😀\uD83D\uDE00", "😀😀"],
  ])("keeps out what XML 1.0 forbids: %s", (_, text, kept) => {
    expect(stripNonXml(text)).toBe(kept);
    expect(escapeXmlText(`<${text}>`)).toBe(`&lt;${kept}&gt;`);
  });

  it("escapes &, < and > but not quotes", () => {
    expect(escapeXmlText(`a & <b> "q" 'x' &amp;`)).toBe(`a &amp; &lt;b&gt; "q" 'x' &amp;amp;`);
  });
});

describe("isRtlText", () => {
  it.each([
    ["مرحبا بالعالم", true],
    ["שלום", true],
    ["ﻣﺮﺣﺒﺎ", true], // presentation forms
    ["مرحبا PDF", true],
    ["PDF files مرحبا", false],
    ["ab مر", false], // a tie is not right-to-left
    ["Привет", false],
    ["12345 !?", false],
    ["", false],
  ])("%j → %s", (text, expected) => {
    expect(isRtlText(text)).toBe(expected);
  });
});

describe("splitAcrossRuns", () => {
  it.each<[string, number[], string[]]>([
    // The second cut finds no space within 8 characters and stays at its proportional point.
    ["Bonjour le monde", [6, 3, 2], ["Bonjour le ", "mo", "nde"]],
    ["whole", [4], ["whole"]],
    ["whole", [0, 0, 0], ["whole", "", ""]],
    ["", [3, 3], ["", ""]],
    // A space exactly at the cut: the cut moves just after it.
    ["abcd efgh", [4, 4], ["abcd ", "efgh"]],
    // Left is tried before right at the same distance.
    ["ab cd ef", [4, 4], ["ab cd ", "ef"]],
    // Space only to the right.
    ["abcdefgh ij", [1, 1], ["abcdefgh ", "ij"]],
    // Nothing within 8: plain proportional cut.
    ["abcdefghijklmnopqrstuvwxyz", [1, 1], ["abcdefghijklm", "nopqrstuvwxyz"]],
    // A space left of the previous cut is never used again: the middle piece stays empty.
    ["a b", [1, 1, 1], ["a ", "", "b"]],
    // A zero-length run still gets text when a nearby space pulls its cut.
    ["one two three", [3, 0, 5], ["one ", "two ", "three"]],
  ])("(%j, %j)", (translation, lengths, expected) => {
    const pieces = splitAcrossRuns(translation, lengths);
    expect(pieces).toEqual(expected);
    expect(pieces.join("")).toBe(translation);
  });

  it("always gives one piece per run that join to the translation", () => {
    const text = "Ceci est une phrase assez longue pour être coupée en morceaux";
    for (const lengths of [
      [1, 2, 3, 4, 5],
      [50, 1, 1],
      [1, 1, 50],
      [7, 0, 0, 7],
    ]) {
      const pieces = splitAcrossRuns(text, lengths);
      expect(pieces).toHaveLength(lengths.length);
      expect(pieces.join("")).toBe(text);
    }
  });
});

describe("findElements", () => {
  it("matches whole tag names only", () => {
    const xml =
      '<w:r><w:rPr/><w:tab/><w:t>a</w:t><w:tbl><w:tc/></w:tbl><w:t xml:space="preserve">b</w:t><w:txbxContent/></w:r>';
    const ts = findElements(xml, "w:t").map((e) => xml.slice(e.openEnd, e.closeStart));
    expect(ts).toEqual(["a", "b"]);
    expect(findElements(xml, "w:r")).toHaveLength(1);
    expect(findElements("<cols><col/></cols><c r='A1'>x</c>", "c")).toHaveLength(1);
  });

  it("reports self-closing elements as such and reads quoted '>' inside attributes", () => {
    const xml = `<si/><si a="1>2"><t>x</t></si><si b='>'/>`;
    const found = findElements(xml, "si");
    expect(found.map((e) => e.selfClosing)).toEqual([true, false, true]);
    expect(found[1]!.attrs).toBe(' a="1>2"');
    expect(xml.slice(found[1]!.openEnd, found[1]!.closeStart)).toBe("<t>x</t>");
  });

  it.each([
    ["'>' and '/>' inside quoted values", `<w:t a="1>2" b='/>'>x</w:t>`, ["x"]],
    ["a double quote inside single quotes", `<w:t a='"'>x</w:t>`, ["x"]],
    [
      "any white space after the name",
      `<w:t\n>x</w:t\t><w:t\r\nxml:space="preserve">y</w:t >`,
      ["x", "y"],
    ],
    ["a longer name or another prefix", "<w:tx>a</w:tx><xw:t>b</xw:t><w:t>c</w:t>", ["c"]],
    ["a tag whose quote never closes", `<w:t a="x>no</w:t><w:t>yes</w:t>`, ["yes"]],
    [
      "a quote never closed, then '>' in quotes of the other kind",
      `<w:t a="x>no</w:t><w:t b='>'>yes</w:t><w:t>too</w:t>`,
      ["yes", "too"],
    ],
    ["a closing tag cut by the end of the range", "<w:t>a</w:t><w:t>b</w:t", ["a"]],
  ])("reads tags with %s", (_, xml, texts) => {
    const found = findElements(`${xml}>`, "w:t", 0, xml.length);
    expect(found.map((e) => xml.slice(e.openEnd, e.closeStart))).toEqual(texts);
  });

  it.each([
    ["sound markup", `<w:b/><w:i w:val="1"></w:i><w:sz w:val='24'/>`, ["w:b", "w:i", "w:sz"]],
    [
      "a tag whose quote never closes",
      `<w:b w:val="1/><w:i/><w:sz w:val='2/><w:u/>`,
      ["w:i", "w:u"],
    ],
    ["a '<' that starts no name", `<w:b/>< w:i/><1/><w:u/>`, ["w:b", "w:u"]],
    ["nested elements", `<w:rFonts><w:x/></w:rFonts><w:b/>`, ["w:rFonts", "w:b"]],
    // The last name runs up to the end of the content, after a tag that had no end.
    [
      "a quote never closed, then a name cut off by the content's end",
      `<w:u/><w:b w:val='1/><w:i`,
      ["w:u"],
    ],
  ])("childElements reads %s", (_, xml, names) => {
    const inner = `<w:rPr>${xml}</w:rPr>`;
    expect(childElements(inner, 7, inner.length - 8).map((c) => c.name)).toEqual(names);
  });

  it("keeps an unclosed element only when asked", () => {
    const xml = "<a:p><a:t>x</a:t>";
    expect(findElements(xml, "a:p")).toEqual([]);
    const [p] = findElements(xml, "a:p", 0, xml.length, true);
    expect(p!.end).toBe(xml.length);
  });
});

describe("partVocabulary", () => {
  const [TRANSITIONAL, STRICT] = WORDPROCESSING_ML;
  it.each([
    ["the usual prefix", `<w:document xmlns:w="${TRANSITIONAL}">`, ["w:"]],
    ["the default namespace", `<document xmlns="${TRANSITIONAL}" xmlns:r="r">`, [""]],
    ["the strict namespace, single quotes", `<doc:document xmlns:doc='${STRICT}'>`, ["doc:"]],
    [
      "two prefixes, one declared further in",
      `<w:document xmlns:w="${TRANSITIONAL}"><w:body><x:p xmlns:x="${TRANSITIONAL}">`,
      ["w:", "x:"],
    ],
    [
      "the usual prefix bound elsewhere",
      `<w:document xmlns:w="urn:other" xmlns:q="${TRANSITIONAL}">`,
      ["q:"],
    ],
    ["no declaration at all", "<w:p><w:r><w:t>x</w:t></w:r></w:p>", ["w:"]],
    ["a declaration in text only", `<w:t>xmlns:x="${TRANSITIONAL}"</w:t>`, ["w:"]],
  ])("%s", (_, xml, prefixes) => {
    expect(partVocabulary(xml, WORDPROCESSING_ML, "w:").prefixes).toEqual(prefixes);
  });

  it("finds elements of each prefix bound to the namespace, and no other", () => {
    const names = partVocabulary(
      `<w:document xmlns:w="${TRANSITIONAL}" xmlns="${TRANSITIONAL}" xmlns:v="urn:other">`,
      WORDPROCESSING_ML,
      "w:",
    );
    const xml = "<w:t>a</w:t><t>b</t><v:t>c</v:t><w:tab/><t >d</t>";
    const texts = findElements(xml, names.name("t")).map((e) => xml.slice(e.openEnd, e.closeStart));
    expect(texts).toEqual(["a", "b", "d"]);
    expect(["w:t", "t", "v:t"].map((n) => names.local(n))).toEqual(["t", "t", null]);
  });
});
