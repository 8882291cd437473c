import { describe, expect, it } from "vitest";
import { UnknownLanguageError } from "../pipeline/index";
import { formatFixture, formatFixtureBytes, officeFixture } from "../../tests/support/web/fixtures";
import { identity, marking, recordingTranslator } from "../../tests/support/web/translators";
import {
  DOC_MIME,
  UnreadableDocumentError,
  XliffUnreadableError,
  translateDocument,
  type DocExtension,
  type TranslatedDocument,
} from "./index";

const latin1 = (bytes: Uint8Array) => String.fromCharCode(...bytes);
const unmark = (text: string) => text.replace(/[«»]/g, "");

// Every fixture file, by the kind a view would pass for it.
const FILES: [name: string, kind: DocExtension, load: () => Uint8Array][] = [
  ["sample.docx", "docx", () => officeFixture("sample.docx")],
  ["sample.pptx", "pptx", () => officeFixture("sample.pptx")],
  ["sample.xlsx", "xlsx", () => officeFixture("sample.xlsx")],
  ["sample.epub", "epub", () => officeFixture("sample.epub")],
  ["letter.rtf", "rtf", () => formatFixtureBytes("letter.rtf")],
  ["talk.srt", "srt", () => formatFixtureBytes("talk.srt")],
  ["talk.vtt", "vtt", () => formatFixtureBytes("talk.vtt")],
  ["notes.txt", "txt", () => formatFixtureBytes("notes.txt")],
  ["guide.md", "md", () => formatFixtureBytes("guide.md")],
  ["fruit.csv", "csv", () => formatFixtureBytes("fruit.csv")],
];

const toFrench = (name: string, kind: DocExtension, input: Uint8Array, t = marking()) =>
  translateDocument(kind, input, t, { fileName: name, target: "fra_Latn" });

describe("translateDocument", () => {
  it.each(FILES)(
    "%s: the translation it writes is what it reads back",
    async (name, kind, load) => {
      const first = marking();
      const out: TranslatedDocument = await toFrench(name, kind, load(), first);
      expect(first.sent.length).toBeGreaterThan(0);
      expect(out.mime).toBe(DOC_MIME[kind]);
      expect(out.name).toBe(name.replace(/\.\w+$/, `.fr.${kind}`));

      // Read again, the output sends the same texts, each marked. (A mark next to a break or a
      // note reference may sit on either side of it.)
      const again = identity();
      await toFrench(out.name, kind, out.bytes, again);
      expect(again.sent.map(unmark)).toEqual(first.sent);
      expect(again.sent.every((s) => s.includes("«") && s.includes("»"))).toBe(true);
    },
  );

  it.each([
    ["notes.txt", "txt"],
    ["guide.md", "md"],
    ["fruit.csv", "csv"],
  ] as const)(
    "%s: only the text changes, byte-order mark and line ends included",
    async (name, kind) => {
      const input = formatFixtureBytes(name);
      const out = await toFrench(name, kind, input);
      expect(unmark(new TextDecoder("utf-8", { ignoreBOM: true }).decode(out.bytes))).toBe(
        formatFixture(name),
      );
    },
  );

  it("reads an 8-bit RTF file as bytes and keeps the bytes it does not translate", async () => {
    const input = formatFixtureBytes("letter.rtf");
    const t = marking();
    const out = await toFrench("letter.rtf", "rtf", input, t);
    // Raw cp1252 letters reach the translator as letters, not as replacement characters.
    expect(t.sent).toContain("Café au lait costs € 3.");
    expect(t.sent.join("")).not.toContain("\uFFFD");
    // The document information group is not translated and keeps its raw ë byte.
    expect(latin1(out.bytes)).toContain("{\\author Zo\xeb Smith}");
    expect(latin1(out.bytes)).toContain("\\u171?Caf\\u233? au lait costs \\u8364? 3.\\u187?");

    const unchanged = await toFrench("letter.rtf", "rtf", input, identity());
    expect(unchanged.bytes).toEqual(input);
  });

  it.each([
    ["app.xlf", "xlf"],
    ["doc.xlf", "xliff"],
  ] as const)("%s as %s: targets written in place", async (name, kind) => {
    const upper = recordingTranslator((s) => s.toUpperCase());
    const out = await toFrench(name, kind, formatFixtureBytes(name), upper);
    expect(new TextDecoder().decode(out.bytes)).toBe(formatFixture(`${name}.expected`));
  });

  it("refuses a file that is not XLIFF with its own error", async () => {
    const notXliff = new TextEncoder().encode("<html><body>Hello</body></html>");
    await expect(toFrench("page.xlf", "xlf", notXliff)).rejects.toBeInstanceOf(
      XliffUnreadableError,
    );
  });

  // A file cut short on its way (the end of its directory lost), and another kind of file given
  // the container's extension: people are told what the file is not, the log keeps the reason.
  it.each([
    ["docx", "sample.docx", "This file is damaged or is not a Word document."],
    ["pptx", "sample.pptx", "This file is damaged or is not a PowerPoint presentation."],
    ["xlsx", "sample.xlsx", "This file is damaged or is not an Excel workbook."],
    ["epub", "sample.epub", "This file is damaged or is not an EPUB book."],
  ] as const)(
    "%s that cannot be read says so in words for people",
    async (kind, file, sentence) => {
      const whole = officeFixture(file);
      for (const bytes of [whole.subarray(0, whole.length >> 1), formatFixtureBytes("notes.txt")]) {
        const t = marking();
        const failure = await toFrench(`x.${kind}`, kind, bytes, t).then(
          () => null,
          (e: unknown) => e,
        );
        expect(failure).toBeInstanceOf(UnreadableDocumentError);
        expect((failure as UnreadableDocumentError).message).toBe(sentence);
        expect((failure as UnreadableDocumentError).reason).toBe(
          "not a zip container: no end of central directory",
        );
        expect(t.sent).toEqual([]);
      }
    },
  );

  it("rejects an unknown target before sending anything, and an unknown kind", async () => {
    const t = marking();
    await expect(
      translateDocument("txt", new TextEncoder().encode("Hello"), t, {
        fileName: "a.txt",
        target: "xxx_Xxxx",
      }),
    ).rejects.toBeInstanceOf(UnknownLanguageError);
    expect(t.sent).toEqual([]);
    await expect(
      translateDocument("tsv" as DocExtension, new Uint8Array(), t, {
        fileName: "a.tsv",
        target: "fra_Latn",
      }),
    ).rejects.toThrow("not a document kind: tsv");
  });

  it("takes the file as an ArrayBuffer too", async () => {
    const input = new TextEncoder().encode("Hello there\n").buffer;
    const out = await toFrench("a.txt", "txt", new Uint8Array(input));
    const fromBuffer = await translateDocument("txt", input, marking(), {
      fileName: "a.txt",
      target: "fra_Latn",
    });
    expect(fromBuffer.bytes).toEqual(out.bytes);
    expect(new TextDecoder().decode(out.bytes)).toBe("«Hello there»\n");
  });
});
