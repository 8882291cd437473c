// Reads the text layer of a PDF page by page with the PDF library and rebuilds its paragraphs.
import { throwIfAborted } from "../../pipeline/index";
import { unlessAborted } from "../../ui/abortable";
import { loadPdfLibrary, type PdfOpener, type PdfPageHandle } from "./library";
import { pdfPageBlocks, pdfTextItems } from "./text";

/** One page's paragraphs, in reading order. */
export interface PdfPageText {
  page: number;
  blocks: string[];
}

/**
 * All text content items of a page. Read from the library's stream with a reader: WebKitGTK
 * 2.50 cannot iterate a stream with for await, which the library's own getTextContent does.
 */
async function textItems(page: PdfPageHandle): Promise<unknown[]> {
  const reader = page.streamTextContent().getReader();
  const items: unknown[] = [];
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) return items;
      for (const item of value.items) items.push(item);
    }
  } finally {
    reader.releaseLock();
  }
}

/**
 * The paragraphs of every page of the PDF in `buffer`. The library is loaded on first use; the
 * document is opened from a copy of the bytes. Before each page the signal is checked and
 * `onPage`(page, pageCount) is called. Opening and reading also end at once when the signal is
 * set, so Stop never waits on a large document. The library's loading task (and its worker) is
 * always destroyed at the end.
 *
 * Rejects with the abort error when stopped, and with the library's error for a file it cannot
 * open (not a PDF, damaged, or protected by a password).
 */
export async function extractPdfPages(
  buffer: ArrayBuffer | Uint8Array,
  onPage: (page: number, pageCount: number) => void,
  signal?: AbortSignal,
  library: () => Promise<PdfOpener> = loadPdfLibrary,
): Promise<PdfPageText[]> {
  const open = await unlessAborted(library(), signal);
  throwIfAborted(signal);
  const bytes = buffer instanceof Uint8Array ? buffer.slice() : new Uint8Array(buffer.slice(0));
  const task = open(bytes);
  try {
    const doc = await unlessAborted(task.promise, signal);
    const pages: PdfPageText[] = [];
    for (let i = 1; i <= doc.numPages; i++) {
      throwIfAborted(signal);
      onPage(i, doc.numPages);
      const page = await unlessAborted(doc.getPage(i), signal);
      const { height } = page.getViewport({ scale: 1 });
      const items = await unlessAborted(textItems(page), signal);
      pages.push({ page: i, blocks: pdfPageBlocks(pdfTextItems(items, height)) });
      page.cleanup?.();
    }
    return pages;
  } finally {
    try {
      task.destroy().catch(() => undefined);
    } catch {
      // A library that fails to end its task has nothing left for us to free.
    }
  }
}
