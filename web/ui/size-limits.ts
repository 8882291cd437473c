// How large a file the tabs that read files whole take (Documents, PDF, Batch, Pictures). The
// whole file, the text read from it, every part and its translation and the translated file are
// held in the page's memory at once, so a file past these sizes would take the web process past
// what a 4 GB machine can give it, and would hold the page's thread for seconds while it is read.
// The figures come from measuring the web process while files of each kind were read and
// translated (tests/bench/documents).
import { docExtension, type DocExtension } from "../formats/index";
import { PICTURE_EXTENSIONS, pictureExtension } from "../pictures/index";

const MB = 1024 * 1024;
const PICTURE_LIMIT = 32 * MB;

type PictureExtension = (typeof PICTURE_EXTENSIONS)[number];
type LimitKind = DocExtension | "pdf" | PictureExtension;

/**
 * The largest file of each kind, in bytes. Reading a plain text file in takes the web process
 * about 10 to 16 times the file's size, and holds the page's thread about 0.5 s for 32 MB, 1.3 s
 * (picked) or 3.4 s (dropped) for 128 MB; XLIFF holds it 4 s for 57 MB and RTF 1 s for 18 MB.
 * Zip containers and PDF files are packed, so what they hold can be many times their size.
 */
export const SIZE_LIMITS: Readonly<Record<LimitKind, number>> = {
  txt: 16 * MB,
  md: 16 * MB,
  csv: 16 * MB,
  srt: 16 * MB,
  vtt: 16 * MB,
  rtf: 12 * MB,
  xlf: 8 * MB,
  xliff: 8 * MB,
  docx: 16 * MB,
  pptx: 16 * MB,
  xlsx: 16 * MB,
  epub: 16 * MB,
  pdf: 32 * MB,
  ...pictureLimits(),
};

/**
 * A picture goes to the recognizer whole, as base64 text in one message, with its preview: the
 * web process grows 11 to 15 times the file's size while it is sent (458 MB for 32 MB). The
 * recognizer itself decodes at most 512 MiB of pixels, which photographs and scans of this size
 * stay within.
 */
function pictureLimits(): Record<PictureExtension, number> {
  const limits = PICTURE_EXTENSIONS.map((e) => [e, PICTURE_LIMIT] as const);
  return Object.fromEntries(limits) as Record<PictureExtension, number>;
}

/** The audio and video files the Subtitles and Dub tabs take by name. */
export const MEDIA_EXTENSIONS = [
  "mp4",
  "mkv",
  "mov",
  "webm",
  "avi",
  "mp3",
  "wav",
  "m4a",
  "flac",
  "ogg",
  "aac",
] as const;

/**
 * The largest audio or video file the Subtitles and Dub tabs take. Every container but Ogg and
 * WAV is read whole into the page's memory to be decoded, and its decoded sound comes beside it;
 * past a gigabyte the two no longer fit what a 4 GB machine gives the web process.
 */
export const MEDIA_SIZE_LIMIT = 1024 * MB;

/**
 * Local-storage key through which a WebDriver session sets a smaller media limit, so that files
 * near it stay small. Read only while the page is driven by automation.
 */
export const AUTOMATION_MEDIA_LIMIT_KEY = "pelundra.automation.mediaLimit";

/** The media limit in force: the built-in one, or a driven page's own. */
export function mediaSizeLimit(
  storage: Pick<Storage, "getItem"> | undefined = globalThis.localStorage,
  driven: boolean = globalThis.navigator?.webdriver === true,
): number {
  if (driven) {
    try {
      const set = Number(storage?.getItem(AUTOMATION_MEDIA_LIMIT_KEY));
      if (Number.isInteger(set) && set > 0) return set;
    } catch {
      // No storage: the built-in limit.
    }
  }
  return MEDIA_SIZE_LIMIT;
}

const MEDIA_NAME = new RegExp(`\\.(?:${MEDIA_EXTENSIONS.join("|")})$`, "i");

/** The kind a file's name gives it for these limits, or null when no tab reads it. */
function limitKind(name: string): LimitKind | "media" | null {
  if (/\.pdf$/i.test(name)) return "pdf";
  if (MEDIA_NAME.test(name)) return "media";
  return docExtension(name) ?? (pictureExtension(name) as LimitKind | null);
}

/** The largest size taken for a file of this name, or null when no tab reads its kind. */
export function sizeLimitFor(name: string): number | null {
  const kind = limitKind(name);
  if (kind === "media") return mediaSizeLimit();
  return kind === null ? null : SIZE_LIMITS[kind];
}

/** True when a file of this name and size is past its kind's limit. */
export function isTooLarge(name: string, size: number): boolean {
  const limit = sizeLimitFor(name);
  return limit !== null && size > limit;
}

/**
 * A file's size for a tab's hint: in bytes below a kilobyte, in KB with one decimal below a
 * megabyte, else in MB, so that a small file never reads as "0.0".
 */
export function fileSizeText(bytes: number): string {
  if (bytes < 1024) return bytes === 1 ? "1 byte" : `${bytes} bytes`;
  const kb = (bytes / 1024).toFixed(1);
  if (Number(kb) < 1024) return `${kb} KB`;
  return `${(bytes / MB).toFixed(1)} MB`;
}

// Rounded up, so that a file just past a limit never reads as the limit itself.
const megabytes = (bytes: number) => `${(Math.ceil((bytes / MB) * 10) / 10).toFixed(1)} MB`;

const limitSentence = (
  name: string,
  size: number,
  what: string,
  limit: number,
  advice = "split it into smaller files",
  verb = "translate",
) =>
  `"${name}" is ${megabytes(size)}: too large to ${verb} here. ${what} can be at most ${Math.round(limit / MB)} MB; ${advice}.`;

/** The error line for a file past its kind's limit. */
export function tooLargeText(name: string, size: number): string {
  const kind = limitKind(name);
  if (kind === "media") return mediaTooLargeText(name, size);
  const limit = sizeLimitFor(name) ?? 0;
  const advice =
    pictureExtension(name) === null
      ? "split it into smaller files"
      : "save it smaller (as JPEG, or at a lower resolution) first";
  return limitSentence(name, size, `A .${kind ?? ""} file`, limit, advice);
}

/** True when an audio or video file of this size is past the media limit. */
export function isMediaTooLarge(size: number): boolean {
  return size > mediaSizeLimit();
}

/** The error line for an audio or video file past the media limit, whatever its name. */
export function mediaTooLargeText(name: string, size: number): string {
  return limitSentence(name, size, "An audio or video file", mediaSizeLimit());
}

/**
 * The event a drop the desktop layer handed over sends to the element under the pointer when its
 * file is too large to read: a drop zone that takes any file it is given cancels it and says so
 * itself; otherwise the tab the file's kind goes to says so.
 */
export const TOO_LARGE_DROP = "pelundra-too-large-drop";

/** What a TOO_LARGE_DROP event carries. */
export interface TooLargeDrop {
  name: string;
  size: number;
}

/**
 * The same line for a file that is imported rather than translated, past its own limit: `what`
 * names the kind of file ("glossary file").
 */
export function tooLargeToImportText(
  name: string,
  size: number,
  what: string,
  limit: number,
): string {
  return limitSentence(name, size, `A ${what}`, limit, undefined, "import");
}
