// Our round trip as a whole process, for the figure that includes Node's start-up: read a DOCX,
// translate it with every string upper-cased, write it. Usage: node roundtrip.cjs <in> <out>
import { readFileSync, writeFileSync } from "node:fs";
import { translateReport } from "./ours";

const [input, output] = process.argv.slice(2);
if (!input || !output) {
  console.error("usage: roundtrip.cjs <in.docx> <out.docx>");
  process.exit(2);
}
translateReport(readFileSync(input), true).then(
  (bytes) => writeFileSync(output, bytes),
  (error: unknown) => {
    console.error(error);
    process.exitCode = 1;
  },
);
