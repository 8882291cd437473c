// DOCX round trip of the project's LibreOffice report at 100 and 1,000 pages: ours warm in this
// process, the way the Documents tab runs a file, against python-docx warm in a process of its
// own, each timed from reading the file to having written the new one (Python's import not
// counted). The two sides alternate, so that load on the machine hits both alike; each round's
// ratio compares the two runs made next to each other, and the median of the rounds is the
// figure, printed with its range. A whole-process figure follows, for information: it also counts
// the start-up of each interpreter, which the application pays once, not per document.
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { translateReport } from "./ours";

const ROUNDS = 7;
const WARM_UP = 3;
const TARGET = 3;
const PAGES = [100, 1000];
const PYTHON = "/usr/bin/python3"; // Debian's, which has python3-docx
const here = process.argv[2]!; // tests/bench/docx
const reports = process.argv[3]!; // the folder holding docx-report-<pages>.docx
const wholeProcess = process.argv[4]!; // our bundled whole-process round trip

const dir = mkdtempSync(join(tmpdir(), "pelundra-bench-docx-"));
const reference = spawn(PYTHON, [join(here, "python_roundtrip.py"), "--serve"], {
  stdio: ["pipe", "pipe", "inherit"],
});
try {
  const answers = createInterface({ input: reference.stdout })[Symbol.asyncIterator]();
  const python = async (input: string, output: string) => {
    reference.stdin.write(`${input}\t${output}\n`);
    const line = await answers.next();
    if (line.done) throw new Error("python-docx's round trip ended");
    return Number(line.value);
  };
  const ours = async (input: string, output: string, change: boolean) => {
    const start = performance.now();
    writeFileSync(output, await translateReport(readFileSync(input), change));
    return (performance.now() - start) / 1000;
  };
  const report = (pages: number) => join(reports, `docx-report-${pages}.docx`);
  const written = (side: string, pages: number) => join(dir, `${side}-${pages}.docx`);

  type Side = "python" | "changed" | "unchanged";
  const SIDES: Record<Side, (pages: number) => Promise<number>> = {
    python: (pages) => python(report(pages), written("python", pages)),
    changed: (pages) => ours(report(pages), written("changed", pages), true),
    unchanged: (pages) => ours(report(pages), written("unchanged", pages), false),
  };
  const times = new Map<number, Record<Side, number[]>>(
    PAGES.map((pages) => [pages, { python: [], changed: [], unchanged: [] }]),
  );
  for (let round = -WARM_UP; round < ROUNDS; round++) {
    for (const pages of PAGES) {
      const order = Object.keys(SIDES) as Side[];
      // Every other round the other way round, so that neither side always runs first.
      if (round % 2 !== 0) order.reverse();
      for (const side of order) {
        const seconds = await SIDES[side](pages);
        if (round >= 0) times.get(pages)![side].push(seconds);
      }
    }
  }

  // What we wrote must open where python-docx opens the source, with the same paragraphs.
  const paragraphs = (file: string) =>
    execFileSync(PYTHON, [
      "-c",
      "import sys, docx; print(len(docx.Document(sys.argv[1]).paragraphs))",
      file,
    ])
      .toString()
      .trim();
  const counts = new Map<number, string>();
  for (const pages of PAGES) {
    counts.set(pages, paragraphs(report(pages)));
    for (const side of ["changed", "unchanged"]) {
      if (paragraphs(written(side, pages)) !== counts.get(pages)) {
        throw new Error(`our ${side} ${pages}-page output does not read back with its paragraphs`);
      }
    }
  }
  // And LibreOffice must read the changed one as the source's text upper-cased.
  const text = (file: string) => {
    const outDir = join(dir, "text");
    execFileSync("soffice", [
      `-env:UserInstallation=file://${join(dir, "profile")}`,
      "--headless",
      "--convert-to",
      "txt:Text (encoded):UTF8",
      "--outdir",
      outDir,
      file,
    ]);
    return readFileSync(join(outDir, file.replace(/^.*\/|\.docx$/g, "") + ".txt"), "utf8");
  };
  if (text(written("changed", 100)) !== text(report(100)).toUpperCase()) {
    throw new Error("LibreOffice does not read our 100-page output as the source upper-cased");
  }

  // For information: whole processes, each run starting its interpreter and loading its code.
  const seconds = (argv: string[]) => {
    const start = performance.now();
    execFileSync(argv[0]!, argv.slice(1), { stdio: "inherit" });
    return (performance.now() - start) / 1000;
  };
  const whole = {
    python: [PYTHON, join(here, "python_roundtrip.py"), report(100), join(dir, "whole-py.docx")],
    ours: [process.execPath, wholeProcess, report(100), join(dir, "whole-ours.docx")],
    bare: [process.execPath, "-e", "0"],
  };
  const wholeTimes = { python: [] as number[], ours: [] as number[], bare: [] as number[] };
  for (let round = -1; round < ROUNDS; round++) {
    for (const [name, argv] of Object.entries(whole)) {
      const t = seconds(argv);
      if (round >= 0) wholeTimes[name as keyof typeof whole].push(t);
    }
  }

  const median = (values: number[]) => [...values].sort((a, b) => a - b)[values.length >> 1]!;
  const ms = (s: number) => `${(s * 1000).toFixed(0).padStart(6)} ms`;
  /** The median of the rounds' ratios of `slow` to `fast`, and their range. */
  const ratio = (slow: number[], fast: number[]) => {
    const each = slow.map((s, k) => s / fast[k]!);
    const fixed = (x: number) => x.toFixed(1);
    return `${fixed(median(each))}x faster (${fixed(Math.min(...each))}-${fixed(Math.max(...each))}x)`;
  };
  const row = (label: string, values: number[], note = "") =>
    console.log(`  ${label.padEnd(48)} ${ms(median(values))}   ${note}`);
  console.log(
    `DOCX round trip, warm in one process, median of ${ROUNDS} alternating rounds ` +
      `(ratio: median of the rounds' ratios, their range in brackets)`,
  );
  for (const pages of PAGES) {
    const t = times.get(pages)!;
    console.log(` ${pages} pages (${counts.get(pages)} paragraphs in python-docx's reading)`);
    row("python-docx: open, change every paragraph, save", t.python);
    row("ours, every paragraph changed", t.changed, ratio(t.python, t.changed));
    row("ours, every answer unchanged", t.unchanged, ratio(t.python, t.unchanged));
  }
  console.log(
    `  target: ours with every paragraph changed at least ${TARGET}x faster at both sizes`,
  );
  console.log(` whole processes, 100 pages (for information)`);
  row("python-docx, interpreter and import included", wholeTimes.python);
  row("ours, Node's start-up included", wholeTimes.ours, ratio(wholeTimes.python, wholeTimes.ours));
  row("node starting with nothing to do", wholeTimes.bare, "(the floor of ours)");
} finally {
  reference.stdin.end();
  rmSync(dir, { recursive: true, force: true });
}
