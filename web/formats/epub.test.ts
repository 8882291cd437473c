import { describe, expect, it } from "vitest";

import { scanHtmlBlocks, translateEpub } from "./epub";
import {
  localHeaders,
  makeZip,
  noise,
  zipEntries,
  type ReadEntry,
} from "../../tests/support/web/zip";
import { identity, marking, recordingTranslator } from "../../tests/support/web/translators";

const chapter = (
  body: string,
  html = '<html xmlns="http://www.w3.org/1999/xhtml" lang="en">',
): string =>
  `<?xml version="1.0" encoding="utf-8"?>\n<!DOCTYPE html>\n${html}<head><title>Head title</title><style>p { color: red; }</style></head><body>${body}</body></html>`;

const opf =
  '<?xml version="1.0"?><package><metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title id="t">My &amp; Book</dc:title><dc:title>2024</dc:title><dc:creator>Ann Author</dc:creator></metadata></package>';
const ncx =
  '<?xml version="1.0"?><ncx><docTitle><text>My Book</text></docTitle><navMap><navPoint><navLabel><text>Chapter One</text></navLabel></navPoint><navPoint><navLabel><text>2</text></navLabel></navPoint></navMap><textual>x</textual></ncx>';

const CONTAINER =
  '<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/></rootfiles></container>';

function epub(body: string, extra: [string, string][] = []): Uint8Array {
  return makeZip([
    ["META-INF/container.xml", CONTAINER],
    ["mimetype", "application/epub+zip"],
    ["OEBPS/content.opf", opf],
    ["OEBPS/toc.ncx", ncx],
    ["OEBPS/Text/ch1.XHTML", chapter(body)],
    ["OEBPS/Images/cover.jpg", noise(900)],
    ["OEBPS/Styles/style.css", "p { margin: 0 }"],
    ...extra,
  ]);
}

const text = (bytes: Uint8Array, name: string): string =>
  new TextDecoder().decode(zipEntries(bytes).find((e) => e.name === name)!.data);

const units = (html: string): string[] =>
  scanHtmlBlocks(html).map((b) => b.runs.map((r) => r.text).join("|"));

describe("scanHtmlBlocks", () => {
  it.each<[string, string, string[]]>([
    ["nested blocks", "<li><p>One</p> two</li>", ["One", " two"]],
    ["inline elements cut runs", "<p>Hello <b>big</b> world</p>", ["Hello |big| world"]],
    [
      "skipped elements",
      "<p>Keep <code>x = y</code> this</p><pre>raw text</pre><script>var a = '<p>no</p>';</script>",
      ["Keep | this"],
    ],
    [
      "text outside blocks and outside a body",
      "<div>Loose <span>words</span></div><h2>Title</h2>",
      ["Title"],
    ],
    ["comments and CDATA", "<p>A<!-- <p>hidden</p> -->B<![CDATA[<p>c</p>]]>C</p>", ["A|B|C"]],
    [
      "void and self-closing elements open nothing",
      "<p>Line<br>next<img src='a>b.png'/>end</p><p/>",
      ["Line|next|end"],
    ],
    [
      "a closing tag closes later blocks too",
      "<td><p>Cell text</td><p>After</p>",
      ["Cell text", "After"],
    ],
    ["stray closing tags are ignored", "</p></li><h1>Head</h1>", ["Head"]],
    ["unclosed blocks end at the end", "<p>Never closed", ["Never closed"]],
    ["blocks without letters", "<p>42</p><p>   </p>", []],
    ["upper-case tag names", "<P>Shout</P>", ["Shout"]],
    ["HTML entities", "<p>A&nbsp;B&mdash;C&hellip;</p>", ["A\u00A0B\u2014C\u2026"]],
    [
      "a tag without an end stops the scan; open blocks close",
      "<p>Start</p><p>Cut <b class='x'",
      ["Start", "Cut "],
    ],
  ])("%s", (_, html, expected) => {
    expect(units(html)).toEqual(expected);
  });
});

describe("scanHtmlBlocks, body text in no block element", () => {
  const page = (body: string) =>
    `<html><head><title>Head title</title><style>div { margin: 0 }</style></head><body class="x">${body}</body></html>`;

  it.each<[string, string, string[]]>([
    [
      "text straight in the elements that hold blocks",
      ["div", "section", "article", "aside", "address", "header", "footer", "figure"]
        .map((tag) => `<${tag} class="c">In ${tag}</${tag}>`)
        .join("\n"),
      ["div", "section", "article", "aside", "address", "header", "footer", "figure"].map(
        (tag) => `In ${tag}`,
      ),
    ],
    [
      "text straight in the body",
      "Straight in the body<p>A paragraph</p>",
      ["Straight in the body", "A paragraph"],
    ],
    [
      "inline elements cut it into runs, a span outside blocks too",
      '<div>Wines of <span class="p">the valley</span>, <em>dry</em> and light</div><span>Alone</span>',
      ["Wines of |the valley|, |dry| and light", "Alone"],
    ],
    [
      "it ends where the element holding it ends, and at any other element's tag",
      "<div>Before<ul><li>Item</li></ul>after<div>inner</div>last</div><section>One<hr/>Two</section>",
      ["Before", "Item", "after", "inner", "last", "One", "Two"],
    ],
    [
      "nested holders give each their own text",
      '<div class="box">\n  <div class="para">Open an hour before.</div>\n</div>',
      ["Open an hour before."],
    ],
    [
      "a listed block inside keeps its text and the text around it stays apart",
      "<div>Serve <p>cool <b>reds</b></p> never cold</div>",
      ["Serve ", "cool |reds", " never cold"],
    ],
    [
      "skipped elements, an SVG title and text without letters stay out",
      "<div>Run <code>pump --all</code> now</div><pre>raw</pre><script>var a;</script><svg><title>Label</title></svg><div>1999</div><div>12.5 %</div>",
      ["Run | now"],
    ],
  ])("%s", (_, body, expected) => {
    expect(units(page(body))).toEqual(expected);
  });

  it("sends a break inside it as a line break and a note reference as a code", async () => {
    const t = marking();
    await translateEpub(
      epub(
        '<div>Keep the bottles<br />\non their side.<a href="#n1" epub:type="noteref">1</a></div>',
      ),
      t,
    );
    expect(t.sent.slice(3)).toEqual(["Keep the bottles\non their side.⟦0⟧"]);
  });
});

describe("formulas and note links", () => {
  const mi =
    '<math xmlns="http://www.w3.org/1998/Math/MathML"><mrow><mi>x</mi><mo>+</mo><mn>1</mn></mrow></math>';
  const tex =
    '<math display="block"><semantics><mi>y</mi><annotation encoding="application/x-tex">y</annotation></semantics></math>';
  const prefixed = '<m:math xmlns:m="http://www.w3.org/1998/Math/MathML"><m:mi>z</m:mi></m:math>';

  it.each<[string, string, string[]]>([
    ["a formula inside a paragraph is a code", `<p>Let ${mi} be odd.</p>`, ["Let ⟦0⟧ be odd."]],
    ["its TeX annotation is never sent", `<p>So ${tex} holds.</p>`, ["So ⟦0⟧ holds."]],
    ["with a prefix", `<p>Take ${prefixed} away.</p>`, ["Take ⟦0⟧ away."]],
    ["a paragraph that is a formula alone sends nothing", `<p>${tex}</p>`, []],
    [
      "body text runs on through a formula",
      `<div>Where ${mi} is even</div>`,
      ["Where ⟦0⟧ is even"],
    ],
    [
      "a formula never closed keeps the rest",
      `<p>Before ${mi.slice(0, -7)}<p>After</p>`,
      ["Before ⟦0⟧"],
    ],
  ])("%s", async (_, body, sent) => {
    const t = marking();
    const input = epub(body);
    const out = text(await translateEpub(input, t), "OEBPS/Text/ch1.XHTML");
    expect(t.sent.slice(3)).toEqual(sent);
    const formulas = (html: string) => html.match(/<(?:m:)?math[\s>][\s\S]*?<\/(?:m:)?math>/g);
    expect(formulas(out)).toEqual(formulas(text(input, "OEBPS/Text/ch1.XHTML")));
  });

  // A note link stays where it is, untranslated, only when its text is a mark; a link back in
  // words is read with the note.
  it.each<[string, string, string]>([
    ["a number", "1", "Counted.⟦0⟧"],
    ["an arrow", "↩︎", "Counted.⟦0⟧"],
    ["a star", "*", "Counted.⟦0⟧"],
    ["a number in brackets", "[3]", "Counted.⟦0⟧"],
    ["a letter", "a", "Counted.⟦0⟧"],
    ["a roman numeral", "iv", "Counted.⟦0⟧"],
    ["a number in a superscript", "<sup>12</sup>", "Counted.⟦0⟧"],
    [
      "words",
      "[return to note reference 1 about the survey]",
      "Counted. [return to note reference 1 about the survey]",
    ],
    ["a word", "Back", "Counted. Back"],
  ])("a back-link whose text is %s", async (_, link, sent) => {
    const body = `<aside epub:type="footnote" id="fn1"><p>Counted. <a href="#fnref1" role="doc-backlink">${link}</a></p></aside>`;
    const t = marking();
    await translateEpub(epub(body), t);
    expect(t.sent.slice(3)).toEqual([sent.replace("Counted.⟦0⟧", "Counted. ⟦0⟧")]);
  });
});

describe("translateEpub", () => {
  it("translates chapters, the title and the navigation labels and keeps the rest", async () => {
    const input = epub(
      '<h1>Chapter One</h1><p>It was <i>dark</i>.</p><div>Not a block</div><img src="a.png" alt="A lamp"/>',
    );
    const t = marking();
    const output = await translateEpub(input, t);
    expect(t.sent).toEqual([
      "My & Book",
      "My Book",
      "Chapter One",
      "Chapter One",
      "It was dark.",
      "Not a block",
    ]);
    expect(text(output, "OEBPS/Text/ch1.XHTML")).toBe(
      chapter(
        '<h1>«Chapter One»</h1><p>«It was <i>dark.»</i></p><div>«Not a block»</div><img src="a.png" alt="A lamp"/>',
      ),
    );
    expect(text(output, "OEBPS/content.opf")).toBe(opf.replace("My &amp; Book", "«My &amp; Book»"));
    expect(text(output, "OEBPS/toc.ncx")).toBe(
      ncx
        .replace("<text>My Book", "<text>«My Book»")
        .replace("<text>Chapter One", "<text>«Chapter One»"),
    );

    const before = zipEntries(input);
    const after = zipEntries(output);
    expect(after.map((e) => e.name)).toEqual([
      "mimetype",
      ...before.map((e) => e.name).filter((n) => n !== "mimetype"),
    ]);
    for (const name of [
      "META-INF/container.xml",
      "mimetype",
      "OEBPS/Images/cover.jpg",
      "OEBPS/Styles/style.css",
    ]) {
      expect(after.find((e) => e.name === name)!.data).toEqual(
        before.find((e) => e.name === name)!.data,
      );
    }
  });

  describe("white space, breaks and notes", () => {
    // As e-book writers lay them out: a navigation list indented with white space, list items
    // with their own text before a nested list, a line break, a note reference and the note's
    // link back to it.
    const nav =
      '<nav epub:type="landmarks"><ol>\n  <li>\n    <a href="title.xhtml">Title Page</a>\n  </li>\n</ol></nav>';
    const list = "<ul>\n<li>Count the boxes\n<ul>\n<li>in the shed</li>\n</ul></li>\n</ul>";
    const address = "<p>First line<br />\nsecond line</p>";
    const notes =
      '<p>Three weeks.<a href="#fn1" class="footnote-ref" id="fnref1" epub:type="noteref">1</a> The end.</p>' +
      '<aside epub:type="footnote" id="fn1"><p>Counted by hand.<a href="#fnref1" role="doc-backlink">↩︎</a></p></aside>' +
      '<aside id="dataF1"><p><sup><a href="#calledF1">1</a></sup>Counted again.</p></aside>';
    const book = () => epub(nav + list + address + notes);

    it("sends breaks as line breaks and notes as codes, never the layout's white space", async () => {
      const t = marking();
      await translateEpub(book(), t);
      expect(t.sent.slice(3)).toEqual([
        "Title Page",
        "Count the boxes",
        "in the shed",
        "First line\nsecond line",
        "Three weeks.⟦0⟧ The end.",
        "Counted by hand.⟦0⟧",
        "⟦0⟧Counted again.",
      ]);
    });

    it("keeps white space, note links and breaks where they stand", async () => {
      const t = recordingTranslator((s) =>
        s
          .trim()
          .replace("Title Page", "Page de titre")
          .replace("Count the boxes", "Compter les boîtes")
          .replace("in the shed", "dans la remise")
          .replace("First line\nsecond line", "Première ligne\ndeuxième ligne")
          .replace("Three weeks.⟦0⟧ The end.", "Trois semaines.⟦0⟧ Fin.")
          .replace("Counted by hand.⟦0⟧", "Compté à la main.⟦0⟧")
          .replace("⟦0⟧Counted again.", "⟦0⟧Compté encore."),
      );
      const out = text(await translateEpub(book(), t), "OEBPS/Text/ch1.XHTML");
      expect(out).toBe(
        chapter(
          '<nav epub:type="landmarks"><ol>\n  <li>\n    <a href="title.xhtml">Page de titre</a>\n  </li>\n</ol></nav>' +
            "<ul>\n<li>Compter les boîtes\n<ul>\n<li>dans la remise</li>\n</ul></li>\n</ul>" +
            "<p>Première ligne<br />\ndeuxième ligne</p>" +
            '<p>Trois semaines.<a href="#fn1" class="footnote-ref" id="fnref1" epub:type="noteref">1</a> Fin.</p>' +
            '<aside epub:type="footnote" id="fn1"><p>Compté à la main.<a href="#fnref1" role="doc-backlink">↩︎</a></p></aside>' +
            '<aside id="dataF1"><p><sup><a href="#calledF1">1</a></sup>Compté encore.</p></aside>',
        ),
      );
    });

    it("keeps the spaces around inline elements once, skipped ones included", async () => {
      const body =
        "<p>Run the test command <code>pump-check --all</code> after each repair.</p>" +
        "<p>Keep the <em>spare</em> valve dry.</p>" +
        "<p>\n  Padded text\n</p>";
      const t = marking();
      const out = text(await translateEpub(epub(body), t), "OEBPS/Text/ch1.XHTML");
      expect(t.sent.slice(3)).toEqual([
        "Run the test command after each repair.",
        "Keep the spare valve dry.",
        "Padded text",
      ]);
      expect(out).toBe(
        chapter(
          "<p>«Run the test command <code>pump-check --all</code> after each repair.»</p>" +
            "<p>«Keep the <em>spare</em> valve dry.»</p>" +
            "<p>\n  «Padded text»\n</p>",
        ),
      );
    });

    it("gives every entry back byte for byte for an unchanged translation", async () => {
      const input = book();
      const byName = (bytes: Uint8Array) => new Map(zipEntries(bytes).map((e) => [e.name, e.data]));
      expect(byName(await translateEpub(input, identity()))).toEqual(byName(input));
    });
  });

  it("writes mimetype first, stored, without an extra field", async () => {
    const output = await translateEpub(epub("<p>Hi</p>"), marking());
    const [first, ...rest] = localHeaders(output);
    expect(first).toMatchObject({ name: "mimetype", method: 0, extraLength: 0, offset: 0 });
    expect(new TextDecoder().decode(output.subarray(38, 58))).toBe("application/epub+zip");
    expect(rest.every((h) => h.method === 8)).toBe(true);
  });

  it("decodes named entities for the engine and never writes them back as &amp;name;", async () => {
    const t = recordingTranslator((s) => s.replace("Wait", "Attends"));
    const output = await translateEpub(epub("<p>Wait&nbsp;&mdash;&hellip; &amp; see</p>"), t);
    expect(t.sent).toContain("Wait\u00A0\u2014\u2026 & see");
    const out = text(output, "OEBPS/Text/ch1.XHTML");
    expect(out).toContain("<p>Attends\u00A0\u2014\u2026 &amp; see</p>");
    expect(out).not.toContain("&amp;nbsp;");
  });

  it("marks a chapter translated into Arabic on its html tag, once", async () => {
    const arabic = recordingTranslator(() => "نص عربي");
    const out1 = text(await translateEpub(epub("<p>Text</p>"), arabic), "OEBPS/Text/ch1.XHTML");
    expect(out1).toContain('<html xmlns="http://www.w3.org/1999/xhtml" lang="en" dir="rtl"><head>');
    const withDir = makeZip([
      ["META-INF/container.xml", CONTAINER],
      ["OEBPS/content.opf", opf],
      ["a.xhtml", chapter("<p>Text</p>", '<html dir="ltr">')],
    ]);
    const out2 = text(await translateEpub(withDir, arabic), "a.xhtml");
    expect(out2).toContain('<html dir="ltr"><head>');
    const english = text(
      await translateEpub(epub("<p>Text</p>"), marking()),
      "OEBPS/Text/ch1.XHTML",
    );
    expect(english).not.toContain("dir=");
  });

  it("passes translator failures through", async () => {
    const failing = { translate: () => Promise.reject(new Error("aborted")) };
    await expect(translateEpub(epub("<p>Hi</p>"), failing)).rejects.toThrow("aborted");
  });
});
