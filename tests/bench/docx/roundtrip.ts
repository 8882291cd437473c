// Our side of the round trip, as a whole process like the reference: read a DOCX, translate it
// with an engine that answers every string unchanged (or upper-cased with --change), write it.
// Usage: node roundtrip.mjs <in.docx> <out.docx> [--change]
import { readFileSync, writeFileSync } from "node:fs";
import { translateDocument } from "../../../web/formats/index";

const [input, output, mode] = process.argv.slice(2);
if (!input || !output) {
  console.error("usage: roundtrip.mjs <in.docx> <out.docx> [--change]");
  process.exit(2);
}
const answer = mode === "--change" ? (s: string) => s.toUpperCase() : (s: string) => s;
const result = await translateDocument(
  "docx",
  readFileSync(input),
  { translate: async (strings) => strings.map(answer) },
  { fileName: input, target: "fra_Latn" },
);
writeFileSync(output, result.bytes);
