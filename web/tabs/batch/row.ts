// One row of a Batch run: a picture read by the recognizer and translated line by line under
// its source, or a document translated with its format kept, its progress fed to the row's
// tracker as it goes.
import {
  readText,
  translateDocument,
  type DocExtension,
  type StringTranslator,
} from "../../formats/index";
import { throwIfAborted } from "../../pipeline/index";
import { pictureLines } from "../../pictures/index";
import type { RunTracker } from "../../run/run-status";
import { unlessAborted } from "../../ui/abortable";
import { BINARY_DOC_EXTENSIONS, type RunTranslate } from "../../ui/file-run";
import { pictureOutputName, type BatchOutput, type BatchRow } from "./queue";

const NO_TEXT =
  "No readable text was found in this picture. Photograph the text straight on, filling the frame, in even light.";

// The kinds whose output is text the correction dialog can edit. RTF stays bytes: it is written
// one byte per character.
const isTextKind = (kind: DocExtension) => !BINARY_DOC_EXTENSIONS.includes(kind) && kind !== "rtf";

/** What a row's translation uses of its run. */
export interface RowRun {
  target: string;
  signal: AbortSignal;
  translate: RunTranslate;
  /** A picture's bytes as base64. */
  readPicture(file: Blob): Promise<string>;
  /** The text the recognizer reads in a picture given as base64. */
  recognize(base64: string): Promise<string>;
}

/**
 * Translates the row's file into what is written for it. Rejects with the abort error when the
 * run stops, when a picture holds no readable text, and as reading, recognizing or translating
 * the file does.
 */
export async function translateRow(
  row: BatchRow,
  tracker: RunTracker,
  run: RowRun,
): Promise<BatchOutput> {
  const { target, signal, translate } = run;

  if (row.kind === "picture") {
    tracker.setLoading(true, "Reading the picture");
    const base64 = await unlessAborted(run.readPicture(row.file), signal);
    const units = pictureLines(await unlessAborted(run.recognize(base64), signal));
    tracker.setLoading(false);
    if (units.length === 0) throw new Error(NO_TEXT);
    tracker.observe({ kind: "plan", total: units.length, unique: units.length, corrections: 0 });
    const pairs: string[] = [];
    for (const [index, line] of units.entries()) {
      throwIfAborted(signal);
      tracker.observe({ kind: "stage", index, stage: "drafting" });
      const result = await translate(line);
      pairs.push(`${line}\n${result.text}`);
      tracker.observe({ kind: "stage", index, stage: "done" });
      row.parts = { done: index + 1, total: units.length };
    }
    return { name: pictureOutputName(row.file.name, target), text: pairs.join("\n\n") + "\n" };
  }

  const kind = row.kind;
  const translator: StringTranslator = {
    translate: async (strings) => {
      const answers: string[] = [];
      for (const s of strings) {
        throwIfAborted(signal);
        answers.push((await translate(s)).text);
      }
      return answers;
    },
    // The translators tell their progress after each group of parts: the group's time is
    // shared by its parts.
    onProgress: (done, total) => {
      tracker.observeCount(done, total);
      row.parts = { done, total };
    },
  };
  const bytes = new Uint8Array(await row.file.arrayBuffer());
  const result = await translateDocument(kind, bytes, translator, {
    fileName: row.file.name,
    target,
  });
  if (!isTextKind(kind) || !result.textFile) return { name: result.name, bytes: result.bytes };
  // The text as it was written, so that a correction is written in the same encoding.
  const { encoding, assumed } = result.textFile;
  const output: BatchOutput = { name: result.name, text: readText(result.bytes).text };
  if (encoding !== "utf-8") output.encoding = encoding;
  if (assumed !== undefined) output.assumed = assumed;
  return output;
}
