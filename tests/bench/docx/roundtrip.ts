// Our side of the round trip, as a whole process like the reference: read a DOCX, translate it
// with an engine that answers every string unchanged (or upper-cased with --change), write it.
// With --zlib the containers inflate and deflate through Node's zlib instead of its compression
// streams (which the pages use, and which are native there).
// Usage: node roundtrip.cjs <in.docx> <out.docx> [--change] [--zlib]
import { readFileSync, writeFileSync } from "node:fs";
import { translateDocument } from "../../../web/formats/index";
import { setPlatformCodec } from "../../../web/formats/zip";
import { zlibCodec } from "./zlib-codec";

async function roundTrip(args: readonly string[]): Promise<void> {
  const [input, output] = args;
  if (!input || !output) {
    console.error("usage: roundtrip.cjs <in.docx> <out.docx> [--change] [--zlib]");
    process.exit(2);
  }
  if (args.includes("--zlib")) setPlatformCodec(zlibCodec);
  const answer = args.includes("--change") ? (s: string) => s.toUpperCase() : (s: string) => s;
  const result = await translateDocument(
    "docx",
    readFileSync(input),
    { translate: async (strings) => strings.map(answer) },
    { fileName: input, target: "fra_Latn" },
  );
  writeFileSync(output, result.bytes);
}

roundTrip(process.argv.slice(2)).catch((error: unknown) => {
  console.error(error);
  process.exitCode = 1;
});
