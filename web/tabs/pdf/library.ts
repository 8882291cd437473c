// The PDF library (pdf.js), loaded once on first use with its worker, and the small part of its
// interface that reading a text layer needs. Its character maps and standard fonts are served
// from our own pages (under /pdfjs/), so nothing is fetched from elsewhere.

/** A page of an open document. */
export interface PdfPageHandle {
  getViewport(options: { scale: number }): { height: number };
  /** The page's text content in pieces, each with some of its items. */
  streamTextContent(): ReadableStream<{ items: readonly unknown[] }>;
  cleanup?(): unknown;
}

/** An open document. */
export interface PdfDocumentHandle {
  numPages: number;
  getPage(pageNumber: number): Promise<PdfPageHandle>;
}

/** The library's loading task: the document once open, and the way to end it and its worker. */
export interface PdfLoadingTask {
  promise: Promise<PdfDocumentHandle>;
  destroy(): Promise<unknown>;
}

/** Opens a document from its bytes (which the library may take over). */
export type PdfOpener = (data: Uint8Array) => PdfLoadingTask;

/** Where our pages serve the library's character maps and standard fonts. */
export const PDF_ASSET_BASE = "/pdfjs/";

let loading: Promise<PdfOpener> | null = null;

/**
 * The opener of the page's copy of pdf.js: the library and its worker module are imported the
 * first time, then reused. A failed import is forgotten, so the next call tries again.
 */
export function loadPdfLibrary(): Promise<PdfOpener> {
  loading ??= (async (): Promise<PdfOpener> => {
    const [pdfjs, worker] = await Promise.all([import("pdfjs-dist"), import("./worker")]);
    pdfjs.GlobalWorkerOptions.workerSrc = worker.workerSrc;
    const base = new URL(PDF_ASSET_BASE, document.baseURI).href;
    return (data) =>
      pdfjs.getDocument({
        data,
        cMapUrl: `${base}cmaps/`,
        cMapPacked: true,
        standardFontDataUrl: `${base}standard_fonts/`,
        // Our pages forbid eval; the library must not try to compile fonts into functions.
        isEvalSupported: false,
      });
  })();
  loading.catch(() => {
    loading = null;
  });
  return loading;
}
