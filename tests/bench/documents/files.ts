// Generated documents of a chosen size for the memory bench, each kind written by the tool that
// writes such files for people (pandoc, LibreOffice, ImageMagick), or line by line where the kind
// is plain text.
import { execFileSync } from "node:child_process";
import { statSync, writeFileSync } from "node:fs";
import { join } from "node:path";

/**
 * Distinct sentences, so that no part is answered from the job's map or the memory: as many as
 * fit in `bytes` as lines of text (the markup of other kinds comes on top).
 */
function sentences(bytes: number): string[] {
  const out: string[] = [];
  let size = 0;
  for (let i = 1; ; i++) {
    const line = `Line ${i} tells of the harbour, the boats and the weather at sea.`;
    if (size + line.length + 1 > bytes) return out;
    out.push(line);
    size += line.length + 1;
  }
}

const timestamp = (ms: number) => {
  const p = (n: number, w = 2) => String(n).padStart(w, "0");
  return `${p(Math.floor(ms / 3_600_000))}:${p(Math.floor(ms / 60_000) % 60)}:${p(Math.floor(ms / 1000) % 60)},${p(ms % 1000, 3)}`;
};

/** Writes `<dir>/<name>.<kind>` of about `bytes` bytes and returns its path and real size. */
export function generate(dir: string, kind: string, bytes: number): { path: string; size: number } {
  const path = join(dir, `sample-${bytes}.${kind}`);
  const lines = sentences(bytes);
  switch (kind) {
    case "txt":
      writeFileSync(path, lines.join("\n") + "\n");
      break;
    case "srt":
      writeFileSync(
        path,
        lines
          .map(
            (l, i) => `${i + 1}\n${timestamp(i * 2000)} --> ${timestamp(i * 2000 + 1500)}\n${l}\n`,
          )
          .join("\n"),
      );
      break;
    case "xliff":
      writeFileSync(
        path,
        `<?xml version="1.0" encoding="UTF-8"?>\n<xliff version="1.2" xmlns="urn:oasis:names:tc:xliff:document:1.2"><file source-language="en" datatype="plaintext" original="x"><body>\n` +
          lines
            .map((l, i) => `<trans-unit id="${i}"><source>${l}</source></trans-unit>\n`)
            .join("") +
          `</body></file></xliff>\n`,
      );
      break;
    case "docx":
    case "rtf":
    case "epub": {
      // Paragraphs of a few sentences, as a report has them.
      const md = join(dir, `sample-${bytes}.md`);
      const paras: string[] = [];
      for (let i = 0; i < lines.length; i += 4) paras.push(lines.slice(i, i + 4).join(" "));
      writeFileSync(md, paras.join("\n\n") + "\n");
      execFileSync("pandoc", ["-s", md, "-o", path], { maxBuffer: 1 << 30 });
      break;
    }
    case "pdf": {
      const txt = join(dir, `sample-${bytes}-pdf.txt`);
      writeFileSync(txt, lines.join("\n") + "\n");
      execFileSync("soffice", [
        ...["--headless", `-env:UserInstallation=file://${dir}/lo-profile`],
        ...["--convert-to", "pdf", "--outdir", dir, txt],
      ]);
      execFileSync("mv", [join(dir, `sample-${bytes}-pdf.pdf`), path]);
      break;
    }
    case "png": {
      // Noise does not compress: three bytes a pixel, and the file's chunks and rows add a
      // little, so a picture 1% smaller comes out just under `bytes` (the tab's limit).
      const side = Math.floor(Math.sqrt((bytes * 0.99) / 3));
      execFileSync("convert", [
        "-size",
        `${side}x${side}`,
        "xc:",
        "+noise",
        "Random",
        `PNG24:${path}`,
      ]);
      break;
    }
    default:
      throw new Error(`no generator for ${kind}`);
  }
  return { path, size: statSync(path).size };
}
