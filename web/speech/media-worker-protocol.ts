// The messages between the page and the worker that transcribes media. The recording stays on the
// page: the worker asks for each window's samples as it comes to it, so that it holds one window
// at a time rather than a second copy of the whole recording beside the model's work. A long run
// goes on in a fresh worker every few minutes of audio: the worker stops between two windows and
// hands back where the run stands, and the next one goes on from there.

import type { SpeechModelKey } from "./models";
import type { SpeechStoreKind } from "./store";
import type { SpeechSegment, WindowRunState } from "./transcribe";
import type { SharedWasm } from "./wasm-share";

/** What every request names: the model, and where the page keeps it and downloads it from. */
interface ModelPlace {
  id: number;
  model?: SpeechModelKey;
  /** Where the page keeps the models, so that the worker reads the same store. */
  storeKind: SpeechStoreKind | null;
  modelHub: string;
  /** The runtime an earlier worker compiled, so that this one need not compile it again. */
  runtime?: SharedWasm;
}

/** Loads (downloading when needed) a model into the worker, reporting progress. */
export interface MediaLoadRequest extends ModelPlace {
  type: "load";
}

export interface MediaRunRequest extends ModelPlace {
  type: "run";
  /** How many 16 kHz mono samples the recording has. */
  length: number;
  language?: string;
  /** Where an earlier worker stopped; the run goes on from there. */
  resume?: WindowRunState;
  /** Hand over after the window that reaches this sample position (the end when absent). */
  handOverAt?: number;
}

/** The page's answer to a `read`: samples [start, start + samples.length), transferred. */
export interface MediaSamples {
  type: "samples";
  id: number;
  start: number;
  samples: Float32Array;
}

export type MediaWorkerMessage = MediaLoadRequest | MediaRunRequest | MediaSamples;

export type MediaRunReply =
  | { type: "loading"; id: number; label: string; fraction: number }
  /**
   * The model is ready in this worker; loadMs is what getting it took (0 when held). The runtime
   * comes with it once, when this worker had to compile it.
   */
  | { type: "ready"; id: number; loadMs: number; runtime?: SharedWasm }
  | { type: "read"; id: number; start: number; end: number }
  | { type: "progress"; id: number; pct: number; partialSegments: SpeechSegment[] }
  | { type: "handover"; id: number; state: WindowRunState }
  | { type: "done"; id: number; segments: SpeechSegment[]; language: string }
  /** loadFailed: the model did not load, which may leave the worker's library unusable. */
  | { type: "failed"; id: number; name: string; message: string; loadFailed?: boolean };
