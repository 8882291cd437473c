// Word content controls, in a cover page written by LibreOffice (tests/fixtures/sources/
// controls.fodt): a title control, a company control inside a sentence, a date picker after a
// label and an abstract. bound-controls.docx is the same file with the title, the company and
// the abstract bound to document properties, as a cover page binds them
// (tests/fixtures/sources/bind-controls.py). Office suites show a bound control's value from
// its property, so both must say the same.
import { strToU8, unzipSync, zipSync } from "fflate";
import { afterAll, describe, expect, it } from "vitest";
import { translateDocument } from "./index";
import { officeFixture } from "../../tests/support/web/fixtures";
import { libreofficeText, scratchFolder, tools, writeFiles } from "../../tests/support/web/tools";
import { recordingTranslator } from "../../tests/support/web/translators";

const scratch = scratchFolder();
afterAll(scratch.remove);

// The engine's French, phrase by phrase; what it is sent (a paragraph with a control's place
// marked, or a control alone) gets every phrase it holds translated. Like an engine, it writes
// a date in words.
const PHRASES: [string, string][] = [
  ["Annual report of the harbour", "Rapport annuel du port"],
  ["Written for", "Rédigé pour"],
  ["this year", "cette année"],
  ["The Harbour Board", "Le conseil du port"],
  ["Date:", "Date :"],
  ["01/03/2024", "1er mars 2024"],
  ["Summary:", "Résumé :"],
  ["A year of work on the new quay.", "Une année de travail sur le nouveau quai."],
  ["The harbour opened its new quay this spring.", "Le port a ouvert son quai ce printemps."],
];
const french = () =>
  recordingTranslator((s) => PHRASES.reduce((text, [en, fr]) => text.replaceAll(en, fr), s));

const text = (entries: Record<string, Uint8Array>, name: string) =>
  new TextDecoder().decode(entries[name]);
const decode = (xml: string) =>
  xml.replace(/&lt;/g, "<").replace(/&gt;/g, ">").replace(/&amp;/g, "&");

/** The text of each content control of a body, in order, and the markup of its properties. */
function controls(body: string): { properties: string; text: string }[] {
  return [...body.matchAll(/<w:sdt>([\s\S]*?)<\/w:sdt>/g)].map((m) => ({
    properties: /<w:sdtPr>([\s\S]*?)<\/w:sdtPr>/.exec(m[1]!)![1]!,
    text: decode([...m[1]!.matchAll(/<w:t(?:\s[^>]*)?>([^<]*)<\/w:t>/g)].map((t) => t[1]).join("")),
  }));
}

/** The text of each paragraph of a body, controls included. */
const paragraphs = (body: string) =>
  [...body.matchAll(/<w:p[ >][\s\S]*?<\/w:p>/g)].map((p) =>
    decode([...p[0].matchAll(/<w:t(?:\s[^>]*)?>([^<]*)<\/w:t>/g)].map((t) => t[1]).join("")),
  );

async function translated(file: string) {
  const t = french();
  const { bytes } = await translateDocument("docx", officeFixture(file), t, {
    fileName: file,
    target: "fra_Latn",
  });
  return { sent: t.sent, bytes, entries: unzipSync(bytes) };
}

const TRANSLATED_BODY = [
  "Rapport annuel du port",
  "Rédigé pour Le conseil du port cette année.",
  "Date : 01/03/2024",
  "Résumé : Une année de travail sur le nouveau quai.",
  "Le port a ouvert son quai ce printemps.",
];

describe.each(["controls.docx", "bound-controls.docx"])("%s", (file) => {
  it("keeps each control's text inside the control, translated on its own", async () => {
    const { sent, entries } = await translated(file);
    // Each control is one string, and its place in the paragraph around it is marked.
    expect(sent).toEqual([
      "Annual report of the harbour",
      "Written for ⟦0⟧ this year.",
      "The Harbour Board",
      "Date: ⟦0⟧",
      "Summary: ⟦0⟧",
      "A year of work on the new quay.",
      "The harbour opened its new quay this spring.",
    ]);
    const body = text(entries, "word/document.xml");
    const source = controls(text(unzipSync(officeFixture(file)), "word/document.xml"));
    expect(controls(body)).toEqual([
      { properties: source[0]!.properties, text: "Rapport annuel du port" },
      { properties: source[1]!.properties, text: "Le conseil du port" },
      // A date has no words to translate: the picker keeps its date, and its data.
      { properties: source[2]!.properties, text: "01/03/2024" },
      { properties: source[3]!.properties, text: "Une année de travail sur le nouveau quai." },
    ]);
    expect(paragraphs(body)).toEqual(TRANSLATED_BODY);
  });

  it.runIf(tools.libreoffice)("LibreOffice shows the translation", async () => {
    const { bytes } = await translated(file);
    const [path] = writeFiles(scratch.dir, { [`fr-${file}`]: bytes });
    const shown = (await libreofficeText([path!], scratch.dir)).get(`fr-${file}`)!;
    expect(
      shown
        .replace(/^\uFEFF/, "")
        .trimEnd()
        .split(/\r?\n/),
    ).toEqual(TRANSLATED_BODY);
  });
});

describe("bound-controls.docx", () => {
  it("translates each bound value in its part, as the control says it", async () => {
    const { entries } = await translated("bound-controls.docx");
    const source = unzipSync(officeFixture("bound-controls.docx"));
    const changed = (name: string) => text(source, name) !== text(entries, name);
    expect(text(entries, "docProps/core.xml")).toBe(
      text(source, "docProps/core.xml").replace(
        "<dc:title>Annual report of the harbour</dc:title>",
        "<dc:title>Rapport annuel du port</dc:title>",
      ),
    );
    expect(text(entries, "docProps/app.xml")).toBe(
      text(source, "docProps/app.xml").replace(
        "<Company>The Harbour Board</Company>",
        "<Company>Le conseil du port</Company>",
      ),
    );
    expect(text(entries, "customXml/item1.xml")).toBe(
      text(source, "customXml/item1.xml").replace(
        "<Abstract>A year of work on the new quay.</Abstract>",
        "<Abstract>Une année de travail sur le nouveau quai.</Abstract>",
      ),
    );
    // Nothing else of the package changes.
    const others = Object.keys(source).filter(
      (name) =>
        !/^(?:word\/document|docProps\/core|docProps\/app|customXml\/item1)\.xml$/.test(name),
    );
    expect(others.filter(changed)).toEqual([]);
  });
});

// The title control's binding, changed as other writers or hand edits leave it, and the title
// it is bound to: only a path of element steps that reaches an element holding text (or
// nothing) is followed, and only a plain text control showing its own text gives its value.
describe("a bound title control", () => {
  const XPATH = 'w:xpath="/ns1:coreProperties[1]/ns0:title[1]"';
  const STORE = "{6C3C8BC8-F283-45AE-878A-BAB7291924A1}";
  const TITLE = "<dc:title>Annual report of the harbour</dc:title>";
  const body = "word/document.xml";
  const core = "docProps/core.xml";
  it.each<[string, string, (xml: string) => string, boolean]>([
    ["as the file has it", body, (b) => b, true],
    [
      "with steps without positions",
      body,
      (b) => b.replace(XPATH, 'w:xpath="/ns1:coreProperties/ns0:title"'),
      true,
    ],
    [
      "with its store named in lower case",
      body,
      (b) => b.replace(STORE, STORE.toLowerCase()),
      true,
    ],
    ["with an empty title in the part", core, (c) => c.replace(TITLE, "<dc:title/>"), true],
    [
      "with a second title the part lacks",
      body,
      (b) => b.replace("ns0:title[1]", "ns0:title[2]"),
      false,
    ],
    [
      "with a search of the whole part",
      body,
      (b) => b.replace(XPATH, 'w:xpath="//ns0:title"'),
      false,
    ],
    [
      "with a predicate",
      body,
      (b) => b.replace("ns0:title[1]", "ns0:title[@xml:lang='en']"),
      false,
    ],
    ["with a prefix it does not map", body, (b) => b.replace("ns0:title[1]", "dc:title[1]"), false],
    [
      "with a store no part is",
      body,
      (b) => b.replace(STORE, "{00000000-0000-0000-0000-000000000000}"),
      false,
    ],
    ["as a rich text control", body, (b) => b.replace('"/><w:text/>', '"/>'), false],
    [
      "showing its placeholder",
      body,
      (b) => b.replace('<w:alias w:val="Title"/>', '<w:alias w:val="Title"/><w:showingPlcHdr/>'),
      false,
    ],
    [
      "with a title in the part that holds markup",
      core,
      (c) => c.replace(TITLE, '<dc:title><x:b xmlns:x="urn:x">Annual</x:b> report</dc:title>'),
      false,
    ],
  ])("%s", async (name, part, edit, written) => {
    const entries = unzipSync(officeFixture("bound-controls.docx"));
    const edited = edit(text(entries, part));
    if (name !== "as the file has it") expect(edited).not.toBe(text(entries, part));
    entries[part] = strToU8(edited);
    const input = zipSync(entries);
    const { bytes } = await translateDocument("docx", input, french(), {
      fileName: "cover.docx",
      target: "fra_Latn",
    });
    const out = unzipSync(bytes);
    expect(paragraphs(text(out, body))[0]).toBe("Rapport annuel du port");
    if (written) expect(text(out, core)).toContain("<dc:title>Rapport annuel du port</dc:title>");
    else expect(text(out, core)).toBe(text(entries, core));
    // The other bound values follow their controls whatever became of the title's binding.
    expect(text(out, "docProps/app.xml")).toContain("<Company>Le conseil du port</Company>");
  });
});
