// Writes the benchmark's PDF: pages of body text in Helvetica, half of them in two columns,
// lines set as one run, or word by word with wide spaces as justified text is.
import { pdfFile, pdfStream } from "../../support/web/pdf";

const WORDS = (
  "the harbour town boats leave before dawn nets are mended on quay while tide still low " +
  "gulls wait roofs sheds market opens near church sellers call price morning catch children " +
  "carry baskets between stalls wind turns north small ferry stays port travellers drink tea"
).split(" ");

/** A fixed sequence of pseudo-random numbers, so every run writes the same file. */
function random(seed: number): () => number {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

const escape = (text: string) => text.replace(/[\\()]/g, (c) => `\\${c}`);

/** One line of about `chars` characters. */
function line(next: () => number, chars: number): string[] {
  const words: string[] = [];
  for (let n = 0; n < chars;) {
    const word = WORDS[Math.floor(next() * WORDS.length)]!;
    words.push(word);
    n += word.length + 1;
  }
  return words;
}

/** The content stream of one page. */
function pageContent(index: number, next: () => number): string {
  const ops: string[] = [
    "BT",
    "/F1 18 Tf",
    `1 0 0 1 120 790 Tm (${escape(`Page ${index + 1} of the harbour report`)}) Tj`,
  ];
  const columns =
    index % 2 === 0
      ? [
          { x: 56, chars: 44 },
          { x: 310, chars: 44 },
        ]
      : [{ x: 56, chars: 92 }];
  ops.push("/F1 10 Tf");
  for (const { x, chars } of columns) {
    let y = 750;
    for (let paragraph = 0; paragraph < 6; paragraph++) {
      for (let l = 0; l < 8; l++, y -= 12) {
        const words = line(next, chars);
        if (l % 2 === 0) {
          ops.push(`1 0 0 1 ${x} ${y} Tm (${escape(words.join(" "))}) Tj`);
        } else {
          // Justified: each word its own piece, the spaces widened.
          ops.push(
            `1 0 0 1 ${x} ${y} Tm [${words.map((w) => `(${escape(w)})`).join(" -620 ")}] TJ`,
          );
        }
      }
      y -= 8;
    }
  }
  ops.push("ET");
  return ops.join("\n");
}

/** A PDF of `pages` pages of body text. */
export function benchmarkPdf(pages: number): Uint8Array {
  const next = random(7);
  // 1 catalog, 2 page tree, 3 font, then each page's content and page objects.
  const pageObjects: string[] = [];
  const kids: number[] = [];
  for (let p = 0; p < pages; p++) {
    const content = 4 + 2 * p;
    kids.push(content + 1);
    pageObjects.push(
      pdfStream(pageContent(p, next)),
      `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> /Contents ${content} 0 R >>`,
    );
  }
  return pdfFile([
    "<< /Type /Catalog /Pages 2 0 R >>",
    `<< /Type /Pages /Kids [${kids.map((k) => `${k} 0 R`).join(" ")}] /Count ${pages} >>`,
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    ...pageObjects,
  ]);
}
