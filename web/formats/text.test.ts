import { describe, expect, it } from "vitest";
import { detectDelimiter, formatCell, parseDelimited, translateTextFile } from "./text";
import type { StringTranslator } from "./core";
import { fixtureBytes, formatFixture as fixture } from "../../tests/support/web/fixtures";
import { libreofficeText, scratchFolder, tools, writeFiles } from "../../tests/support/web/tools";

/** Wraps every string in brackets and remembers what was sent. */
function marker(answer: (s: string) => string = (s) => `[${s}]`) {
  const sent: string[] = [];
  const translator: StringTranslator = {
    translate: async (batch) => {
      sent.push(...batch);
      return batch.map(answer);
    },
  };
  return { translator, sent };
}

const identity: StringTranslator = { translate: async (batch) => batch.slice() };

describe("identity translation keeps files byte for byte", () => {
  it.each([
    ["notes.txt", "txt"],
    ["guide.md", "md"],
    ["fruit.csv", "csv"],
  ])("%s", async (name, ext) => {
    const source = fixture(name);
    expect(await translateTextFile(source, ext, identity)).toBe(source);
  });
});

describe("TXT and Markdown", () => {
  it("keeps fences, fenced lines and blank lines and translates the rest behind its prefix", async () => {
    const { translator, sent } = marker();
    const out = await translateTextFile(fixture("guide.md"), "md", translator);
    expect(out).toBe(`[# Release guide]

[Read this *before* you ship.]

1. [Build the package]
2. [Run the tests:]

\`\`\`sh
npm ci
make test   # all suites
\`\`\`

[> Quotes travel inside the body.]

~~~
tilde-fenced text
~~~

- [Inline image: ![dot](data:image/png;base64,iVBORw0KGgo=) here]
   * [nested item]

[| Column | Other |]
|---|---|
`);
    expect(sent).toContain("Inline image: ![dot](\u00010\u0001) here");
    expect(sent).not.toContain("npm ci");
  });

  it.each([
    ["  - item one", "item one", "  - "],
    ["12) step", "step", "12) "],
    ["3. third", "third", "3. "],
    ["• bullet", "bullet", "• "],
    ["\t  indented text", "indented text", "\t  "],
    ["-dash without space", "-dash without space", ""],
    ["**bold** start", "**bold** start", ""],
  ])("%j sends %j behind %j", async (line, body, prefix) => {
    const { translator, sent } = marker();
    expect(await translateTextFile(line, "txt", translator)).toBe(`${prefix}[${body}]`);
    expect(sent).toEqual([body]);
  });

  it.each([
    [
      "front matter passes through",
      "---\ntitle: Field notes\nlang: en-GB\n---\n\n# Spring survey\n",
      "---\ntitle: Field notes\nlang: en-GB\n---\n\n[# Spring survey]\n",
    ],
    [
      "front matter may end with three dots",
      "---\ntitle: Notes\n...\nBody text\n",
      "---\ntitle: Notes\n...\n[Body text]\n",
    ],
    [
      "a rule not on the first line opens no front matter",
      "Intro\n---\ntitle: Notes\n---\n",
      "[Intro]\n---\n[title: Notes]\n---\n",
    ],
    [
      "an opening line without a closing one is no front matter",
      "---\nJust a rule and text\n",
      "---\n[Just a rule and text]\n",
    ],
  ])("Markdown: %s", async (_name, source, expected) => {
    expect(await translateTextFile(source, "md", marker().translator)).toBe(expected);
  });

  it("fences count only in Markdown", async () => {
    const { translator, sent } = marker();
    await translateTextFile("```js\ncode line\n```", "txt", translator);
    expect(sent).toEqual(["```js", "code line"]);
  });

  it.each([
    ["CR LF and BOM are kept", "\uFEFFone\r\ntwo\r\n", "\uFEFF[one]\r\n[two]\r\n"],
    ["mixed endings become CR LF", "one\ntwo\r\nthree\n", "[one]\r\n[two]\r\n[three]\r\n"],
    // Old Mac files end their lines with CR alone.
    ["a lone CR ends a line as LF does", "one\rtwo\n", "[one]\n[two]\n"],
    ["CR line ends are kept", "one\r\rtwo\r", "[one]\r\r[two]\r"],
  ])("%s", async (_name, source, expected) => {
    expect(await translateTextFile(source, "txt", marker().translator)).toBe(expected);
  });

  it.each<[string, string, string]>([
    ["md", "# Title\r```\rcode\r```\r- item\r", "[# Title]\r```\rcode\r```\r- [item]\r"],
    ["csv", "name,note\rTea,hot\r", "[name],[note]\r[Tea],[hot]\r"],
  ])("%s with CR line ends is read line by line and keeps them", async (kind, source, expected) => {
    expect(await translateTextFile(source, kind, marker().translator)).toBe(expected);
  });

  // pandoc's Markdown and plain text of a short book, with CR line ends as old Mac programs
  // saved them (tests/fixtures/text/make-fixtures): each line is sent as the same file with LF
  // line ends sends it, and the translation keeps the CR line ends.
  it.each([
    ["mac.md", "md"],
    ["mac.txt", "txt"],
  ])("%s, with CR line ends, is translated line by line", async (file, kind) => {
    const mac = new TextDecoder().decode(fixtureBytes(`fixtures/text/${file}`));
    const unix = mac.replaceAll("\r", "\n");
    const fromMac = marker();
    const fromUnix = marker();
    const out = await translateTextFile(mac, kind, fromMac.translator);
    const expected = await translateTextFile(unix, kind, fromUnix.translator);
    expect(fromMac.sent).toEqual(fromUnix.sent);
    expect(fromMac.sent).toContain("Every item is counted twice.");
    expect(out).toBe(expected.replaceAll("\n", "\r"));
  });

  it("a translation with line breaks keeps the line count", async () => {
    const { translator } = marker((s) => `${s}\nsecond\r\nthird`);
    const out = await translateTextFile("alpha\r\nbeta\r\n", "txt", translator);
    expect(out).toBe("alpha second third\r\nbeta second third\r\n");
  });

  it.each([
    [
      "restores the data URI",
      (s: string) => s.replace("Look", "Mira"),
      "Mira data:image/gif;base64,R0lG= now",
    ],
    [
      "keeps the source when the placeholder is dropped",
      () => "Mira now",
      "Look data:image/gif;base64,R0lG= now",
    ],
    [
      "keeps the source when the placeholder is doubled",
      (s: string) => s + s,
      "Look data:image/gif;base64,R0lG= now",
    ],
    [
      "keeps the source when a stray marker remains",
      (s: string) => s + "\u0001",
      "Look data:image/gif;base64,R0lG= now",
    ],
  ])("inline data URI: %s", async (_name, answer, expected) => {
    const out = await translateTextFile(
      "Look data:image/gif;base64,R0lG= now",
      "md",
      marker(answer).translator,
    );
    expect(out).toBe(expected);
  });
});

describe("CSV", () => {
  it.each([
    ['a,"b, c","say ""hi"""', [["a", "b, c", 'say "hi"']]],
    [
      "a,b\r\nc,d\r\n",
      [
        ["a", "b"],
        ["c", "d"],
      ],
    ],
    ["a\rb\nc", [["a"], ["b"], ["c"]]],
    ['x,"multi\r\nline",y', [["x", "multi\r\nline", "y"]]],
    ['ab"cd,"q"tail', [['ab"cd', "qtail"]]],
    ['a,"never closed,\nstill', [["a", "never closed,\nstill"]]],
    ["a\n\n", [["a"], [""]]],
    ["", [[""]]],
  ])("parseDelimited(%j)", (text, rows) => {
    expect(parseDelimited(text, ",")).toEqual(rows);
  });

  it.each([
    ["plain", "plain"],
    ["a,b", '"a,b"'],
    ['say "hi"', '"say ""hi"""'],
    ["two\nlines", '"two\nlines"'],
    ["", ""],
  ])("formatCell(%j) is %j", (cell, written) => {
    expect(formatCell(cell)).toBe(written);
  });

  it("sends only cells with letters, re-quotes where needed and drops needless quoting", async () => {
    const { translator, sent } = marker((s) => (s === "Pear" ? "Poire, mûre" : s.toUpperCase()));
    const out = await translateTextFile(
      '\uFEFF1,"Pear",,"data:image/png;base64,AAAA"\n2,"x",3.5\n',
      "csv",
      translator,
    );
    expect(sent).toEqual(["Pear", "x"]);
    expect(out).toBe('\uFEFF1,"Poire, mûre",,"data:image/png;base64,AAAA"\n2,X,3.5\n');
  });

  it.each([
    [
      "semicolons, with decimal commas in the cells",
      "Name;Preis\nApfel;1,50\nBirne, reif;2,25\n",
      ";",
    ],
    ["tabs", "a\tb\tc\nd\te\tf", "\t"],
    ["commas, with semicolons and tabs inside quotes", 'a,b\n"x;y","p\tq"\n', ","],
    ["one row", "a;b;c", ";"],
    ["rows of uneven length: the delimiter that splits the most of them", "a;b;c\nd;e\nf", ";"],
    ["no delimiter at all", "one cell\nanother", ","],
    ["nothing", "", ","],
    ["two that split every row alike: the one giving more cells", "a,b;c;d\ne,f;g;h", ";"],
  ])("finds %s", (_, text, delimiter) => {
    expect(detectDelimiter(text)).toBe(delimiter);
  });

  it.each([
    ["a;b", ";", '"a;b"'],
    ["a,b", ";", "a,b"],
    ["a\tb", "\t", '"a\tb"'],
    ["a,b", "\t", "a,b"],
  ] as const)("formatCell(%j, %j) is %j", (cell, delimiter, written) => {
    expect(formatCell(cell, delimiter)).toBe(written);
  });

  // One workbook written by LibreOffice with each delimiter, prices shown with decimal commas
  // (tests/fixtures/sources/make-fixtures).
  const WORKBOOK = [
    ["fruit.comma.csv", ","],
    ["fruit.semicolon.csv", ";"],
    ["fruit.tab.csv", "\t"],
  ] as const;
  const TEXT_CELLS = [
    ...["Name", "Beschreibung", "Preis", "Menge"],
    ...["Apfel", "Ein roter Apfel, sehr süß"],
    ...["Birne", 'Reif; saftig und "frisch"'],
    ...["Kiwi", "Grün\tund klein"],
  ];
  const EXPECTED_ROWS = [
    ["[Name]", "[Beschreibung]", "[Preis]", "[Menge]"],
    ["[Apfel]", "[Ein roter Apfel, sehr süß]", "1,50", "3"],
    ["[Birne]", '[Reif; saftig und "frisch"]', "2,25", "12"],
    ["[Kiwi]", "[Grün\tund klein]", "1.234,50", "100"],
  ];

  it.each(WORKBOOK)(
    "%s: sends every text cell whole and writes the same columns back",
    async (name, delimiter) => {
      const { translator, sent } = marker();
      const out = await translateTextFile(
        new TextDecoder().decode(fixtureBytes(`fixtures/office/${name}`)),
        "csv",
        translator,
      );
      expect(sent).toEqual(TEXT_CELLS);
      expect(parseDelimited(out, delimiter)).toEqual(EXPECTED_ROWS);
    },
  );

  it.runIf(tools.libreofficeCalc)(
    "LibreOffice reads the translation of each with its delimiter as the same columns",
    async () => {
      const scratch = scratchFolder();
      try {
        const code = { ",": 44, ";": 59, "\t": 9 } as const;
        for (const [name, delimiter] of WORKBOOK) {
          const out = await translateTextFile(
            new TextDecoder().decode(fixtureBytes(`fixtures/office/${name}`)),
            "csv",
            marker().translator,
          );
          const paths = writeFiles(scratch.dir, {
            [name]: fixtureBytes(`fixtures/office/${name}`),
            [`translated.${name}`]: out,
          });
          // Opened as a person opens them, with the delimiter chosen in the import dialog.
          const read = await libreofficeText(
            paths,
            scratch.dir,
            "csv",
            `CSV:${code[delimiter]},34,76`,
          );
          const rows = (file: string) => parseDelimited(read.get(file)!.replace(/\n$/, ""), ",");
          const before = rows(name);
          expect(before.map((r) => r.length)).toEqual([4, 4, 4, 4]);
          expect(rows(`translated.${name}`)).toEqual(
            before.map((r) => r.map((cell) => (/\p{L}/u.test(cell) ? `[${cell}]` : cell))),
          );
        }
      } finally {
        scratch.remove();
      }
    },
  );

  it("adds no final line break when the input had none", async () => {
    expect(await translateTextFile("a,b\r\nc,d", "csv", marker().translator)).toBe(
      "[a],[b]\r\n[c],[d]",
    );
  });
});
