import { describe, expect, it } from "vitest";
import { fixtureBytes } from "../../tests/support/web/fixtures";
import { marking } from "../../tests/support/web/translators";
import { NotTextError, readText, writeText } from "./encoding";
import { docExtension, translateDocument, type DocExtension } from "./index";

// Files written by iconv from the UTF-8 files of tests/fixtures/encodings/source (see its
// make-fixtures): the file, its source, the encoding it is read in, whether that encoding is a
// guess the person is told about, and how the translation is written.
const ENCODED: [
  file: string,
  source: string,
  encoding: string,
  assumed: string | null,
  output: string,
][] = [
  ["fr.windows-1252.srt", "fr.srt", "windows-1252", null, "utf-8"],
  ["tr.iso-8859-9.vtt", "tr.vtt", "windows-1254", "ISO-8859-9", "utf-8"],
  ["ru.koi8-r.txt", "ru.txt", "koi8-r", "KOI8-R", "utf-8"],
  ["ja.shift_jis.srt", "ja.srt", "shift_jis", null, "utf-8"],
  ["zh.gb18030.csv", "zh.csv", "gb18030", null, "utf-8"],
  ["de.utf-16le.csv", "de.csv", "utf-16le", null, "utf-16le"],
  ["fr.utf-16be.txt", "fr.txt", "utf-16be", null, "utf-16be"],
  ["ja.utf-32le.txt", "ja.txt", "utf-32le", null, "utf-8"],
  // Without a mark: told from the NULs of its Latin letters, written back with a mark.
  ["fr.utf-16le-unmarked.srt", "fr.srt", "utf-16le", null, "utf-16le"],
  ["fr.utf-16be-unmarked.txt", "fr.txt", "utf-16be", null, "utf-16be"],
  // Spelling letters that ISO-8859-1 has not ("cœur"): read so, and said to be a guess.
  ["fr-oe.iso-8859-15.txt", "fr-oe.txt", "iso-8859-15", "ISO-8859-15", "utf-8"],
  // An acute accent typed for an apostrophe ("It´s") is no letter of ISO-8859-15 ("ItŽs").
  ["de-acute.iso-8859-1.txt", "de-acute.txt", "windows-1252", "ISO-8859-1", "utf-8"],
  ["prices.windows-1252.csv", "prices.csv", "windows-1252", "Windows-1252", "utf-8"],
];

const encoded = (name: string) => fixtureBytes(`fixtures/encodings/${name}`);
const sourceText = (name: string) =>
  new TextDecoder().decode(fixtureBytes(`fixtures/encodings/source/${name}`));
const BOM = "\uFEFF";
const withoutBom = (text: string) => (text.startsWith(BOM) ? text.slice(1) : text);

describe("readText", () => {
  it.each(ENCODED)("%s is read as its source's text", (file, source, encoding, assumed, output) => {
    const read = readText(encoded(file));
    expect(withoutBom(read.text)).toBe(sourceText(source));
    expect(read.text.includes("\uFFFD")).toBe(false);
    expect(read.encoding).toBe(encoding);
    expect(read.assumed).toBe(assumed ?? undefined);
    expect(read.output).toBe(output);
  });

  it.each<[string, Uint8Array, string, string]>([
    [
      "UTF-8 with its mark",
      new Uint8Array([0xef, 0xbb, 0xbf, 0x68, 0xc3, 0xa9]),
      BOM + "hé",
      "utf-8",
    ],
    ["plain ASCII", new TextEncoder().encode("plain"), "plain", "utf-8"],
    // A replacement character the file holds is text like any other.
    ["UTF-8 holding U+FFFD", new TextEncoder().encode("a\uFFFDb"), "a\uFFFDb", "utf-8"],
    [
      "UTF-32 BE with its mark",
      new Uint8Array([0, 0, 0xfe, 0xff, 0, 1, 0xf6, 0x00]),
      BOM + "😀",
      "utf-32be",
    ],
  ])("%s", (_, bytes, text, encoding) => {
    const read = readText(bytes);
    expect(read).toEqual({ text, encoding, output: "utf-8" });
  });

  it.each<[string, number[]]>([
    // "Café naïve" with its mark and one byte of another code page: read as one, the mark
    // and every accented letter would come out as other letters.
    [
      "UTF-8 with its mark and a byte that is no UTF-8",
      [0xef, 0xbb, 0xbf, 0x43, 0x61, 0x66, 0xc3, 0xa9, 0x20, 0x6e, 0x61, 0xef, 0x76, 0x65],
    ],
    ["UTF-16 LE cut inside a character", [0xff, 0xfe, 0x41, 0x00, 0x42]],
    ["UTF-16 BE with a lone surrogate", [0xfe, 0xff, 0xd8, 0x00, 0x00, 0x41]],
    ["UTF-32 LE cut short", [0xff, 0xfe, 0, 0, 0x41, 0, 0]],
    ["UTF-32 BE past the last code point", [0, 0, 0xfe, 0xff, 0x00, 0x11, 0x00, 0x00]],
    // NULs that tell no byte order: never sent as text.
    ["UTF-8 holding a NUL", [0x61, 0x62, 0x00, 0x63, 0x64]],
    ["UTF-16 of an odd length", [0x41, 0x00, 0x42, 0x00, 0x43]],
    ["UTF-16 holding U+0000", [0x41, 0x00, 0x00, 0x00, 0x42, 0x00]],
    ["NULs on both sides alike", [0x41, 0x00, 0x00, 0x42, 0x43, 0x00, 0x00, 0x44]],
    ["UTF-8 with its mark and a NUL", [0xef, 0xbb, 0xbf, 0x41, 0x00, 0x42]],
  ])("refuses %s rather than make up a character", (_, bytes) => {
    expect(() => readText(new Uint8Array(bytes))).toThrow(NotTextError);
  });
});

describe("a legacy code page among look-alikes", () => {
  // ISO-8859-16 reads as ISO-8859-2 (Romanian letters with a cedilla for a comma below), and
  // a short Windows-1252 glossary as ISO-8859-2: the detector cannot tell, and says it guessed.
  it.each([
    ["ro.iso-8859-16.txt", "ISO-8859-2"],
    ["glossary.windows-1252.csv", "ISO-8859-2"],
  ])("%s is read as a guess, named %s", (file, assumed) => {
    const read = readText(encoded(file));
    expect(read.assumed).toBe(assumed);
    expect(read.text).not.toContain("\uFFFD");
  });
});

describe("writeText", () => {
  it.each(["utf-16le", "utf-16be"] as const)(
    "writes %s that the web view's decoder reads back, mark and astral characters included",
    (encoding) => {
      const text = BOM + "Straße 𝑆 👩‍👩‍👧\r\n";
      const bytes = writeText(text, encoding);
      expect(new TextDecoder(encoding, { ignoreBOM: true }).decode(bytes)).toBe(text);
      expect([...bytes.subarray(0, 2)]).toEqual(
        encoding === "utf-16le" ? [0xff, 0xfe] : [0xfe, 0xff],
      );
    },
  );
});

describe("translateDocument of a text file in another encoding", () => {
  it.each(ENCODED)(
    "%s: sends what its UTF-8 source sends and writes the same translation",
    async (file, source, encoding, assumed, output) => {
      const kind = docExtension(file) as DocExtension;
      const fromSource = marking();
      const expected = await translateDocument(
        kind,
        fixtureBytes(`fixtures/encodings/source/${source}`),
        fromSource,
        {
          fileName: source,
          target: "eng_Latn",
        },
      );
      const t = marking();
      const out = await translateDocument(kind, encoded(file), t, {
        fileName: file,
        target: "eng_Latn",
      });
      expect(t.sent).toEqual(fromSource.sent);
      expect(t.sent.length).toBeGreaterThan(0);
      expect(out.textFile).toEqual(
        assumed === null ? { encoding: output } : { encoding: output, assumed },
      );

      const written = new TextDecoder(output, { fatal: true, ignoreBOM: true }).decode(out.bytes);
      // A CSV file read in a legacy code page is written with a mark, for the spreadsheets.
      const marked = kind === "csv" && !encoding.startsWith("utf-");
      const hadBom = readText(encoded(file)).text.startsWith(BOM);
      expect(written.startsWith(BOM)).toBe(hadBom || marked);
      expect(withoutBom(written)).toBe(new TextDecoder().decode(expected.bytes));
    },
  );
});
