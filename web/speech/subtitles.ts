// Subtitles from speech: timed segments into cues that keep to common subtitle limits (length,
// gaps, reading speed), the file formats they are written in, and how a file is offered.

import { floresToBcp47 } from "../pipeline/index";

export interface SubtitleCue {
  /** One line, single spaces. */
  text: string;
  startMs: number;
  endMs: number;
}

/** What `segmentsToCues` accepts: a recognised segment, or anything shaped like one. */
export interface TimedText {
  text: string;
  startMs: number;
  endMs: number;
}

/** The reading-speed guideline, in characters per second. */
export const READING_CPS = 17;

export interface CueLimits {
  /** A cue is shown at least this long. */
  minDurMs: number;
  /** A cue is shown at most this long; longer ones are split at a break in the text. */
  maxDurMs: number;
  /** The least gap between one cue's end and the next one's start. */
  minGapMs: number;
  /** A segment with at most this many characters is small and may join the cue before it. */
  tinyChars: number;
  /** A small segment joins the cue before it when it starts at most this long after its end. */
  mergeGapMs: number;
  /**
   * Where the media ends, when known: no cue is shown past it (the least duration of a last
   * word, or the model's frame rounding, would run on over the end of the sound).
   */
  mediaEndMs?: number;
}

export const CUE_LIMITS: Readonly<CueLimits> = {
  minDurMs: 1000,
  maxDurMs: 7000,
  minGapMs: 100,
  tinyChars: 12,
  mergeGapMs: 300,
};

export type SubtitleFormat = "srt" | "vtt" | "txt" | "bilingual";

// Breaks a long cue may be split at, best first: a sentence end (with a closing quote or
// bracket), a clause end, any white space. A break's position is just after its white space.
const BREAKS: readonly RegExp[] = [/[.!?…。！？]["')\]]?\s/g, /[,;:、，]\s/g, /\s/g];

/**
 * Where to split `text` so that the left part holds about `fraction` of it: the break nearest
 * to that point (the earlier one on a tie), of the best kind that occurs at all. Null when the
 * text has no break inside it.
 */
export function findSplitPoint(text: string, fraction: number): number | null {
  const target = Math.round(text.length * fraction);
  for (const pattern of BREAKS) {
    let best: number | null = null;
    for (const m of text.matchAll(pattern)) {
      const position = m.index + m[0].length;
      if (position <= 0 || position >= text.length) continue;
      if (best === null || Math.abs(position - target) < Math.abs(best - target)) best = position;
    }
    if (best !== null) return best;
  }
  return null;
}

/**
 * A cue longer than `maxDurMs` cut at breaks in its text until every piece fits (or has no break
 * left); each piece's time is in proportion to its characters.
 */
export function splitLongCue(cue: SubtitleCue, maxDurMs: number): SubtitleCue[] {
  const duration = cue.endMs - cue.startMs;
  if (duration <= maxDurMs) return [cue];
  const at = findSplitPoint(cue.text, maxDurMs / duration);
  if (at === null) return [cue];
  const left = cue.text.slice(0, at).trim();
  const right = cue.text.slice(at).trim();
  if (left === "" || right === "") return [cue];
  const cut = cue.startMs + Math.round((duration * left.length) / (left.length + right.length));
  return [
    ...splitLongCue({ text: left, startMs: cue.startMs, endMs: cut }, maxDurMs),
    ...splitLongCue({ text: right, startMs: cut, endMs: cue.endMs }, maxDurMs),
  ];
}

/**
 * Timed segments into cues: white space made single, empty or untimed segments dropped, small
 * pieces joined to the cue before them, long cues split, every cue between the least and the
 * most duration, and the least gap kept before the next cue (which may shorten a cue below the
 * least duration, never below 1 ms); nothing runs past the media's end when it is given.
 */
export function segmentsToCues(
  segments: readonly TimedText[],
  limits: Partial<CueLimits> = {},
): SubtitleCue[] {
  const l: CueLimits = { ...CUE_LIMITS, ...limits };
  const normal = segments
    .map((s) => ({
      text: String(s.text ?? "")
        .replace(/\s+/g, " ")
        .trim(),
      s,
    }))
    .filter(
      ({ text, s }) =>
        text !== "" &&
        Number.isFinite(s.startMs) &&
        Number.isFinite(s.endMs) &&
        s.endMs > s.startMs,
    )
    .map(({ text, s }) => ({ text, startMs: s.startMs, endMs: s.endMs }))
    .sort((a, b) => a.startMs - b.startMs);

  const merged: SubtitleCue[] = [];
  for (const seg of normal) {
    const last = merged[merged.length - 1];
    const small = seg.text.length <= l.tinyChars || seg.endMs - seg.startMs < l.minDurMs;
    if (
      last &&
      small &&
      seg.startMs - last.endMs <= l.mergeGapMs &&
      seg.endMs - last.startMs <= l.maxDurMs
    ) {
      last.text += " " + seg.text;
      last.endMs = Math.max(last.endMs, seg.endMs);
    } else {
      merged.push({ ...seg });
    }
  }

  const cues = merged.flatMap((cue) => splitLongCue(cue, l.maxDurMs));
  for (const cue of cues) {
    const duration = cue.endMs - cue.startMs;
    if (duration > l.maxDurMs) cue.endMs = cue.startMs + l.maxDurMs;
    else if (duration < l.minDurMs) cue.endMs = cue.startMs + l.minDurMs;
  }
  for (let i = 0; i + 1 < cues.length; i++) {
    const cue = cues[i]!;
    const latest = cues[i + 1]!.startMs - l.minGapMs;
    if (cue.endMs > latest) cue.endMs = Math.max(cue.startMs + 1, latest);
  }
  const end = l.mediaEndMs;
  if (end === undefined || !Number.isFinite(end)) return cues;
  return cues
    .filter((cue) => cue.startMs < end)
    .map((cue) => (cue.endMs > end ? { ...cue, endMs: end } : cue));
}

/**
 * Characters per second of `text` shown from `startMs` to `endMs`, to one decimal; line breaks
 * do not count. Infinite when the cue has no duration.
 */
export function readingSpeed(text: string, startMs: number, endMs: number): number {
  const seconds = (endMs - startMs) / 1000;
  if (!Number.isFinite(seconds) || seconds <= 0) return Infinity;
  return Math.round((text.replace(/[\r\n]/g, "").length / seconds) * 10) / 10;
}

const pad = (n: number, width: number) => String(n).padStart(width, "0");

/** "hh:mm:ss" and the milliseconds after `separator` ("," in SRT, "." in WebVTT). */
export function formatCueTimestamp(ms: number, separator: string): string {
  const t = Number.isFinite(ms) ? Math.max(0, Math.round(ms)) : 0;
  const hours = Math.floor(t / 3_600_000);
  const minutes = Math.floor(t / 60_000) % 60;
  const seconds = Math.floor(t / 1000) % 60;
  return `${pad(hours, 2)}:${pad(minutes, 2)}:${pad(seconds, 2)}${separator}${pad(t % 1000, 3)}`;
}

/**
 * A time as people read it beside a cue: minutes, a colon and the seconds with one decimal
 * ("1:05.3"). The time is rounded to tenths first, so 59.96 s reads "1:00.0", not "0:60.0".
 */
export function formatCueClock(ms: number): string {
  const tenths = Math.round(Math.max(0, Number.isFinite(ms) ? ms : 0) / 100);
  const minutes = Math.floor(tenths / 600);
  return `${minutes}:${((tenths % 600) / 10).toFixed(1).padStart(4, "0")}`;
}

// A blank line ends a cue in SRT and WebVTT, and a lone CR is a line end in WebVTT: a cue's text
// (a translation may hold paragraphs) keeps its lines but never an empty one.
function cueLines(text: string): string {
  return text
    .split(/\r\n|\r|\n/)
    .filter((line) => line.trim() !== "")
    .join("\n");
}

function cueBlocks(
  cues: readonly SubtitleCue[],
  separator: string,
  textOf: (cue: SubtitleCue, i: number) => string,
  escape: (text: string) => string = (text) => text,
): string {
  return cues
    .map(
      (cue, i) =>
        `${i + 1}\n${formatCueTimestamp(cue.startMs, separator)} --> ` +
        `${formatCueTimestamp(cue.endMs, separator)}\n${escape(cueLines(textOf(cue, i)))}\n`,
    )
    .join("\n");
}

// WebVTT cue text is markup: a bare "<" opens a tag and "&" a character reference, so readers
// would drop "<3" from ‹Fish & chips <3›. SubRip has no escapes; its text is written as heard.
const VTT_ESCAPES: Readonly<Record<string, string>> = { "&": "&amp;", "<": "&lt;", ">": "&gt;" };
const escapeVttText = (text: string) => text.replace(/[&<>]/g, (c) => VTT_ESCAPES[c]!);

/** SubRip: numbered blocks separated by one blank line, LF line ends, one final LF. */
export function writeSrt(cues: readonly SubtitleCue[]): string {
  return cueBlocks(cues, ",", (cue) => cue.text);
}

/**
 * WebVTT: the header, a blank line, then blocks as in SRT with numbered identifiers; "&", "<"
 * and ">" in a cue's text are written as character references.
 */
export function writeVtt(cues: readonly SubtitleCue[]): string {
  return "WEBVTT\n\n" + cueBlocks(cues, ".", (cue) => cue.text, escapeVttText);
}

const filled = (text: string | undefined): text is string =>
  text !== undefined && text.trim() !== "";

/** SRT whose cues show the translation over the heard text; a cue without one shows its text. */
export function writeBilingualSrt(
  cues: readonly SubtitleCue[],
  translations: readonly string[],
): string {
  return cueBlocks(cues, ",", (cue, i) => {
    const translation = translations[i];
    return filled(translation) ? `${translation.trim()}\n${cue.text}` : cue.text;
  });
}

/** The cue texts, one per line, without a final line end. */
export function writeTranscript(cues: readonly SubtitleCue[]): string {
  return cues.map((cue) => cue.text).join("\n");
}

/**
 * The text of an export. With translations, every format but the bilingual one shows them in
 * place of the heard text; a cue whose translation is missing or blank keeps its own text, so
 * that no cue is written empty.
 */
export function buildSubtitleExport(
  format: string,
  cues: readonly SubtitleCue[],
  translations: readonly string[],
): string {
  if (format === "bilingual") return writeBilingualSrt(cues, translations);
  const shown =
    translations.length === 0
      ? cues
      : cues.map((cue, i) => {
          const translation = translations[i];
          return filled(translation) ? { ...cue, text: translation } : cue;
        });
  if (format === "txt") return writeTranscript(shown);
  if (format === "vtt") return writeVtt(shown);
  return writeSrt(shown);
}

/**
 * The download name of an export of `mediaName`: its stem (without a final extension of letters
 * and digits; "subtitles" when nothing is left), then ".bilingual" for the bilingual format or
 * the target's BCP-47 tag when there is one, then the format's extension ("talk.fr.srt").
 * Throws `UnknownLanguageError` for a target that is not a known language.
 */
export function subtitleFileName(
  mediaName: string,
  format: string,
  targetFlores: string | null,
): string {
  const stem = mediaName.replace(/\.[A-Za-z0-9]+$/, "") || "subtitles";
  const ext = format === "txt" ? "txt" : format === "vtt" ? "vtt" : "srt";
  const middle =
    format === "bilingual" ? ".bilingual" : targetFlores ? "." + floresToBcp47(targetFlores) : "";
  return `${stem}${middle}.${ext}`;
}
