// Files written by real tools (an office suite, an e-book exporter, a document converter, a PO
// to XLIFF converter): what is sent, what changes, and what the tools themselves read back from
// the translated files.
import { createHash } from "node:crypto";
import { afterAll, describe, expect, it } from "vitest";
import { translateDocument, type DocExtension, type StringTranslator } from "./index";
import { stripNonXml } from "./xml";
import { fixtureBytes, officeFixture } from "../../tests/support/web/fixtures";
import {
  epubcheck,
  ffmpegCues,
  libreofficeText,
  pandocJson,
  pandocText,
  scratchFolder,
  tools,
  writeFiles,
  xliffToPo,
  xmlErrors,
} from "../../tests/support/web/tools";
import {
  identity,
  innerMarking,
  marking,
  recordingTranslator,
} from "../../tests/support/web/translators";
import { directoryEntries, zipEntries, type ReadEntry } from "../../tests/support/web/zip";

const scratch = scratchFolder();
afterAll(scratch.remove);

const decode = (e: ReadEntry): string => new TextDecoder().decode(e.data);
const unmark = (text: string) => text.replace(/[«»]/g, "");
const latin1 = (bytes: Uint8Array) => new TextDecoder("latin1").decode(bytes);

const translate = async (kind: DocExtension, input: Uint8Array, t: StringTranslator) =>
  (await translateDocument(kind, input, t, { fileName: `x.${kind}`, target: "fra_Latn" })).bytes;

/** Markup with every text node's content replaced by "#" and added space attributes removed. */
const skeleton = (xml: string, tag: string): string =>
  xml.replace(
    new RegExp(`(<${tag}(?=[\\s>])[^>]*?)(?: xml:space="preserve")?>[^<]*</${tag}>`, "g"),
    `$1>#</${tag}>`,
  );
const htmlSkeleton = (html: string): string => html.replace(/>[^<]+</g, ">#<");

const WORD_PARTS = /^word\/(?:document|header\d*|footer\d*|footnotes|endnotes)\.xml$/;
const CELL_PARTS = /^xl\/(?:sharedStrings|worksheets\/sheet\d+)\.xml$/;
const EPUB_PARTS = /\.(?:xhtml|opf|ncx)$/;

const caseFixture = ({ file, folder }: { file: string; folder?: string }): Uint8Array =>
  fixtureBytes(`fixtures/${folder ?? "office"}/${file}`);
const docxText = (x: string) => skeleton(x, "w:t");

interface OfficeCase {
  file: string;
  /** The folder of tests/fixtures that holds it; "office" when not given. */
  folder?: string;
  kind: DocExtension;
  /** The entries the translator reads, with the markup that must stay the same in them. */
  parts: RegExp;
  shape: (xml: string) => string;
  sent: string[];
}

const OFFICE: OfficeCase[] = [
  {
    file: "sample.docx",
    kind: "docx",
    parts: WORD_PARTS,
    shape: docxText,
    sent: [
      "Quarterly report",
      "The team shipped three releases & fixed many bugs.⟦0⟧",
      "Prices rose by 12.5% — see the box. After the box.",
      "Boxed remark",
      "Boxed remark",
      "Region",
      "Sales",
      "North",
      "Company confidential",
      "Page footer text",
      "Counted by hand.",
    ],
  },
  {
    file: "report.docx",
    kind: "docx",
    parts: WORD_PARTS,
    shape: docxText,
    sent: [
      "Field report",
      "The survey ran for three weeks in spring.⟦0⟧ The results follow below.",
      "First line of the address\nsecond line of the address",
      "Name:\tAda Lovelace",
      "Price before tax: 12\u00A0€, a no-break space stands before the euro sign.",
      "Check the equipment",
      "Write the summary",
      "Shown beside a box.",
      "Boxed remark",
      "Boxed remark",
      "The French word déjà means already.",
      "A sentence with a remark on it.",
      "Counted by the second team.",
    ],
  },
  {
    file: "book.docx",
    kind: "docx",
    parts: WORD_PARTS,
    shape: docxText,
    sent: [
      "Field notes",
      "Spring survey",
      "The survey ran for three weeks.⟦0⟧ The results follow below.",
      "First line of the address\nsecond line of the address",
      "Check the equipment",
      "Every item is counted twice.",
      "Write the summary",
      "Steps for the second team:",
      "Count the boxes",
      "in the shed",
      "in the barn",
      "Sign the sheet",
      "Counted by the second team.",
    ],
  },
  {
    file: "sample.pptx",
    kind: "pptx",
    parts: /^ppt\/(?:slides\/slide|notesSlides\/notesSlide)\d+\.xml$/,
    shape: (x) => skeleton(x, "a:t"),
    sent: ["Speak slowly here.", "Welcome to the launch", "Our new product is fast.", "Thank you"],
  },
  {
    file: "sample.xlsx",
    kind: "xlsx",
    parts: /^xl\/sharedStrings\.xml$/,
    shape: (x) => skeleton(x, "t"),
    sent: [
      "Region",
      "Sales",
      "Date",
      "Note",
      "North",
      "Good quarter",
      "South",
      "Needs work",
      "Total",
    ],
  },
  {
    file: "sample.epub",
    kind: "epub",
    parts: EPUB_PARTS,
    shape: htmlSkeleton,
    sent: [
      "Section 1",
      "Quarterly report",
      "The team shipped three releases & fixed many bugs.",
      "Prices rose by 12.5% — see the table below.",
      "Region",
      "Sales",
      "North",
      "First item",
      "Second item",
      "Sample",
      "Section 1",
    ],
  },
  {
    file: "report.epub",
    kind: "epub",
    parts: EPUB_PARTS,
    shape: htmlSkeleton,
    sent: [
      "Field report",
      "Field report",
      "The survey ran for three weeks in spring.⟦0⟧ The results follow below.",
      "First line of the address\nsecond line of the address",
      // The office suite writes the tab as no-break spaces ending in a space.
      `Name:${"\u00A0".repeat(15)} Ada Lovelace`,
      "Price before tax: 12\u00A0€, a no-break space stands before the euro sign.",
      "Check the equipment",
      "Write the summary",
      "Boxed remark",
      "Shown beside a box.",
      "The French word déjà means already.",
      "A sentence with a remark on it.",
      "⟦0⟧Counted by the second team.",
      "Field report",
      "Field report",
    ],
  },
  {
    file: "book.epub",
    kind: "epub",
    parts: EPUB_PARTS,
    shape: htmlSkeleton,
    sent: [
      "Field notes",
      "Field notes",
      "Field notes",
      "Spring survey",
      "Field notes",
      "Spring survey",
      "Title Page",
      "Field notes",
      "Spring survey",
      "The survey ran for three weeks.⟦0⟧ The results follow below.",
      "First line of the address\nsecond line of the address",
      "Check the equipment",
      "Every item is counted twice.",
      "Write the summary",
      "Steps for the second team:",
      "Count the boxes",
      "in the shed",
      "in the barn",
      "Sign the sheet",
      "Counted by the second team.⟦0⟧",
    ],
  },
  {
    // Every paragraph in a div, some of it straight in a section, as e-book makers write it.
    file: "guide.epub",
    kind: "epub",
    parts: EPUB_PARTS,
    shape: htmlSkeleton,
    sent: [
      ...["Wines of the Valley", "Wines of the Valley", "Wines of the Valley"],
      ...["Wines of the Valley", "Red wines", "White wines", "Wines of the Valley"],
      ...["Wines of the Valley", "Red wines", "White wines", "Title Page", "Wines of the Valley"],
      "Wines of the Valley",
      "A short guide to the wines of one valley, from the river to the hills.",
      "The guide is meant for visitors who taste on foot.",
      "Red wines",
      "Serve the reds cool, never cold.",
      "Keep the bottles\non their side, away from the light.",
      "Open an old bottle an hour before the meal.",
      "White wines",
      "The whites are light and dry; read the list of grapes below.",
      "Three grapes grow here:",
      "Chardonnay",
      "Aligoté",
      "and a little Pinot Blanc.",
      "A plain paragraph, as most books write them.",
      "Vintage 2019: 12.5 %",
    ],
  },
  {
    // Made from Markdown with TeX formulas, written as MathML: each formula stands in its
    // sentence as a code, and a paragraph that is one formula alone sends nothing.
    file: "formulas.epub",
    kind: "epub",
    parts: EPUB_PARTS,
    shape: htmlSkeleton,
    sent: [
      ...["Circle notes", "Circle notes", "Circle notes", "Areas", "Circle notes", "Areas"],
      ...["Title Page", "Circle notes", "Areas"],
      "The area of a circle is ⟦0⟧, where ⟦1⟧ is its radius.⟦2⟧",
      "For a square with side ⟦0⟧ the area is",
      "and its perimeter is ⟦0⟧.",
      "A triangle of base ⟦0⟧ and height ⟦1⟧ covers ⟦2⟧.",
      "A ring covers ⟦0⟧ between its two circles.",
      "Half the diameter ⟦0⟧, so ⟦1⟧.⟦2⟧",
    ],
  },
  {
    // Notes that link back in words, as accessible books write them, beside one that links back
    // with an arrow.
    file: "endnotes.epub",
    kind: "epub",
    parts: EPUB_PARTS,
    shape: htmlSkeleton,
    sent: [
      ...["Survey notes", "Survey notes", "Survey notes", "Survey notes", "Survey notes"],
      ...["Survey notes", "Title Page", "Survey notes", "Survey notes"],
      "The survey ran for three weeks.⟦0⟧ The results follow below.⟦1⟧",
      "Counted by the second team. [return to note reference 1 about the survey]",
      "Checked twice. ⟦0⟧",
    ],
  },
  {
    file: "manual.docx",
    folder: "spacing",
    kind: "docx",
    parts: WORD_PARTS,
    shape: docxText,
    sent: [
      "Pump manual",
      "Repairs",
      "Run the test command pump-check --all after each repair.",
      "Keep the spare valve dry and the main valve oiled.",
      "The seals were changed twice.⟦0⟧",
      "Only by the service team.",
    ],
  },
  {
    file: "manual.epub",
    folder: "spacing",
    kind: "epub",
    parts: EPUB_PARTS,
    shape: htmlSkeleton,
    sent: [
      "Pump manual",
      "Pump manual",
      "Pump manual",
      "Repairs",
      "Pump manual",
      "Repairs",
      "Title Page",
      "Pump manual",
      "Repairs",
      "Run the test command after each repair.",
      "Keep the spare valve dry and the main valve oiled.",
      "The seals were changed twice.⟦0⟧",
      "Only by the service team.⟦0⟧",
    ],
  },
  ...["cells.xlsx", "cells-inline.xlsx"].map((file): OfficeCase => ({
    file,
    folder: "spacing",
    kind: "xlsx",
    parts: CELL_PARTS,
    shape: (x) => skeleton(x, "t"),
    sent: ["padded text", "First line\nSecond line", "Keep the spare valve dry.", "Plain cell"],
  })),
];

// What an engine may answer that XML cannot hold, and what it may answer that looks like markup.
const HOSTILE = [
  "\u0000",
  "\u0001\u0008",
  "\u000B\u000C",
  "\u001F",
  "\uFFFE\uFFFF",
  "\uD800",
  "\uDFFF",
  "x\uDBFF",
  "<b>&amp;</b>",
  "]]>",
  "⟦7⟧",
  "😀 \uD83D\uDE00",
];
const hostile = () =>
  recordingTranslator((s) => {
    const bad = HOSTILE[s.length % HOSTILE.length]!;
    return `${bad}${s.slice(0, s.length >> 1)}${bad}${s.slice(s.length >> 1)}${bad}`;
  });

describe.each(OFFICE)("$file", (fixture) => {
  const { file, kind, parts, shape, sent } = fixture;
  const input = caseFixture(fixture);

  it("comes back byte for byte, compressed entries included, from an unchanged translation", async () => {
    const output = await translate(kind, input, identity());
    expect(directoryEntries(output)).toEqual(directoryEntries(input));
  });

  it("changes only the text of the parts it reads; other entries are copied as they were", async () => {
    const t = marking();
    const output = await translate(kind, input, t);
    expect(t.sent).toEqual(sent);

    const before = new Map(directoryEntries(input).map((e) => [e.name, e]));
    const read = new Map(zipEntries(input).map((e) => [e.name, decode(e)]));
    for (const entry of directoryEntries(output)) {
      if (!parts.test(entry.name)) {
        expect(entry, entry.name).toEqual(before.get(entry.name));
        continue;
      }
      const text = new TextDecoder().decode(
        zipEntries(output).find((e) => e.name === entry.name)!.data,
      );
      expect(shape(text), entry.name).toBe(shape(read.get(entry.name)!));
    }
  });

  it.runIf(tools.xmllint)("writes parts that parse, whatever the engine answers", async () => {
    const t = hostile();
    const output = await translate(kind, input, t);
    const written = zipEntries(output).filter((e) => parts.test(e.name));
    const texts = written.map(decode);
    expect(texts.join("")).toBe(stripNonXml(texts.join("")));
    const paths = writeFiles(
      scratch.dir,
      Object.fromEntries(written.map((e, k) => [`${file}-${k}.xml`, e.data])),
    );
    expect(await xmlErrors(paths)).toBe("");
  });
});

// Digests of every entry of a marked translation, pinned: the books whose text all stands in
// paragraphs, headings, list items and cells come out exactly so, to the byte.
describe.each([
  ["office", "sample.epub", "5f91fded0fc2560bed82127e"],
  ["office", "report.epub", "9d7944172b301f5f4f431857"],
  ["office", "book.epub", "0e8c60a15f3d00d007794613"],
  ["spacing", "manual.epub", "91030d68afea9837c5354bfa"],
])("%s/%s, a book of paragraphs", (folder, file, digest) => {
  it("gives the same marked translation, byte for byte", async () => {
    const output = await translate("epub", caseFixture({ file, folder }), marking());
    const hash = createHash("sha256");
    for (const entry of zipEntries(output)) hash.update(`${entry.name}\0`).update(entry.data);
    expect(hash.digest("hex").slice(0, 24)).toBe(digest);
  });
});

describe.runIf(tools.epubcheck)("e-books checked by epubcheck", () => {
  it.concurrent.each(OFFICE.filter((c) => c.kind === "epub"))(
    "$file: the translation raises nothing its source does not",
    async (fixture) => {
      const { file } = fixture;
      const input = caseFixture(fixture);
      const [source, translated] = writeFiles(scratch.dir, {
        [`source-${file}`]: input,
        [`translated-${file}`]: await translate("epub", input, marking()),
      });
      const [before, after] = await Promise.all([epubcheck(source!), epubcheck(translated!)]);
      expect(after.filter((message) => !before.includes(message))).toEqual([]);
    },
    180_000,
  );
});

describe("formulas.epub, MathML made from TeX formulas", () => {
  const input = officeFixture("formulas.epub");
  const CHAPTER = "EPUB/text/ch001.xhtml";
  const chapterOf = (bytes: Uint8Array) =>
    decode(zipEntries(bytes).find((e) => e.name === CHAPTER)!);
  const formulas = (html: string) => html.match(/<math[\s>][\s\S]*?<\/math>/g) ?? [];

  it("keeps every formula byte for byte and translates the prose around it", async () => {
    const before = chapterOf(input);
    const after = chapterOf(await translate("epub", input, marking()));
    expect(formulas(before)).toHaveLength(11);
    expect(formulas(after)).toEqual(formulas(before));
    // Without its formulas and marked translations, the body holds no letter.
    const body = after.slice(after.indexOf("<body"));
    const prose = body.replace(/<math[\s>][\s\S]*?<\/math>/g, "").replace(/<[^>]*>/g, "");
    expect(prose).toContain("«");
    expect(prose.replace(/«[^«»]*»/g, "")).not.toMatch(/\p{L}/u);
  });

  it.runIf(tools.pandoc)("reads back the same formulas and text through pandoc", async () => {
    const [source, translated] = writeFiles(scratch.dir, {
      "math-source.epub": input,
      "math-translated.epub": await translate("epub", input, innerMarking()),
    });
    const after = await pandocText(translated!, "epub");
    expect(after).toContain("«The area of a circle is");
    expect(unmark(after)).toBe(await pandocText(source!, "epub"));
  });
});

describe.runIf(tools.pandoc)("documents read back by pandoc", () => {
  it.each([
    ["report.docx", "docx"],
    ["book.docx", "docx"],
    ["book.epub", "epub"],
    ["guide.epub", "epub"],
  ] as const)("%s: the same text, marked", async (file, kind) => {
    const input = officeFixture(file);
    const [source, translated] = writeFiles(scratch.dir, {
      [`pandoc-source-${file}`]: input,
      [`pandoc-translated-${file}`]: await translate(kind, input, innerMarking()),
    });
    const after = await pandocText(translated!, kind);
    expect(after).toContain("«");
    expect(unmark(after)).toBe(await pandocText(source!, kind));
  });

  // A marker around each whole unit shows any space the translation carried again or lost: the
  // engine never reads the white space at a unit's ends, and where two runs meet their space
  // stays where it was.
  it.each([
    ["office", "book.docx", "docx"],
    ["office", "book.epub", "epub"],
    ["office", "guide.epub", "epub"],
    ["spacing", "manual.docx", "docx"],
    ["spacing", "manual.epub", "epub"],
  ] as const)(
    "%s/%s: every space next to notes and inline elements once",
    async (folder, file, kind) => {
      const [source, translated] = writeFiles(scratch.dir, {
        [`spaces-source-${file}`]: caseFixture({ file, folder }),
        [`spaces-translated-${file}`]: await translate(
          kind,
          caseFixture({ file, folder }),
          marking(),
        ),
      });
      const after = await pandocText(translated!, kind);
      expect(after).toContain("«");
      expect(unmark(after)).toBe(await pandocText(source!, kind));
    },
  );

  it("guide.epub: every text of the book is translated, each once, the text in divs too", async () => {
    const input = officeFixture("guide.epub");
    const [source, translated] = writeFiles(scratch.dir, {
      "every-source-guide.epub": input,
      "every-translated-guide.epub": await translate("epub", input, marking()),
    });
    const after = await pandocText(translated!, "epub");
    expect(unmark(after)).toBe(await pandocText(source!, "epub"));
    expect(after.replace(/«[^«»]*»/g, "")).not.toMatch(/\p{L}/u);
  });

  it("a Markdown file keeps its front matter: pandoc still reads the title", async () => {
    const input = fixtureBytes("fixtures/sources/book.md");
    const t = marking();
    const [translated] = writeFiles(scratch.dir, {
      "front-matter.md": await translate("md", input, t),
    });
    expect(t.sent.join("\n")).not.toMatch(/title|lang:/);
    const doc = (await pandocJson(translated!, "markdown")) as {
      meta: { title: { c: { c?: string }[] } };
    };
    expect(doc.meta.title.c.map((part) => part.c ?? " ").join("")).toBe("Field notes");
  });
});

describe.runIf(tools.libreoffice)("documents read back by LibreOffice", () => {
  it("reads the translated DOCX and RTF files as the same text, marked", async () => {
    const files: [string, DocExtension, Uint8Array][] = [
      ["report.docx", "docx", officeFixture("report.docx")],
      ["book.docx", "docx", officeFixture("book.docx")],
      ["report.rtf", "rtf", officeFixture("report.rtf")],
    ];
    const written: Record<string, Uint8Array> = {};
    for (const [name, kind, input] of files) {
      written[`lo-source-${name}`] = input;
      written[`lo-translated-${name}`] = await translate(kind, input, innerMarking());
    }
    const texts = await libreofficeText(writeFiles(scratch.dir, written), scratch.dir);
    for (const [name] of files) {
      const after = texts.get(`lo-translated-${name}`)!;
      expect(after, name).toContain("«");
      expect(unmark(after), name).toBe(texts.get(`lo-source-${name}`));
    }
  }, 180_000);
});

describe.runIf(tools.libreofficeCalc)("workbooks read back by LibreOffice", () => {
  it("reads every cell of the translated workbooks as before, marked, spaces and lines kept", async () => {
    const files = ["cells.xlsx", "cells-inline.xlsx"];
    const written: Record<string, Uint8Array> = {};
    for (const file of files) {
      const input = caseFixture({ file, folder: "spacing" });
      written[`calc-source-${file}`] = input;
      written[`calc-translated-${file}`] = await translate("xlsx", input, marking());
    }
    const csv = await libreofficeText(writeFiles(scratch.dir, written), scratch.dir, "csv");
    for (const file of files) {
      const before = csv.get(`calc-source-${file}`)!;
      const after = csv.get(`calc-translated-${file}`)!;
      expect(before, file).toContain('"First line\nSecond line"');
      expect(after, file).toContain("  «padded text»  ");
      expect(unmark(after), file).toBe(before);
    }
  }, 180_000);
});

describe.each([
  ["run-on.srt", ["Hello there", "Good night, my friend", "See you soon", "The end"]],
  ["run-on.vtt", ["Hello there", "Good night", "See you soon"]],
] as const)("%s, cues without a blank line before them", (file, cues) => {
  const input = fixtureBytes(`fixtures/subtitles/${file}`);
  const kind = file.endsWith(".srt") ? "srt" : "vtt";

  it("sends each cue on its own", async () => {
    const t = marking();
    await translate(kind, input, t);
    expect(t.sent).toEqual(cues);
  });

  it("comes back byte for byte from an unchanged translation", async () => {
    expect(await translate(kind, input, identity())).toEqual(input);
  });
});

describe.runIf(tools.ffmpeg)("subtitles read back by ffmpeg", () => {
  /** Cues of an SRT text as ffmpeg writes it: timing and text lines, numbers left out. */
  const cues = (srt: string) =>
    srt
      .replace(/\r\n/g, "\n")
      .trim()
      .split(/\n\n+/)
      .map((block) => block.split("\n").slice(1));

  // A cue that follows the text before it without a blank line is a cue of its own; a lone CR
  // ends a line as LF and CR LF do.
  it.each([
    ["run-on.srt", ["Hello there", "Good night, my friend", "See you soon", "The end"]],
    ["cr.srt", ["Welcome to the valley.", "Where did you put the keys?", "Over there."]],
  ])("%s: every cue of the translation is read, marked, at its own times", async (file, sent) => {
    const input = fixtureBytes(`fixtures/subtitles/${file}`);
    const t = marking();
    const [source, translated] = writeFiles(scratch.dir, {
      [`source-${file}`]: input,
      [`translated-${file}`]: await translate("srt", input, t),
    });
    expect(t.sent).toEqual(sent);
    const before = cues(await ffmpegCues(source!));
    const after = cues(await ffmpegCues(translated!));
    expect(before).toHaveLength(sent.length);
    expect(after.map((c) => c[0])).toEqual(before.map((c) => c[0]));
    const texts = after.map((c) => c.slice(1).join(" "));
    expect(texts.every((text) => /«.+»/.test(text))).toBe(true);
    expect(texts.map(unmark)).toEqual(before.map((c) => c.slice(1).join(" ")));
  });
});

// The schema's order around the right-to-left marks: what must come before w:bidi in paragraph
// properties and before w:rtl in run properties. A strict reader refuses anything else.
const BEFORE_BIDI =
  "w:pStyle w:keepNext w:keepLines w:pageBreakBefore w:framePr w:widowControl w:numPr w:suppressLineNumbers w:pBdr w:shd w:tabs w:suppressAutoHyphens w:kinsoku w:wordWrap w:overflowPunct w:topLinePunct w:autoSpaceDE w:autoSpaceDN".split(
    " ",
  );
const BEFORE_RTL =
  "w:rStyle w:rFonts w:b w:bCs w:i w:iCs w:caps w:smallCaps w:strike w:dstrike w:outline w:shadow w:emboss w:imprint w:noProof w:snapToGrid w:vanish w:webHidden w:color w:spacing w:w w:kern w:position w:sz w:szCs w:highlight w:u w:effect w:bdr w:shd w:fitText w:vertAlign".split(
    " ",
  );

/** Marks that stand on the wrong side of a sibling, as "mark after sibling" texts. */
function misplacedMarks(xml: string, properties: string, mark: string, before: string[]): string[] {
  const out: string[] = [];
  const blocks =
    xml.match(
      new RegExp(`<${properties}>(?:(?!</${properties}>)[\\s\\S])*</${properties}>`, "g"),
    ) ?? [];
  for (const block of blocks) {
    // Direct children only.
    const names: string[] = [];
    let depth = 0;
    for (const m of block.slice(properties.length + 2).matchAll(/<(\/?)([\w:]+)[^>]*?(\/?)>/g)) {
      if (m[1]) depth--;
      else {
        if (depth === 0) names.push(m[2]!);
        if (!m[3]) depth++;
      }
    }
    const at = names.indexOf(mark);
    if (at < 0) continue;
    names.forEach((name, k) => {
      if (before.includes(name) !== k < at && name !== mark)
        out.push(`${mark} ${k < at ? "after" : "before"} ${name}`);
    });
  }
  return out;
}

describe.each(["report.docx", "book.docx"])("%s translated into Arabic", (file) => {
  it("puts its right-to-left marks where the schema does", async () => {
    const arabic = recordingTranslator((s) => s.replace(/[A-Za-z]+/g, "نص"));
    const output = await translate("docx", officeFixture(file), arabic);
    const document = decode(zipEntries(output).find((e) => e.name === "word/document.xml")!);
    expect(document).toContain("<w:bidi/>");
    expect(document).toContain("<w:rtl/>");
    expect(misplacedMarks(document, "w:pPr", "w:bidi", BEFORE_BIDI)).toEqual([]);
    expect(misplacedMarks(document, "w:rPr", "w:rtl", BEFORE_RTL)).toEqual([]);
  });
});

describe("report.rtf", () => {
  const input = officeFixture("report.rtf");

  it("translates the note, the text box and the comment, and keeps its no-break space", async () => {
    const t = marking();
    const out = latin1(await translate("rtf", input, t));
    expect(t.sent).toEqual(
      expect.arrayContaining(["Counted by the second team.", "Boxed remark", "Check this figure"]),
    );
    expect(t.sent).not.toContain("Reviewer");
    expect(t.sent.join("")).not.toMatch(/Box1|wzName/);
    expect(out).toContain("Price before tax: 12\\~\\u8364?, a no-break space");
  });

  it("comes back byte for byte from an unchanged translation", async () => {
    expect(await translate("rtf", input, identity())).toEqual(input);
  });
});

describe("messages.xlf, made from a PO catalogue", () => {
  const input = fixtureBytes("fixtures/xliff/messages.xlf");

  it("never sends the catalogue's header", async () => {
    const t = marking();
    await translate("xlf", input, t);
    expect(t.sent).toEqual(["Open the survey", "%d answer saved", "%d answers saved", "Quit"]);
  });

  it.runIf(tools.xmllint)("stays well-formed XML whatever the engine answers", async () => {
    const [translated] = writeFiles(scratch.dir, {
      "hostile.xlf": await translate("xlf", input, hostile()),
    });
    expect(await xmlErrors([translated!])).toBe("");
  });

  it.runIf(tools.xliff2po)("converts back to a catalogue with its header intact", async () => {
    const [source, translated] = writeFiles(scratch.dir, {
      "po-source.xlf": input,
      "po-translated.xlf": await translate("xlf", input, marking()),
    });
    const before = await xliffToPo(source!, scratch.dir);
    const after = await xliffToPo(translated!, scratch.dir);
    const header = (po: string) => po.slice(0, po.indexOf("\n\n"));
    expect(header(after)).toBe(header(before));
    expect(after).toContain('"Plural-Forms: nplurals=2; plural=(n > 1);\\n"');
    expect(after).toContain('msgstr "«Open the survey»"');
  });
});
