// A sound zip of another kind given a container's extension: a book renamed to .docx, a Word
// file to .epub. Each was read as an empty document of the named kind, sent nothing and was
// offered as translated; it is refused with the kind's sentence before anything is sent.
import { strToU8, unzipSync, zipSync } from "fflate";
import { afterAll, describe, expect, it } from "vitest";
import { officeFixture } from "../../tests/support/web/fixtures";
import { libreofficeText, scratchFolder, tools, writeFiles } from "../../tests/support/web/tools";
import { zipEntries } from "../../tests/support/web/zip";
import { marking } from "../../tests/support/web/translators";
import { UnreadableDocumentError, translateDocument, type DocExtension } from "./index";

/** A fixture with entries left out or replaced, as a zip tool would write it. */
function edited(file: string, change: (entries: Record<string, Uint8Array>) => void): Uint8Array {
  const entries = unzipSync(officeFixture(file));
  change(entries);
  return zipSync(entries);
}

const WORD = "This file is damaged or is not a Word document.";
const SLIDES = "This file is damaged or is not a PowerPoint presentation.";
const SHEETS = "This file is damaged or is not an Excel workbook.";
const BOOK = "This file is damaged or is not an EPUB book.";

describe("a zip without the main part of its kind", () => {
  it.each<[string, DocExtension, () => Uint8Array, string, string]>([
    [
      "an e-book as a Word document",
      "docx",
      () => officeFixture("sample.epub"),
      WORD,
      'container holds no "word/document.xml"',
    ],
    [
      "a Word document as a presentation",
      "pptx",
      () => officeFixture("sample.docx"),
      SLIDES,
      'container holds no "ppt/presentation.xml", and its main part "word/document.xml" is no presentation',
    ],
    [
      "a presentation as a workbook",
      "xlsx",
      () => officeFixture("sample.pptx"),
      SHEETS,
      'container holds no "xl/workbook.xml", and its main part "ppt/presentation.xml" is no workbook',
    ],
    [
      "a Word document as an e-book",
      "epub",
      () => officeFixture("sample.docx"),
      BOOK,
      'container holds no "META-INF/container.xml"',
    ],
    [
      "a Word document whose body was left out",
      "docx",
      () => edited("sample.docx", (e) => delete e["word/document.xml"]),
      WORD,
      'container holds no "word/document.xml"',
    ],
    [
      "an e-book whose package file was left out",
      "epub",
      () => edited("book.epub", (e) => delete e["EPUB/content.opf"]),
      BOOK,
      'container holds no "EPUB/content.opf", the package file "META-INF/container.xml" names',
    ],
    [
      "an e-book whose container file names no package",
      "epub",
      () =>
        edited("book.epub", (e) => {
          e["META-INF/container.xml"] = strToU8("<container><rootfiles/></container>");
        }),
      BOOK,
      '"META-INF/container.xml" names no package file',
    ],
  ])("%s is refused before anything is sent", async (_, kind, bytes, sentence, reason) => {
    const t = marking();
    const failure = await translateDocument(kind, bytes(), t, {
      fileName: `x.${kind}`,
      target: "fra_Latn",
    }).then(
      () => null,
      (e: unknown) => e,
    );
    expect(failure).toBeInstanceOf(UnreadableDocumentError);
    expect((failure as UnreadableDocumentError).message).toBe(sentence);
    expect((failure as UnreadableDocumentError).reason).toBe(reason);
    expect(t.sent).toEqual([]);
  });

  it.each<[string, DocExtension]>([
    ["sample.docx", "docx"],
    ["sample.pptx", "pptx"],
    ["sample.xlsx", "xlsx"],
    ["sample.epub", "epub"],
    ["book.epub", "epub"],
  ])("%s, of its own kind, is read", async (file, kind) => {
    const t = marking();
    await translateDocument(kind, officeFixture(file), t, { fileName: file, target: "fra_Latn" });
    expect(t.sent.length).toBeGreaterThan(0);
  });
});

// The packages of sample.docx, sample.pptx and sample.xlsx with their main parts and text parts
// moved to other names, the relationships and content types following them
// (tests/fixtures/sources/relocate_parts.py): read through the package relationships, as
// office suites read them.
describe("a package whose parts are not at their usual names", () => {
  const scratch = scratchFolder();
  afterAll(scratch.remove);

  const translate = async (kind: DocExtension, bytes: Uint8Array, t = marking()) =>
    (await translateDocument(kind, bytes, t, { fileName: `x.${kind}`, target: "fra_Latn" })).bytes;

  it.each<[DocExtension, string[]]>([
    [
      "docx",
      ["word/document2.xml", "word/header-first.xml", "word/footer-first.xml", "word/notes.xml"],
    ],
    ["pptx", ["ppt/slides/intro.xml", "ppt/notesSlides/intro-notes.xml", "ppt/slides/slide2.xml"]],
    ["xlsx", ["xl/strings.xml"]],
  ])("relocated.%s sends what the usual package sends, from its parts", async (kind, changed) => {
    const usual = marking();
    await translate(kind, officeFixture(`sample.${kind}`), usual);
    const input = officeFixture(`relocated.${kind}`);
    const moved = marking();
    const out = await translate(kind, input, moved);
    expect(moved.sent).toEqual(usual.sent);
    expect(moved.sent.length).toBeGreaterThan(0);
    const before = new Map(zipEntries(input).map((e) => [e.name, Buffer.from(e.data)]));
    const written = zipEntries(out).filter((e) => !before.get(e.name)?.equals(e.data));
    expect(written.map((e) => e.name).sort()).toEqual([...changed].sort());
  });

  it.runIf(tools.libreoffice && tools.libreofficeCalc)(
    "LibreOffice reads every string of the translations marked",
    async () => {
      const paths = writeFiles(scratch.dir, {
        "moved.docx": await translate("docx", officeFixture("relocated.docx")),
        "usual.docx": await translate("docx", officeFixture("sample.docx")),
      });
      const texts = await libreofficeText(paths, scratch.dir);
      expect(texts.get("moved.docx")).toBe(texts.get("usual.docx"));
      expect(texts.get("moved.docx")).toContain("«Quarterly report»");
      const sheets = await libreofficeText(
        writeFiles(scratch.dir, {
          "moved.xlsx": await translate("xlsx", officeFixture("relocated.xlsx")),
          "usual.xlsx": await translate("xlsx", officeFixture("sample.xlsx")),
        }),
        scratch.dir,
        "csv",
      );
      expect(sheets.get("moved.xlsx")).toBe(sheets.get("usual.xlsx"));
      expect(sheets.get("moved.xlsx")).toContain("«Good quarter»");
    },
    180_000,
  );
});
