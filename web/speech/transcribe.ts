// Speech to text: a recorded clip into one text, and a media file into timed segments.

import { throwIfAborted } from "./abort";
import {
  SPEECH_RATE,
  arraySource,
  decodedSource,
  speechSampleSource,
  type DecodedAudio,
  type SampleSource,
} from "./audio";
import { detectSpokenLanguage, toWhisperLanguage, whisperToFlores } from "./language";
import {
  NO_STORAGE_MESSAGE,
  getSpeechPipeline,
  hasSpeechStorage,
  installSpeechModel,
  speechLibrary,
  speechRuntime,
  type SpeechProgress,
} from "./loader";
import { WORKER_UNAVAILABLE, loadInWorker, transcribeInWorker } from "./media-worker-client";
import { chooseSpeechModel, type SpeechModelKey } from "./models";
import type { AsrOptions, AsrPipeline, AsrResult } from "./runtime";

export interface SpeechSegment {
  /** Trimmed, never empty. */
  text: string;
  /** Milliseconds from the start of the media; endMs > startMs. */
  startMs: number;
  endMs: number;
}

export interface MediaProgress {
  phase: "decode" | "transcribe";
  pct: number;
  partialSegments?: SpeechSegment[];
}

export interface TranscribeMediaOptions {
  /** BCP-47 tag of the spoken language; detected when missing. */
  language?: string;
  onProgress?: (progress: MediaProgress) => void;
  signal?: AbortSignal;
  model?: SpeechModelKey;
  /**
   * The file's sound, already decoded by the caller (Dub decodes it once for its mix): its 16 kHz
   * mono samples are taken from it instead of decoding the file a second time.
   */
  audio?: DecodedAudio;
}

/** What a media file was heard to say, and how long its sound lasts. */
export interface MediaTranscript {
  segments: SpeechSegment[];
  language: string;
  /** The length of the file's sound in ms, when known: no cue is shown past it. */
  durationMs?: number;
}

export const NO_AUDIO_MESSAGE = "this file has no audible audio to transcribe";

const firstResult = (r: AsrResult | AsrResult[]): AsrResult | undefined =>
  Array.isArray(r) ? r[0] : r;

/** The language the library reported, if any (a later version may report it). */
function reportedLanguage(result: AsrResult | AsrResult[]): string {
  const r = firstResult(result);
  return r?.chunks?.[0]?.language ?? r?.language ?? "";
}

async function detect(pipe: AsrPipeline, samples: Float32Array): Promise<string | null> {
  try {
    return await detectSpokenLanguage(pipe, await speechLibrary(), samples);
  } catch (error) {
    console.warn("[stt] language detection failed:", error);
    return null;
  }
}

/**
 * One clip into text. Without a language tag the spoken language is detected, used for the run
 * and returned as `detectedFlores`; with a tag `detectedFlores` is null.
 */
export async function transcribeClip(
  audio: Float32Array,
  languageBcp47: string | undefined,
  onProgress: SpeechProgress | undefined,
  key?: SpeechModelKey,
): Promise<{ text: string; detectedFlores: string | null }> {
  const pipe = await getSpeechPipeline(key, onProgress);
  const given = languageBcp47 ? toWhisperLanguage(languageBcp47) : null;
  const detected = given ? null : await detect(pipe, audio);
  const lang = given ?? detected;
  const options: AsrOptions = { task: "transcribe" };
  if (lang) options.language = lang;
  if (!given) options.return_language = true;
  let result: AsrResult | AsrResult[];
  try {
    result = await pipe(audio, options);
  } catch {
    result = await pipe(audio);
  }
  const text = (
    Array.isArray(result) ? result.map((r) => r.text ?? "").join(" ") : (result.text ?? "")
  ).trim();
  if (given) return { text, detectedFlores: null };
  return { text, detectedFlores: whisperToFlores(reportedLanguage(result) || detected || "") };
}

/**
 * The segments of one pipeline result, placed at offsetMs; a chunk without an end runs to the
 * window's end. Chunks without text or without a finite start are skipped.
 */
export function chunksToSegments(
  result: AsrResult | AsrResult[],
  offsetMs: number,
  windowEndMs: number,
): SpeechSegment[] {
  const out: SpeechSegment[] = [];
  for (const chunk of firstResult(result)?.chunks ?? []) {
    const text = (chunk.text ?? "").trim();
    if (!text) continue;
    const [start, end] = chunk.timestamp ?? [];
    if (typeof start !== "number" || !Number.isFinite(start)) continue;
    const startMs = Math.round(offsetMs + start * 1000);
    const endMs =
      typeof end === "number" && Number.isFinite(end)
        ? Math.round(offsetMs + end * 1000)
        : windowEndMs;
    if (endMs > startMs) out.push({ text, startMs, endMs });
  }
  return out;
}

const FIRST_WINDOW_S = 30;
const WINDOW_S = 120;
const OVERLAP_S = 5;
// A segment may start this much before the previous one ended and still count whole (overlapping
// windows see the same speech twice, with slightly different times); one that starts earlier
// adds only its words after that end.
const OVERLAP_SLACK_MS = 250;

/**
 * What of a segment was not heard by an earlier window: the words that lie after `afterMs`.
 * The library times whole chunks, not words, so each word is placed within its chunk by its
 * share of the text; a word belongs after the edge when its middle does, which keeps a word cut
 * in half by the earlier window's edge rather than losing it. Null when nothing is left.
 */
function partAfter(segment: SpeechSegment, afterMs: number): SpeechSegment | null {
  if (segment.endMs <= afterMs) return null;
  const { text, startMs, endMs } = segment;
  const msPerChar = (endMs - startMs) / text.length;
  for (const word of new Intl.Segmenter(undefined, { granularity: "word" }).segment(text)) {
    if (!word.isWordLike) continue;
    const middle = startMs + (word.index + word.segment.length / 2) * msPerChar;
    if (middle < afterMs) continue;
    const rest = text.slice(word.index).trim();
    return rest
      ? { text: rest, startMs: Math.round(startMs + word.index * msPerChar), endMs }
      : null;
  }
  return null;
}

/** The sample range of the window that starts transcribing at `position`. */
export function mediaWindow(position: number, length: number): { start: number; end: number } {
  if (position === 0) return { start: 0, end: Math.min(FIRST_WINDOW_S * SPEECH_RATE, length) };
  return {
    start: Math.max(0, position - OVERLAP_S * SPEECH_RATE),
    end: Math.min(position + WINDOW_S * SPEECH_RATE, length),
  };
}

/** What a run over decoded samples is given (the media options without the file). */
export type SamplesOptions = Omit<TranscribeMediaOptions, "onProgress"> & {
  onProgress?: (progress: MediaProgress) => void;
};

/**
 * Where a run over windows stands between two windows: all that the next window needs, so that
 * another worker can go on from it exactly as the first would have.
 */
export interface WindowRunState {
  /** Samples transcribed so far: the next window starts transcribing here. */
  position: number;
  /** Where the last kept segment ends, in ms. */
  lastEnd: number;
  segments: SpeechSegment[];
  /** The model's code of the language the windows run in (given or detected), or null. */
  lang: string | null;
  /** The language to report: given or detected, else what the library reported, else "". */
  detected: string;
}

/** Where a run goes on from and where it stops to hand over (a sample position). */
export interface WindowRange {
  resume?: WindowRunState;
  handOverAt?: number;
}

/**
 * A media file into timed segments, in windows of 120 s (30 s for the first, so that segments
 * show early) that overlap by 5 s, the file's sound decoded as the windows are read (see
 * `speechSampleSource`). Abort is checked before and after the first piece of sound is decoded,
 * after loading and before each window. In a page the windows are transcribed in a worker of
 * their own, so that the page stays responsive, and Cancel ends that worker at once.
 */
export async function transcribeMedia(
  file: Blob,
  options: TranscribeMediaOptions = {},
): Promise<MediaTranscript> {
  const { signal, onProgress } = options;
  throwIfAborted(signal);
  onProgress?.({ phase: "decode", pct: 0 });
  const source = options.audio ? decodedSource(options.audio) : await speechSampleSource(file);
  try {
    onProgress?.({ phase: "decode", pct: 100 });
    throwIfAborted(signal);
    if (source.length < SPEECH_RATE / 20) throw new Error(NO_AUDIO_MESSAGE);
    const heard = await inWorkerElseHere(
      // The worker asks for each window as it comes to it; the recording is read here.
      (start) => transcribeInWorker(start, source, options),
      () => transcribeSamples(source, options),
      "transcribing",
    );
    return { ...heard, durationMs: Math.round((source.length / SPEECH_RATE) * 1000) };
  } finally {
    source.close?.();
  }
}

/** `work` in the media worker when the page has one, else (or when none can start) `here`. */
async function inWorkerElseHere<T>(
  work: (start: () => Worker) => Promise<T>,
  here: () => Promise<T>,
  what: string,
): Promise<T> {
  const start = speechRuntime().mediaWorker;
  if (start) {
    try {
      return await work(start);
    } catch (error) {
      if ((error as { name?: unknown } | null)?.name !== WORKER_UNAVAILABLE) throw error;
      console.warn(`[stt] ${what} on the page's thread:`, error);
    }
  }
  return here();
}

/**
 * Installs a model where media is transcribed: in the media worker when the page has one (the
 * model's build then holds that worker's thread, not the page's, and the first run finds it
 * loaded), else on the page.
 */
export async function installMediaSpeechModel(
  key: SpeechModelKey = chooseSpeechModel(speechRuntime().navigator),
  onProgress?: SpeechProgress,
): Promise<void> {
  if (!hasSpeechStorage()) throw new Error(NO_STORAGE_MESSAGE);
  await inWorkerElseHere(
    (start) => loadInWorker(start, key, onProgress),
    () => installSpeechModel(key, onProgress),
    "installing",
  );
}

/**
 * The windows of decoded 16 kHz mono samples, as `transcribeMedia` runs them, each read from the
 * source just before it is transcribed.
 */
export async function transcribeSamples(
  samples: Float32Array | SampleSource,
  options: SamplesOptions = {},
): Promise<{ segments: SpeechSegment[]; language: string }> {
  const { segments, detected } = await transcribeWindows(samples, options);
  return { segments, language: detected };
}

/**
 * The windows from where `resume` stands (the start when absent) to the end of the samples, or
 * to the first window that reaches `handOverAt`; then where the run stands.
 */
export async function transcribeWindows(
  samples: Float32Array | SampleSource,
  options: SamplesOptions & WindowRange = {},
): Promise<WindowRunState> {
  const { signal, onProgress } = options;
  const source = samples instanceof Float32Array ? arraySource(samples) : samples;
  const { length } = source;
  const pipe = await getSpeechPipeline(options.model);
  throwIfAborted(signal);

  const given = options.language ? toWhisperLanguage(options.language) : null;
  const state: WindowRunState = options.resume
    ? { ...options.resume, segments: [...options.resume.segments] }
    : { position: 0, lastEnd: 0, segments: [], lang: given, detected: given ?? "" };
  if (!options.resume && !given) {
    const opening = await source.read(0, Math.min(FIRST_WINDOW_S * SPEECH_RATE, length));
    state.lang = await detect(pipe, opening);
    state.detected = state.lang ?? "";
  }
  const { segments } = state;
  const handOverAt = options.handOverAt ?? Infinity;
  while (state.position < length && state.position < handOverAt) {
    throwIfAborted(signal);
    const { start, end } = mediaWindow(state.position, length);
    const offsetMs = Math.round((start / SPEECH_RATE) * 1000);
    const endMs = Math.round((end / SPEECH_RATE) * 1000);
    const window = await source.read(start, end);
    throwIfAborted(signal);
    const runOptions: AsrOptions = {
      task: "transcribe",
      return_timestamps: true,
      chunk_length_s: FIRST_WINDOW_S,
      stride_length_s: OVERLAP_S,
    };
    if (state.lang) runOptions.language = state.lang;
    if (!given) runOptions.return_language = true;
    let result: AsrResult | AsrResult[];
    try {
      result = await pipe(window, runOptions);
    } catch {
      result = await pipe(window, {
        return_timestamps: true,
        chunk_length_s: FIRST_WINDOW_S,
        stride_length_s: OVERLAP_S,
      });
    }
    if (!state.detected) state.detected = reportedLanguage(result);
    for (const seg of chunksToSegments(result, offsetMs, endMs)) {
      const kept =
        seg.startMs < state.lastEnd - OVERLAP_SLACK_MS ? partAfter(seg, state.lastEnd) : seg;
      if (!kept) continue;
      const startMs = Math.max(kept.startMs, state.lastEnd);
      if (kept.endMs <= startMs) continue;
      segments.push({ text: kept.text, startMs, endMs: kept.endMs });
      state.lastEnd = kept.endMs;
    }
    state.position = end;
    onProgress?.({
      phase: "transcribe",
      pct: Math.min(100, Math.round((state.position / length) * 100)),
      partialSegments: segments.map((s) => ({ ...s })),
    });
  }
  return state;
}
