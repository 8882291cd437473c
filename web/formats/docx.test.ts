import { describe, expect, it } from "vitest";
import { unpackContainer } from "./container";
import { markParagraphRtl, translateDocx } from "./docx";
import { makeZip, noise, type FixtureEntry } from "../../tests/support/web/zip";
import { byTable, marking, recordingTranslator } from "../../tests/support/web/translators";

const W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"';
const doc = (body: string): string =>
  `<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<w:document ${W}><w:body>${body}<w:sectPr/></w:body></w:document>`;
const para = (...runs: string[]): string =>
  `<w:p>${runs.map((r) => `<w:r><w:t>${r}</w:t></w:r>`).join("")}</w:p>`;

const image = noise(2048);

function docx(document: string, extra: FixtureEntry[] = []): Uint8Array {
  return makeZip([
    ["[Content_Types].xml", '<?xml version="1.0"?><Types/>'],
    ["_rels/.rels", "<Relationships/>"],
    ["word/document.xml", document],
    ["word/styles.xml", `<w:styles ${W}><w:t>Style text</w:t></w:styles>`],
    ["word/media/image1.png", image],
    ...extra,
  ]);
}

const text = (entries: ReturnType<typeof unpackContainer>, name: string): string =>
  new TextDecoder().decode(entries.find((e) => e.name === name)!.data);

describe("translateDocx", () => {
  it("translates body, numbered headers, footers and notes and leaves every other entry as it was", async () => {
    const input = docx(doc(para("Hello")), [
      ["word/header2.xml", `<w:hdr ${W}>${para("Head")}</w:hdr>`],
      ["word/footer.xml", `<w:ftr ${W}>${para("Foot")}</w:ftr>`],
      ["word/footnotes.xml", `<w:footnotes ${W}>${para("Note")}</w:footnotes>`],
      ["word/comments.xml", `<w:comments ${W}>${para("Comment")}</w:comments>`],
      ["10", "integer-like name"],
    ]);
    const t = marking();
    const out = unpackContainer(await translateDocx(input, t));
    const before = unpackContainer(input);

    expect(out.map((e) => e.name)).toEqual(before.map((e) => e.name));
    expect(t.sent).toEqual(["Hello", "Head", "Foot", "Note"]);
    for (const [i, entry] of before.entries()) {
      if (/document|header2|footer|footnotes/.test(entry.name)) continue;
      expect(out[i]!.data, entry.name).toEqual(entry.data);
    }
    expect(text(out, "word/document.xml")).toBe(
      doc('<w:p><w:r><w:t xml:space="preserve">«Hello»</w:t></w:r></w:p>'),
    );
    expect(text(out, "word/header2.xml")).toContain("«Head»");
  });

  it("repacks a document without text with identical entries", async () => {
    const input = docx(doc('<w:p w:rsidR="00AB"/><w:p><w:r><w:t>  </w:t><w:tab/></w:r></w:p>'));
    const t = marking();
    const out = unpackContainer(await translateDocx(input, t));
    expect(t.sent).toEqual([]);
    expect(out.map((e) => [e.name, e.data])).toEqual(
      unpackContainer(input).map((e) => [e.name, e.data]),
    );
  });

  it("pours the translation back into the same runs", async () => {
    const input = docx(
      doc(
        '<w:p><w:r><w:rPr><w:b/></w:rPr><w:t xml:space="preserve">Hello </w:t></w:r>' +
          '<w:r><w:t>wor</w:t></w:r><w:r><w:t w:id="1">ld</w:t></w:r></w:p>',
      ),
    );
    const t = byTable({ "Hello world": "Bonjour le monde" });
    const out = text(unpackContainer(await translateDocx(input, t)), "word/document.xml");
    expect(out).toBe(
      doc(
        '<w:p><w:r><w:rPr><w:b/></w:rPr><w:t xml:space="preserve">Bonjour le </w:t></w:r>' +
          '<w:r><w:t xml:space="preserve">mo</w:t></w:r><w:r><w:t w:id="1" xml:space="preserve">nde</w:t></w:r></w:p>',
      ),
    );
  });

  it("matches whole tag names and never opens self-closing paragraphs", async () => {
    const body =
      '<w:p w:rsidR="00AB"/>' +
      '<w:p><w:pPr><w:pStyle w:val="T"/></w:pPr><w:r><w:rPr><w:rFonts w:ascii="X"/></w:rPr><w:t>One</w:t><w:tab/><w:t>two</w:t><w:br/><w:t/></w:r></w:p>' +
      '<w:tbl><w:tblPr/><w:tr><w:tc><w:tcPr/><w:p w:rsidR="1"/><w:p><w:r><w:t>Cell</w:t></w:r></w:p></w:tc></w:tr></w:tbl>' +
      '<w:p w:rsidR="00CD"/>' +
      para("Last");
    const t = marking();
    const out = text(unpackContainer(await translateDocx(docx(doc(body)), t)), "word/document.xml");
    expect(t.sent).toEqual(["Onetwo", "Cell", "Last"]);
    expect(out).toContain(
      '<w:t xml:space="preserve">«One</w:t><w:tab/><w:t xml:space="preserve">two»</w:t><w:br/><w:t/>',
    );
    expect(out.match(/<w:p w:rsidR="[^"]*"\/>/g)).toEqual([
      '<w:p w:rsidR="00AB"/>',
      '<w:p w:rsidR="1"/>',
      '<w:p w:rsidR="00CD"/>',
    ]);
    expect(out).toContain('<w:t xml:space="preserve">«Last»</w:t>');
  });

  it("decodes entities for the engine, escapes the answer and keeps invalid references as text", async () => {
    const t = recordingTranslator((s) => s.toUpperCase());
    const input = docx(doc(para("Fish &amp; chips &lt;3 &#x110000; &#233;")));
    const out = text(unpackContainer(await translateDocx(input, t)), "word/document.xml");
    expect(t.sent).toEqual(["Fish & chips <3 &#x110000; \u00E9"]);
    expect(out).toContain(">FISH &amp; CHIPS &lt;3 &amp;#X110000; \u00C9</w:t>");
  });

  describe("text boxes", () => {
    const box = (inner: string) =>
      `<w:r><w:drawing><wps:txbx><w:txbxContent><w:p w:rsidR="00EE"/>${inner}</w:txbxContent></wps:txbx></w:drawing></w:r>`;
    const long =
      "This is a long outer paragraph whose translation is much shorter than it. ".repeat(3);

    it("translates a nested paragraph on its own and keeps it inside the shrunk outer one", async () => {
      const body = `<w:p><w:r><w:t>${long}</w:t></w:r>${box(para("Inside"))}<w:r><w:t>after</w:t></w:r></w:p>`;
      const t = recordingTranslator((s) => (s === "Inside" ? "Dedans" : "Court"));
      const out = text(
        unpackContainer(await translateDocx(docx(doc(body)), t)),
        "word/document.xml",
      );
      expect(t.sent).toEqual([`${long}after`, "Inside"]);
      const dedans = '<w:p><w:r><w:t xml:space="preserve">Dedans</w:t></w:r></w:p>';
      expect(out).toBe(
        doc(
          `<w:p><w:r><w:t xml:space="preserve">Court</w:t></w:r>${box(dedans)}<w:r><w:t xml:space="preserve"></w:t></w:r></w:p>`,
        ),
      );
    });

    it("puts two identical boxes back each at its own place", async () => {
      const body = `<w:p><w:r><w:t xml:space="preserve">Alpha beta </w:t></w:r>${box(para("Same"))}<w:r><w:t>gamma delta</w:t></w:r>${box(para("Same"))}</w:p>`;
      const upper = recordingTranslator((s) => s.toUpperCase());
      const out = text(
        unpackContainer(await translateDocx(docx(doc(body)), upper)),
        "word/document.xml",
      );
      const boxed = box('<w:p><w:r><w:t xml:space="preserve">SAME</w:t></w:r></w:p>');
      expect(out).toBe(
        doc(
          `<w:p><w:r><w:t xml:space="preserve">ALPHA BETA </w:t></w:r>${boxed}<w:r><w:t xml:space="preserve">GAMMA DELTA</w:t></w:r>${boxed}</w:p>`,
        ),
      );
    });

    it("marks direction per paragraph: an Arabic box in an English paragraph", async () => {
      const body = `<w:p><w:r><w:t>Outer text</w:t></w:r>${box(para("Inner"))}</w:p>`;
      const t = recordingTranslator((s) => (s === "Inner" ? "نص داخلي" : "Texte extérieur"));
      const out = text(
        unpackContainer(await translateDocx(docx(doc(body)), t)),
        "word/document.xml",
      );
      expect(out).toContain(
        '<w:p><w:pPr><w:bidi/></w:pPr><w:r><w:rPr><w:rtl/></w:rPr><w:t xml:space="preserve">نص داخلي</w:t></w:r></w:p>',
      );
      expect(out.match(/w:bidi|w:rtl/g)).toHaveLength(2);
    });
  });

  it("survives malformed markup: stray closing tags and a paragraph left open", async () => {
    const xml =
      "<w:body></w:p><w:p><w:r><w:t>First</w:t></w:r></w:p></w:p><w:p><w:r><w:t>Open</w:t></w:r>";
    const t = marking();
    const out = text(unpackContainer(await translateDocx(docx(xml), t)), "word/document.xml");
    expect(t.sent).toEqual(["First", "Open"]);
    expect(out).toBe(
      '<w:body></w:p><w:p><w:r><w:t xml:space="preserve">«First»</w:t></w:r></w:p></w:p><w:p><w:r><w:t xml:space="preserve">«Open»</w:t></w:r>',
    );
  });

  it("passes translator failures through and rejects what is not a zip", async () => {
    const failing = { translate: () => Promise.reject(new Error("engine down")) };
    await expect(translateDocx(docx(doc(para("Hi"))), failing)).rejects.toThrow("engine down");
    await expect(translateDocx(new TextEncoder().encode("not a zip"), marking())).rejects.toThrow();
  });
});

describe("markParagraphRtl", () => {
  it.each([
    [
      "no properties",
      "<w:p><w:r><w:t>x</w:t></w:r></w:p>",
      "<w:p><w:pPr><w:bidi/></w:pPr><w:r><w:rPr><w:rtl/></w:rPr><w:t>x</w:t></w:r></w:p>",
    ],
    [
      "after a self-closing style",
      '<w:p w:rsidR="1"><w:pPr><w:pStyle w:val="H1"/><w:jc w:val="left"/></w:pPr><w:r><w:rPr/><w:t>x</w:t></w:r></w:p>',
      '<w:p w:rsidR="1"><w:pPr><w:pStyle w:val="H1"/><w:bidi/><w:jc w:val="left"/></w:pPr><w:r><w:rPr><w:rtl/></w:rPr><w:t>x</w:t></w:r></w:p>',
    ],
    [
      "at the start of properties without a style",
      "<w:p><w:pPr><w:jc/></w:pPr><w:r><w:rPr><w:b/></w:rPr><w:t>x</w:t></w:r></w:p>",
      "<w:p><w:pPr><w:bidi/><w:jc/></w:pPr><w:r><w:rPr><w:b/><w:rtl/></w:rPr><w:t>x</w:t></w:r></w:p>",
    ],
    [
      "inside empty self-closing properties",
      "<w:p><w:pPr/><w:r><w:t>x</w:t></w:r></w:p>",
      "<w:p><w:pPr><w:bidi/></w:pPr><w:r><w:rPr><w:rtl/></w:rPr><w:t>x</w:t></w:r></w:p>",
    ],
    [
      "bidi already there: only the runs; marked runs and runs without text stay",
      '<w:p><w:pPr><w:bidi/></w:pPr><w:r><w:rPr><w:rtl/></w:rPr><w:t>a</w:t></w:r><w:r><w:tab/></w:r><w:r w:rsidR="2"><w:t>b</w:t></w:r></w:p>',
      '<w:p><w:pPr><w:bidi/></w:pPr><w:r><w:rPr><w:rtl/></w:rPr><w:t>a</w:t></w:r><w:r><w:tab/></w:r><w:r w:rsidR="2"><w:rPr><w:rtl/></w:rPr><w:t>b</w:t></w:r></w:p>',
    ],
    [
      "explicit left-to-right marks are switched",
      '<w:p><w:pPr><w:bidi w:val="0"/></w:pPr><w:r><w:rPr><w:rtl w:val="false"/></w:rPr><w:t>x</w:t></w:r></w:p>',
      "<w:p><w:pPr><w:bidi/></w:pPr><w:r><w:rPr><w:rtl/></w:rPr><w:t>x</w:t></w:r></w:p>",
    ],
    [
      "an unclosed paragraph",
      "<w:p><w:r><w:t>x</w:t></w:r>",
      "<w:p><w:pPr><w:bidi/></w:pPr><w:r><w:rPr><w:rtl/></w:rPr><w:t>x</w:t></w:r>",
    ],
  ])("%s", (_, input, expected) => {
    expect(markParagraphRtl(input)).toBe(expected);
  });

  it("adds the marks when a paragraph is translated into Arabic", async () => {
    const input = docx(
      doc('<w:p><w:pPr><w:pStyle w:val="T"/></w:pPr><w:r><w:t>Hello</w:t></w:r></w:p>'),
    );
    const out = text(
      unpackContainer(
        await translateDocx(
          input,
          recordingTranslator(() => "مرحبا"),
        ),
      ),
      "word/document.xml",
    );
    expect(out).toBe(
      doc(
        '<w:p><w:pPr><w:pStyle w:val="T"/><w:bidi/></w:pPr><w:r><w:rPr><w:rtl/></w:rPr><w:t xml:space="preserve">مرحبا</w:t></w:r></w:p>',
      ),
    );
  });
});
