// The Batch tab's queue without the page: what a row is, which files become rows, the words that
// sum a queue up, and the names its outputs are written under.
import {
  DOC_EXTENSIONS,
  assumedEncodingText,
  docExtension,
  writeText,
  type DocExtension,
} from "../../formats/index";
import { floresToBcp47 } from "../../pipeline/index";
import { isUnopenablePicture, pictureExtension } from "../../pictures/index";
import { plural } from "../../ui/picker";
import { isTooLarge, tooLargeText } from "../../ui/size-limits";

export type BatchRowState = "waiting" | "working" | "done" | "failed";
export type BatchRowKind = DocExtension | "picture";

/** A translated file as written: text for the text kinds, bytes for the others. */
export type BatchOutput = BatchTextOutput | { name: string; bytes: Uint8Array };

/** The output of a text kind. */
export interface BatchTextOutput {
  name: string;
  text: string;
  /** Written as UTF-16, as its source was; UTF-8 without it. */
  encoding?: "utf-16le" | "utf-16be";
  /** The encoding its source was taken to be in, when that was a guess. */
  assumed?: string;
}

/** What the batch writer is given for an output: text it writes as UTF-8, or the bytes. */
export function writtenForm(output: BatchOutput): { text: string } | { bytes: number[] } {
  if (!("text" in output)) return { bytes: Array.from(output.bytes) };
  if (output.encoding === undefined) return { text: output.text };
  return { bytes: Array.from(writeText(output.text, output.encoding)) };
}

/** The note of a finished row: the name it was written under, and a guessed encoding. */
export function writtenNote(name: string, output: BatchOutput): string {
  return "text" in output && output.assumed !== undefined
    ? `${name} — ${assumedEncodingText(output.assumed)}`
    : name;
}

/** One file of the queue. */
export interface BatchRow {
  id: string;
  file: File;
  kind: BatchRowKind;
  state: BatchRowState;
  /** Shown instead of the state word. */
  note?: string;
  output?: BatchOutput;
  parts?: { done: number; total: number };
  /** The output folder the row's output was written into. */
  folder?: string;
}

let rowCounter = 0;

/** "r", the time in milliseconds in base 36, then a page-wide counter in base 36. */
export function newRowId(now: number): string {
  return `r${now.toString(36)}${(rowCounter++).toString(36)}`;
}

/** The row kind of a file name, or null when the queue does not take it. */
export function batchKind(fileName: string): BatchRowKind | null {
  return docExtension(fileName) ?? (pictureExtension(fileName) === null ? null : "picture");
}

/** The label beside a row's name: "Picture", or the kind in capitals. */
export function kindLabel(kind: BatchRowKind): string {
  return kind === "picture" ? "Picture" : kind.toUpperCase();
}

/** Why a picture the system recogniser cannot open was left out. */
export function unopenableReason(name: string): string {
  return `${name}: this picture format cannot be opened by the system recogniser — export it as JPG or PNG first.`;
}

/** The files of one addition, split into rows to make and the error line's text. */
export interface BatchIntake<F = File> {
  taken: { file: F; kind: BatchRowKind }[];
  message: string;
}

/**
 * Sorts the given files into rows and ignored ones, and words what was ignored. A file past its
 * kind's size limit is turned down by its size alone, before anything of it is read (a folder's
 * files are sorted by their names and sizes before any is read).
 */
export function intakeFiles<F extends { name: string; size: number } = File>(
  files: readonly F[],
): BatchIntake<F> {
  const taken: BatchIntake<F>["taken"] = [];
  const reasons: string[] = [];
  let ignored = 0;
  let tooLarge = 0;
  for (const file of files) {
    const kind = batchKind(file.name);
    if (kind !== null && isTooLarge(file.name, file.size)) {
      tooLarge++;
      reasons.push(tooLargeText(file.name, file.size));
    } else if (kind !== null) {
      taken.push({ file, kind });
    } else {
      ignored++;
      if (isUnopenablePicture(file.name)) reasons.push(unopenableReason(file.name));
    }
  }
  const pieces: string[] = [];
  if (taken.length === 0 && tooLarge === 0) {
    const kinds = DOC_EXTENSIONS.map((e) => "." + e).join(", ");
    const n = files.length;
    pieces.push(
      `None of those ${n} ${plural(n, "file is", "files are")} something this app translates. It takes ${kinds} and pictures.`,
    );
  } else if (ignored > 0) {
    pieces.push(
      `${ignored} other ${plural(ignored, "file", "files")} ignored — not a document or a picture.`,
    );
  }
  pieces.push(...reasons.slice(0, 3));
  return { taken, message: pieces.join(" ") };
}

/** The line for a folder that holds no file at all. */
export const EMPTY_FOLDER_TEXT = "That folder holds no files.";

/** The line for the files of a folder past the number taken from one folder. */
export function folderLeftText(left: number): string {
  return `${left} more ${plural(left, "file", "files")} of that folder left out — add its subfolders one by one.`;
}

const count = (rows: readonly BatchRow[], ...states: BatchRowState[]) =>
  rows.filter((r) => states.includes(r.state)).length;

/** "<n> translated", then the failed and the not started ones when there are any. */
export function batchSummary(rows: readonly BatchRow[]): string {
  const pieces = [`${count(rows, "done")} translated`];
  const failed = count(rows, "failed");
  if (failed > 0) pieces.push(`${failed} failed`);
  const left = count(rows, "waiting", "working");
  if (left > 0) pieces.push(`${left} not started`);
  return pieces.join(" · ");
}

/** The drop zone's title while there are rows: how far the queue is; empty without rows. */
export function batchHeadline(rows: readonly BatchRow[]): string {
  if (rows.length === 0) return "";
  const pieces = [`${count(rows, "done")} of ${rows.length} ready`];
  const working = rows.find((r) => r.state === "working");
  const waiting = count(rows, "waiting");
  if (working) pieces.push(`working on ${working.file.name}`);
  else if (waiting > 0) pieces.push(`${waiting} waiting`);
  const failed = count(rows, "failed");
  if (failed > 0) pieces.push(`${failed} failed`);
  return pieces.join(" · ");
}

/** The BCP-47 tag of a target, or the first three characters of its code when it is unknown. */
function targetTag(target: string): string {
  try {
    return floresToBcp47(target);
  } catch {
    return target.slice(0, 3);
  }
}

/** The output folder name of a run: "<folder base>.<tag of the target>". */
export function batchFolderName(base: string, target: string): string {
  return `${base}.${targetTag(target)}`;
}

/** A picture's output: the name without its last extension, the target's tag, ".txt". */
export function pictureOutputName(fileName: string, target: string): string {
  return `${fileName.replace(/\.[A-Za-z0-9]+$/, "")}.${targetTag(target)}.txt`;
}

/** The last segment of a written path, split at "/" or "\". */
export function lastSegment(path: string): string {
  return path.split(/[/\\]/).pop() ?? path;
}

const NOTE_LIMIT = 160;

/** The note of a failed row: the error's message cut to 160 characters, or a default. */
export function failureNote(message: string): string {
  const cut = message.slice(0, NOTE_LIMIT);
  return cut === "" ? "This file could not be translated. Retry, or remove the row." : cut;
}

/**
 * The words for an output folder that cannot take the translations, from the desktop side's
 * reason ("the disk is full: <dir>", "not writable: <dir>"), naming the button that goes on once
 * it is put right; null for any other failure.
 */
export function unwritableText(message: string, goOn: string): string | null {
  const full = /^the disk is full: (.+)$/s.exec(message);
  if (full) {
    return `The disk is full: there is no room for the translations in ${full[1]}. Free some space on it, then press “${goOn}”.`;
  }
  const locked = /^not writable: (.+)$/s.exec(message);
  if (locked) {
    return `Pelundra cannot write to ${locked[1]}: the folder or its disk is read-only, or belongs to another user. Make it writable, then press “${goOn}”.`;
  }
  return null;
}

/** The note of a row translated in vain: its output could not be written. */
export function unwrittenNote(message: string): string {
  return /^the disk is full: /.test(message)
    ? "Translated, but not written: the disk is full"
    : "Translated, but not written: the folder cannot be written";
}
