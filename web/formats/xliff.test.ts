import { afterAll, describe, expect, it } from "vitest";
import { translateXliff, XliffUnreadableError } from "./xliff";
import type { StringTranslator } from "./core";
import { fixtureBytes, formatFixture as fixture } from "../../tests/support/web/fixtures";
import {
  scratchFolder,
  tools,
  writeFiles,
  xliffToPo,
  xmlErrors,
} from "../../tests/support/web/tools";

const enc = (text: string) => new TextEncoder().encode(text);
const dec = (bytes: Uint8Array) => new TextDecoder("utf-8", { ignoreBOM: true }).decode(bytes);

function marker(answer: (s: string) => string = (s) => s.toUpperCase()) {
  const calls: string[][] = [];
  const progress: Array<[number, number]> = [];
  const translator: StringTranslator = {
    translate: async (batch) => {
      calls.push(batch);
      return batch.map(answer);
    },
    onProgress: (done, total) => progress.push([done, total]),
  };
  return { translator, calls, progress };
}

const xlf12 = (units: string) =>
  `<xliff version="1.2"><file><body>\n${units}\n</body></file></xliff>`;
const xlf20 = (units: string) => `<xliff version="2.0"><file id="f">\n${units}\n</file></xliff>`;

describe("translateXliff on real files", () => {
  it.each([
    [
      "app.xlf",
      ["Open file…", "Save & close", "Click ⟦0⟧here⟦1⟧ now", "You have ⟦0⟧ new ⟦1⟧messages⟦2⟧."],
    ],
    ["doc.xlf", ["Press ⟦0⟧Start⟦1⟧ to begin.", "It takes ⟦0⟧ minutes.", "Tom & Jerry"]],
  ])("%s: sends the open segments and writes targets in place", async (name, sent) => {
    const { translator, calls } = marker();
    const out = dec(await translateXliff(enc(fixture(name)), translator));
    expect(calls).toEqual([sent]);
    expect(out).toBe(fixture(`${name}.expected`));
  });

  it.each(["app.xlf", "doc.xlf"])(
    "%s translated by identity gives the same bytes when translated again",
    async (name) => {
      const identity: StringTranslator = { translate: async (b) => b.slice() };
      const once = await translateXliff(enc(fixture(name)), identity);
      expect(await translateXliff(once, identity)).toEqual(once);
    },
  );
});

describe("inline codes", () => {
  const unit = `<trans-unit id="1"><source>Click <g id="1">here</g> now</source></trans-unit>`;

  it("puts moved placeholders back in their new places", async () => {
    const { translator } = marker(() => "Klicken Sie ⟦0⟧hier⟦1⟧ jetzt");
    const out = dec(await translateXliff(enc(xlf12(unit)), translator));
    expect(out).toContain(
      '<target state="translated">Klicken Sie <g id="1">hier</g> jetzt</target>',
    );
  });

  it.each([
    ["a dropped placeholder", "Klicken ⟦0⟧hier jetzt"],
    ["a repeated placeholder", "Klicken ⟦0⟧hier⟦0⟧ jetzt"],
    ["an unknown placeholder", "Klicken ⟦0⟧hier⟦7⟧ jetzt"],
  ])("%s sends the text again without codes", async (_name, first) => {
    const { translator, calls, progress } = marker((s) =>
      s.includes("⟦") ? first : "Klicken Sie hier jetzt",
    );
    const out = dec(await translateXliff(enc(xlf12(unit)), translator));
    expect(calls).toEqual([["Click ⟦0⟧here⟦1⟧ now"], ["Click here now"]]);
    expect(progress).toEqual([
      [0, 1],
      [1, 1],
      [0, 1],
      [1, 1],
    ]);
    expect(out).toContain(
      '<target state="translated">Klicken Sie hier jetzt<g id="1"></g></target>',
    );
  });

  it("escapes the translation and keeps markers inside a source as markup", async () => {
    const source = `<trans-unit id="1"><source>Use <mrk mtype="term">AT&amp;T</mrk> &lt;now&gt;</source></trans-unit>`;
    const { translator, calls } = marker((s) => s.replace("Use", "Nutze"));
    const out = dec(await translateXliff(enc(xlf12(source)), translator));
    expect(calls).toEqual([["Use ⟦0⟧AT&T⟦1⟧ <now>"]]);
    expect(out).toContain(
      '<target state="translated">Nutze <mrk mtype="term">AT&amp;T</mrk> &lt;now&gt;</target>',
    );
  });

  it("keeps protected text whole: neither sent nor changed", async () => {
    const units = `<trans-unit id="1"><source>Use <mrk mtype="protected">AT&amp;T</mrk> now</source></trans-unit>`;
    const { translator, calls } = marker();
    const out = dec(await translateXliff(enc(xlf12(units)), translator));
    expect(calls).toEqual([["Use ⟦0⟧ now"]]);
    expect(out).toContain(
      '<target state="translated">USE <mrk mtype="protected">AT&amp;T</mrk> NOW</target>',
    );
  });

  it("treats 2.x pc, ph, sc and ec tags as codes", async () => {
    const src = `<unit id="u"><segment><source><sc id="1"/>A <pc id="2">b</pc> c<ph id="3"/><ec startRef="1"/></source></segment></unit>`;
    const { translator, calls } = marker();
    await translateXliff(enc(xlf20(src)), translator);
    expect(calls).toEqual([["⟦0⟧A ⟦1⟧b⟦2⟧ c⟦3⟧⟦4⟧"]]);
  });
});

describe("segments and write-back", () => {
  it.each([
    [
      "target state final",
      `<trans-unit id="1"><source>Keep</source><target state="final">K</target></trans-unit>`,
    ],
    [
      "target state signed-off",
      `<trans-unit id="1"><source>Keep</source><target state='signed-off'>K</target></trans-unit>`,
    ],
    ["unit translate no", `<trans-unit id="1" translate="no"><source>Keep</source></trans-unit>`],
    [
      "the header of a catalogue converted from PO",
      `<trans-unit xml:space="preserve" id="2" restype="x-gettext-domain-header"><source>Project-Id-Version: survey 1.0\nPlural-Forms: nplurals=2; plural=(n &gt; 1);\n</source></trans-unit>`,
    ],
    ["blank source", `<trans-unit id="1"><source> </source></trans-unit>`],
  ])("1.2: %s is left as it is", async (_name, units) => {
    const bytes = enc(xlf12(units));
    const { translator, calls } = marker();
    expect(await translateXliff(bytes, translator)).toBe(bytes);
    expect(calls).toEqual([]);
  });

  it.each([
    [
      "self-closing target",
      `<trans-unit id="1"><source>Hi</source><target xml:lang="fr" /></trans-unit>`,
      `<trans-unit id="1"><source>Hi</source><target xml:lang="fr" state="translated">HI</target></trans-unit>`,
    ],
    [
      "existing state replaced",
      `<trans-unit id="1"><source>Hi</source><target state='new' state-qualifier="x">old</target></trans-unit>`,
      `<trans-unit id="1"><source>Hi</source><target state="translated" state-qualifier="x">HI</target></trans-unit>`,
    ],
    [
      "seg-source is not the source",
      `<trans-unit id="1"><seg-source>No</seg-source><source>Hi</source></trans-unit>`,
      `<trans-unit id="1"><seg-source>No</seg-source><source>Hi</source><target state="translated">HI</target></trans-unit>`,
    ],
    [
      "units on one line: no indentation to copy",
      `<trans-unit id="1"><source>Hi</source></trans-unit><trans-unit id="2"><source>Yo</source></trans-unit>`,
      `<trans-unit id="1"><source>Hi</source><target state="translated">HI</target></trans-unit><trans-unit id="2"><source>Yo</source><target state="translated">YO</target></trans-unit>`,
    ],
    [
      "target inserted on a new line with tabs",
      `<trans-unit id="1">\n\t\t<source>Hi</source>\n\t</trans-unit>`,
      `<trans-unit id="1">\n\t\t<source>Hi</source>\n\t\t<target state="translated">HI</target>\n\t</trans-unit>`,
    ],
  ])("1.2: %s", async (_name, units, expected) => {
    const out = dec(await translateXliff(enc(xlf12(units)), marker().translator));
    expect(out).toBe(xlf12(expected));
  });

  it.each([
    [
      "state added to the segment, target on a new line",
      `<unit id="u">\n  <segment id="s">\n    <source>Hi</source>\n  </segment>\n</unit>`,
      `<unit id="u">\n  <segment id="s" state="translated">\n    <source>Hi</source>\n    <target>HI</target>\n  </segment>\n</unit>`,
    ],
    [
      "state replaced, existing target tag unchanged",
      `<unit id="u"><segment state='initial' subState="x"><source>Hi</source><target xml:space="preserve">x</target></segment></unit>`,
      `<unit id="u"><segment state="translated" subState="x"><source>Hi</source><target xml:space="preserve">HI</target></segment></unit>`,
    ],
    [
      "each segment of a unit",
      `<unit id="u"><segment><source>One</source></segment><segment><source>Two</source></segment></unit>`,
      `<unit id="u"><segment state="translated"><source>One</source><target>ONE</target></segment><segment state="translated"><source>Two</source><target>TWO</target></segment></unit>`,
    ],
  ])("2.x: %s", async (_name, units, expected) => {
    const out = dec(await translateXliff(enc(xlf20(units)), marker().translator));
    expect(out).toBe(xlf20(expected));
  });

  it.each([
    [
      xlf12(`<trans-unit id="1">\n\t\t<source>Hi</source>\n\t</trans-unit>`),
      xlf12(
        `<trans-unit id="1">\n\t\t<source>Hi</source>\n\t\t<target state="translated">HI</target>\n\t</trans-unit>`,
      ),
    ],
    [
      xlf20(`<unit id="u">\n  <segment id="s">\n    <source>Hi</source>\n  </segment>\n</unit>`),
      xlf20(
        `<unit id="u">\n  <segment id="s" state="translated">\n    <source>Hi</source>\n    <target>HI</target>\n  </segment>\n</unit>`,
      ),
    ],
  ])("starts an inserted target with the CR LF of a CR LF file", async (lf, expectedLf) => {
    const crlf = (text: string) => text.replace(/\n/g, "\r\n");
    const out = dec(await translateXliff(enc(crlf(lf)), marker().translator));
    expect(out).toBe(crlf(expectedLf));
  });

  it("keeps a leading byte-order mark", async () => {
    const text = "\uFEFF" + xlf12(`<trans-unit id="1"><source>Hi</source></trans-unit>`);
    const out = await translateXliff(enc(text), marker().translator);
    expect([...out.slice(0, 3)]).toEqual([0xef, 0xbb, 0xbf]);
  });
});

// The order XLIFF 1.2's schema gives the children of a trans-unit: the source, an optional
// segmented source, an optional target, then notes, contexts, counts, properties and alternative
// translations in any order, then elements of other namespaces.
const UNIT_ORDER =
  /^source(?: seg-source)?(?: target)?(?: (?:context-group|count-group|prop-group|note|alt-trans))*(?: [\w.-]+:[\w.-]+)*$/;

/** The names of the elements directly inside each trans-unit, space-separated. */
function unitChildren(xml: string): string[] {
  const units = xml.match(/<trans-unit[\s>][\s\S]*?<\/trans-unit>/g) ?? [];
  return units.map((unit) => {
    const names: string[] = [];
    let depth = 0;
    const inner = unit.slice(unit.indexOf(">") + 1, unit.lastIndexOf("</trans-unit>"));
    for (const m of inner.matchAll(/<(\/?)([\w:.-]+)(?:[^>"']|"[^"]*"|'[^']*')*?(\/?)>/g)) {
      if (m[1]) depth--;
      else {
        if (depth === 0) names.push(m[2]!);
        if (!m[3]) depth++;
      }
    }
    return names.join(" ");
  });
}

/** The mid of each seg marker directly in the named element of each trans-unit. */
function segmentIds(xml: string, element: string): string[][] {
  const units = xml.match(/<trans-unit[\s>][\s\S]*?<\/trans-unit>/g) ?? [];
  return units.map((unit) => {
    const body = unit.split("<alt-trans")[0]!;
    const inner = new RegExp(`<${element}[\\s>][\\s\\S]*?</${element}>`).exec(body)?.[0] ?? "";
    return [...inner.matchAll(/<mrk mtype="seg" mid="([^"]*)">/g)].map((m) => m[1]!);
  });
}

describe("1.2 units with a segmented source", () => {
  const unit = (inner: string) => `<trans-unit id="1">\n  ${inner}\n</trans-unit>`;
  const seg = (mid: string, text: string) => `<mrk mtype="seg" mid="${mid}">${text}</mrk>`;
  const segSource = `<seg-source>${seg("1", "Open it.")} ${seg("2", "Wait.")}</seg-source>`;
  const source = "<source>Open it. Wait.</source>";

  it.each<[string, string, string[], string, (s: string) => string]>([
    [
      "a new target goes after the segmented source, with its segments and ids",
      unit(`${source}\n  ${segSource}`),
      ["Open it.", "Wait."],
      unit(
        `${source}\n  ${segSource}\n  <target state="translated">${seg("1", "OPEN IT.")} ${seg("2", "WAIT.")}</target>`,
      ),
      (s) => s.toUpperCase(),
    ],
    [
      "a flat target is written again segment by segment",
      unit(
        `${source}\n  ${segSource}\n  <target state="new">Ouvrez-le. Attendez.</target>\n  <note>n</note>`,
      ),
      ["Open it.", "Wait."],
      unit(
        `${source}\n  ${segSource}\n  <target state="translated">${seg("1", "OPEN IT.")} ${seg("2", "WAIT.")}</target>\n  <note>n</note>`,
      ),
      (s) => s.toUpperCase(),
    ],
    [
      "codes inside a segment stay in it; a segment that loses one is sent again alone",
      unit(
        `<source>Press <g id="1">Start</g>. Wait.</source><seg-source>${seg("1", 'Press <g id="1">Start</g>.')} ${seg("2", "Wait.")}</seg-source>`,
      ),
      ["Press ⟦0⟧Start⟦1⟧.", "Wait.", "Press Start."],
      unit(
        `<source>Press <g id="1">Start</g>. Wait.</source><seg-source>${seg("1", 'Press <g id="1">Start</g>.')} ${seg("2", "Wait.")}</seg-source><target state="translated">${seg("1", 'APPUYEZ START.<g id="1"></g>')} ${seg("2", "WAIT.")}</target>`,
      ),
      (s) =>
        s.startsWith("Press ⟦") ? "Appuyez ⟦0⟧Start." : s.replace("Press", "Appuyez").toUpperCase(),
    ],
    [
      "protected text is neither sent nor changed",
      unit(
        `<source>By Acme Labs.</source><seg-source>${seg("1", 'By <mrk mtype="protected" mid="p">Acme Labs</mrk>.')}</seg-source>`,
      ),
      ["By ⟦0⟧."],
      unit(
        `<source>By Acme Labs.</source><seg-source>${seg("1", 'By <mrk mtype="protected" mid="p">Acme Labs</mrk>.')}</seg-source><target state="translated">${seg("1", 'BY <mrk mtype="protected" mid="p">Acme Labs</mrk>.')}</target>`,
      ),
      (s) => s.toUpperCase(),
    ],
    [
      "a segment without text keeps its content",
      unit(
        `<source>Wait. 42</source><seg-source>${seg("1", "Wait.")} ${seg("2", " ")}</seg-source>`,
      ),
      ["Wait."],
      unit(
        `<source>Wait. 42</source><seg-source>${seg("1", "Wait.")} ${seg("2", " ")}</seg-source><target state="translated">${seg("1", "WAIT.")} ${seg("2", " ")}</target>`,
      ),
      (s) => s.toUpperCase(),
    ],
    [
      "a segmented source without segments: the source as one text, the target after both",
      unit(`${source}\n  <seg-source>Open it. Wait.</seg-source>`),
      ["Open it. Wait."],
      unit(
        `${source}\n  <seg-source>Open it. Wait.</seg-source>\n  <target state="translated">OPEN IT. WAIT.</target>`,
      ),
      (s) => s.toUpperCase(),
    ],
  ])("%s", async (_name, units, sent, expected, answer) => {
    const { translator, calls } = marker(answer);
    const out = dec(await translateXliff(enc(xlf12(units)), translator));
    expect(calls.flat()).toEqual(sent);
    expect(out).toBe(xlf12(expected));
    expect(unitChildren(out).filter((names) => !UNIT_ORDER.test(names))).toEqual([]);
  });

  describe("segmented.xlf, laid out as segmenting tools write it", () => {
    const input = fixtureBytes("fixtures/xliff/segmented.xlf");
    const scratch = scratchFolder();
    afterAll(scratch.remove);

    it("sends each open segment, and writes targets in the schema's order with the same ids", async () => {
      const { translator, calls } = marker((s) => `«${s}»`);
      const before = dec(input);
      const out = dec(await translateXliff(input, translator));
      expect(calls.flat()).toEqual([
        "Open the valve.",
        "Wait a minute.",
        "Press ⟦0⟧Start⟦1⟧.",
        "The pump runs.",
        "Made by ⟦0⟧.",
        "Keep the label.",
        "Close the valve.",
      ]);
      expect(unitChildren(out).filter((names) => !UNIT_ORDER.test(names))).toEqual([]);
      expect(segmentIds(out, "target")).toEqual(segmentIds(out, "seg-source"));
      expect(segmentIds(out, "seg-source")).toEqual(segmentIds(before, "seg-source"));
      expect(out).toContain('«Made by <mrk mtype="protected" mid="p1">Pelundra Labs</mrk>.»');
      // The final unit and the alternative translation are as they were.
      const unitOf = (xml: string, id: string) =>
        new RegExp(`<trans-unit id="${id}"[\\s\\S]*?</trans-unit>`).exec(xml)?.[0];
      expect(unitOf(out, "4")).toBe(unitOf(before, "4"));
      const alt = (xml: string) => /<alt-trans[\s\S]*?<\/alt-trans>/.exec(xml)?.[0];
      expect(alt(out)).toBe(alt(before));
    });

    it.runIf(tools.xmllint)("stays well-formed XML", async () => {
      const [written] = writeFiles(scratch.dir, {
        "segmented.xlf": await translateXliff(input, marker((s) => `<${s}&>`).translator),
      });
      expect(await xmlErrors([written!])).toBe("");
    });
  });
});

// A hand-written file laid out as software localization files are: a source in a CDATA
// section with markup and a bare ampersand, one holding an XML comment, one with both a
// section and an inline code. translate-toolkit reads the translation back.
describe("cdata.xlf, sources with CDATA sections and comments", () => {
  const input = fixtureBytes("fixtures/xliff/cdata.xlf");
  const scratch = scratchFolder();
  afterAll(scratch.remove);
  const translate = () => translateXliff(input, marker((s) => `«${s}»`).translator);

  it("sends a section's content as text, never a comment", async () => {
    const { translator, calls } = marker((s) => `«${s}»`);
    const out = dec(await translateXliff(input, translator));
    expect(calls.flat()).toEqual([
      "Click <b>Save</b> & continue",
      "Welcome back, friend",
      "Press <kbd>Enter</kbd> to ⟦0⟧start⟦1⟧",
    ]);
    // The comment stays where it was, in the source.
    expect(out).toContain("<source>Welcome back<!-- shown after sign-in -->, friend</source>");
    expect(out).toContain(
      '<target state="translated">«Click &lt;b&gt;Save&lt;/b&gt; &amp; continue»</target>',
    );
  });

  it.runIf(tools.xliff2po && tools.xmllint)(
    "is read back by translate-toolkit with each target as the text that was sent",
    async () => {
      const [written] = writeFiles(scratch.dir, { "cdata.xlf": await translate() });
      expect(await xmlErrors([written!])).toBe("");
      const po = await xliffToPo(written!, scratch.dir);
      expect(po).toContain(
        'msgid "Click <b>Save</b> & continue"\nmsgstr "«Click <b>Save</b> & continue»"',
      );
      expect(po).toContain('msgid "Welcome back, friend"\nmsgstr "«Welcome back, friend»"');
      expect(po).toContain('msgstr "«Press <kbd>Enter</kbd> to start»"');
    },
  );
});

describe("version and unreadable files", () => {
  it.each([
    [
      "no version, 1.2 units",
      `<xliff><trans-unit id="1"><source>Hi</source></trans-unit></xliff>`,
      '<target state="translated">HI</target>',
    ],
    [
      "no version, 2.x units",
      `<xliff><unit id="1"><segment><source>Hi</source></segment></unit></xliff>`,
      "<target>HI</target>",
    ],
    [
      "single-quoted version",
      `<xliff version='2.1'><unit id="1"><segment><source>Hi</source></segment></unit></xliff>`,
      "<target>HI</target>",
    ],
  ])("%s", async (_name, text, target) => {
    expect(dec(await translateXliff(enc(text), marker().translator))).toContain(target);
  });

  it.each([
    ["an empty file", ""],
    ["white space", "  \n"],
  ])("%s comes back unchanged", async (_name, text) => {
    const bytes = enc(text);
    expect(await translateXliff(bytes, marker().translator)).toBe(bytes);
  });

  it.each([
    ["neither version nor units", enc("<root><p>Hello</p></root>")],
    [
      "a UTF-16 file",
      new Uint8Array([
        0xff,
        0xfe,
        ...[...'<xliff version="1.2"/>'].flatMap((c) => [c.charCodeAt(0), 0]),
      ]),
    ],
    [
      "invalid UTF-8",
      new Uint8Array([
        ...enc('<xliff version="1.2"><trans-unit><source>'),
        0xe9,
        ...enc("</source></trans-unit></xliff>"),
      ]),
    ],
  ])("%s fails as unreadable", async (_name, bytes) => {
    const failure = translateXliff(bytes, marker().translator);
    await expect(failure).rejects.toBeInstanceOf(XliffUnreadableError);
    await expect(failure).rejects.toMatchObject({
      name: "XliffUnreadableError",
      message:
        "That file could not be read as XLIFF — no translatable segments were found. Check it opens in your CAT tool, and that the extension matches the format.",
    });
  });
});
