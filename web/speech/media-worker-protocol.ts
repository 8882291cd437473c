// The messages between the page and the worker that transcribes media.

import type { SpeechModelKey } from "./models";
import type { SpeechStoreKind } from "./store";
import type { SpeechSegment } from "./transcribe";

export interface MediaRunRequest {
  type: "run";
  id: number;
  /** 16 kHz mono samples, transferred. */
  samples: Float32Array;
  language?: string;
  model?: SpeechModelKey;
  /** Where the page keeps the models, so that the worker reads the same store. */
  storeKind: SpeechStoreKind | null;
  modelHub: string;
}

export type MediaRunReply =
  | { type: "progress"; id: number; pct: number; partialSegments: SpeechSegment[] }
  | { type: "done"; id: number; segments: SpeechSegment[]; language: string }
  | { type: "failed"; id: number; name: string; message: string };
