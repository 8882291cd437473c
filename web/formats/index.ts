// The document formats as the views use them: one entry that translates a file of any kind, the
// table of kinds, and the output naming. Views import from here, not from the translators behind
// it, so how each kind is read and written is decided in this file alone.

import {
  BOM,
  DOC_MIME,
  translatedFileName,
  type DocExtension,
  type StringTranslator,
} from "./core";
import { readText, writeText, type TextOutputEncoding } from "./encoding";
import { translateXliff } from "./xliff";

export {
  DOC_ACCEPT,
  DOC_EXTENSIONS,
  DOC_MIME,
  JOB_CHECKPOINT_EVERY,
  docExtension,
  translateStrings,
  translatedFileName,
  type DocExtension,
  type StringTranslator,
} from "./core";
export { XliffUnreadableError } from "./xliff";
export { detectDelimiter, type CsvDelimiter } from "./text";
export {
  NotTextError,
  assumedEncodingText,
  readText,
  writeText,
  type TextOutputEncoding,
} from "./encoding";

type BytesTranslator = (bytes: Uint8Array, translator: StringTranslator) => Promise<Uint8Array>;

// What a text kind tells of the file it read, by the bytes it wrote for it.
const textFiles = new WeakMap<Uint8Array, TextFileInfo>();

// The text kinds are read as what their bytes are (`readText`) and written as UTF-8, or as
// UTF-16 when they were; a byte-order mark stays a character, so it is written back. A CSV file
// read in a legacy code page gets a mark: the spreadsheets that open CSV files by a double
// click read it as UTF-8 only with one, and as their own code page without.
function asText(
  translate: (text: string, translator: StringTranslator) => Promise<string>,
  markLegacy = false,
): BytesTranslator {
  return async (bytes, translator) => {
    const read = readText(bytes);
    let text = await translate(read.text, translator);
    if (markLegacy && !read.encoding.startsWith("utf-") && !text.startsWith(BOM)) {
      text = BOM + text;
    }
    const out = writeText(text, read.output);
    const info: TextFileInfo = { encoding: read.output };
    if (read.assumed !== undefined) info.assumed = read.assumed;
    textFiles.set(out, info);
    return out;
  };
}

const subtitles = async () => {
  const { translateSubtitles } = await import("./subtitles");
  return asText(async (text, t) => (await translateSubtitles(text, t)).text);
};
const textFile = (kind: "txt" | "md" | "csv") => async () => {
  const { translateTextFile } = await import("./text");
  return asText((text, t) => translateTextFile(text, kind, t), kind === "csv");
};

// How each kind travels. Containers and XLIFF are read as bytes by their translators. RTF is read
// and written one byte per character: older files carry raw 8-bit text and binary picture data
// that a UTF-8 decode would turn into replacement characters.
// Each translator is loaded when a file of its kind comes: a page (or a process) that opens one
// kind does not load and compile the code of all the others.
const TRANSLATORS: Readonly<Record<DocExtension, () => Promise<BytesTranslator>>> = {
  docx: async () => (await import("./docx")).translateDocx,
  pptx: async () => (await import("./pptx")).translatePptx,
  xlsx: async () => (await import("./xlsx")).translateXlsx,
  epub: async () => (await import("./epub")).translateEpub,
  // Loaded with this module: its error class is part of what it exports.
  xlf: async () => translateXliff,
  xliff: async () => translateXliff,
  rtf: async () => (await import("./rtf")).translateRtfBytes,
  srt: subtitles,
  vtt: subtitles,
  txt: textFile("txt"),
  md: textFile("md"),
  csv: textFile("csv"),
};

/** What people call the zip-based kinds, for the sentence that says one cannot be read. */
const CONTAINER_KIND_NAMES: Partial<Readonly<Record<DocExtension, string>>> = {
  docx: "Word document",
  pptx: "PowerPoint presentation",
  xlsx: "Excel workbook",
  epub: "EPUB book",
};

/**
 * A zip-based document that cannot be read (or written back): its message is the sentence a
 * person is shown, `reason` the container reader's own text, for the log.
 */
export class UnreadableDocumentError extends Error {
  readonly reason: string;
  constructor(message: string, reason: string) {
    super(message);
    this.name = "UnreadableDocumentError";
    this.reason = reason;
  }
}

/** The refusal of the container reader, in words for people; anything else as it was. */
function asUnreadableDocument(kind: DocExtension, error: unknown): unknown {
  const name = CONTAINER_KIND_NAMES[kind];
  // Told by its name: the class lives with the zip code, which only the container kinds load.
  const e = error as { name?: unknown; code?: unknown; message?: unknown } | null;
  if (!name || e?.name !== "ContainerError" || typeof e.message !== "string") return error;
  const sentence =
    e.code === "too-large"
      ? "This file is too large to translate on this machine."
      : `This file is damaged or is not ${/^[AEIOU]/.test(name) ? "an" : "a"} ${name}.`;
  return new UnreadableDocumentError(sentence, e.message);
}

/** What `translateDocument` needs besides the file: where the output's name comes from. */
export interface DocumentOptions {
  /** The source file's name. */
  fileName: string;
  /** FLORES code of the target language. */
  target: string;
}

/** A translated file, ready to save or to hand to the batch writer. */
export interface TranslatedDocument {
  bytes: Uint8Array;
  /** The MIME type of the kind. */
  mime: string;
  /** "<stem>.<BCP-47 tag>.<kind>" (`translatedFileName`). */
  name: string;
  /** For the text kinds (TXT, Markdown, CSV, SRT, WebVTT): how the file was read and written. */
  textFile?: TextFileInfo;
}

/** How a text kind's file was read and its translation written. */
export interface TextFileInfo {
  /** The encoding of the translated bytes. */
  encoding: TextOutputEncoding;
  /** The encoding the source was taken to be in, when the file did not say and it was a guess. */
  assumed?: string;
}

/**
 * Translates a document of `kind` given as the file's bytes, in place: only its text changes.
 * The strings go to `translator` (in batches, see `translateStrings`).
 * Rejects with `XliffUnreadableError` for an XLIFF file without a recognisable version, with an
 * `UnknownLanguageError` for an unknown target, with an error for a kind that is not one of
 * `DOC_EXTENSIONS`, with `UnreadableDocumentError` for a container that cannot be read, with
 * `NotTextError` for a text kind whose bytes decode in no encoding, and
 * with whatever `translator` rejects with (an abort included).
 */
export async function translateDocument(
  kind: DocExtension,
  input: Uint8Array | ArrayBuffer,
  translator: StringTranslator,
  options: DocumentOptions,
): Promise<TranslatedDocument> {
  const load = Object.hasOwn(TRANSLATORS, kind) ? TRANSLATORS[kind] : undefined;
  if (load === undefined) throw new Error(`not a document kind: ${String(kind)}`);
  // Named first, so an unknown target fails before any string is sent.
  const name = translatedFileName(options.fileName, kind, options.target);
  const bytes = input instanceof Uint8Array ? input : new Uint8Array(input);
  const translate = await load();
  try {
    const out = await translate(bytes, translator);
    const textFile = textFiles.get(out);
    return { bytes: out, mime: DOC_MIME[kind], name, ...(textFile ? { textFile } : {}) };
  } catch (error) {
    throw asUnreadableDocument(kind, error);
  }
}
