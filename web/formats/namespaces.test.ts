// Office files whose writer chose other namespace prefixes than the usual ones: SpreadsheetML
// bound to "x:" (as some SDKs write every part), WordprocessingML and DrawingML bound to a prefix
// of another name or made the default namespace. Each is a real file rewritten that way, and it
// must be translated exactly as the file it came from.
import { afterAll, describe, expect, it } from "vitest";
import { strFromU8, strToU8, unzipSync, zipSync } from "fflate";
import { translateDocument, type DocExtension } from "./index";
import { DRAWING_ML, SPREADSHEET_ML, WORDPROCESSING_ML } from "./xml";
import { fixtureBytes } from "../../tests/support/web/fixtures";
import {
  libreofficeText,
  scratchFolder,
  tools,
  writeFiles,
  xmlErrors,
} from "../../tests/support/web/tools";
import { innerMarking, marking, recordingTranslator } from "../../tests/support/web/translators";
import { zipEntries } from "../../tests/support/web/zip";

const scratch = scratchFolder();
afterAll(scratch.remove);

/**
 * Rebinds one namespace in a part: its elements move from prefix `from` to prefix `to` ("" is
 * the default namespace). Only markup changes, never text. Attributes keep their prefix when the
 * elements become default-namespaced (an unprefixed attribute is in no namespace), so the old
 * binding stays declared beside the new default one; otherwise they move with the elements.
 */
function rebind(xml: string, uri: string, from: string, to: string): string {
  const declared = from === "" ? `xmlns="${uri}"` : `xmlns:${from}="${uri}"`;
  if (!xml.includes(declared)) return xml;
  const prefix = to === "" ? "" : `${to}:`;
  const renamed = (tag: string): string => {
    let out =
      from === ""
        ? tag.replace(/^<(\/?)(?=[A-Za-z_][\w.-]*[\s/>])/, `<$1${prefix}`)
        : tag.replace(new RegExp(`^<(\\/?)${from}:`), `<$1${prefix}`);
    if (to === "") return out.replace(declared, `xmlns="${uri}" ${declared}`);
    if (from !== "") out = out.replace(new RegExp(`(\\s)${from}:(?=[A-Za-z_])`, "g"), `$1${to}:`);
    return out.replace(declared, `xmlns:${to}="${uri}"`);
  };
  return xml.replace(/<[^!?][^>]*>/g, renamed);
}

/** The container with every XML part rebound, entries in their order. */
function rebindContainer(bytes: Uint8Array, uri: string, from: string, to: string): Uint8Array {
  const entries = zipEntries(bytes);
  return zipSync(
    Object.fromEntries(
      entries.map((e) => [
        e.name,
        /\.(?:xml|rels)$/.test(e.name) ? strToU8(rebind(strFromU8(e.data), uri, from, to)) : e.data,
      ]),
    ),
  );
}

const partTexts = (bytes: Uint8Array, parts: RegExp): Map<string, string> =>
  new Map(
    Object.entries(unzipSync(bytes))
      .filter(([name]) => parts.test(name))
      .map(([name, data]) => [name, strFromU8(data)]),
  );

const arabic = () => recordingTranslator((s) => s.replace(/[A-Za-z]+/g, "نص"));

interface PrefixCase {
  file: string;
  kind: DocExtension;
  uri: string;
  from: string;
  to: string;
  /** The parts the translator reads. */
  parts: RegExp;
}

const WORD_PARTS = /^word\/(?:document|header\d*|footer\d*|footnotes|endnotes)\.xml$/;
const SLIDE_PARTS = /^ppt\/(?:slides\/slide|notesSlides\/notesSlide)\d+\.xml$/;
const CELL_PARTS = /^xl\/(?:sharedStrings|worksheets\/sheet\d+)\.xml$/;

const CASES: PrefixCase[] = [
  // Shared strings, written by the office suite.
  {
    file: "office/sample.xlsx",
    kind: "xlsx",
    uri: SPREADSHEET_ML[0],
    from: "",
    to: "x",
    parts: CELL_PARTS,
  },
  // Inline string cells with rich text, written by XlsxWriter.
  {
    file: "spacing/cells-inline.xlsx",
    kind: "xlsx",
    uri: SPREADSHEET_ML[0],
    from: "",
    to: "x",
    parts: CELL_PARTS,
  },
  {
    file: "spacing/cells.xlsx",
    kind: "xlsx",
    uri: SPREADSHEET_ML[0],
    from: "",
    to: "x",
    parts: CELL_PARTS,
  },
  // Text boxes, notes, tabs and breaks, written by the office suite.
  {
    file: "office/report.docx",
    kind: "docx",
    uri: WORDPROCESSING_ML[0],
    from: "w",
    to: "wx",
    parts: WORD_PARTS,
  },
  {
    file: "office/report.docx",
    kind: "docx",
    uri: WORDPROCESSING_ML[0],
    from: "w",
    to: "",
    parts: WORD_PARTS,
  },
  // Lists and notes, written by pandoc.
  {
    file: "office/book.docx",
    kind: "docx",
    uri: WORDPROCESSING_ML[0],
    from: "w",
    to: "",
    parts: WORD_PARTS,
  },
  {
    file: "office/sample.pptx",
    kind: "pptx",
    uri: DRAWING_ML[0],
    from: "a",
    to: "dm",
    parts: SLIDE_PARTS,
  },
  {
    file: "office/sample.pptx",
    kind: "pptx",
    uri: DRAWING_ML[0],
    from: "a",
    to: "",
    parts: SLIDE_PARTS,
  },
];

const translate = async (kind: DocExtension, input: Uint8Array, t = marking()) =>
  (await translateDocument(kind, input, t, { fileName: `x.${kind}`, target: "fra_Latn" })).bytes;

describe.each(CASES)("$file with its prefix “$from” made “$to”", (c) => {
  const original = fixtureBytes(`fixtures/${c.file}`);
  const rebound = rebindContainer(original, c.uri, c.from, c.to);

  it("is a real rewrite: the parts read now use the new prefix", () => {
    const texts = [...partTexts(rebound, c.parts).values()].join("");
    expect(texts).toContain(c.to === "" ? `xmlns="${c.uri}"` : `xmlns:${c.to}="${c.uri}"`);
    if (c.from !== "") expect(texts).not.toMatch(new RegExp(`<${c.from}:`));
  });

  it.each([
    ["marked", marking],
    ["into Arabic", arabic],
  ] as const)("is translated %s as its source is, in its own prefix", async (_how, make) => {
    const fromOriginal = make();
    const fromRebound = make();
    const expected = await translate(c.kind, original, fromOriginal);
    const output = await translate(c.kind, rebound, fromRebound);
    expect(fromRebound.sent.length).toBeGreaterThan(0);
    expect(fromRebound.sent).toEqual(fromOriginal.sent);
    // Translating and rebinding give the same parts in either order.
    const want = partTexts(expected, c.parts);
    const got = partTexts(output, c.parts);
    expect([...got.keys()]).toEqual([...want.keys()]);
    for (const [name, text] of want) {
      expect(got.get(name), name).toBe(rebind(text, c.uri, c.from, c.to));
    }
  });

  it.runIf(tools.xmllint)("writes parts that parse with their namespaces", async () => {
    const output = await translate(c.kind, rebound, arabic());
    const parts = [...partTexts(output, c.parts)];
    const paths = writeFiles(
      scratch.dir,
      Object.fromEntries(
        parts.map(([, text], k) => [`ns-${c.kind}-${c.to || "default"}-${k}.xml`, text]),
      ),
    );
    expect(await xmlErrors(paths)).toBe("");
  });
});

const unmark = (text: string) => text.replace(/[«»]/g, "");

/** The fields of a CSV text (comma, double quotes), rows run together. */
function csvCells(csv: string): string[] {
  const cells: string[] = [];
  let cell = "";
  let quoted = false;
  for (let i = 0; i < csv.length; i++) {
    const ch = csv[i]!;
    if (quoted) {
      if (ch !== '"') cell += ch;
      else if (csv[i + 1] === '"') cell += csv[++i];
      else quoted = false;
    } else if (ch === '"') quoted = true;
    else if (ch === "," || ch === "\n") {
      cells.push(cell);
      cell = "";
    } else cell += ch;
  }
  return cell === "" ? cells : [...cells, cell];
}

describe.runIf(tools.libreofficeCalc)("prefixed workbooks read back by LibreOffice", () => {
  it("reads every cell of the translated workbooks, each one with letters marked", async () => {
    const workbooks = CASES.filter((c) => c.kind === "xlsx");
    const written: Record<string, Uint8Array> = {};
    for (const c of workbooks) {
      const name = c.file.replace(/\//g, "-");
      const original = fixtureBytes(`fixtures/${c.file}`);
      const rebound = rebindContainer(original, c.uri, c.from, c.to);
      written[`x-source-${name}`] = original;
      written[`x-rebound-${name}`] = rebound;
      written[`x-translated-${name}`] = await translate("xlsx", rebound);
    }
    const csv = await libreofficeText(writeFiles(scratch.dir, written), scratch.dir, "csv");
    for (const c of workbooks) {
      const name = c.file.replace(/\//g, "-");
      const source = csv.get(`x-source-${name}`)!;
      const after = csv.get(`x-translated-${name}`)!;
      expect(source, name).toMatch(/\p{L}/u);
      // The rewritten file is the same workbook to the office suite.
      expect(csv.get(`x-rebound-${name}`), name).toBe(source);
      expect(unmark(after), name).toBe(source);
      // Every cell with a letter in it came back translated, but for the results of formulas,
      // which the office suite computes again.
      const sheets = [
        ...partTexts(fixtureBytes(`fixtures/${c.file}`), /^xl\/worksheets\//).values(),
      ].join("");
      const computed = [...sheets.matchAll(/<\/f><v>([^<]*)<\/v>/g)].map((m) => m[1]);
      const lettered = csvCells(after).filter(
        (cell) => /\p{L}/u.test(cell) && !computed.includes(cell),
      );
      expect(lettered.length, name).toBeGreaterThan(0);
      for (const cell of lettered) expect(cell, name).toMatch(/^\s*«[^«»]*»\s*$/);
    }
  }, 180_000);

  it("reads the translated word-processing files as the same text, marked", async () => {
    const documents = CASES.filter((c) => c.kind === "docx");
    const written: Record<string, Uint8Array> = {};
    documents.forEach((c, k) => {
      const original = fixtureBytes(`fixtures/${c.file}`);
      written[`w-source-${k}.docx`] = original;
      written[`w-rebound-${k}.docx`] = rebindContainer(original, c.uri, c.from, c.to);
    });
    for (const k of documents.keys()) {
      const rebound = written[`w-rebound-${k}.docx`]!;
      written[`w-translated-${k}.docx`] = await translate("docx", rebound, innerMarking());
    }
    const texts = await libreofficeText(writeFiles(scratch.dir, written), scratch.dir);
    documents.forEach((c, k) => {
      const source = texts.get(`w-source-${k}.docx`)!;
      expect(texts.get(`w-rebound-${k}.docx`), c.file).toBe(source);
      const after = texts.get(`w-translated-${k}.docx`)!;
      expect(after, c.file).toContain("«");
      expect(unmark(after), c.file).toBe(source);
    });
  }, 180_000);
});
