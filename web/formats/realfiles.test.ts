// Files written by an office suite and an e-book exporter: translating with a
// marking translator changes exactly the text nodes and nothing else.
import { describe, expect, it } from "vitest";
import { unpackContainer, type ContainerEntry } from "./container";
import { translateDocx } from "./docx";
import { translateEpub } from "./epub";
import { translatePptx } from "./pptx";
import { translateXlsx } from "./xlsx";
import { officeFixture as fixture } from "../../tests/support/web/fixtures";
import { marking } from "../../tests/support/web/translators";

const decode = (e: ContainerEntry): string => new TextDecoder().decode(e.data);

/** Markup with every text node's content replaced by "#" and added space attributes removed. */
const skeleton = (xml: string, tag: string): string =>
  xml.replace(
    new RegExp(`(<${tag}(?=[\\s>])[^>]*?)(?: xml:space="preserve")?>[^<]*</${tag}>`, "g"),
    `$1>#</${tag}>`,
  );

const htmlSkeleton = (html: string): string => html.replace(/>[^<]+</g, ">#<");

interface Case {
  file: string;
  translate: (bytes: Uint8Array, t: ReturnType<typeof marking>) => Promise<Uint8Array>;
  changed: Record<string, (xml: string) => string>;
  sent: string[];
}

const cases: Case[] = [
  {
    file: "sample.docx",
    translate: translateDocx,
    changed: {
      "word/document.xml": (x) => skeleton(x, "w:t"),
      "word/header1.xml": (x) => skeleton(x, "w:t"),
      "word/footer1.xml": (x) => skeleton(x, "w:t"),
      "word/footnotes.xml": (x) => skeleton(x, "w:t"),
    },
    sent: [
      "Quarterly report",
      "The team shipped three releases & fixed many bugs.",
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
    file: "sample.pptx",
    translate: translatePptx,
    changed: {
      "ppt/slides/slide1.xml": (x) => skeleton(x, "a:t"),
      "ppt/slides/slide2.xml": (x) => skeleton(x, "a:t"),
      "ppt/notesSlides/notesSlide1.xml": (x) => skeleton(x, "a:t"),
    },
    sent: ["Speak slowly here.", "Welcome to the launch", "Our new product is fast.", "Thank you"],
  },
  {
    file: "sample.xlsx",
    translate: translateXlsx,
    changed: { "xl/sharedStrings.xml": (x) => skeleton(x, "t") },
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
    translate: translateEpub,
    changed: {
      "OEBPS/sections/section0001.xhtml": htmlSkeleton,
      "OEBPS/toc.xhtml": htmlSkeleton,
      "OEBPS/content.opf": (x) => skeleton(x, "dc:title"),
      "OEBPS/toc.ncx": (x) => skeleton(x, "text"),
    },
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
];

describe.each(cases)("$file", ({ file, translate, changed, sent }) => {
  it("changes exactly the text nodes", async () => {
    const input = fixture(file);
    const t = marking();
    const before = unpackContainer(input);
    const after = unpackContainer(await translate(input, t));
    expect(t.sent).toEqual(sent);

    expect(after.map((e) => e.name)).toEqual(before.map((e) => e.name));
    before.forEach((entry, i) => {
      const out = after[i]!;
      const normalise = changed[entry.name];
      if (!normalise) {
        expect(out.data, entry.name).toEqual(entry.data);
        return;
      }
      expect(normalise(decode(out)), entry.name).toBe(normalise(decode(entry)));
    });
    // Every sent string came back marked somewhere in the changed entries.
    const all = after
      .filter((e) => changed[e.name])
      .map(decode)
      .join("");
    expect(all.match(/«/g)?.length ?? 0).toBeGreaterThanOrEqual(t.sent.length);
  });
});
