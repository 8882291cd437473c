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
  // A NUL is no character of a text: bytes that hold one are UTF-16 without a mark, when their
  // NULs say so, or no text at all.
  if (input.includes(0)) {
    if (bom !== null) throw new NotTextError(UNDECODABLE);
    const order = utf16Order(input);
    if (order === null) throw new NotTextError(UNDECODABLE);
    const text = decodeOrThrow(order, input);
    if (text.includes("\0")) throw new NotTextError(UNDECODABLE);
    // Written back with its mark, so that the next reader does not have to guess.
    return { text: BOM_CHAR + text, encoding: order, output: order };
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

const BOM_CHAR = "\uFEFF";

/** A byte of a text in Latin letters, digits, punctuation and its white space. */
const isTextByte = (b: number) => (b >= 0x20 && b < 0x7f) || b === 0x09 || b === 0x0a || b === 0x0d;

/**
 * The byte order of UTF-16 without a mark, told from its NULs: in text of Latin letters, digits
 * and punctuation every such character has a NUL for its high byte, second in little-endian
 * order and first in big-endian order. Null when the bytes do not tell: an odd length, a
 * character that is NUL, or too few such characters, or NULs on both sides alike.
 */
function utf16Order(input: Uint8Array): "utf-16le" | "utf-16be" | null {
  if (input.length % 2 !== 0) return null;
  const end = Math.min(input.length, SAMPLE_BYTES);
  let little = 0;
  let big = 0;
  for (let at = 0; at < end; at += 2) {
    const first = input[at]!;
    const second = input[at + 1]!;
    if (first === 0 && second === 0) return null;
    if (second === 0 && isTextByte(first)) little++;
    else if (first === 0 && isTextByte(second)) big++;
  }
  const pairs = end / 2;
  // Most characters of such a text are of the one side; a few of the other (a CJK character
  // such as U+4E00 has a NUL for its low byte) do not hide it.
  if (little * 3 >= pairs && big * 8 <= little) return "utf-16le";
  if (big * 3 >= pairs && little * 8 <= big) return "utf-16be";
  return null;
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

// Code pages that share nearly all their letters, so that no statistics of a text tell one from
// the others: ISO-8859-1, ISO-8859-15 and Windows-1252 ("cœur" in ISO-8859-15 reads "c½ur" in
// ISO-8859-1), and ISO-8859-2 and ISO-8859-16. The detector knows neither ISO-8859-15 nor -16.
const LOOKALIKES: ReadonlySet<string> = new Set([
  "ISO-8859-1",
  "ISO-8859-15",
  "windows-1252",
  "ISO-8859-2",
  "ISO-8859-16",
]);

/**
 * Whether the detected code page is one of its look-alikes only by a guess. Bytes 0x80 to 0x9F
 * are letters and signs in Windows-1252 alone, so a text holding them is told apart.
 */
function lookalikeGuess(name: string, input: Uint8Array): boolean {
  if (!LOOKALIKES.has(name)) return false;
  return name !== "windows-1252" || !input.some((b) => b >= 0x80 && b <= 0x9f);
}

// The bytes where ISO-8859-15 has letters (Š š Ž ž Œ œ Ÿ) and ISO-8859-1 signs (¦ ¨ ´ ¸ ¼ ½ ¾).
const ISO_8859_15_LETTERS: ReadonlySet<number> = new Set([
  0xa6, 0xa8, 0xb4, 0xb8, 0xbc, 0xbd, 0xbe,
]);
const isLetterByte = (b: number | undefined) =>
  b !== undefined &&
  ((b >= 0x41 && b <= 0x5a) || (b >= 0x61 && b <= 0x7a) || (b >= 0xc0 && b !== 0xd7 && b !== 0xf7));
const isDigitByte = (b: number | undefined) => b !== undefined && b >= 0x30 && b <= 0x39;
// Of those, the bytes of the capitals Š Ž Œ Ÿ.
const ISO_8859_15_CAPITALS: ReadonlySet<number> = new Set([0xa6, 0xb4, 0xbc, 0xbe]);
const isLowercaseByte = (b: number | undefined) =>
  b !== undefined && ((b >= 0x61 && b <= 0x7a) || (b >= 0xdf && b !== 0xf7));

/**
 * Whether a text taken for ISO-8859-1 holds one of the bytes where ISO-8859-15 has a letter
 * standing as a letter does, beside a letter and no digit (‹c\xBDur›, "cœur"): a sign such as
 * "½" stands beside figures or alone. A capital does not follow a small letter: there the byte
 * is a sign, most often the acute accent typed for an apostrophe (‹It\xB4s›, "It´s").
 */
function spellsIso885915(input: Uint8Array): boolean {
  for (let k = 0; k < input.length; k++) {
    const byte = input[k]!;
    if (!ISO_8859_15_LETTERS.has(byte)) continue;
    const before = input[k - 1];
    const after = input[k + 1];
    if (isDigitByte(before) || isDigitByte(after)) continue;
    if (ISO_8859_15_CAPITALS.has(byte) && isLowercaseByte(before)) continue;
    if (isLetterByte(before) || isLetterByte(after)) return true;
  }
  return false;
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
    // Of the Western look-alikes, the one whose letters the text spells.
    const western = match.name === "ISO-8859-1" || match.name === "windows-1252";
    if (western && lookalikeGuess(match.name, input) && spellsIso885915(input)) {
      const latin9 = fatalDecoder("iso-8859-15");
      return {
        text: latin9.decode(input),
        encoding: latin9.encoding,
        assumed: "ISO-8859-15",
        output: "utf-8",
      };
    }
    const next = candidates.slice(k + 1).find((m) => m.name !== match.name);
    const sure =
      k === 0 &&
      match.confidence >= SURE_CONFIDENCE &&
      match.confidence - (next?.confidence ?? 0) >= SURE_MARGIN &&
      !lookalikeGuess(match.name, input);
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

/**
 * The sentence that says a file's encoding was assumed, for the line that reports its run;
 * `again` is what to do with the file once it is saved as UTF-8.
 */
export function assumedEncodingText(assumed: string, again = "translate it again"): string {
  return `Its text was read as ${assumed}: the file does not say its encoding. If letters look wrong, save it as UTF-8 and ${again}.`;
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
