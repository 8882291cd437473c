// RTF files as real writers leave them: text as 8-bit bytes in the code page of its font or of
// the document, text that LibreOffice saved from Word documents, and a generator's wrapped
// lines. What is sent, what stays byte for byte, and what LibreOffice reads back from the
// translations (tests/fixtures/sources/make-rtf-fixtures writes the files).
import { afterAll, describe, expect, it } from "vitest";
import { translateDocument, type StringTranslator } from "./index";
import { fixtureBytes } from "../../tests/support/web/fixtures";
import { libreofficeText, scratchFolder, tools, writeFiles } from "../../tests/support/web/tools";
import { identity, innerMarking, recordingTranslator } from "../../tests/support/web/translators";

const scratch = scratchFolder();
afterAll(scratch.remove);

const rtfFixture = (file: string) => fixtureBytes(`fixtures/rtf/${file}`);
const latin1 = (bytes: Uint8Array) => new TextDecoder("latin1").decode(bytes);
const unmark = (text: string) => text.replace(/[«»]/g, "");

const translate = async (input: Uint8Array, t: StringTranslator) =>
  (await translateDocument("rtf", input, t, { fileName: "x.rtf", target: "fra_Latn" })).bytes;

/**
 * The control words, control symbols and braces of an RTF text in order, without its text:
 * plain characters, hex escapes, Unicode escapes, escaped characters and the control words that
 * stand for one character (‹\\rquote›) are left out.
 */
function controls(rtf: string): string {
  const tokens = rtf.matchAll(/\\'[0-9A-Fa-f]{2}|\\[{}\\~]|\\u-?\d+|\\[A-Za-z]+-?\d*|\\.|[{}]/gs);
  return [...tokens]
    .map((m) => m[0])
    .filter((t) => !/^\\(?:'|[{}\\~]|u-?\d)/.test(t) && !CHARACTER_WORD.test(t))
    .join(" ");
}
const CHARACTER_WORD =
  /^\\(?:[lr](?:dbl)?quote|bullet|e[nm](?:dash|space)|qmspace|zwn?j|zwn?bo|ltrmark|rtlmark)$/;

const RUSSIAN = ["Привет мир. Это ", "важный", " документ.", "Вторая строка текста."];
const CZECH = ["Česká republika je ", "malá", " země."];
const GREEK = ["Καλημέρα κόσμε. Ένα ", "σύντομο", " κείμενο."];
const JAPANESE = ["お読みください。", "アイソ", "の表示。"];

const FILES: [file: string, sent: string[]][] = [
  // Bytes under a font's charset, as older word processors wrote every letter outside ASCII.
  ["ru-1251.rtf", RUSSIAN],
  ["cs-1250.rtf", [...CZECH, "Příliš žluťoučký kůň úpěl ďábelské ódy."]],
  ["el-1253.rtf", GREEK],
  ["ja-932.rtf", JAPANESE],
  // Bytes in the document's code page, under a font without a charset.
  ["ru-ansicpg1251.rtf", RUSSIAN],
  ["fr-mac.rtf", ["Café crème et crêpe brûlée."]],
  // Fonts in the UTF-8 and the Mac Japanese code pages.
  ["fr-utf8.rtf", ["Déjà vu: une ", "crème", " brûlée."]],
  ["ja-mac.rtf", JAPANESE],
  // Unicode escapes with one-byte fallbacks.
  ["lo-ru.rtf", RUSSIAN],
  ["lo-cs.rtf", [...CZECH, "Příliš žluťoučký kůň."]],
  ["lo-el.rtf", GREEK],
  ["lo-ja.rtf", JAPANESE],
  // Non-breaking hyphens, kept in their words.
  ["lo-en.rtf", ["A non\u2011breaking hyphen: call 555\u20110123 today."]],
  // Quotes, dashes and a bullet as control words, inside their sentences, and a line after the
  // document's closing brace, which is not part of it.
  [
    "word-symbols.rtf",
    [
      "Hi! I\u2019m a test file.",
      "\u201CQuoted,\u201D she said \u2014 twice \u2013 then left.",
      "\u2018Tis the \u2022 season.",
    ],
  ],
  // Lines wrapped near 72 columns: one string per paragraph, and per formatted group.
  [
    "wrapped.rtf",
    [
      "A short history",
      "It was her work in America during the long winter of that year, carried out with very little help and almost no money, that forms the basis for the paper.",
      "The second paragraph has ",
      "one emphasised phrase",
      " in the middle of a sentence that is long enough to be wrapped by the writer at least once.",
      "A list item whose text is also long enough that the writer has to wrap it onto a second line of the file.",
    ],
  ],
];

describe.each(FILES)("%s", (file, sent) => {
  const input = rtfFixture(file);

  it("sends each run as the text it holds", async () => {
    const t = innerMarking();
    await translate(input, t);
    expect(t.sent).toEqual(sent);
  });

  it("keeps every control word and group where it was", async () => {
    const output = await translate(input, innerMarking());
    expect(controls(latin1(output))).toBe(controls(latin1(input)));
  });

  it("comes back byte for byte from an unchanged translation", async () => {
    expect(await translate(input, identity())).toEqual(input);
  });
});

// Characters outside the Basic Multilingual Plane (two escapes each), emoji sequences, a flag
// and a letter with two combining marks.
const WIDE = " 𝑆𝑡𝑖 👍🏽 👨‍👩‍👧 🇫🇷 e\u0323\u0302";

describe.runIf(tools.libreoffice)("RTF translations read back by LibreOffice", () => {
  it("reads every run translated, the rest of the text as before", async () => {
    const written: Record<string, Uint8Array> = {};
    for (const [file] of FILES) {
      const input = rtfFixture(file);
      written[`source-${file}`] = input;
      written[`marked-${file}`] = await translate(input, innerMarking());
      written[`wide-${file}`] = await translate(
        input,
        recordingTranslator((s) => s.replace(/^(\s*)([\s\S]*?)(\s*)$/, `$1$2${WIDE}$3`)),
      );
    }
    const texts = await libreofficeText(writeFiles(scratch.dir, written), scratch.dir);
    for (const [file, sent] of FILES) {
      const before = texts.get(`source-${file}`)!;
      // LibreOffice reads the source as the same text as was sent.
      for (const text of sent) expect(before, file).toContain(text.trim());
      const marked = texts.get(`marked-${file}`)!;
      expect(marked.match(/«/g), file).toHaveLength(sent.length);
      expect(unmark(marked), file).toBe(before);
      const wide = texts.get(`wide-${file}`)!;
      expect(wide.split(WIDE), file).toHaveLength(sent.length + 1);
      expect(wide.replaceAll(WIDE, ""), file).toBe(before);
    }
  }, 180_000);
});
