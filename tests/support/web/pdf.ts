// The PDF library as Node runs it, for page tests and benchmarks: its legacy build (the page's
// own build needs a newer script engine than Node 20), with the same options the page uses and
// its character maps and standard fonts read from the package.
import { dirname, join } from "node:path";
import { createRequire } from "node:module";
import type { PdfOpener } from "../../../web/tabs/pdf/library";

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

/** A stream object's text: its length and content. */
export const pdfStream = (content: string): string =>
  `<< /Length ${content.length} >>\nstream\n${content}\nendstream`;

/**
 * A PDF file of the given objects, numbered from 1 in order; object 1 must be the catalog. The
 * cross-reference table is worked out, so the file opens without repair. Contents must be ASCII.
 */
export function pdfFile(objects: readonly string[]): Uint8Array {
  let out = "%PDF-1.4\n";
  const offsets: number[] = [];
  objects.forEach((body, i) => {
    offsets.push(out.length);
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = out.length;
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) out += `${String(offset).padStart(10, "0")} 00000 n \n`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return new TextEncoder().encode(out);
}

/**
 * A one-page PDF whose text "你好世界欢迎来到港口" is set in a Chinese font the file does not carry: its
 * codes become text only through the character maps that readers bring (UniGB-UCS2-H).
 */
export function chineseTextPdf(): Uint8Array {
  return pdfFile([
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 4 0 R >> >> /Contents 7 0 R >>",
    "<< /Type /Font /Subtype /Type0 /BaseFont /STSong-Light /Encoding /UniGB-UCS2-H /DescendantFonts [5 0 R] >>",
    "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /STSong-Light /CIDSystemInfo << /Registry (Adobe) /Ordering (GB1) /Supplement 4 >> /FontDescriptor 6 0 R /DW 1000 >>",
    "<< /Type /FontDescriptor /FontName /STSong-Light /Flags 6 /FontBBox [0 -200 1000 900] /ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 880 /StemV 80 >>",
    pdfStream("BT /F1 20 Tf 20 100 Td <4F60597D4E16754C6B228FCE676552306E2F53E3> Tj ET"),
  ]);
}
