// DOCX round trip of a generated report of about a hundred pages: our translator as a whole
// process (an engine that answers each string unchanged) against python-docx opening and saving
// the same file, alternating the runs so that load on the machine hits all alike. Prints the
// medians and the ratios. Ours runs twice: with Node's compression streams (the web platform's,
// as the pages use them; Node's are script over its zlib) and with Node's zlib called directly,
// which is what the streams cost where they are native, and with Node's zlib from a V8 startup
// snapshot that the run script builds (its builder has run the translators over a small
// generated document, so their code is compiled in it). Also the round trip in which every
// paragraph changes, for reference, and a Node process that does nothing: the floor of ours.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const ROUNDS = 9;
const TARGET = 3;
const PYTHON = "/usr/bin/python3"; // Debian's, which has python3-docx
const here = process.argv[2]!; // tests/bench/docx
const ours = process.argv[3]!; // the bundled roundtrip script
const snapshot = process.argv[4]!; // the startup snapshot built from it

const dir = mkdtempSync(join(tmpdir(), "pelundra-bench-docx-"));
try {
  const report = join(dir, "report.docx");
  execFileSync(PYTHON, [join(here, "make_report.py"), report]);

  const runs: Record<string, string[]> = {
    python: [PYTHON, join(here, "python_roundtrip.py"), report, join(dir, "python.docx")],
    streams: [process.execPath, ours, report, join(dir, "streams.docx")],
    zlib: [process.execPath, ours, report, join(dir, "zlib.docx"), "--zlib"],
    snapshot: [process.execPath, "--snapshot-blob", snapshot, report, join(dir, "snapshot.docx")],
    changed: [process.execPath, ours, report, join(dir, "changed.docx"), "--change", "--zlib"],
    // What any whole Node process costs on this machine at this moment.
    bare: [process.execPath, "-e", "0"],
  };
  const seconds = (argv: string[]) => {
    const start = performance.now();
    execFileSync(argv[0]!, argv.slice(1), { stdio: "inherit" });
    return (performance.now() - start) / 1000;
  };
  const times: Record<string, number[]> = Object.fromEntries(
    Object.keys(runs).map((name) => [name, []]),
  );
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
  for (const name of ["streams", "zlib", "snapshot", "changed"]) {
    if (count(join(dir, `${name}.docx`)) !== paragraphs) {
      throw new Error(`our output (${name}) does not read back with the same paragraphs`);
    }
  }
  // The codec and the snapshot change the time only: every way must write the same bytes.
  const streamsChanged = join(dir, "streams-changed.docx");
  execFileSync(process.execPath, [ours, report, streamsChanged, "--change"]);
  const same = (a: string, b: string) => readFileSync(a).equals(readFileSync(b));
  if (
    !same(join(dir, "streams.docx"), join(dir, "zlib.docx")) ||
    !same(join(dir, "streams.docx"), join(dir, "snapshot.docx")) ||
    !same(streamsChanged, join(dir, "changed.docx"))
  ) {
    throw new Error("our round trips wrote different files");
  }

  const median = (values: number[]) => [...values].sort((a, b) => a - b)[values.length >> 1]!;
  const python = median(times.python!);
  const ms = (s: number) => `${(s * 1000).toFixed(0).padStart(6)} ms`;
  console.log(
    `DOCX round trip, ~100 pages (${paragraphs} paragraphs), whole processes, median of ${ROUNDS}`,
  );
  const row = (label: string, seconds: number, note: string) =>
    console.log(`  ${label.padEnd(33)} ${ms(seconds)}   ${note}`);
  row("python-docx open and save", python, "");
  for (const [name, label] of [
    ["streams", "ours, unchanged, Node's streams"],
    ["zlib", "ours, unchanged, Node's zlib"],
    ["snapshot", "ours, unchanged, zlib, snapshot"],
    ["changed", "ours, every paragraph changed"],
  ] as const) {
    const t = median(times[name]!);
    row(label, t, `${(python / t).toFixed(1)}x faster`);
  }
  const floor = median(times.bare!);
  row("node starting with nothing to do", floor, "(the floor of ours)");
  console.log(
    `  target: at least ${TARGET}x faster with the unchanged translation, so at most ` +
      `${ms(python / TARGET).trim()}, of which Node's own start-up takes ${ms(floor).trim()}`,
  );
} finally {
  rmSync(dir, { recursive: true, force: true });
}
