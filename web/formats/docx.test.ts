import { describe, expect, it } from "vitest";

import { markParagraphRtl, translateDocx } from "./docx";
import {
  directoryEntries,
  makeZip,
  noise,
  type FixtureEntry,
  zipEntries,
  type ReadEntry,
} from "../../tests/support/web/zip";
import {
  byTable,
  identity,
  marking,
  recordingTranslator,
} from "../../tests/support/web/translators";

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

const text = (entries: ReadEntry[], name: string): string =>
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
    const out = zipEntries(await translateDocx(input, t));
    const before = zipEntries(input);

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
    const out = zipEntries(await translateDocx(input, t));
    expect(t.sent).toEqual([]);
    expect(out.map((e) => [e.name, e.data])).toEqual(
      zipEntries(input).map((e) => [e.name, e.data]),
    );
  });

  it("copies a part whose paragraphs all come back unchanged in its compressed form", async () => {
    // Escapes our writer would spell otherwise: an untouched part must not be written again.
    const header = `<w:hdr ${W}>${para("Fish &#38; chips", "&quot;x&quot;")}</w:hdr>`;
    const input = docx(doc(para("Hello")), [["word/header1.xml", header]]);
    const output = await translateDocx(input, byTable({ 'Fish & chips"x"': 'Fish & chips"x"' }));
    const before = new Map(directoryEntries(input).map((e) => [e.name, e]));
    for (const entry of directoryEntries(output)) {
      if (entry.name === "word/document.xml")
        expect(entry.crc).not.toBe(before.get(entry.name)!.crc);
      else expect(entry, entry.name).toEqual(before.get(entry.name));
    }
    expect(text(zipEntries(output), "word/document.xml")).toContain("«Hello»");
  });

  it("pours the translation back into the same runs", async () => {
    const input = docx(
      doc(
        '<w:p><w:r><w:rPr><w:b/></w:rPr><w:t xml:space="preserve">Hello </w:t></w:r>' +
          '<w:r><w:t>wor</w:t></w:r><w:r><w:t w:id="1">ld</w:t></w:r></w:p>',
      ),
    );
    const t = byTable({ "Hello world": "Bonjour le monde" });
    const out = text(zipEntries(await translateDocx(input, t)), "word/document.xml");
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
    const out = text(zipEntries(await translateDocx(docx(doc(body)), t)), "word/document.xml");
    expect(t.sent).toEqual(["One\ttwo", "Cell", "Last"]);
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

  it("reads quoted '>' in the attributes of a paragraph's tags and names only whole ones", async () => {
    const body =
      `<w:p><w:pPr a="x>y"><w:tabs><w:tab w:val="left"/></w:tabs></w:pPr><w:r><w:t w:x="a>b">One</w:t>` +
      `<w:tabx/><w:tab w:y='/>'/><w:brk/><w:t\txml:space="preserve">two</w:t ></w:r></w:p>`;
    const t = marking();
    const out = text(zipEntries(await translateDocx(docx(doc(body)), t)), "word/document.xml");
    expect(t.sent).toEqual(["One\ttwo"]);
    expect(out).toContain(
      `<w:t w:x="a>b" xml:space="preserve">«One</w:t><w:tabx/><w:tab w:y='/>'/><w:brk/><w:t\txml:space="preserve">two»</w:t></w:r>`,
    );
  });

  describe("breaks, tabs and note references", () => {
    const body =
      '<w:p><w:pPr><w:tabs><w:tab w:val="left" w:pos="1440"/></w:tabs></w:pPr>' +
      "<w:r><w:t>Name:</w:t><w:tab/><w:t>Ada Lovelace</w:t></w:r></w:p>" +
      "<w:p><w:r><w:t>First line of the address</w:t><w:br/><w:t>second line</w:t></w:r></w:p>" +
      '<w:p><w:r><w:t>Three weeks.</w:t></w:r><w:r><w:rPr><w:rStyle w:val="FootnoteReference"/></w:rPr><w:footnoteReference w:id="2"/></w:r><w:r><w:t xml:space="preserve"> The results follow.</w:t></w:r></w:p>';

    it("sends a break as a line break, a tab as a tab and a note reference as a code", async () => {
      const t = marking();
      await translateDocx(docx(doc(body)), t);
      // The tab stop in the paragraph properties is no tab of the text.
      expect(t.sent).toEqual([
        "Name:\tAda Lovelace",
        "First line of the address\nsecond line",
        "Three weeks.⟦0⟧ The results follow.",
      ]);
    });

    it("puts the text back on each side of them as the translation has it", async () => {
      const t = byTable({
        "Name:\tAda Lovelace": "Nom :\tAda Lovelace",
        "First line of the address\nsecond line": "Première ligne de l’adresse\ndeuxième ligne",
        "Three weeks.⟦0⟧ The results follow.": "Trois semaines.⟦0⟧ Les résultats suivent.",
      });
      const out = text(zipEntries(await translateDocx(docx(doc(body)), t)), "word/document.xml");
      expect(out).toBe(
        doc(
          '<w:p><w:pPr><w:tabs><w:tab w:val="left" w:pos="1440"/></w:tabs></w:pPr>' +
            '<w:r><w:t xml:space="preserve">Nom :</w:t><w:tab/><w:t>Ada Lovelace</w:t></w:r></w:p>' +
            '<w:p><w:r><w:t xml:space="preserve">Première ligne de l’adresse</w:t><w:br/><w:t xml:space="preserve">deuxième ligne</w:t></w:r></w:p>' +
            '<w:p><w:r><w:t xml:space="preserve">Trois semaines.</w:t></w:r><w:r><w:rPr><w:rStyle w:val="FootnoteReference"/></w:rPr><w:footnoteReference w:id="2"/></w:r><w:r><w:t xml:space="preserve"> Les résultats suivent.</w:t></w:r></w:p>',
        ),
      );
    });

    it("gives every entry back byte for byte for an unchanged translation, breaks and all", async () => {
      const input = docx(doc(body + para("Fish &amp; chips &#233;")));
      const before = zipEntries(input);
      const after = zipEntries(await translateDocx(input, identity()));
      expect(after).toEqual(before);
    });
  });

  // Shapes of note and code runs as document converters write them.
  it.each([
    [
      "a space in a run of its own after the note mark",
      '<w:r><w:footnoteRef/></w:r><w:r><w:t xml:space="preserve"> </w:t></w:r><w:r><w:t>Counted by the team.</w:t></w:r>',
      "Counted by the team.",
      '<w:r><w:footnoteRef/></w:r><w:r><w:t xml:space="preserve"> </w:t></w:r><w:r><w:t xml:space="preserve">«Counted by the team.»</w:t></w:r>',
    ],
    [
      "a text run that starts with a space",
      '<w:r><w:footnoteRef/></w:r><w:r><w:t xml:space="preserve"> Counted by the team.</w:t></w:r>',
      "Counted by the team.",
      '<w:r><w:footnoteRef/></w:r><w:r><w:t xml:space="preserve"> «Counted by the team.»</w:t></w:r>',
    ],
    [
      "spaces on both sides of a code run",
      '<w:r><w:t xml:space="preserve">Run the test command </w:t></w:r><w:r><w:rPr><w:rStyle w:val="VerbatimChar"/></w:rPr><w:t>pump-check --all</w:t></w:r><w:r><w:t xml:space="preserve"> after each repair.</w:t></w:r>',
      "Run the test command pump-check --all after each repair.",
      '<w:r><w:t xml:space="preserve">«Run the test command </w:t></w:r><w:r><w:rPr><w:rStyle w:val="VerbatimChar"/></w:rPr><w:t xml:space="preserve">pump-check --all</w:t></w:r><w:r><w:t xml:space="preserve"> after each repair.»</w:t></w:r>',
    ],
  ])("white space at run edges comes back once: %s", async (_, runs, sent, expected) => {
    const t = marking();
    const out = text(
      zipEntries(await translateDocx(docx(doc(`<w:p>${runs}</w:p>`)), t)),
      "word/document.xml",
    );
    expect(t.sent).toEqual([sent]);
    expect(out).toBe(doc(`<w:p>${expected}</w:p>`));
  });

  it("decodes entities for the engine, escapes the answer and keeps invalid references as text", async () => {
    const t = recordingTranslator((s) => s.toUpperCase());
    const input = docx(doc(para("Fish &amp; chips &lt;3 &#x110000; &#233;")));
    const out = text(zipEntries(await translateDocx(input, t)), "word/document.xml");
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
      const out = text(zipEntries(await translateDocx(docx(doc(body)), t)), "word/document.xml");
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
        zipEntries(await translateDocx(docx(doc(body)), upper)),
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
      const out = text(zipEntries(await translateDocx(docx(doc(body)), t)), "word/document.xml");
      expect(out).toContain(
        '<w:p><w:pPr><w:bidi/></w:pPr><w:r><w:rPr><w:rtl/></w:rPr><w:t xml:space="preserve">نص داخلي</w:t></w:r></w:p>',
      );
      expect(out.match(/w:bidi|w:rtl/g)).toHaveLength(2);
    });
  });

  describe("content controls inside a paragraph", () => {
    const control = (runs: string) =>
      `<w:sdt><w:sdtPr><w:alias w:val="Company"/><w:text/></w:sdtPr><w:sdtContent>${runs}</w:sdtContent></w:sdt>`;
    const run = (t: string) => `<w:r><w:t xml:space="preserve">${t}</w:t></w:r>`;
    const rtlRun = (t: string) =>
      `<w:r><w:rPr><w:rtl/></w:rPr><w:t xml:space="preserve">${t}</w:t></w:r>`;
    const ARABIC: Record<string, string> = {
      "Written for ⟦0⟧ this year.": "كتب لـ ⟦0⟧ هذا العام.",
      "The Board": "المجلس",
    };
    // The paragraph takes its mark when what it says now, its controls' text included, reads
    // right-to-left; a control's runs take theirs by the control's own text.
    it.each<[string, string, string[], string]>([
      [
        "both",
        `<w:p>${run("Written for ")}${control(run("The Board"))}${run(" this year.")}</w:p>`,
        ["Written for ⟦0⟧ this year.", "The Board"],
        `<w:p><w:pPr><w:bidi/></w:pPr>${rtlRun("كتب لـ ")}${control(rtlRun("المجلس"))}${rtlRun(" هذا العام.")}</w:p>`,
      ],
      [
        "the control alone, standing alone in its paragraph",
        `<w:p>${control(run("The Board"))}</w:p>`,
        ["The Board"],
        `<w:p><w:pPr><w:bidi/></w:pPr>${control(rtlRun("المجلس"))}</w:p>`,
      ],
      [
        "the control alone, in words that stay as they were",
        `<w:p>${run("Written for ")}${control(run("The Board"))}${run(" this year.")}</w:p>`,
        ["Written for ⟦0⟧ this year.", "The Board"],
        `<w:p>${run("Written for ")}${control(rtlRun("المجلس"))}${run(" this year.")}</w:p>`,
      ],
    ])("marks direction when %s turn right-to-left", async (name, body, sent, expected) => {
      const keepAround = name.endsWith("as they were");
      const t = recordingTranslator((s) => (keepAround && s !== "The Board" ? s : ARABIC[s]!));
      const out = text(zipEntries(await translateDocx(docx(doc(body)), t)), "word/document.xml");
      expect(t.sent).toEqual(sent);
      expect(out).toBe(doc(expected));
    });
  });

  it("survives malformed markup: stray closing tags and a paragraph left open", async () => {
    const xml =
      "<w:body></w:p><w:p><w:r><w:t>First</w:t></w:r></w:p></w:p><w:p><w:r><w:t>Open</w:t></w:r>";
    const t = marking();
    const out = text(zipEntries(await translateDocx(docx(xml), t)), "word/document.xml");
    expect(t.sent).toEqual(["First", "Open"]);
    expect(out).toBe(
      '<w:body></w:p><w:p><w:r><w:t xml:space="preserve">«First»</w:t></w:r></w:p></w:p><w:p><w:r><w:t xml:space="preserve">«Open»</w:t></w:r>',
    );
  });

  it("walks paragraphs nested thousands deep without running out of stack", async () => {
    const depth = 3000;
    const unclosed = "<w:p><w:r><w:t>Deep</w:t></w:r>".repeat(depth);
    const boxes = "<w:p><w:r><w:t>Box</w:t></w:r><w:r><w:txbxContent>".repeat(depth);
    const closed = boxes + "</w:txbxContent></w:r></w:p>".repeat(depth);
    for (const body of [unclosed, closed]) {
      const t = recordingTranslator((s) => s.toUpperCase());
      const out = text(zipEntries(await translateDocx(docx(doc(body)), t)), "word/document.xml");
      expect(t.sent).toHaveLength(depth);
      expect(out.match(/>(?:DEEP|BOX)</g)).toHaveLength(depth);
    }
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
      "after the numbering and tab stops of a list paragraph, before its spacing",
      '<w:p><w:pPr><w:pStyle w:val="List"/><w:numPr><w:ilvl w:val="0"/><w:numId w:val="2"/></w:numPr><w:tabs><w:tab w:val="left" w:pos="720"/></w:tabs><w:spacing w:after="0"/><w:rPr><w:b/></w:rPr></w:pPr><w:r><w:t>x</w:t></w:r></w:p>',
      '<w:p><w:pPr><w:pStyle w:val="List"/><w:numPr><w:ilvl w:val="0"/><w:numId w:val="2"/></w:numPr><w:tabs><w:tab w:val="left" w:pos="720"/></w:tabs><w:bidi/><w:spacing w:after="0"/><w:rPr><w:b/></w:rPr></w:pPr><w:r><w:rPr><w:rtl/></w:rPr><w:t>x</w:t></w:r></w:p>',
    ],
    [
      "before the language of a run and outside the old properties of a change record",
      '<w:p><w:pPr><w:pPrChange w:id="1"><w:pPr><w:bidi/></w:pPr></w:pPrChange></w:pPr><w:r><w:rPr><w:b/><w:lang w:val="en-GB"/><w:rPrChange w:id="2"><w:rPr><w:rtl w:val="0"/></w:rPr></w:rPrChange></w:rPr><w:t>x</w:t></w:r></w:p>',
      '<w:p><w:pPr><w:bidi/><w:pPrChange w:id="1"><w:pPr><w:bidi/></w:pPr></w:pPrChange></w:pPr><w:r><w:rPr><w:b/><w:rtl/><w:lang w:val="en-GB"/><w:rPrChange w:id="2"><w:rPr><w:rtl w:val="0"/></w:rPr></w:rPrChange></w:rPr><w:t>x</w:t></w:r></w:p>',
    ],
    [
      "before properties of later extensions",
      '<w:p><w:r><w:rPr><w:sz w:val="20"/><w14:ligatures w14:val="all"/></w:rPr><w:t>x</w:t></w:r></w:p>',
      '<w:p><w:pPr><w:bidi/></w:pPr><w:r><w:rPr><w:sz w:val="20"/><w:rtl/><w14:ligatures w14:val="all"/></w:rPr><w:t>x</w:t></w:r></w:p>',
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
      zipEntries(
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

describe("a document that binds its namespace to more than one prefix", () => {
  it("translates and marks each paragraph in the prefix it is written in", async () => {
    const both = `${W} xmlns="http://schemas.openxmlformats.org/wordprocessingml/2006/main"`;
    const body =
      '<w:p><w:r><w:t>Hello</w:t></w:r></w:p><p><pPr><bidi val="0"/></pPr><r><t>World</t></r></p>';
    const input = docx(`<w:document ${both}><w:body>${body}</w:body></w:document>`);
    const t = recordingTranslator(() => "مرحبا");
    const out = text(zipEntries(await translateDocx(input, t)), "word/document.xml");
    expect(t.sent).toEqual(["Hello", "World"]);
    expect(out).toBe(
      `<w:document ${both}><w:body>` +
        '<w:p><w:pPr><w:bidi/></w:pPr><w:r><w:rPr><w:rtl/></w:rPr><w:t xml:space="preserve">مرحبا</w:t></w:r></w:p>' +
        '<p><pPr><bidi/></pPr><r><rPr><rtl/></rPr><t xml:space="preserve">مرحبا</t></r></p>' +
        "</w:body></w:document>",
    );
  });
});
