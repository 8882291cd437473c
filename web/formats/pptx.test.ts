import { describe, expect, it } from "vitest";

import { markSlideParagraphRtl, translatePptx } from "./pptx";
import {
  makeZip,
  noise,
  type FixtureEntry,
  zipEntries,
  type ReadEntry,
} from "../../tests/support/web/zip";
import { byTable, marking, recordingTranslator } from "../../tests/support/web/translators";

const A = 'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"';
const slide = (paragraphs: string): string =>
  `<?xml version="1.0"?><p:sld ${A}><p:cSld><p:spTree><p:sp><p:txBody><a:bodyPr/>${paragraphs}</p:txBody></p:sp></p:spTree></p:cSld></p:sld>`;

function pptx(slides: FixtureEntry[]): Uint8Array {
  return makeZip([
    ["[Content_Types].xml", "<Types/>"],
    ...slides,
    ["ppt/slideLayouts/slideLayout1.xml", slide("<a:p><a:r><a:t>Layout title</a:t></a:r></a:p>")],
    ["ppt/media/image1.png", noise(1500)],
    ["ppt/presentation.xml", `<p:presentation ${A}/>`],
  ]);
}

const text = (bytes: Uint8Array, name: string): string =>
  new TextDecoder().decode(zipEntries(bytes).find((e) => e.name === name)!.data);

describe("translatePptx", () => {
  it("translates slides and notes only, keeping the other entries and their order", async () => {
    const input = pptx([
      ["ppt/slides/slide2.xml", slide("<a:p><a:r><a:t>Second</a:t></a:r></a:p>")],
      ["ppt/slides/slide10.xml", slide("<a:p><a:r><a:t>Tenth</a:t></a:r></a:p>")],
      ["ppt/notesSlides/notesSlide1.xml", slide("<a:p><a:r><a:t>Speaker note</a:t></a:r></a:p>")],
      ["ppt/slides/slideX.xml", slide("<a:p><a:r><a:t>Not a slide name</a:t></a:r></a:p>")],
    ]);
    const t = marking();
    const output = await translatePptx(input, t);
    expect(t.sent).toEqual(["Second", "Tenth", "Speaker note"]);
    const before = zipEntries(input);
    const after = zipEntries(output);
    expect(after.map((e) => e.name)).toEqual(before.map((e) => e.name));
    for (const i of [0, 4, 5, 6]) expect(after[i]!.data).toEqual(before[i]!.data);
    expect(text(output, "ppt/slides/slide10.xml")).toBe(
      slide("<a:p><a:r><a:t>«Tenth»</a:t></a:r></a:p>"),
    );
  });

  it("keeps runs, attributes, tables and tabs, and a slide of numbers comes back unchanged", async () => {
    const words =
      '<a:p><a:pPr algn="ctr"/><a:r><a:rPr lang="en-US" b="1"/><a:t>Hello </a:t></a:r><a:r><a:rPr lang="en-US"/><a:t xml:space="preserve">world</a:t></a:r><a:br/><a:r><a:t>&amp; more</a:t></a:r><a:endParaRPr/></a:p>';
    const table =
      "<a:tbl><a:tr><a:tc><a:txBody><a:p><a:r><a:t>Cell</a:t></a:r><a:tab/></a:p></a:txBody></a:tc></a:tr></a:tbl>";
    const numbers =
      "<a:p><a:r><a:t>42</a:t></a:r></a:p><a:p/><a:p><a:r><a:t>3.14 %</a:t></a:r></a:p>";
    const input = pptx([
      ["ppt/slides/slide1.xml", slide(words + table)],
      ["ppt/slides/slide2.xml", slide(numbers)],
    ]);
    // The line break goes to the engine as one and comes back where the translation has it.
    const t = byTable({ "Hello world\n& more": "Bonjour monde\n& plus", Cell: "Cellule" });
    const output = await translatePptx(input, t);
    expect(t.sent).toEqual(["Hello world\n& more", "Cell"]);
    expect(text(output, "ppt/slides/slide1.xml")).toBe(
      slide(
        '<a:p><a:pPr algn="ctr"/><a:r><a:rPr lang="en-US" b="1"/><a:t>Bonjour </a:t></a:r><a:r><a:rPr lang="en-US"/><a:t xml:space="preserve">monde</a:t></a:r><a:br/><a:r><a:t>&amp; plus</a:t></a:r><a:endParaRPr/></a:p>' +
          "<a:tbl><a:tr><a:tc><a:txBody><a:p><a:r><a:t>Cellule</a:t></a:r><a:tab/></a:p></a:txBody></a:tc></a:tr></a:tbl>",
      ),
    );
    const before = zipEntries(input).find((e) => e.name === "ppt/slides/slide2.xml")!;
    const after = zipEntries(output).find((e) => e.name === "ppt/slides/slide2.xml")!;
    expect(after.data).toEqual(before.data);
  });

  it("marks a paragraph translated into Arabic", async () => {
    const input = pptx([
      ["ppt/slides/slide1.xml", slide("<a:p><a:r><a:t>Hello</a:t></a:r></a:p>")],
    ]);
    const output = await translatePptx(
      input,
      recordingTranslator(() => "مرحبا"),
    );
    expect(text(output, "ppt/slides/slide1.xml")).toBe(
      slide('<a:p><a:pPr rtl="1"/><a:r><a:t>مرحبا</a:t></a:r></a:p>'),
    );
  });
});

describe("markSlideParagraphRtl", () => {
  it.each([
    ["<a:p><a:r><a:t>x</a:t></a:r></a:p>", '<a:p><a:pPr rtl="1"/><a:r><a:t>x</a:t></a:r></a:p>'],
    ['<a:p><a:pPr algn="r"/><a:r/></a:p>', '<a:p><a:pPr rtl="1" algn="r"/><a:r/></a:p>'],
    ["<a:p><a:pPr/><a:r/></a:p>", '<a:p><a:pPr rtl="1"/><a:r/></a:p>'],
    ["<a:p><a:pPr><a:buNone/></a:pPr></a:p>", '<a:p><a:pPr rtl="1"><a:buNone/></a:pPr></a:p>'],
    ["<a:p><a:pPr rtl='1'/></a:p>", "<a:p><a:pPr rtl='1'/></a:p>"],
    ['<a:p><a:pPr algn="l" rtl="0"/></a:p>', '<a:p><a:pPr algn="l" rtl="1"/></a:p>'],
  ])("%s", (input, expected) => {
    expect(markSlideParagraphRtl(input)).toBe(expected);
  });
});
