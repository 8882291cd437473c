// Files whose markup breaks off inside a tag, as fuzzing found them: after n sound units, one
// unit holds n tags each with a quote that no other closes and no ">" after it. A scanner that
// reads every later tag again from each one it could not end takes time that grows with the
// square of such a file; the rows of these files show each translator's growth on them, beside
// the shared scanner of child elements on the same broken markup alone.
import { strToU8 } from "fflate";
import type { DocExtension } from "../../../web/formats/index";
import { A, CONTAINER, W, repeat, sentence, zip } from "./files";
import { childElements, findElements, findNested, hasElement } from "../../../web/formats/xml";

/** n tags of this name, each opened with an attribute whose quote nothing closes. */
const unclosed = (n: number, name: string) => `<${name} a='x`.repeat(n);

export const BROKEN: Partial<Record<DocExtension, (n: number) => Uint8Array>> = {
  docx: (n) =>
    zip({
      "word/document.xml": `<w:document ${W}><w:body>${repeat(n, (k) => `<w:p><w:r><w:t>${sentence(k)}</w:t></w:r></w:p>`)}<w:p><w:r><w:t>Broken</w:t></w:r><w:r>${unclosed(n, "w:t")}</w:r></w:p></w:body></w:document>`,
    }),
  pptx: (n) =>
    zip({
      "ppt/presentation.xml": `<p:presentation ${A}/>`,
      "ppt/slides/slide1.xml": `<p:sld ${A}><p:txBody>${repeat(n, (k) => `<a:p><a:r><a:t>${sentence(k)}</a:t></a:r></a:p>`)}<a:p><a:r><a:t>Broken</a:t></a:r>${unclosed(n, "a:t")}</a:p></p:txBody></p:sld>`,
    }),
  xlsx: (n) =>
    zip({
      "xl/workbook.xml": "<workbook/>",
      "xl/sharedStrings.xml": `<sst>${repeat(n, (k) => `<si><t>${sentence(k)}</t></si>`)}<si><t>Broken</t>${unclosed(n, "t")}</si></sst>`,
    }),
  epub: (n) =>
    zip({
      mimetype: "application/epub+zip",
      "META-INF/container.xml": CONTAINER,
      "OEBPS/content.opf": "<package/>",
      "OEBPS/ch1.xhtml": `<html><body>${repeat(n, (k) => `<p>${sentence(k)}</p>\n`)}<p>Broken ${unclosed(n, "a")}</p></body></html>`,
    }),
  xlf: (n) =>
    strToU8(
      `<?xml version="1.0"?><xliff version="1.2"><file><body>${repeat(n, (k) => `<trans-unit id="${k}"><source>${sentence(k)}</source></trans-unit>`)}<trans-unit id="b"><source>Broken ${unclosed(n, "g")}</source></trans-unit></body></file></xliff>`,
    ),
};

// The shared scanners' markup is many times longer than a unit, so that its time stands well
// above the fixed cost of a call.
export const SCAN_SCALE = 16;

/**
 * The shared scanners alone on run properties broken off the same way: their child elements,
 * the elements of one name, with nesting and without.
 */
export const brokenProperties = (n: number) => {
  const xml = `<w:rPr><w:b/>${unclosed(n * SCAN_SCALE, "w:i")}</w:rPr>`;
  return async () => [
    childElements(xml, 7, xml.length - 8),
    findElements(xml, "w:i"),
    findNested(xml, "w:i"),
    hasElement(xml, "w:i"),
  ];
};
