// The messages between the page and the worker that transcribes media. The recording stays on the
// page: the worker asks for each window's samples as it comes to it, so that it holds one window
// at a time rather than a second copy of the whole recording beside the model's work.

import type { SpeechModelKey } from "./models";
import type { SpeechStoreKind } from "./store";
import type { SpeechSegment } from "./transcribe";

export interface MediaRunRequest {
  type: "run";
  id: number;
  /** How many 16 kHz mono samples the recording has. */
  length: number;
  language?: string;
  model?: SpeechModelKey;
  /** Where the page keeps the models, so that the worker reads the same store. */
  storeKind: SpeechStoreKind | null;
  modelHub: string;
}

/** The page's answer to a `read`: samples [start, start + samples.length), transferred. */
export interface MediaSamples {
  type: "samples";
  id: number;
  start: number;
  samples: Float32Array;
}

export type MediaWorkerMessage = MediaRunRequest | MediaSamples;

export type MediaRunReply =
  | { type: "read"; id: number; start: number; end: number }
  | { type: "progress"; id: number; pct: number; partialSegments: SpeechSegment[] }
  | { type: "done"; id: number; segments: SpeechSegment[]; language: string }
  | { type: "failed"; id: number; name: string; message: string };
