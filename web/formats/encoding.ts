// The one reader of text files: what the bytes of a TXT, Markdown, CSV or subtitle file (or a
// glossary) say, decoded in the encoding they were written in, and the writer of the text that
// goes back. A byte-order mark decides; bytes that are valid UTF-8 are UTF-8; anything else was
// written in a legacy code page, which the detector guesses from the bytes. No replacement
// character is ever made up: a guess that does not decode cleanly is not taken.

import { analyse } from "chardet";

/** How a translated text file is written: as UTF-8, or as UTF-16 when the source was. */
export type TextOutputEncoding = "utf-8" | "utf-16le" | "utf-16be";

/** A text file as read. */
export interface ReadText {
  /** The text; a byte-order mark stays in front as U+FEFF, so a writer can put it back. */
  text: string;
  /** The WHATWG name of the encoding the bytes were read in ("utf-8", "windows-1252"…). */
  encoding: string;
  /**
   * What people call the encoding, when the file did not say it and the detector could not
   * tell it for sure ("Windows-1252"); absent when the encoding is known.
   */
  assumed?: string;
  /** How a translation of this file is written back. */
  output: TextOutputEncoding;
}

/** Bytes that no encoding reads as text without making up characters. */
export class NotTextError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "NotTextError";
  }
}

const UNDECODABLE = "This file is not text in any encoding this app reads.";

// How much of a file the detector looks at: enough for its statistics, while a large file is
// not scanned once more by every one of its recognisers.
const SAMPLE_BYTES = 64 * 1024;
// Below this confidence (0 to 100), or this close to the next candidate, a detected code page
// is a guess the person is told about.
const SURE_CONFIDENCE = 50;
const SURE_MARGIN = 15;

const fatalDecoder = (label: string) => new TextDecoder(label, { fatal: true, ignoreBOM: true });

let utf8Decoder: TextDecoder | undefined;

/** Reads a text file; throws `NotTextError` when its bytes decode in no encoding. */
export function readText(input: Uint8Array): ReadText {
  const bom = bomOf(input);
  if (bom === "utf-32le" || bom === "utf-32be") {
    return { text: decodeUtf32(input, bom === "utf-32le"), encoding: bom, output: "utf-8" };
  }
  if (bom === "utf-16le" || bom === "utf-16be") {
    return { text: decodeOrThrow(bom, input), encoding: bom, output: bom };
  }
  utf8Decoder ??= fatalDecoder("utf-8");
  try {
    return { text: utf8Decoder.decode(input), encoding: "utf-8", output: "utf-8" };
  } catch {
    // Not UTF-8: a legacy code page, unless the file's mark says it is UTF-8.
    if (bom === "utf-8") throw new NotTextError(UNDECODABLE);
  }
  return readLegacy(input);
}

function bomOf(b: Uint8Array): string | null {
  if (b[0] === 0xef && b[1] === 0xbb && b[2] === 0xbf) return "utf-8";
  // UTF-32 LE's mark begins with UTF-16 LE's, so it is looked for first.
  if (b[0] === 0xff && b[1] === 0xfe && b[2] === 0 && b[3] === 0) return "utf-32le";
  if (b[0] === 0 && b[1] === 0 && b[2] === 0xfe && b[3] === 0xff) return "utf-32be";
  if (b[0] === 0xff && b[1] === 0xfe) return "utf-16le";
  if (b[0] === 0xfe && b[1] === 0xff) return "utf-16be";
  return null;
}

function decodeOrThrow(label: string, input: Uint8Array): string {
  try {
    return fatalDecoder(label).decode(input);
  } catch {
    throw new NotTextError(UNDECODABLE);
  }
}

// The web view's decoder has no UTF-32, so its code points are read here, the mark included.
function decodeUtf32(input: Uint8Array, littleEndian: boolean): string {
  if (input.length % 4 !== 0) throw new NotTextError(UNDECODABLE);
  const view = new DataView(input.buffer, input.byteOffset, input.byteLength);
  const parts: string[] = [];
  const chunk: number[] = [];
  for (let at = 0; at < input.length; at += 4) {
    const cp = view.getUint32(at, littleEndian);
    if (cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) throw new NotTextError(UNDECODABLE);
    chunk.push(cp);
    if (chunk.length === 4096) {
      parts.push(String.fromCodePoint(...chunk));
      chunk.length = 0;
    }
  }
  parts.push(String.fromCodePoint(...chunk));
  return parts.join("");
}

// Unicode encodings the detector may name without a mark: the rules above have ruled them out.
const NOT_LEGACY = /^(?:UTF-|ASCII$|ISO-2022-CN$|ISO-2022-KR$)/;

/** A part of the file where its non-ASCII bytes are, for the detector. */
function sample(input: Uint8Array): Uint8Array {
  if (input.length <= SAMPLE_BYTES) return input;
  const high = input.findIndex((b) => b >= 0x80);
  const start = Math.max(0, Math.min(high - 1024, input.length - SAMPLE_BYTES));
  return input.subarray(start, start + SAMPLE_BYTES);
}

function readLegacy(input: Uint8Array): ReadText {
  const candidates = analyse(sample(input)).filter((m) => !NOT_LEGACY.test(m.name));
  for (const [k, match] of candidates.entries()) {
    let decoder: TextDecoder;
    try {
      decoder = fatalDecoder(match.name);
    } catch {
      continue; // a code page the web view does not decode
    }
    let text: string;
    try {
      text = decoder.decode(input);
    } catch {
      continue; // bytes this code page does not have: not the file's encoding
    }
    const next = candidates.slice(k + 1).find((m) => m.name !== match.name);
    const sure =
      k === 0 &&
      match.confidence >= SURE_CONFIDENCE &&
      match.confidence - (next?.confidence ?? 0) >= SURE_MARGIN;
    const encoding = decoder.encoding;
    return sure
      ? { text, encoding, output: "utf-8" }
      : { text, encoding, assumed: displayName(match.name), output: "utf-8" };
  }
  // Every byte has a character in Windows-1252: the last resort, said to be one.
  const decoder = fatalDecoder("windows-1252");
  return {
    text: decoder.decode(input),
    encoding: decoder.encoding,
    assumed: displayName("windows-1252"),
    output: "utf-8",
  };
}

/** The detector's name as people read it: "Windows-1252", "ISO-8859-9", "Shift_JIS". */
function displayName(name: string): string {
  return name.replace(/^windows-/, "Windows-");
}

/** The sentence that says a file's encoding was assumed, for the line that reports its run. */
export function assumedEncodingText(assumed: string): string {
  return `Its text was read as ${assumed}: the file does not say its encoding. If letters look wrong, save it as UTF-8 and translate it again.`;
}

let utf8Encoder: TextEncoder | undefined;

/** The bytes of a text written in `encoding`; a leading U+FEFF becomes that encoding's mark. */
export function writeText(text: string, encoding: TextOutputEncoding): Uint8Array {
  if (encoding === "utf-8") {
    utf8Encoder ??= new TextEncoder();
    return utf8Encoder.encode(text);
  }
  const out = new Uint8Array(text.length * 2);
  const view = new DataView(out.buffer);
  const little = encoding === "utf-16le";
  for (let k = 0; k < text.length; k++) view.setUint16(k * 2, text.charCodeAt(k), little);
  return out;
}
