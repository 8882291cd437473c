import { describe, expect, it } from "vitest";
import {
  groupPdfBlocks,
  groupPdfLines,
  isRtlLine,
  isScanPage,
  pdfLineText,
  pdfPageBlocks,
  pdfTextItems,
  type PdfTextItem,
} from "./text";

const item = (str: string, x: number, y: number, w: number, h = 10): PdfTextItem => ({
  str,
  x,
  y,
  w,
  h,
});

/** A line of text as one run per word, set with 5 units a letter and `space` between words. */
function words(text: string, x: number, y: number, h = 10, space = 4): PdfTextItem[] {
  const out: PdfTextItem[] = [];
  for (const word of text.split(" ")) {
    out.push(item(word, x, y, word.length * 5, h));
    x += word.length * 5 + space;
  }
  return out;
}

/** A paragraph of lines 12 units apart, each line one run 220 units wide. */
const paragraph = (label: string, lines: number, x: number, y: number): PdfTextItem[] =>
  Array.from({ length: lines }, (_, i) => item(`${label} line ${i + 1}`, x, y + 12 * i, 220));

describe("pdfTextItems", () => {
  it("takes the run's place from its transform, counting y down from the top", () => {
    const raw = [
      { str: "Title", transform: [18, 0, 0, 18, 127, 768], width: 340, height: 18 },
      { str: "no size", transform: [1, 0, 0, 1, 10, 20] },
      { str: "   ", transform: [1, 0, 0, 1, 0, 0], width: 5, height: 10 },
      { str: 42, transform: [1, 0, 0, 1, 0, 0] },
      { str: "no transform", width: 5, height: 10 },
      { type: "beginMarkedContent" },
    ];
    expect(pdfTextItems(raw, 842)).toEqual([
      { str: "Title", x: 127, y: 842 - 768 - 18, w: 340, h: 18 },
      { str: "no size", x: 10, y: 842 - 20, w: 0, h: 0 },
    ]);
  });
});

describe("isRtlLine", () => {
  it.each([
    ["English", "Hello world", false],
    ["Hebrew", "שלום עולם", true],
    ["Arabic with digits and punctuation", "مرحبا، 2024!", true],
    ["half Hebrew, half Latin letters", "שלום abcd", true],
    ["mostly Latin with one Hebrew word", "שלום and then a long English sentence", false],
    ["digits and punctuation only", "12.5 — (3)", false],
  ])("%s", (_, text, rtl) => {
    expect(isRtlLine([{ str: text }])).toBe(rtl);
  });
});

describe("pdfLineText", () => {
  it.each([
    ["touching runs join", [item("Hel", 0, 0, 15), item("lo", 15, 0, 10)], "Hello"],
    [
      "a gap of a fifth of the height joins",
      [item("Hel", 0, 0, 15), item("lo", 17, 0, 10)],
      "Hello",
    ],
    ["a wider gap is a space", [item("Hel", 0, 0, 15), item("lo", 17.5, 0, 10)], "Hel lo"],
    ["no second space", [item("Hel ", 0, 0, 15), item("lo", 25, 0, 10)], "Hel lo"],
    ["runs of white space collapse", [item(" a \t b ", 0, 0, 30)], "a b"],
    [
      "runs in any order are put left to right",
      [item("world", 40, 0, 25), item("Hello", 0, 0, 25)],
      "Hello world",
    ],
    [
      "a raised footnote mark stands apart from the word before it",
      [item("water.", 0, 0, 30), item("1", 30, -1, 4, 6), item("Do", 34, 0, 10)],
      "water. 1 Do",
    ],
    ["a raised symbol mark too", [item("closed", 0, 0, 30), item("*", 30, -1, 3, 6)], "closed *"],
    [
      "a lowered digit stays in its word",
      [item("H", 0, 0, 5), item("2", 5, 6, 4, 6), item("O", 9, 0, 5)],
      "H2O",
    ],
    ["a raised ending that is no mark stays", [item("5", 0, 0, 5), item("th", 5, -1, 6, 6)], "5th"],
    ["a digit of full size stays in its word", [item("A", 0, 0, 5), item("4", 5, 0, 5)], "A4"],
    [
      "a symbol font's bullet before an item reads as a bullet",
      [item("\uF0B7", 0, 0, 5), item("A torch.", 18, 0, 40)],
      "• A torch.",
    ],
  ])("%s", (_, items, text) => {
    expect(pdfLineText({ items, h: 10, rtl: false })).toBe(text);
  });

  it("orders a right-to-left line from the right edge, and measures gaps from the right", () => {
    const items = [item("עולם", 100, 0, 40), item("שלום", 150, 0, 40)];
    expect(pdfLineText({ items, h: 10, rtl: true })).toBe("שלום עולם");
    const touching = [item("ם", 100, 0, 10), item("שלו", 110, 0, 30)];
    expect(pdfLineText({ items: touching, h: 10, rtl: true })).toBe("שלום");
  });
});

describe("groupPdfLines on one column", () => {
  it("puts runs of one height on one line and a taller run moves the line", () => {
    const lines = groupPdfLines([
      item("b", 30, 102, 10, 6),
      item("a", 0, 100, 20),
      item("C", 50, 98, 10, 14),
      item("next", 0, 120, 30),
    ]);
    expect(lines.map((l) => pdfLineText(l))).toEqual(["a b C", "next"]);
    expect(lines[0]).toMatchObject({ y: 98, h: 14, rtl: false });
  });

  it("drops blank runs and runs without height", () => {
    const lines = groupPdfLines([
      item("  ", 0, 0, 5),
      item("flat", 0, 0, 20, 0),
      item("x", 0, 0, 5),
    ]);
    expect(lines.map((l) => pdfLineText(l))).toEqual(["x"]);
  });

  it("keeps justified text whole where word spaces are wide now and then", () => {
    // Wide spaces in single lines, never at one place in several lines running.
    const text = [
      words("the harbour before dawn and the nets are", 50, 100, 10, 9),
      words("mended on the quay while the tide is still low", 50, 112, 10, 4),
      words("and gulls wait on the roofs of the old sheds", 50, 124, 10, 9),
      words("while the boats come home", 50, 136, 10, 4),
    ].flat();
    const lines = groupPdfLines(text);
    expect(lines).toHaveLength(4);
    expect(groupPdfBlocks(lines)).toEqual([
      "the harbour before dawn and the nets are mended on the quay while the tide is still low and gulls wait on the roofs of the old sheds while the boats come home",
    ]);
  });
});

describe("groupPdfBlocks on one column", () => {
  const blocks = (items: PdfTextItem[]) => groupPdfBlocks(groupPdfLines(items));

  it.each([
    [
      "lines 1.2 heights apart are one paragraph",
      [item("one", 0, 0, 30), item("two", 0, 12, 30)],
      ["one two"],
    ],
    [
      "a gap of 1.6 heights starts a new paragraph",
      [item("one", 0, 0, 30), item("two", 0, 16, 30)],
      ["one", "two"],
    ],
    [
      "a heading twice as tall starts a new block",
      [item("Heading", 0, 0, 80, 20), item("body", 0, 24, 30)],
      ["Heading", "body"],
    ],
    [
      "a line indented by more than 1.5 heights starts a new block",
      [item("one", 0, 0, 30), item("two", 16, 12, 30)],
      ["one", "two"],
    ],
    [
      "a small indent stays in the paragraph",
      [item("one", 0, 0, 30), item("two", 14, 12, 30)],
      ["one two"],
    ],
    [
      "a change of direction starts a new block",
      [item("one", 0, 0, 30), item("שלום", 0, 12, 30)],
      ["one", "שלום"],
    ],
    [
      "right-to-left lines line up on their right edges",
      [item("שלום עולם", 100, 0, 100), item("עוד", 170, 12, 30), item("ושוב", 120, 24, 40)],
      ["שלום עולם עוד", "ושוב"],
    ],
  ])("%s", (_, items, want) => {
    expect(blocks(items)).toEqual(want);
  });
});

describe("lists", () => {
  const blocks = (items: PdfTextItem[]) => groupPdfBlocks(groupPdfLines(items));
  /** A list item: its label at x 0, its text's lines at x 18, one line 12 below the other. */
  const entry = (label: string, y: number, ...lines: string[]) => [
    item(label, 0, y, 5),
    ...lines.map((text, i) => item(text, 18, y + 12 * i, text.length * 5)),
  ];

  it.each([
    [
      "bullets set as close as lines are an item each",
      [
        ...entry("•", 0, "Warm clothes."),
        ...entry("•", 12, "A torch."),
        ...entry("•", 24, "Water."),
      ],
      ["• Warm clothes.", "• A torch.", "• Water."],
    ],
    [
      "an item's lines under its text stay with it",
      [...entry("•", 0, "Tell someone at home which", "road you take."), ...entry("•", 24, "Go.")],
      ["• Tell someone at home which road you take.", "• Go."],
    ],
    [
      "numbers and letters label items",
      [
        ...entry("1.", 0, "Check the tide."),
        ...entry("2.", 12, "Book."),
        ...entry("b)", 24, "Go."),
      ],
      ["1. Check the tide.", "2. Book.", "b) Go."],
    ],
    [
      "dashes label items",
      [...entry("–", 0, "Rope."), ...entry("-", 12, "Nets.")],
      ["– Rope.", "- Nets."],
    ],
    [
      "a paragraph after the list is a block of its own",
      [...entry("•", 0, "Rope."), item("All of it fits the boat.", 0, 12, 120)],
      ["• Rope.", "All of it fits the boat."],
    ],
    [
      "a line that starts with a dash in its text carries on the paragraph",
      [item("the boats came home", 0, 0, 95), item("– and the nets dried.", 0, 12, 105)],
      ["the boats came home – and the nets dried."],
    ],
    [
      "a number without a stop or bracket is no label",
      [item("In the harbour lay", 0, 0, 90), item("12", 0, 12, 10), item("boats.", 14, 12, 30)],
      ["In the harbour lay 12 boats."],
    ],
  ])("%s", (_, items, want) => {
    expect(blocks(items)).toEqual(want);
  });
});

describe("tables", () => {
  /** A table of three columns at x 50, 200 and 350, its rows 20 apart from y 100. */
  const table = (rows: string[][]) =>
    rows.flatMap((row, r) =>
      row.flatMap((cell, c) =>
        cell.split("\n").map((line, i) => item(line, 50 + 150 * c, 100 + 20 * r + 12 * i, 60)),
      ),
    );

  it("reads a table of short cells row by row, each cell a block", () => {
    const items = table([
      ["Road", "State", "Since"],
      ["North road", "open", "March"],
      ["River road", "closed", "April"],
    ]);
    expect(pdfPageBlocks(items)).toEqual([
      "Road",
      "State",
      "Since",
      "North road",
      "open",
      "March",
      "River road",
      "closed",
      "April",
    ]);
  });

  it("keeps a cell of two lines whole among cells of one", () => {
    const items = table([
      ["Road", "State", "Since"],
      ["Pass road", "closed at\nthe bridge", "May"],
      ["Old road", "open", "June"],
    ]);
    // The third row starts lower, under the second row's cell of two lines.
    const lowered = items.map((i) => (i.y >= 140 ? { ...i, y: i.y + 12 } : i));
    expect(pdfPageBlocks(lowered)).toEqual([
      "Road",
      "State",
      "Since",
      "Pass road",
      "closed at the bridge",
      "May",
      "Old road",
      "open",
      "June",
    ]);
  });
});

describe("pages in two columns", () => {
  // A heading over both columns, then two columns 20 units apart: A and B on the left, C and
  // D on the right, their lines at the same heights.
  const heading = item("A heading over both columns", 150, 20, 250, 18);
  const left = [...paragraph("A", 3, 50, 60), ...paragraph("B", 2, 50, 104)];
  const right = [...paragraph("C", 3, 290, 60), ...paragraph("D", 2, 290, 104)];

  it("reads the heading, then the left column, then the right one", () => {
    expect(pdfPageBlocks([...right, heading, ...left])).toEqual([
      "A heading over both columns",
      "A line 1 A line 2 A line 3",
      "B line 1 B line 2",
      "C line 1 C line 2 C line 3",
      "D line 1 D line 2",
    ]);
  });

  it("never puts lines of both columns in one paragraph", () => {
    for (const block of pdfPageBlocks([heading, ...left, ...right])) {
      expect(/[AB] line/.test(block) && /[CD] line/.test(block), block).toBe(false);
    }
  });

  it("keeps columns of justified words apart and whole", () => {
    const col = (x: number, label: string) =>
      [0, 1, 2, 3].flatMap((i) => words(`${label} has words set wide apart ${i}`, x, 60 + 12 * i));
    const blocks = pdfPageBlocks([...col(50, "left"), ...col(260, "right")]);
    expect(blocks).toEqual([
      "left has words set wide apart 0 left has words set wide apart 1 left has words set wide apart 2 left has words set wide apart 3",
      "right has words set wide apart 0 right has words set wide apart 1 right has words set wide apart 2 right has words set wide apart 3",
    ]);
  });

  it("keeps a column's lines when the other column ends early or starts lower", () => {
    const items = [
      ...paragraph("A", 4, 50, 60),
      // The right column starts half a line lower and ends a line earlier.
      ...paragraph("C", 2, 290, 66),
    ];
    expect(pdfPageBlocks(items)).toEqual([
      "A line 1 A line 2 A line 3 A line 4",
      "C line 1 C line 2",
    ]);
  });

  it("reads the columns below a full-width passage after it", () => {
    const items = [
      ...paragraph("A", 2, 50, 60),
      ...paragraph("C", 2, 290, 60),
      item("A note across the whole page", 50, 100, 460),
      ...paragraph("E", 2, 50, 130),
      ...paragraph("F", 2, 290, 130),
    ];
    expect(pdfPageBlocks(items)).toEqual([
      "A line 1 A line 2",
      "C line 1 C line 2",
      "A note across the whole page",
      "E line 1 E line 2",
      "F line 1 F line 2",
    ]);
  });

  it("reads right-to-left columns from the right", () => {
    const rtl = (label: string, x: number) =>
      [0, 1, 2].map((i) => item(`${label} שורה ${i + 1}`, x, 60 + 12 * i, 220));
    expect(pdfPageBlocks([...rtl("א", 50), ...rtl("ב", 290)])).toEqual([
      "ב שורה 1 ב שורה 2 ב שורה 3",
      "א שורה 1 א שורה 2 א שורה 3",
    ]);
  });
});

describe("isScanPage", () => {
  it.each([
    [[], true],
    [["1", "22"], true],
    [["1234567"], true],
    [["1234", "5678"], false],
  ])("%j is a scan: %s", (blocks, scan) => {
    expect(isScanPage(blocks)).toBe(scan);
  });
});
