// The PDF library as Node runs it, for page tests and benchmarks: its legacy build (the page's
// own build needs a newer script engine than Node 20), with the same options the page uses and
// its character maps and standard fonts read from the package.
import { dirname, join } from "node:path";
import { createRequire } from "node:module";
import type { PdfOpener } from "../../../web/documents/pdf-library";

const packageDir = dirname(createRequire(import.meta.url).resolve("pdfjs-dist/package.json"));

export async function nodePdfLibrary(): Promise<PdfOpener> {
  const pdfjs = await import("pdfjs-dist/legacy/build/pdf.mjs");
  return (data) =>
    pdfjs.getDocument({
      data,
      cMapUrl: join(packageDir, "cmaps") + "/",
      cMapPacked: true,
      standardFontDataUrl: join(packageDir, "standard_fonts") + "/",
      isEvalSupported: false,
      verbosity: pdfjs.VerbosityLevel.ERRORS,
    });
}
