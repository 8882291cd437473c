// RTF translation: the text runs between control words are translated one by one and written
// back as RTF escapes; every other byte of the document stays as it was. Each run's translation
// replaces that run whole: it is never cut over several runs. 8-bit text is read in the code page
// of its font, or of the document where the font names none; a run holding bytes of a code page
// that no decoder here reads is kept as it is.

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

/**
 * The code page of each font charset whose bytes a decoder here reads. A charset not listed
 * (symbol fonts, Johab, the OEM and most Mac sets) has none: its 8-bit text is kept as it is.
 */
const CHARSET_CODE_PAGES: ReadonlyMap<number, number> = new Map([
  [0, 1252],
  [77, 10000],
  [78, 10001],
  [89, 10007],
  [128, 932],
  [129, 949],
  [134, 936],
  [136, 950],
  [161, 1253],
  [162, 1254],
  [163, 1258],
  [177, 1255],
  [178, 1256],
  [186, 1257],
  [204, 1251],
  [222, 874],
  [238, 1250],
]);

/** The web view's name of each code page it decodes (Windows-1252 has its table below). */
const CODE_PAGE_ENCODINGS: ReadonlyMap<number, string> = new Map([
  [874, "windows-874"],
  [932, "shift_jis"],
  [936, "gbk"],
  [949, "euc-kr"],
  [950, "big5"],
  [1250, "windows-1250"],
  [1251, "windows-1251"],
  [1253, "windows-1253"],
  [1254, "windows-1254"],
  [1255, "windows-1255"],
  [1256, "windows-1256"],
  [1257, "windows-1257"],
  [1258, "windows-1258"],
  [10000, "macintosh"],
  // Mac Japanese: read as Shift_JIS, whose characters it has.
  [10001, "shift_jis"],
  [10007, "x-mac-cyrillic"],
  [65001, "utf-8"],
]);

const shiftJisTrails = (b: number) =>
  (b >= 0x81 && b <= 0x9f) || (b >= 0xe0 && b <= 0xfc) ? 1 : 0;
const eastAsianTrails = (b: number) => (b >= 0x81 && b <= 0xfe ? 1 : 0);

/** How many bytes follow a byte in its character, per multi-byte code page. */
const TRAIL_BYTES: ReadonlyMap<number, (byte: number) => number> = new Map([
  [932, shiftJisTrails],
  [10001, shiftJisTrails],
  [936, eastAsianTrails],
  [949, eastAsianTrails],
  [950, eastAsianTrails],
  [
    65001,
    (b: number) =>
      b >= 0xc0 && b <= 0xdf ? 1 : b >= 0xe0 && b <= 0xef ? 2 : b >= 0xf0 && b <= 0xf7 ? 3 : 0,
  ],
]);

/** How the bytes of one code page become text. */
type CodePage =
  /** The character of each byte from 0x80 up; null where the code page assigns none. */
  | { kind: "single"; high: readonly (string | null)[] }
  | { kind: "multi"; trails: (byte: number) => number; decoder: TextDecoder };

// Windows-1252 bytes 0x80 to 0x9F; the five unassigned bytes map to themselves, as they always
// have here. Written out rather than asked of a decoder: Node's reads the whole range as C1
// controls, and the page tests run there.
const CP1252_HIGH = [
  0x20ac, 0x81, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160, 0x2039,
  0x0152, 0x8d, 0x017d, 0x8f, 0x90, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014, 0x02dc,
  0x2122, 0x0161, 0x203a, 0x0153, 0x9d, 0x017e, 0x0178,
];

const codePages = new Map<number, CodePage | null>([
  [
    1252,
    {
      kind: "single",
      high: Array.from({ length: 128 }, (_, k) => String.fromCharCode(CP1252_HIGH[k] ?? 0x80 + k)),
    },
  ],
]);

/** The decoding of a code page, or null when no decoder here knows it. */
function codePage(page: number): CodePage | null {
  let known = codePages.get(page);
  if (known !== undefined) return known;
  const encoding = CODE_PAGE_ENCODINGS.get(page);
  const trails = TRAIL_BYTES.get(page);
  if (encoding === undefined) known = null;
  else if (trails !== undefined) {
    known = {
      kind: "multi",
      trails,
      decoder: new TextDecoder(encoding, { fatal: true, ignoreBOM: true }),
    };
  } else {
    // Read once, byte by byte, so that each byte of a run is a look-up. A byte the code page
    // leaves unassigned comes out as a replacement character, a C1 control or (from some
    // decoders) a private-use character: no text.
    const decoder = new TextDecoder(encoding);
    const high: (string | null)[] = [];
    for (let byte = 0x80; byte <= 0xff; byte++) {
      const char = decoder.decode(new Uint8Array([byte]));
      high.push(/^[^\u0080-\u009f\ue000-\uf8ff\ufffd]$/.test(char) ? char : null);
    }
    known = { kind: "single", high };
  }
  codePages.set(page, known);
  return known;
}

/**
 * Control words that stand for one character of the text, which they are part of: a word
 * written with one of them stays one word ("I\\rquote m").
 */
const CHARACTER_WORDS: ReadonlyMap<string, string> = new Map([
  ["lquote", "\u2018"],
  ["rquote", "\u2019"],
  ["ldblquote", "\u201C"],
  ["rdblquote", "\u201D"],
  ["bullet", "\u2022"],
  ["endash", "\u2013"],
  ["emdash", "\u2014"],
  ["enspace", "\u2002"],
  ["emspace", "\u2003"],
  ["qmspace", "\u2005"],
  ["zwbo", "\u200B"],
  ["zwnj", "\u200C"],
  ["zwj", "\u200D"],
  ["ltrmark", "\u200E"],
  ["rtlmark", "\u200F"],
  ["zwnbo", "\u2060"],
]);

/** The non-breaking hyphen, which RTF writes as "\\_". */
const NON_BREAKING_HYPHEN = "\u2011";

/** One text run of an RTF document. */
export interface RtfRun {
  /** Offsets of the run's source in the RTF text, end exclusive. */
  start: number;
  end: number;
  /** The decoded text. */
  text: string;
  /** Holds 8-bit text in a code page that no decoder here reads: it is kept as it is. */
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
const HEX2 = /^[0-9A-Fa-f]{2}$/;

const NUMBER = /-?[0-9]+/y;

/** The signed decimal number that starts at `at`, or null. */
function numberAt(text: string, at: number): string | null {
  NUMBER.lastIndex = at;
  return NUMBER.exec(text)?.[0] ?? null;
}

/** Ends a stretch of plain text: the characters that mean something, and the 8-bit bytes. */
function plainEnd(rtf: string, from: number): number {
  let end = from;
  while (end < rtf.length) {
    const code = rtf.charCodeAt(end);
    if (code === 0x7b || code === 0x7d || code === 0x5c || code === 0x0d || code === 0x0a) break;
    if (code >= 0x80) break;
    end++;
  }
  return end;
}

const isLineBreak = (c: string | undefined) => c === "\r" || c === "\n";

/** Code pages named by the document's character set word, when it gives no \ansicpg. */
const DOCUMENT_CODE_PAGES: ReadonlyMap<string, number> = new Map([
  ["ansi", 1252],
  ["mac", 10000],
  ["pc", 437],
  ["pca", 850],
]);

/** The control words that change which code page a font's text is in. */
const CODE_PAGE_WORDS: ReadonlySet<string> = new Set([
  "fcharset",
  "cpg",
  "deff",
  "ansicpg",
  ...DOCUMENT_CODE_PAGES.keys(),
]);

/** Reads the text runs of an RTF document in one pass. */
export function scanRtfRuns(rtf: string): RtfRun[] {
  const runs: RtfRun[] = [];
  let skipping = false;
  let uc = 1;
  let currentFont: number | null = null;
  const stack: Array<{ skipping: boolean; uc: number; font: number | null }> = [];
  const charsets = new Map<number, number>();
  const fontPages = new Map<number, number>();
  let definingFont: number | null = null;
  let defaultFont: number | null = null;
  let documentPage = 1252;
  let ansiPage: number | null = null;
  let groupStart = false;
  // Inside the outermost group, opened by "{\rtf".
  let inDocument = false;
  // How the last control word ended, when it ended right where the next run may start.
  let gluedAt = -1;
  let gluedKind: "param" | "word" = "word";

  let run: RtfRun | null = null;
  // Bytes of a multi-byte code page, read together once the run goes on with something else.
  let pending: number[] = [];
  let pendingPage: (CodePage & { kind: "multi" }) | null = null;
  // Bytes still due in the character being read.
  let trailDue = 0;

  const flush = () => {
    if (!run || !pendingPage) return;
    const bytes = new Uint8Array(pending);
    let text: string | null = null;
    if (trailDue === 0) {
      try {
        text = pendingPage.decoder.decode(bytes);
      } catch {
        text = null;
      }
    }
    if (text === null) {
      // A lead byte without its trail, or a sequence the code page does not assign.
      run.foreign = true;
      text = latin1Decode(bytes);
    }
    run.text += text;
    pending = [];
    pendingPage = null;
    trailDue = 0;
  };
  const endRun = (at: number) => {
    flush();
    if (run && NOT_BLANK.test(run.text)) {
      // Line breaks after the last character are not the run's: they stay where they are.
      let end = at;
      while (end > run.start && isLineBreak(rtf[end - 1])) end--;
      run.end = end;
      runs.push(run);
    }
    run = null;
  };
  const open = (at: number): RtfRun => {
    run ??= {
      start: at,
      end: at,
      text: "",
      foreign: false,
      uc,
      glued: gluedAt === at ? gluedKind : null,
    };
    return run;
  };
  const add = (at: number, text: string, foreign = false) => {
    if (skipping) return;
    const current = open(at);
    flush();
    current.text += text;
    if (foreign) current.foreign = true;
  };

  /** The code page of the text at this point: its font's, else the document's. */
  const pageNumberHere = (font: number | null): number => {
    if (font !== null) {
      const page = fontPages.get(font);
      if (page !== undefined) return page;
      const charset = charsets.get(font);
      // Charset 1 is the reader's default, which the document names.
      if (charset !== undefined && charset !== 1) return CHARSET_CODE_PAGES.get(charset) ?? -1;
    }
    return ansiPage ?? documentPage;
  };
  // The last answer, for the font it was for, until the header or the font table changes it.
  let pageFont: number | null | undefined;
  let pageOfFont: CodePage | null = null;
  const pageHere = (): CodePage | null => {
    const font = currentFont ?? defaultFont;
    if (font !== pageFont) {
      pageOfFont = codePage(pageNumberHere(font));
      pageFont = font;
    }
    return pageOfFont;
  };

  /** One byte of text, from a hex escape or written as it is. */
  const addByte = (at: number, byte: number) => {
    if (skipping) return;
    if (trailDue > 0) {
      pending.push(byte);
      trailDue--;
      return;
    }
    if (byte < 0x80) {
      add(at, String.fromCharCode(byte));
      return;
    }
    const page = pageHere();
    if (page === null) add(at, String.fromCharCode(byte), true);
    else if (page.kind === "single") {
      const char = page.high[byte - 0x80];
      if (char === null || char === undefined) add(at, String.fromCharCode(byte), true);
      else add(at, char);
    } else {
      open(at);
      if (pendingPage !== page) flush();
      pending.push(byte);
      pendingPage = page;
      trailDue = page.trails(byte);
    }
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
      stack.push({ skipping, uc, font: currentFont });
      groupStart = true;
      i++;
      continue;
    }
    if (c === "}") {
      endRun(i);
      const outer = stack.pop();
      // The document's own group has closed: what follows is not part of it.
      if (inDocument && stack.length === 0) return runs;
      skipping = outer?.skipping ?? false;
      uc = outer?.uc ?? 1;
      if (outer) currentFont = outer.font;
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
      if (trailDue > 0 || c.charCodeAt(0) >= 0x80) {
        // A byte written as it is, or the trail of a two-byte character that is a plain one.
        addByte(i, c.charCodeAt(0) & 0xff);
        i++;
        continue;
      }
      // Plain text up to the next character that means something, in one piece.
      const end = plainEnd(rtf, i + 1);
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
        addByte(i, parseInt(hex, 16));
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
    if (next === "_") {
      // A hyphen that is seen, where the line must not break: part of the word it joins.
      add(i, NON_BREAKING_HYPHEN);
      i += 2;
      continue;
    }
    if (next === "-") {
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

    const symbol = next !== undefined && LETTERS.test(next) ? characterWordAt(rtf, i) : null;
    if (symbol !== null) {
      add(i, symbol.char);
      i = symbol.end;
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
    if (CODE_PAGE_WORDS.has(word)) pageFont = undefined;
    if (word === "uc" && param !== null) uc = Math.max(0, n);
    else if (word === "f" && param !== null) {
      if (skipping) definingFont = n;
      else currentFont = n;
    } else if (word === "fcharset" && param !== null && definingFont !== null) {
      charsets.set(definingFont, n);
    } else if (word === "cpg" && param !== null && definingFont !== null) {
      fontPages.set(definingFont, n);
    } else if (word === "deff" && param !== null) defaultFont = n;
    else if (word === "ansicpg" && param !== null) ansiPage = n;
    else if (param === null && DOCUMENT_CODE_PAGES.has(word)) {
      documentPage = DOCUMENT_CODE_PAGES.get(word)!;
    }
    if (atGroupStart && word === "rtf" && stack.length === 1) inDocument = true;
    if (atGroupStart && RTF_SKIP_DESTINATIONS.has(word)) skipping = true;
    if (atGroupStart && RTF_TEXT_DESTINATIONS.has(word)) skipping = false;
    if (word === "bin" && param !== null && n > 0) j = Math.min(rtf.length, j + n);
    i = j;
  }
  endRun(rtf.length);
  return runs;
}

const CONTROL_WORD = /\\([A-Za-z]+)(-?[0-9]+)? ?/y;

/** The character a control word at `at` stands for and where it ends, or null for other words. */
function characterWordAt(rtf: string, at: number): { char: string; end: number } | null {
  CONTROL_WORD.lastIndex = at;
  const m = CONTROL_WORD.exec(rtf);
  const char = m && m[2] === undefined ? CHARACTER_WORDS.get(m[1]!) : undefined;
  return char === undefined ? null : { char, end: CONTROL_WORD.lastIndex };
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
    else if (code === 0x2011) out.push("\\_");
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
