// Shared core of every document translator: the string filter and batching routine, the table of
// document kinds, and the small text helpers that the line-based formats share.

import { floresToBcp47 } from "../pipeline/index";

/** The options object every document translator takes. */
export interface StringTranslator {
  /** Translates one batch; must answer exactly one string per input, in order. */
  translate: (strings: string[]) => Promise<string[]>;
  /** Told how many of the strings that go to `translate` are finished. */
  onProgress?: (done: number, total: number) => void;
}

/** Strings per call of `translate`. */
export const TRANSLATE_BATCH = 8;

/** A whole string that is a base64 data URI; such strings are never sent to the engine. */
export const DATA_URI_PATTERN =
  /^\s*data:[A-Za-z0-9.+-]+\/[A-Za-z0-9.+-]+;base64,[A-Za-z0-9+/=]+\s*$/;

export const DOC_EXTENSIONS = [
  "docx",
  "pptx",
  "xlsx",
  "epub",
  "xlf",
  "xliff",
  "rtf",
  "srt",
  "vtt",
  "txt",
  "md",
  "csv",
] as const;

export type DocExtension = (typeof DOC_EXTENSIONS)[number];

/** The accept attribute of the document file input. */
export const DOC_ACCEPT = DOC_EXTENSIONS.map((ext) => "." + ext).join(",");

export const JOB_CHECKPOINT_EVERY = 25;

/** MIME type of a saved output, by kind. */
export const DOC_MIME: Readonly<Record<DocExtension, string>> = {
  srt: "text/plain",
  vtt: "text/vtt",
  txt: "text/plain",
  md: "text/markdown",
  csv: "text/csv",
  docx: "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
  rtf: "application/rtf",
  pptx: "application/vnd.openxmlformats-officedocument.presentationml.presentation",
  xlsx: "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
  epub: "application/epub+zip",
  xlf: "application/xml",
  xliff: "application/xml",
};

const LETTER = /\p{L}/u;

/** True when a string is worth sending to the engine. */
function worthTranslating(text: string): boolean {
  return text.trim() !== "" && LETTER.test(text) && !DATA_URI_PATTERN.test(text);
}

/**
 * Sends the strings worth translating to `translator.translate` in batches of `TRANSLATE_BATCH`,
 * one batch at a time, and answers every input at its place (the others copied unchanged).
 * A rejection of `translate` ends the whole call with that rejection.
 */
export async function translateStrings(
  strings: readonly string[],
  translator: StringTranslator,
): Promise<string[]> {
  const out = strings.slice();
  const toSend: number[] = [];
  strings.forEach((text, index) => {
    if (worthTranslating(text)) toSend.push(index);
  });
  const total = toSend.length;
  translator.onProgress?.(0, total);
  let done = 0;
  for (let start = 0; start < total; start += TRANSLATE_BATCH) {
    const places = toSend.slice(start, start + TRANSLATE_BATCH);
    const answer: unknown = await translator.translate(places.map((index) => strings[index]!));
    // A callback written in plain script may answer anything; only an array of the right length
    // can be put back in place.
    const count = Array.isArray(answer) ? answer.length : 0;
    if (!Array.isArray(answer) || count !== places.length) {
      throw new Error(`translate callback returned ${count} items for ${places.length} inputs`);
    }
    places.forEach((index, k) => {
      out[index] = answer[k] as string;
    });
    done += places.length;
    translator.onProgress?.(done, total);
  }
  return out;
}

export const BOM = "\uFEFF";

/** Removes a leading byte-order mark and says whether there was one. */
export function stripBom(text: string): { text: string; bom: boolean } {
  return text.startsWith(BOM) ? { text: text.slice(1), bom: true } : { text, bom: false };
}

/** "\r\n" when the text uses CR LF anywhere, else "\n". */
export function lineEnding(text: string): "\r\n" | "\n" {
  return text.includes("\r\n") ? "\r\n" : "\n";
}

/**
 * The lines of a text, each without its LF or CR LF (as `text.split(/\r?\n/)`). Split at the
 * plain character, which is several times as fast on a large file and makes less garbage, then
 * a CR taken off the lines that had one before their LF.
 */
export function splitLines(text: string): string[] {
  const lines = text.split("\n");
  for (let k = 0; k < lines.length - 1; k++) {
    const line = lines[k]!;
    if (line.endsWith("\r")) lines[k] = line.slice(0, -1);
  }
  return lines;
}

// A CR that no LF follows.
const LONE_CR = /\r(?!\n)/;
const ANY_LINE_END = /\r\n|\r|\n/;

/**
 * The lines of a text split at every line end a subtitle player reads: CR LF, LF and a lone CR,
 * which old files end their lines with.
 */
export function splitLinesAnyEnd(text: string): string[] {
  return LONE_CR.test(text) ? text.split(ANY_LINE_END) : splitLines(text);
}

/**
 * The line end to write a text back with when a lone CR ends a line too: "\r\n" when the text
 * uses CR LF anywhere, "\r" when it ends its lines with CR alone and never with LF, else "\n".
 */
export function lineEndingAnyEnd(text: string): "\r\n" | "\r" | "\n" {
  if (text.includes("\r\n")) return "\r\n";
  return text.includes("\r") && !text.includes("\n") ? "\r" : "\n";
}

const LAST_EXTENSION = /\.([A-Za-z0-9]+)$/;

/** The document kind of a file name, or null when its extension is not one of `DOC_EXTENSIONS`. */
export function docExtension(fileName: string): DocExtension | null {
  const match = LAST_EXTENSION.exec(fileName);
  if (!match) return null;
  const ext = match[1]!.toLowerCase();
  return (DOC_EXTENSIONS as readonly string[]).includes(ext) ? (ext as DocExtension) : null;
}

/**
 * The output name of a translated document: the name without its last extension, then the
 * target's BCP-47 tag and `ext` (‹Report.DOCX› into Spanish, kind "docx": ‹Report.es.docx›).
 */
export function translatedFileName(name: string, ext: string, targetFlores: string): string {
  return `${name.replace(LAST_EXTENSION, "")}.${floresToBcp47(targetFlores)}.${ext}`;
}
