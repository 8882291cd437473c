// RTF translation: the text runs between control words are translated one by one and written
// back as RTF escapes; every other byte of the document stays as it was.

import { translateStrings } from "./core";
import type { StringTranslator } from "./core";

/** Destinations whose group holds no document text (tables, metadata, pictures, objects). */
export const RTF_SKIP_DESTINATIONS: ReadonlySet<string> = new Set([
  "fonttbl",
  "colortbl",
  "stylesheet",
  "listtable",
  "listoverridetable",
  "rsidtbl",
  "generator",
  "info",
  "pntext",
  "pntxta",
  "pntxtb",
  "themedata",
  "colorschememapping",
  "latentstyles",
  "datastore",
  "xmlnstbl",
  "filetbl",
  "revtbl",
  "protfnames",
  "pict",
  "shppict",
  "nonshppict",
  "objdata",
  "objalias",
  "objsect",
  "mmathpict",
  "blipuid",
  "svblob",
  "macpict",
  "emfblip",
  "pngblip",
  "jpegblip",
  "wmetafile",
]);

/**
 * Destinations whose text is document text of its own: notes, text box contents and comments.
 * Their groups are read even where the enclosing group is skipped (a text box sits inside the
 * shape instructions) or marked ignorable with "\*" (as office suites write notes).
 */
export const RTF_TEXT_DESTINATIONS: ReadonlySet<string> = new Set([
  "footnote",
  "shptxt",
  "annotation",
]);

/** Double-byte and non-Western single-byte font charsets: their 8-bit escapes are not cp1252. */
const FOREIGN_CHARSETS: ReadonlySet<number> = new Set([
  128, 129, 130, 134, 136, 161, 162, 163, 177, 178, 179, 180, 181, 186, 204, 238,
]);

// Windows-1252 bytes 0x80 to 0x9F; the five unassigned bytes map to themselves.
const CP1252_HIGH = [
  0x20ac, 0x81, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160, 0x2039,
  0x0152, 0x8d, 0x017d, 0x8f, 0x90, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014, 0x02dc,
  0x2122, 0x0161, 0x203a, 0x0153, 0x9d, 0x017e, 0x0178,
];

export function cp1252Char(byte: number): string {
  return String.fromCharCode(byte >= 0x80 && byte <= 0x9f ? CP1252_HIGH[byte - 0x80]! : byte);
}

/** One text run of an RTF document. */
export interface RtfRun {
  /** Offsets of the run's source in the RTF text, end exclusive. */
  start: number;
  end: number;
  /** The decoded text. */
  text: string;
  /** Holds 8-bit text of a non-Western charset, which is kept as it is. */
  foreign: boolean;
  /** Fallback characters that follow each \u escape where the run stands. */
  uc: number;
  /**
   * How the control word just before the run ended, when nothing delimits it from the run:
   * "param" after a numeric parameter, "word" after the letters alone.
   */
  glued: "param" | "word" | null;
}

const LETTERS = /[A-Za-z]/;
const NOT_BLANK = /\S/;
const SPECIAL: ReadonlySet<string> = new Set(["{", "}", "\\", "\r", "\n"]);
const HEX2 = /^[0-9A-Fa-f]{2}$/;

const NUMBER = /-?[0-9]+/y;

/** The signed decimal number that starts at `at`, or null. */
function numberAt(text: string, at: number): string | null {
  NUMBER.lastIndex = at;
  return NUMBER.exec(text)?.[0] ?? null;
}

const isLineBreak = (c: string | undefined) => c === "\r" || c === "\n";

/** Reads the text runs of an RTF document in one pass. */
export function scanRtfRuns(rtf: string): RtfRun[] {
  const runs: RtfRun[] = [];
  let skipping = false;
  let uc = 1;
  const stack: Array<{ skipping: boolean; uc: number }> = [];
  const charsets = new Map<number, number>();
  let definingFont: number | null = null;
  let currentFont: number | null = null;
  let groupStart = false;
  // How the last control word ended, when it ended right where the next run may start.
  let gluedAt = -1;
  let gluedKind: "param" | "word" = "word";

  let run: RtfRun | null = null;

  const endRun = (at: number) => {
    if (run && NOT_BLANK.test(run.text)) {
      // Line breaks after the last character are not the run's: they stay where they are.
      let end = at;
      while (end > run.start && isLineBreak(rtf[end - 1])) end--;
      run.end = end;
      runs.push(run);
    }
    run = null;
  };
  const add = (at: number, text: string, foreign = false) => {
    if (skipping) return;
    if (!run) {
      run = {
        start: at,
        end: at,
        text: "",
        foreign: false,
        uc,
        glued: gluedAt === at ? gluedKind : null,
      };
    }
    run.text += text;
    if (foreign) run.foreign = true;
  };
  const foreignFont = () => {
    const charset = currentFont === null ? undefined : charsets.get(currentFont);
    return charset !== undefined && FOREIGN_CHARSETS.has(charset);
  };

  /** Length of one \u fallback item at i; braces are never skipped, so groups stay balanced. */
  const fallbackItem = (i: number): number => {
    const c = rtf[i];
    if (c === undefined || c === "{" || c === "}") return 0;
    if (c !== "\\") return 1;
    if (rtf[i + 1] === "'") return Math.min(4, rtf.length - i);
    let j = i + 2;
    while (j < rtf.length && LETTERS.test(rtf[j]!)) j++;
    return Math.min(j, rtf.length) - i;
  };

  let i = 0;
  while (i < rtf.length) {
    const c = rtf[i]!;
    if (c === "{") {
      endRun(i);
      stack.push({ skipping, uc });
      groupStart = true;
      i++;
      continue;
    }
    if (c === "}") {
      endRun(i);
      const outer = stack.pop();
      skipping = outer?.skipping ?? false;
      uc = outer?.uc ?? 1;
      groupStart = false;
      i++;
      continue;
    }
    if (isLineBreak(c)) {
      // Not text: a writer breaks its lines where it likes, inside a sentence too.
      i++;
      continue;
    }
    if (c !== "\\") {
      // Plain text up to the next character that means something, in one piece.
      let end = i + 1;
      while (end < rtf.length && !SPECIAL.has(rtf[end]!)) end++;
      add(i, rtf.slice(i, end));
      i = end;
      continue;
    }

    // A backslash sequence.
    const atGroupStart: boolean = groupStart;
    groupStart = false;
    const next = rtf[i + 1];
    if (next === "\\" || next === "{" || next === "}") {
      add(i, next);
      i += 2;
      continue;
    }
    if (next === "'") {
      const hex = rtf.slice(i + 2, i + 4);
      if (HEX2.test(hex)) {
        const byte = parseInt(hex, 16);
        if (byte >= 0x80 && foreignFont()) add(i, String.fromCharCode(byte), true);
        else add(i, cp1252Char(byte));
        i += 4;
        continue;
      }
    }
    if (next === "~") {
      // A no-break space, so that writing the run back gives "\~" again.
      add(i, "\u00A0");
      i += 2;
      continue;
    }
    if (next === "_" || next === "-") {
      i += 2;
      continue;
    }
    const unicode = next === "u" ? numberAt(rtf, i + 2) : null;
    if (unicode !== null) {
      let value = parseInt(unicode, 10);
      if (value < 0) value += 65536;
      const start = i;
      i += 2 + unicode.length;
      if (rtf[i] === " ") i++;
      for (let k = 0; k < uc; k++) {
        while (isLineBreak(rtf[i])) i++;
        const len = fallbackItem(i);
        if (len === 0) break;
        i += len;
      }
      add(start, String.fromCharCode(value & 0xffff));
      continue;
    }

    // Any other sequence ends the run.
    endRun(i);
    if (next === undefined || !LETTERS.test(next)) {
      if (next === "*") {
        skipping = true;
        // The destination's name follows the star; it is still the group's first word.
        groupStart = atGroupStart;
      }
      i += next === undefined ? 1 : 2;
      continue;
    }
    let j = i + 1;
    while (j < rtf.length && LETTERS.test(rtf[j]!)) j++;
    const word = rtf.slice(i + 1, j).toLowerCase();
    const param = numberAt(rtf, j);
    if (param !== null) j += param.length;
    if (rtf[j] === " ") {
      j++;
    } else {
      gluedAt = j;
      gluedKind = param === null ? "word" : "param";
    }
    const n = param === null ? NaN : parseInt(param, 10);
    if (word === "uc" && param !== null) uc = Math.max(0, n);
    else if (word === "f" && param !== null) {
      if (skipping) definingFont = n;
      else currentFont = n;
    } else if (word === "fcharset" && param !== null && definingFont !== null) {
      charsets.set(definingFont, n);
    }
    if (atGroupStart && RTF_SKIP_DESTINATIONS.has(word)) skipping = true;
    if (atGroupStart && RTF_TEXT_DESTINATIONS.has(word)) skipping = false;
    if (word === "bin" && param !== null && n > 0) j = Math.min(rtf.length, j + n);
    i = j;
  }
  endRun(rtf.length);
  return runs;
}

/** Writes text as RTF: ASCII as it is (with the three specials escaped), the rest as \u escapes. */
export function encodeRtfText(text: string, uc = 1): string {
  // Under \uc0 nothing follows the number, so a space delimits it from the next character.
  const fallback = uc === 0 ? " " : "?".repeat(uc);
  // Plain ASCII goes out in stretches, not one character at a time.
  const out: string[] = [];
  let plain = 0;
  for (let k = 0; k < text.length; k++) {
    const code = text.charCodeAt(k);
    const special = code === 0x5c || code === 0x7b || code === 0x7d;
    if (code < 0x80 && !special) continue;
    if (k > plain) out.push(text.slice(plain, k));
    plain = k + 1;
    if (special) out.push("\\" + text[k]);
    else if (code === 0xa0) out.push("\\~");
    else out.push("\\u" + (code > 32767 ? code - 65536 : code) + fallback);
  }
  out.push(text.slice(plain));
  return out.join("");
}

const LINK_ONLY = /^(?:(?:https?:\/\/|www\.|mailto:)\S*|[^\s@]+@[^\s@]+\.\S*)$/i;
const HAS_LETTER = /\p{L}/u;

function worthSending(run: RtfRun): boolean {
  return !run.foreign && HAS_LETTER.test(run.text) && !LINK_ONLY.test(run.text.trim());
}

/** Translates the text runs of an RTF document held as a string of byte-valued characters. */
export async function translateRtf(rtf: string, translator: StringTranslator): Promise<string> {
  const runs = scanRtfRuns(rtf).filter(worthSending);
  const answers = await translateStrings(
    runs.map((r) => r.text),
    translator,
  );
  let out = "";
  let at = 0;
  runs.forEach((run, k) => {
    const answer = answers[k];
    // An unchanged run keeps its own bytes (its escapes may differ from ours but mean the same).
    if (typeof answer !== "string" || answer === run.text) return;
    let encoded = encodeRtfText(answer, run.uc);
    const merges = run.glued === "param" ? /^[0-9 -]/ : /^[A-Za-z0-9 -]/;
    if (run.glued !== null && merges.test(encoded)) encoded = " " + encoded;
    out += rtf.slice(at, run.start) + encoded;
    at = run.end;
  });
  return out + rtf.slice(at);
}

/** Reads bytes one per character, so 8-bit text and binary data survive unchanged. */
export function latin1Decode(bytes: Uint8Array): string {
  let out = "";
  for (let k = 0; k < bytes.length; k += 0x8000) {
    out += String.fromCharCode(...bytes.subarray(k, k + 0x8000));
  }
  return out;
}

/** The inverse of `latin1Decode`; the translated parts are pure ASCII. */
export function latin1Encode(text: string): Uint8Array {
  const bytes = new Uint8Array(text.length);
  for (let k = 0; k < text.length; k++) bytes[k] = text.charCodeAt(k) & 0xff;
  return bytes;
}

/** Translates an RTF file given as bytes; its bytes outside the translated runs are kept. */
export async function translateRtfBytes(
  bytes: Uint8Array,
  translator: StringTranslator,
): Promise<Uint8Array> {
  return latin1Encode(await translateRtf(latin1Decode(bytes), translator));
}
