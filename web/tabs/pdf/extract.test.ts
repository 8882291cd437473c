import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { describe, expect, it, vi } from "vitest";
import { fixtureBytes } from "../../../tests/support/web/fixtures";
import { chineseTextPdf, nodePdfLibrary } from "../../../tests/support/web/pdf";
import { extractPdfPages } from "./extract";
import type { PdfDocumentHandle, PdfLoadingTask, PdfOpener } from "./library";

const pdf = (name: string) => fixtureBytes(`fixtures/pdf/${name}`);

/** The lines of poppler's pdftotext reading of a fixture's first page, white space collapsed. */
function pdftotextLines(name: string): string[] {
  const text = execFileSync(
    "pdftotext",
    ["-f", "1", "-l", "1", join("tests/fixtures/pdf", name), "-"],
    { encoding: "utf8" },
  );
  return text
    .split(/[\n\f]/u)
    .map((line) => line.replace(/\s+/gu, " ").trim())
    .filter((line) => line !== "");
}

/**
 * The blocks as pdftotext's lines make them: for each block, as many of the next lines, joined,
 * as its text holds. Equal to the blocks when each one is a run of whole lines of pdftotext's
 * reading, in its order; lines left over are added at the end.
 */
function asRunsOf(lines: readonly string[], blocks: readonly string[]): string[] {
  const out: string[] = [];
  let i = 0;
  for (const block of blocks) {
    let text = lines[i++] ?? "";
    while (text.length < block.length && i < lines.length) text += ` ${lines[i++]}`;
    out.push(text);
  }
  return out.concat(lines.slice(i));
}

describe("extractPdfPages on files written by LibreOffice", () => {
  it("reads a two-page document page by page", async () => {
    const onPage = vi.fn();
    const pages = await extractPdfPages(pdf("two-pages.pdf"), onPage, undefined, nodePdfLibrary);
    expect(onPage.mock.calls).toEqual([
      [1, 2],
      [2, 2],
    ]);
    expect(pages).toEqual([
      {
        page: 1,
        blocks: [
          "A walk by the river",
          "The path follows the river from the bridge to the old mill. It is quiet in the morning, when only a few people walk their dogs along the water.",
          "Herons stand in the shallows and wait for fish.",
        ],
      },
      {
        page: 2,
        blocks: [
          "The way back",
          "On the way back the path climbs through the wood, where the ground is soft and the air smells of pine. A bench at the top looks over the whole valley.",
        ],
      },
    ]);
  });

  it("reads a page in two justified columns column by column, each paragraph whole", async () => {
    const [page] = await extractPdfPages(
      pdf("two-columns.pdf"),
      () => {},
      undefined,
      nodePdfLibrary,
    );
    expect(page!.blocks).toEqual([
      "The harbour town in two columns",
      "West paragraph one. The fishing boats leave the harbour before dawn, and the nets are mended on the quay while the tide is still low and the gulls wait on the roofs of the sheds.",
      "West paragraph two. In the afternoon the market opens near the church, where the sellers call out the price of the morning catch and children carry baskets between the stalls.",
      "West paragraph three. When the wind turns to the north, the small ferry stays in port and the travellers drink tea in the inn by the lighthouse until the sea is calm again.",
      "East paragraph one. The old road to the hills begins behind the station, climbs past the orchards and the mill, and ends at a farm that has made cheese for more than two hundred years.",
      "East paragraph two. Every summer the town holds a festival of music on the beach, and the boats in the harbour are decorated with lanterns that can be seen from the far shore.",
      "East paragraph three. In winter the streets are quiet, the shops close early, and the only sound after dark is the bell of the buoy that rocks at the mouth of the bay.",
    ]);
  });

  // A report with a bulleted list, a text box beside a table, and a footnote.
  it("reads a report paragraph by paragraph as pdftotext does, each bullet with its item", async () => {
    const [page] = await extractPdfPages(pdf("report.pdf"), () => {}, undefined, nodePdfLibrary);
    // Each paragraph is a run of lines of pdftotext's reading, in its order (pdftotext reads a
    // bullet as a line of its own, just before its item's).
    expect(asRunsOf(pdftotextLines("report.pdf"), page!.blocks)).toEqual(page!.blocks);
    // What it came to: the list, the table row by row, the text box's sentence whole, and the
    // footnote mark apart from the word it follows.
    expect(page!.blocks.slice(3, 6)).toEqual([
      "• Fill the tank before leaving town, as the station at the pass is closed until the end of May.",
      "• Carry chains.",
      "• Tell someone at home which road you take and when you expect to arrive, because phones do not work in the gorge.",
    ]);
    expect(page!.blocks.slice(7, 20)).toEqual([
      ...["Road", "State", "Since", "North road", "Open", "March", "River road", "Flooded"],
      ...["April", "Pass road", "Chains needed", "January"],
      "Caution: the bridge near Kafr is closed. Drive round by the north road, which adds about twenty minutes to the trip.",
    ]);
    expect(page!.blocks).toContain(
      "The river is still high, and the fords carry more water. 1 Do not cross them on foot, and keep to the marked tracks.",
    );
  });

  // Bullets typed into each item's own text, and a table of one-line cells set close together.
  it("reads bullets in their items' runs item by item and a table of one-line cells row by row", async () => {
    const [page] = await extractPdfPages(pdf("service.pdf"), () => {}, undefined, nodePdfLibrary);
    expect(asRunsOf(pdftotextLines("service.pdf"), page!.blocks)).toEqual(page!.blocks);
    expect(page!.blocks.slice(1, 6)).toEqual([
      "Before the technician comes, check these points:",
      "• Replace the filter.",
      "• Clean the intake grid.",
      "• Write down the pressure shown on the gauge.",
      "The technician confirms the date by phone the day before.",
    ]);
    expect(page!.blocks.slice(6, 20)).toEqual([
      "Spare parts",
      ...["Part", "Count", "Shelf", "Filter", "Two", "Top"],
      ...["Seal", "Four", "Middle", "Gauge", "One", "Bottom"],
      "Getting in",
    ]);
  });

  it("reads a paragraph that wraps beside a text box whole, its last line below the box too", async () => {
    const [page] = await extractPdfPages(pdf("text-box.pdf"), () => {}, undefined, nodePdfLibrary);
    // pdftotext reads the box's lines between the paragraph's; each block is still made of
    // whole lines of its reading, each once, in its order.
    const lines = pdftotextLines("text-box.pdf");
    const runs = page!.blocks.map((b) => lines.filter((l) => b.includes(l)).join(" "));
    expect(runs).toEqual(page!.blocks);
    expect(runs.join(" ").length).toBe(lines.join(" ").length);
    expect(page!.blocks.slice(2)).toEqual([
      "The pump room is in the basement, behind the second door on the left. The light switch is outside the door, and the room stays locked outside working hours. Bring a torch, as the lamp over the pump is often broken and the stairs are steep and narrow.",
      "Keys: ask at the front desk, which is open from eight in the morning.",
      "Leave the room as you found it.",
    ]);
  });

  it("reads a Word document's bulleted and numbered lists item by item", async () => {
    const [page] = await extractPdfPages(
      pdf("packing-list.pdf"),
      () => {},
      undefined,
      nodePdfLibrary,
    );
    expect(page!.blocks).toEqual([
      "Packing list",
      "Take these on the boat trip:",
      "• Warm clothes for the evening on deck, as the wind on the water is cold even in summer.",
      "• A torch.",
      "• Water.",
      "1. Check the tide table.",
      "2. Book the ferry.",
    ]);
    // The words in the order pdftotext reads them; it reads the symbol font's bullets (as
    // private-use characters) before the items, in a column of their own.
    const words = (texts: string[]) =>
      texts
        .join(" ")
        .split(" ")
        .filter((w) => !/^[•\uF000-\uF0FF]$/u.test(w));
    expect(words(page!.blocks)).toEqual(words(pdftotextLines("packing-list.pdf")));
  });

  it("reads text in a font the file does not carry through the bundled character maps", async () => {
    const pages = await extractPdfPages(chineseTextPdf(), () => {}, undefined, nodePdfLibrary);
    expect(pages).toEqual([{ page: 1, blocks: ["你好世界欢迎来到港口"] }]);
  });

  it.each([
    ["a file that is not a PDF", new TextEncoder().encode("just some text, no PDF"), /Invalid PDF/],
    ["half a PDF", pdf("two-pages.pdf").slice(0, 2000), /Invalid PDF/],
    ["a PDF locked with a password", pdf("locked.pdf"), /No password given/],
  ])("rejects %s", async (_, bytes, message) => {
    await expect(extractPdfPages(bytes, () => {}, undefined, nodePdfLibrary)).rejects.toThrow(
      message,
    );
  });
});

/** A document of `count` pages, each one run of text, over a loading task that records its end. */
function fakeLibrary(count: number, opened: Promise<void> = Promise.resolve()) {
  const destroy = vi.fn(() => Promise.resolve());
  const read: number[] = [];
  const doc: PdfDocumentHandle = {
    numPages: count,
    getPage: (n) =>
      Promise.resolve({
        getViewport: () => ({ height: 100 }),
        streamTextContent: () => {
          read.push(n);
          const item = {
            str: `Page ${n} text`,
            transform: [10, 0, 0, 10, 0, 80],
            width: 60,
            height: 10,
          };
          return new ReadableStream({
            start(ctl) {
              ctl.enqueue({ items: [item] });
              ctl.enqueue({ items: [] });
              ctl.close();
            },
          });
        },
      }),
  };
  const task: PdfLoadingTask = { promise: opened.then(() => doc), destroy };
  const open: PdfOpener = () => task;
  return { library: () => Promise.resolve(open), destroy, read };
}

describe("extractPdfPages stops", () => {
  it("between pages when the signal is set, and ends the loading task", async () => {
    const { library, destroy, read } = fakeLibrary(3);
    const ctl = new AbortController();
    const run = extractPdfPages(
      new Uint8Array([1]),
      (i) => {
        if (i === 2) ctl.abort();
      },
      ctl.signal,
      library,
    );
    await expect(run).rejects.toMatchObject({ name: "AbortError", message: "aborted" });
    expect(read).toEqual([1]);
    expect(destroy).toHaveBeenCalledOnce();
  });

  it("while a document is still opening", async () => {
    const { library, destroy } = fakeLibrary(1, new Promise(() => {}));
    const ctl = new AbortController();
    const run = extractPdfPages(new Uint8Array([1]), () => {}, ctl.signal, library);
    setTimeout(() => ctl.abort(), 5);
    await expect(run).rejects.toMatchObject({ name: "AbortError" });
    expect(destroy).toHaveBeenCalledOnce();
  });

  it("ends the loading task after a finished run too", async () => {
    const { library, destroy } = fakeLibrary(2);
    const pages = await extractPdfPages(new Uint8Array([1]), () => {}, undefined, library);
    expect(pages).toEqual([
      { page: 1, blocks: ["Page 1 text"] },
      { page: 2, blocks: ["Page 2 text"] },
    ]);
    expect(destroy).toHaveBeenCalledOnce();
  });
});
