// Pages per second of reading a 100-page PDF's text layer and rebuilding its paragraphs, against
// the PDF library reading the same text content alone, alternating the two in one process.
import { expect, it } from "vitest";
import { extractPdfPages } from "../../../web/tabs/pdf/extract";
import type { PdfOpener } from "../../../web/tabs/pdf/library";
import { nodePdfLibrary } from "../../support/web/pdf";
import { benchmarkPdf } from "./make-pdf";

const PAGES = 100;
const ROUNDS = 5;

/** What any reader of the text layer pays: open, and every page's text content items. */
async function libraryAlone(open: PdfOpener, bytes: Uint8Array): Promise<number> {
  const task = open(bytes.slice());
  try {
    const doc = await task.promise;
    let items = 0;
    for (let i = 1; i <= doc.numPages; i++) {
      const reader = (await doc.getPage(i)).streamTextContent().getReader();
      for (let r = await reader.read(); !r.done; r = await reader.read())
        items += r.value.items.length;
    }
    return items;
  } finally {
    await task.destroy();
  }
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[values.length >> 1]!;

async function seconds(run: () => Promise<unknown>): Promise<number> {
  const start = performance.now();
  await run();
  return (performance.now() - start) / 1000;
}

it("measures pages per second", async () => {
  const bytes = benchmarkPdf(PAGES);
  const open = await nodePdfLibrary();
  const library = () => Promise.resolve(open);
  const ours = () => extractPdfPages(bytes, () => {}, undefined, library);
  const reference = () => libraryAlone(open, bytes);

  // The file reads as it should before anything is timed.
  const pages = await ours();
  expect(pages).toHaveLength(PAGES);
  expect(pages[0]!.blocks).toHaveLength(13);
  await reference();

  const times = { ours: [] as number[], reference: [] as number[] };
  for (let round = 0; round < ROUNDS; round++) {
    times.ours.push(await seconds(ours));
    times.reference.push(await seconds(reference));
  }
  const oursRate = PAGES / median(times.ours);
  const referenceRate = PAGES / median(times.reference);
  console.log(
    `pdf: ${PAGES} pages, extraction and grouping ${oursRate.toFixed(0)} pages/s, ` +
      `the library's text content alone ${referenceRate.toFixed(0)} pages/s, ` +
      `time ratio ${(median(times.ours) / median(times.reference)).toFixed(2)}`,
  );
});
