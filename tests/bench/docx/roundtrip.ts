// Our side of the round trip, as a whole process like the reference: read a DOCX, translate it
// with an engine that answers every string unchanged (or upper-cased with --change), write it.
// With --zlib the containers inflate and deflate through Node's zlib instead of its compression
// streams (which the pages use, and which are native there).
// Usage: node roundtrip.cjs <in.docx> <out.docx> [--change] [--zlib]
//
// The same script is the entry of a V8 startup snapshot (node --build-snapshot, bundled as one
// file): the builder loads the translators and runs them, with Node's zlib, over a small document
// generated here, so that the snapshot holds their code compiled; each run then starts from that
// heap: node --snapshot-blob <blob> <in.docx> <out.docx> [--change].
import { readFileSync, writeFileSync } from "node:fs";
import { startupSnapshot } from "node:v8";
import { packContainer } from "../../../web/formats/container";
import { translateDocument } from "../../../web/formats/index";
import { setPlatformCodec } from "../../../web/formats/zip";
import { zlibCodec } from "./zlib-codec";

function translate(bytes: Uint8Array, change: boolean): Promise<Uint8Array> {
  const answer = change ? (s: string) => s.toUpperCase() : (s: string) => s;
  return translateDocument(
    "docx",
    bytes,
    { translate: async (strings) => strings.map(answer) },
    { fileName: "report.docx", target: "fra_Latn" },
  ).then((result) => result.bytes);
}

async function roundTrip(args: readonly string[]): Promise<void> {
  const [input, output] = args;
  if (!input || !output) {
    console.error("usage: roundtrip.cjs <in.docx> <out.docx> [--change] [--zlib]");
    process.exit(2);
  }
  if (args.includes("--zlib")) setPlatformCodec(zlibCodec);
  writeFileSync(output, await translate(readFileSync(input), args.includes("--change")));
}

/** Round trips of a small document with what a report holds: runs, tabs, breaks, a picture. */
async function warmUp(): Promise<void> {
  const encode = (text: string) => new TextEncoder().encode(text);
  const W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"';
  const paragraph =
    '<w:p><w:pPr><w:pStyle w:val="Normal"/></w:pPr><w:r><w:rPr><w:b/></w:rPr>' +
    '<w:t xml:space="preserve">A paragraph to warm up, </w:t></w:r><w:r><w:t>with a tab</w:t>' +
    "<w:tab/><w:t>and a break</w:t><w:br/><w:t>&amp; an entity.</w:t></w:r></w:p>";
  const picture = new Uint8Array(200_000);
  let x = 7;
  for (let i = 0; i < picture.length; i++) {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    picture[i] = x & 0xff;
  }
  const docx = await packContainer([
    { name: "[Content_Types].xml", data: encode('<?xml version="1.0"?><Types/>') },
    {
      name: "word/document.xml",
      data: encode(`<w:document ${W}><w:body>${paragraph.repeat(300)}</w:body></w:document>`),
    },
    { name: "word/header1.xml", data: encode(`<w:hdr ${W}>${paragraph}</w:hdr>`) },
    {
      name: "word/styles.xml",
      data: encode(`<w:styles ${W}>${"<w:style/>".repeat(500)}</w:styles>`),
    },
    { name: "word/media/image1.png", data: picture },
  ]);
  for (let round = 0; round < 5; round++) {
    await translate(docx, false);
    await translate(docx, true);
  }
}

const fail = (error: unknown) => {
  console.error(error);
  process.exitCode = 1;
};

if (startupSnapshot.isBuildingSnapshot()) {
  // The snapshot cannot hold Node's compression streams (they open a second context).
  setPlatformCodec(zlibCodec);
  warmUp().then(() => {
    // A run from the snapshot has no script name among its arguments.
    startupSnapshot.setDeserializeMainFunction(() => {
      roundTrip(process.argv.slice(1)).catch(fail);
    });
  }, fail);
} else {
  roundTrip(process.argv.slice(2)).catch(fail);
}
