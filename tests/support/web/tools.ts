// The real tools that check what the document translators write: epubcheck for e-books,
// LibreOffice and pandoc for office files and Markdown, LibreOffice's spreadsheet for workbooks,
// ffmpeg for subtitle files, translate-toolkit for XLIFF made from PO catalogues, xmllint for
// every XML part. Each is started with an argument vector; a test that
// needs one runs only where it is installed (the set-up script installs them all).

import { execFile, spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { promisify } from "node:util";

const run = promisify(execFile);
const EPUBCHECK_JAR = "/usr/share/java/epubcheck.jar";
const CALC_REGISTRY = "/usr/lib/libreoffice/share/registry/calc.xcd";

function installed(command: string, args: string[] = ["--version"]): boolean {
  const probe = spawnSync(command, args, { stdio: "ignore" });
  return probe.error === undefined;
}

export const tools = {
  epubcheck: existsSync(EPUBCHECK_JAR) && installed("java", ["-version"]),
  ffmpeg: installed("ffmpeg", ["-version"]),
  libreoffice: installed("soffice"),
  // The spreadsheet part of the office suite, which the word processor alone cannot stand in for.
  libreofficeCalc: installed("soffice") && existsSync(CALC_REGISTRY),
  pandoc: installed("pandoc"),
  xliff2po: installed("xliff2po"),
  xmllint: installed("xmllint"),
};

/** A folder of its own under the temporary folder, removed by the returned function. */
export function scratchFolder(): { dir: string; remove: () => void } {
  const dir = mkdtempSync(join(tmpdir(), "pelundra-formats-"));
  return { dir, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

/** Writes the files into the folder and answers their paths. */
export function writeFiles(dir: string, files: Record<string, Uint8Array | string>): string[] {
  return Object.entries(files).map(([name, data]) => {
    const path = join(dir, name);
    writeFileSync(path, data);
    return path;
  });
}

/**
 * What epubcheck reports about a book, one line per message without the file's own path, so
 * the reports of a source and of its translation can be compared.
 */
export async function epubcheck(path: string): Promise<string[]> {
  const result = await run("java", ["-jar", EPUBCHECK_JAR, "--quiet", path], {
    maxBuffer: 1 << 24,
  }).catch((error: { stdout?: string; stderr?: string }) => error);
  const output = `${result.stdout ?? ""}${result.stderr ?? ""}`;
  return output
    .split("\n")
    .filter((line) => /^(?:FATAL|ERROR|WARNING)\(/.test(line))
    .map((line) => line.replace(`${path}/`, "").replace(path, ""));
}

/** xmllint's complaints about the files; empty when every one is well-formed XML. */
export async function xmlErrors(paths: string[]): Promise<string> {
  if (paths.length === 0) return "";
  const result = await run("xmllint", ["--noout", ...paths]).catch(
    (error: { stderr?: string }) => error,
  );
  return result.stderr ?? "";
}

/** The plain text pandoc reads from a file of the given input format. */
export async function pandocText(path: string, from: string): Promise<string> {
  const { stdout } = await run("pandoc", ["-f", from, "-t", "plain", "--wrap=none", path], {
    maxBuffer: 1 << 24,
  });
  return stdout;
}

/** pandoc's document tree of a file as JSON (metadata included). */
export async function pandocJson(path: string, from: string): Promise<unknown> {
  const { stdout } = await run("pandoc", ["-f", from, "-t", "json", path], {
    maxBuffer: 1 << 24,
  });
  return JSON.parse(stdout);
}

/**
 * The text LibreOffice reads from each file, converting all of them in one start (with a
 * profile of its own, so parallel runs do not share one). By file name. Spreadsheets are read
 * as CSV in UTF-8 (comma, double quotes), text documents as plain text. `infilter` is how the
 * files are opened, as a person picks it in the import dialog ("CSV:59,34,76": semicolons,
 * double quotes, UTF-8); without it LibreOffice decides.
 */
export async function libreofficeText(
  paths: string[],
  dir: string,
  as: "text" | "csv" = "text",
  infilter?: string,
): Promise<Map<string, string>> {
  const profile = join(dir, `profile-${as}`);
  const out = join(dir, as);
  const [filter, extension] =
    as === "csv"
      ? ["csv:Text - txt - csv (StarCalc):44,34,76", ".csv"]
      : ["txt:Text (encoded):UTF8", ".txt"];
  await run(
    "soffice",
    [
      `-env:UserInstallation=file://${profile}`,
      "--headless",
      ...(infilter === undefined ? [] : [`--infilter=${infilter}`]),
      "--convert-to",
      filter,
      "--outdir",
      out,
      ...paths,
    ],
    { timeout: 180_000 },
  );
  const texts = new Map<string, string>();
  for (const path of paths) {
    const file = join(out, basename(path).replace(/\.[^.]+$/, extension));
    texts.set(basename(path), existsSync(file) ? readFileSync(file, "utf8") : "");
  }
  return texts;
}

/** The cues ffmpeg reads from a subtitle file, written out as SRT. */
export async function ffmpegCues(path: string): Promise<string> {
  const { stdout } = await run("ffmpeg", ["-v", "error", "-i", path, "-f", "srt", "-"], {
    maxBuffer: 1 << 24,
  });
  return stdout;
}

/** The PO catalogue translate-toolkit makes back from an XLIFF file. */
export async function xliffToPo(path: string, dir: string): Promise<string> {
  const po = join(dir, basename(path).replace(/\.[^.]+$/, ".po"));
  await run("xliff2po", ["--progress=none", path, po]);
  return readFileSync(po, "utf8");
}
