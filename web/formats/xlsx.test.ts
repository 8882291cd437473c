import { describe, expect, it } from "vitest";

import { isTranslatableCell, translateXlsx } from "./xlsx";
import { makeZip, zipEntries, type ReadEntry } from "../../tests/support/web/zip";
import { marking, recordingTranslator } from "../../tests/support/web/translators";

const shared = (items: string): string =>
  `<?xml version="1.0"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="9">${items}</sst>`;
const sheet = (cells: string): string =>
  `<?xml version="1.0"?><worksheet><cols><col min="1" max="2"/></cols><sheetData><row r="1">${cells}</row></sheetData></worksheet>`;

const WORKBOOK = '<workbook><sheets><sheet name="Budget"/></sheets></workbook>';
const text = (bytes: Uint8Array, name: string): string =>
  new TextDecoder().decode(zipEntries(bytes).find((e) => e.name === name)!.data);

describe("isTranslatableCell", () => {
  it.each([
    ["=SUM(A1:A3)", false],
    ["12.5%", false],
    ["$ 1,200", false],
    ["2024-03-01T10:30", false],
    ["100 USD", false],
    ["1 250,00 EUR", false],
    ["-€ 3'000", false],
    ["1/3/2024 9:05:00", false],
    ["   ", false],
    ["Total", true],
    ["100 apples", true],
    ["Q3 2024", true],
    ["2024-03-01 Launch", true],
  ])("%j → %s", (cell, expected) => {
    expect(isTranslatableCell(cell)).toBe(expected);
  });
});

describe("translateXlsx", () => {
  it("translates shared strings and inline string cells, nothing else", async () => {
    const strings = shared(
      "<si><t>Total</t></si><si><t>=SUM(A1:A3)</t></si><si><t>100 USD</t></si><si/>" +
        '<si><r><rPr><b/></rPr><t>Bold</t></r><r><t xml:space="preserve"> rest</t></r><rPh sb="0" eb="1"><t>ふりがな</t></rPh></si>',
    );
    const sheet1 = sheet(
      '<c r="A1" t="s"><v>0</v></c><c r="B1" t="inlineStr"/><c r="C1" t=\'inlineStr\'><is><t>Inline note</t></is></c>' +
        '<c r="D1"><f>A1&amp;"x"</f><v>Totalx</v></c><c r="E1" t="str"><v>Formula text</v></c>',
    );
    const input = makeZip([
      ["[Content_Types].xml", "<Types/>"],
      ["xl/workbook.xml", WORKBOOK],
      ["xl/sharedStrings.xml", strings],
      ["xl/worksheets/sheet1.xml", sheet1],
      ["xl/worksheets/_rels/sheet1.xml.rels", "<Relationships/>"],
    ]);
    const t = marking();
    const output = await translateXlsx(input, t);
    expect(t.sent).toEqual(["Total", "Bold rest", "Inline note"]);
    expect(text(output, "xl/sharedStrings.xml")).toBe(
      shared(
        '<si><t xml:space="preserve">«Total»</t></si><si><t>=SUM(A1:A3)</t></si><si><t>100 USD</t></si><si/>' +
          '<si><r><rPr><b/></rPr><t xml:space="preserve">«Bold</t></r><r><t xml:space="preserve"> rest»</t></r><rPh sb="0" eb="1"><t>ふりがな</t></rPh></si>',
      ),
    );
    expect(text(output, "xl/worksheets/sheet1.xml")).toBe(
      sheet1.replace("<t>Inline note</t>", '<t xml:space="preserve">«Inline note»</t>'),
    );
    const before = zipEntries(input);
    const after = zipEntries(output);
    expect(after.map((e) => e.name)).toEqual(before.map((e) => e.name));
    for (const i of [0, 1, 4]) expect(after[i]!.data).toEqual(before[i]!.data);
  });

  it("keeps the white space around a cell's text and the line breaks inside it", async () => {
    const strings = shared(
      '<si><t xml:space="preserve">  padded text  </t></si><si><t>First line\nSecond line</t></si>',
    );
    const sheet1 = sheet(
      '<c r="A1" t="inlineStr"><is><t xml:space="preserve">  padded inline  </t></is></c>' +
        '<c r="B1" t="inlineStr"><is><t>One line\nAnother line</t></is></c>',
    );
    const input = makeZip([
      ["xl/workbook.xml", WORKBOOK],
      ["xl/sharedStrings.xml", strings],
      ["xl/worksheets/sheet1.xml", sheet1],
    ]);
    const t = marking();
    const output = await translateXlsx(input, t);
    expect(t.sent).toEqual([
      "padded text",
      "First line\nSecond line",
      "padded inline",
      "One line\nAnother line",
    ]);
    expect(text(output, "xl/sharedStrings.xml")).toBe(
      shared(
        '<si><t xml:space="preserve">  «padded text»  </t></si><si><t xml:space="preserve">«First line\nSecond line»</t></si>',
      ),
    );
    expect(text(output, "xl/worksheets/sheet1.xml")).toBe(
      sheet(
        '<c r="A1" t="inlineStr"><is><t xml:space="preserve">  «padded inline»  </t></is></c>' +
          '<c r="B1" t="inlineStr"><is><t xml:space="preserve">«One line\nAnother line»</t></is></c>',
      ),
    );
    // An answer that lost the break still leaves the cell on two lines, no space ending the first.
    const joined = await translateXlsx(
      input,
      recordingTranslator((s) => s.replace("\n", " ").toUpperCase()),
    );
    expect(text(joined, "xl/sharedStrings.xml")).toContain(
      '<t xml:space="preserve">FIRST LINE\nSECOND LINE</t>',
    );
  });

  it("adds no right-to-left marks", async () => {
    const input = makeZip([
      ["xl/workbook.xml", WORKBOOK],
      ["xl/sharedStrings.xml", shared("<si><t>Total</t></si>")],
    ]);
    const output = await translateXlsx(input, { translate: async (s) => s.map(() => "المجموع") });
    expect(text(output, "xl/sharedStrings.xml")).toBe(
      shared('<si><t xml:space="preserve">المجموع</t></si>'),
    );
  });
});
