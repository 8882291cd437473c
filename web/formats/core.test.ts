import { describe, expect, it } from "vitest";
import {
  docExtension,
  lineEnding,
  lineEndingAnyEnd,
  splitLines,
  splitLinesAnyEnd,
  stripBom,
  translatedFileName,
  translateStrings,
} from "./core";
import type { StringTranslator } from "./core";

const DATA_URI = "  data:image/png;base64,iVBORw0KGgo=  ";

/** A translator that records its batches and progress and marks every string it translates. */
function recorder(answer?: (batch: string[]) => unknown) {
  const batches: string[][] = [];
  const progress: Array<[number, number]> = [];
  let active = 0;
  const translator: StringTranslator = {
    translate: async (batch) => {
      if (active++ > 0) throw new Error("batches overlap");
      batches.push(batch);
      await new Promise((resolve) => setTimeout(resolve, 1));
      active--;
      return (answer ? answer(batch) : batch.map((s) => `<${s}>`)) as string[];
    },
    onProgress: (done, total) => progress.push([done, total]),
  };
  return { translator, batches, progress };
}

describe("translateStrings", () => {
  it("copies strings without letters, blanks and data URIs without calling translate", async () => {
    const input = ["   ", "42", "---", DATA_URI, ""];
    const { translator, batches, progress } = recorder();
    expect(await translateStrings(input, translator)).toEqual(input);
    expect(batches).toEqual([]);
    expect(progress).toEqual([[0, 0]]);
  });

  it("sends batches of 8, 8 and 1 in order and puts each answer at its place", async () => {
    const words = Array.from({ length: 17 }, (_, i) => `word${i}`);
    // Interleave strings that stay, so answers must land at their input's place.
    const input = words.flatMap((w) => [w, "7"]);
    const { translator, batches, progress } = recorder();
    const out = await translateStrings(input, translator);
    expect(batches.map((b) => b.length)).toEqual([8, 8, 1]);
    expect(batches.flat()).toEqual(words);
    expect(progress).toEqual([
      [0, 17],
      [8, 17],
      [16, 17],
      [17, 17],
    ]);
    expect(out).toEqual(words.flatMap((w) => [`<${w}>`, "7"]));
  });

  it.each([
    [
      "too few answers",
      (b: string[]) => b.slice(1),
      "translate callback returned 7 items for 8 inputs",
    ],
    [
      "too many answers",
      (b: string[]) => [...b, "x"],
      "translate callback returned 9 items for 8 inputs",
    ],
    ["no array", () => undefined, "translate callback returned 0 items for 8 inputs"],
    ["a string", () => "hola", "translate callback returned 0 items for 8 inputs"],
  ])("fails with the count message on %s", async (_name, answer, message) => {
    const { translator } = recorder(answer);
    const input = Array.from({ length: 8 }, (_, i) => `text ${i}`);
    await expect(translateStrings(input, translator)).rejects.toThrow(message);
  });

  it("passes a rejection through and sends no later batch", async () => {
    const abort = Object.assign(new Error("aborted"), { name: "AbortError" });
    let calls = 0;
    const translator: StringTranslator = {
      translate: async () => {
        calls++;
        throw abort;
      },
    };
    const input = Array.from({ length: 20 }, (_, i) => `text ${i}`);
    await expect(translateStrings(input, translator)).rejects.toBe(abort);
    expect(calls).toBe(1);
  });
});

describe("document kinds and names", () => {
  it.each([
    ["Notes.MD", "md"],
    ["report.final.docx", "docx"],
    ["strings.xliff", "xliff"],
    ["archive.tar.gz", null],
    ["table.tsv", null],
    ["name", null],
    ["trailing.", null],
    ["odd.d-cx", null],
  ])("docExtension(%s) is %s", (name, ext) => {
    expect(docExtension(name)).toBe(ext);
  });

  it.each([
    ["Report.DOCX", "docx", "spa_Latn", "Report.es.docx"],
    ["deck.v2.pptx", "pptx", "fra_Latn", "deck.v2.fr.pptx"],
    ["name", "txt", "deu_Latn", "name.de.txt"],
    ["archive.tar.gz", "txt", "fra_Latn", "archive.tar.fr.txt"],
  ])("translatedFileName(%s, %s, %s) is %s", (name, ext, target, out) => {
    expect(translatedFileName(name, ext, target)).toBe(out);
  });
});

describe("text helpers", () => {
  it("strips only a leading byte-order mark", () => {
    expect(stripBom("\uFEFFabc")).toEqual({ text: "abc", bom: true });
    expect(stripBom("a\uFEFFbc")).toEqual({ text: "a\uFEFFbc", bom: false });
  });

  it.each([
    ["a\nb", "\n"],
    ["a\nb\r\nc", "\r\n"],
    ["a\rb", "\n"],
  ])("lineEnding(%j) is %j", (text, ending) => {
    expect(lineEnding(text)).toBe(ending);
  });

  // A CR stays where no LF follows it: a lone CR inside a line, and one at the very end.
  it.each([
    ["", [""]],
    ["a\r\nb\r\n", ["a", "b", ""]],
    ["a\nb", ["a", "b"]],
    ["a\r\rb\r\n\r\n", ["a\r\rb", "", ""]],
    ["\r\nx\r", ["", "x\r"]],
    ["mixed\r\nends\nhere\r", ["mixed", "ends", "here\r"]],
  ])("splitLines(%j) is %j", (text, lines) => {
    expect(splitLines(text)).toEqual(lines);
  });

  // As subtitle players read lines: a lone CR ends one too.
  it.each([
    ["", [""], "\n"],
    ["a\rb\r", ["a", "b", ""], "\r"],
    ["a\r\rb", ["a", "", "b"], "\r"],
    ["a\r\nb\rc\r\r\nd", ["a", "b", "c", "", "d"], "\r\n"],
    ["a\nb\rc", ["a", "b", "c"], "\n"],
    ["a\r\nb\n", ["a", "b", ""], "\r\n"],
  ])("splitLinesAnyEnd(%j) is %j, written back with %j", (text, lines, ending) => {
    expect(splitLinesAnyEnd(text)).toEqual(lines);
    expect(lineEndingAnyEnd(text)).toBe(ending);
  });
});
