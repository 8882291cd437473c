import { describe, expect, it, vi } from "vitest";
import { fixtureBytes } from "../../../tests/support/web/fixtures";
import { chineseTextPdf, nodePdfLibrary } from "../../../tests/support/web/pdf";
import { extractPdfPages } from "./extract";
import type { PdfDocumentHandle, PdfLoadingTask, PdfOpener } from "./library";

const pdf = (name: string) => fixtureBytes(`fixtures/pdf/${name}`);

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
