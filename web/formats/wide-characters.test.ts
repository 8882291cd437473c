// A Word document written by python-docx (tests/fixtures/sources/emoji-math.py) whose paragraphs
// hold, each in three or more differently formatted runs, what a UTF-16 index can fall inside:
// mathematical letters as equation text writes them, an emoji with a skin tone, a family emoji,
// a flag, letters with two combining marks and CJK Extension B characters. The translation
// keeps them and changes the words around them, so its runs are cut where the source has no
// boundary: each cut must fall between two characters a reader sees.
import { afterAll, describe, expect, it } from "vitest";
import { translateDocument } from "./index";
import { officeFixture } from "../../tests/support/web/fixtures";
import { libreofficeText, scratchFolder, tools, writeFiles } from "../../tests/support/web/tools";
import { recordingTranslator } from "../../tests/support/web/translators";
import { zipEntries } from "../../tests/support/web/zip";

const scratch = scratchFolder();
afterAll(scratch.remove);

// What each paragraph sends, and the answer of an engine that keeps its symbols.
const TRANSLATIONS: [string, string][] = [
  ["The sum 𝑆 𝑡i of all terms grows.", "La somme 𝑆 𝑡i de tous les termes croît."],
  ["Weights 𝑤𝑖𝑗𝑘𝛼𝛽𝛾𝑥𝑦𝑧 are fixed.", "Les poids 𝑤𝑖𝑗𝑘𝛼𝛽𝛾𝑥𝑦𝑧 sont fixes."],
  [
    "Great work👍🏽from the family👨‍👩‍👧‍👦and France🇫🇷together.",
    "Beau travail👍🏽de la famille👨‍👩‍👧‍👦et de la France🇫🇷ensemble.",
  ],
  ["Vie\u0323\u0302tnam\u0309\u0301ese text.", "Texte vie\u0323\u0302tnam\u0309\u0301ien."],
  ["Rare 𠀀𠀁𠀂𪜀𪜁𫝀𫝁 characters.", "Caractères rares 𠀀𠀁𠀂𪜀𪜁𫝀𫝁."],
];

const graphemes = new Intl.Segmenter("en", { granularity: "grapheme" });
const decode = (xml: string) =>
  xml.replace(/&lt;/g, "<").replace(/&gt;/g, ">").replace(/&amp;/g, "&");

/** Each paragraph of a body as its runs: formatting (the run's properties) and text. */
function paragraphRuns(xml: string): { format: string; text: string }[][] {
  return [...xml.matchAll(/<w:p[ >][\s\S]*?<\/w:p>/g)].map((p) =>
    [...p[0].matchAll(/<w:r>([\s\S]*?)<\/w:r>/g)].map((r) => ({
      format: /<w:rPr>([\s\S]*?)<\/w:rPr>/.exec(r[1]!)?.[1] ?? "",
      text: decode(/<w:t(?:\s[^>]*)?>([\s\S]*?)<\/w:t>/.exec(r[1]!)?.[1] ?? ""),
    })),
  );
}

async function translated(): Promise<{ sent: string[]; bytes: Uint8Array }> {
  const answers = new Map(TRANSLATIONS);
  const t = recordingTranslator((s) => answers.get(s) ?? s);
  const { bytes } = await translateDocument("docx", officeFixture("emoji-math.docx"), t, {
    fileName: "emoji-math.docx",
    target: "fra_Latn",
  });
  return { sent: t.sent, bytes };
}

const body = (docx: Uint8Array) =>
  new TextDecoder().decode(zipEntries(docx).find((e) => e.name === "word/document.xml")!.data);

describe("a Word document with characters outside the first plane in formatted runs", () => {
  it("sends each paragraph whole", async () => {
    const source = paragraphRuns(body(officeFixture("emoji-math.docx")));
    expect(source.map((runs) => runs.length).every((n) => n >= 3)).toBe(true);
    expect((await translated()).sent).toEqual(TRANSLATIONS.map(([s]) => s));
  });

  it("writes every character of the translation back, each in one run", async () => {
    const paragraphs = paragraphRuns(body((await translated()).bytes));
    expect(paragraphs).toHaveLength(TRANSLATIONS.length);
    paragraphs.forEach((runs, k) => {
      const text = runs.map((r) => r.text).join("");
      expect(text).toBe(TRANSLATIONS[k]![1]);
      // Where one run ends and the next begins, one character ends and the next begins: no
      // character is split between two formats.
      const boundaries = new Set([...graphemes.segment(text)].map((g) => g.index));
      let at = 0;
      for (const run of runs) {
        expect(boundaries.has(at), `${JSON.stringify(text)} at ${at}`).toBe(true);
        at += run.text.length;
      }
      // No run is left holding only part of what its formatting was given.
      for (const run of runs) expect(run.text).not.toMatch(/[\uD800-\uDFFF\uFFFD]/u);
    });
  });

  it.runIf(tools.libreoffice)("LibreOffice reads every character of the translation", async () => {
    const [path] = writeFiles(scratch.dir, { "emoji-math.fr.docx": (await translated()).bytes });
    const text = (await libreofficeText([path!], scratch.dir)).get("emoji-math.fr.docx")!;
    for (const [, translation] of TRANSLATIONS) expect(text).toContain(translation);
  });
});
