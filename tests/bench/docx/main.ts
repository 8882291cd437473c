// DOCX round trip of a generated report of about a hundred pages: our translator as a whole
// process (an engine that answers each string unchanged) against python-docx opening and saving
// the same file, alternating the two so that load on the machine hits both alike. Prints the
// medians and the ratio; also the round trip in which every paragraph changes, for reference.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const ROUNDS = 9;
const TARGET = 3;
const PYTHON = "/usr/bin/python3"; // Debian's, which has python3-docx
const here = process.argv[2]!; // tests/bench/docx
const ours = process.argv[3]!; // the bundled roundtrip script

const dir = mkdtempSync(join(tmpdir(), "pelundra-bench-docx-"));
try {
  const report = join(dir, "report.docx");
  execFileSync(PYTHON, [join(here, "make_report.py"), report]);

  const runs: Record<string, string[]> = {
    python: [PYTHON, join(here, "python_roundtrip.py"), report, join(dir, "python.docx")],
    ours: [process.execPath, ours, report, join(dir, "ours.docx")],
    changed: [process.execPath, ours, report, join(dir, "changed.docx"), "--change"],
    // What any whole Node process costs on this machine at this moment.
    bare: [process.execPath, "-e", "0"],
  };
  const seconds = (argv: string[]) => {
    const start = performance.now();
    execFileSync(argv[0]!, argv.slice(1), { stdio: "inherit" });
    return (performance.now() - start) / 1000;
  };
  const times: Record<string, number[]> = { python: [], ours: [], changed: [], bare: [] };
  for (const argv of Object.values(runs)) seconds(argv);
  for (let round = 0; round < ROUNDS; round++) {
    for (const [name, argv] of Object.entries(runs)) times[name]!.push(seconds(argv));
  }

  // What we wrote must open where python-docx opens the source, with the same paragraphs.
  const count = (file: string) =>
    execFileSync(PYTHON, [
      "-c",
      "import sys, docx; print(len(docx.Document(sys.argv[1]).paragraphs))",
      file,
    ])
      .toString()
      .trim();
  const paragraphs = count(report);
  if (
    count(join(dir, "ours.docx")) !== paragraphs ||
    count(join(dir, "changed.docx")) !== paragraphs
  ) {
    throw new Error("our output does not read back with the same paragraphs");
  }

  const median = (values: number[]) => [...values].sort((a, b) => a - b)[values.length >> 1]!;
  const python = median(times.python!);
  const ms = (s: number) => `${(s * 1000).toFixed(0).padStart(6)} ms`;
  console.log(
    `DOCX round trip, ~100 pages (${paragraphs} paragraphs), whole processes, median of ${ROUNDS}`,
  );
  console.log(`  python-docx open and save         ${ms(python)}`);
  for (const [name, label] of [
    ["ours", "ours, unchanged translation"],
    ["changed", "ours, every paragraph changed"],
  ] as const) {
    const t = median(times[name]!);
    console.log(`  ${label.padEnd(33)} ${ms(t)}   ${(python / t).toFixed(1)}x faster`);
  }
  console.log(
    `  node starting with nothing to do     ${ms(median(times.bare!))}   (the floor of ours)`,
  );
  console.log(`  target: at least ${TARGET}x faster with the unchanged translation`);
} finally {
  rmSync(dir, { recursive: true, force: true });
}
